/* Lets an executable linked against Debian 12's glibc (2.36) start on glibc 2.31 (Ubuntu 20.04,
 * Debian 11, RHEL 9). Linked into the executable of a KORVANE_GLIBC_FLOOR build
 * (cmake/glibc-floor/glibc-floor.cmake); scripts/check-binary proves the result.
 *
 * glibc keeps every old version of a symbol, so each function whose default version is newer
 * than 2.31 is defined here, hidden, under its own name: every reference of the link (the
 * helper's objects, the static C++ runtime, utf8proc, the start files) resolves to it, and it
 * calls the symbol's old version, bound with .symver. The few functions that glibc 2.31 lacks
 * under any version are written out from older ones. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#define GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define GLIBC_BASE "GLIBC_2.17"
#else
#error "glibc_floor.c knows the base symbol versions of x86-64 and arm64 only"
#endif

#define HIDDEN __attribute__((visibility("hidden")))
/* Declares `local` as the symbol `name` at `version`. */
#define OLD_VERSION(local, name, version) __asm__(".symver " #local "," #name "@" version)

/* Program start. glibc 2.34's start files pass no initializer and let __libc_start_main run
 * the executable's constructors itself; 2.31's runs only the initializer it is given (the one
 * that its start files' __libc_csu_init was). So the old entry point gets one that does what
 * __libc_csu_init did: the dynamic loader has run the pre-initializers already. */

typedef int (*MainFunction)(int, char**, char**);
extern int old_libc_start_main(MainFunction main, int argc, char** argv, MainFunction init,
                               void (*fini)(void), void (*rtld_fini)(void), void* stack_end);
OLD_VERSION(old_libc_start_main, __libc_start_main, GLIBC_BASE);

extern void _init(void);
extern void (*__init_array_start[])(int, char**, char**) HIDDEN;
extern void (*__init_array_end[])(int, char**, char**) HIDDEN;

static int runConstructors(int argc, char** argv, char** envp) {
  _init();
  size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
  return 0;
}

HIDDEN int __libc_start_main(MainFunction main, int argc, char** argv, MainFunction init,
                             void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  (void)init;
  return old_libc_start_main(main, argc, argv, runConstructors, fini, rtld_fini, stack_end);
}

/* Threads and the dynamic loader: in glibc 2.31 these live in libpthread.so.0 and libdl.so.2,
 * which the executable therefore names as needed (glibc 2.34 and later keep both files, empty). */

#define FORWARD(result, name, parameters, arguments)                 \
  extern result old_##name parameters;                               \
  OLD_VERSION(old_##name, name, GLIBC_BASE);                         \
  HIDDEN result name parameters { return old_##name arguments; }

FORWARD(int, pthread_create,
        (pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument),
        (thread, attributes, start, argument))
FORWARD(int, pthread_detach, (pthread_t thread), (thread))
FORWARD(int, pthread_join, (pthread_t thread, void** result), (thread, result))
FORWARD(int, pthread_once, (pthread_once_t* control, void (*routine)(void)), (control, routine))
FORWARD(int, pthread_sigmask, (int how, const sigset_t* set, sigset_t* old), (how, set, old))
FORWARD(int, __pthread_key_create, (pthread_key_t* key, void (*destructor)(void*)), (key, destructor))
FORWARD(void*, dlopen, (const char* file, int mode), (file, mode))
FORWARD(void*, dlsym, (void* handle, const char* name), (handle, name))

/* The C++ runtime reads this to skip atomic operations while the process has one thread; glibc
 * 2.31 does not keep it. Never set, it says "maybe several threads": always the safe way. */
HIDDEN char __libc_single_threaded = 0;

/* stat and fstat became functions of their own in glibc 2.33; before, the headers called these
 * versioned entry points. */
#if defined(__x86_64__)
#define STAT_VERSION 1
#else
#define STAT_VERSION 0
#endif
extern int old_fxstat(int version, int fd, struct stat* buffer);
OLD_VERSION(old_fxstat, __fxstat, GLIBC_BASE);
extern int old_fxstat64(int version, int fd, struct stat64* buffer);
OLD_VERSION(old_fxstat64, __fxstat64, GLIBC_BASE);
extern int old_xstat(int version, const char* path, struct stat* buffer);
OLD_VERSION(old_xstat, __xstat, GLIBC_BASE);

HIDDEN int fstat(int fd, struct stat* buffer) { return old_fxstat(STAT_VERSION, fd, buffer); }
HIDDEN int fstat64(int fd, struct stat64* buffer) { return old_fxstat64(STAT_VERSION, fd, buffer); }
HIDDEN int stat(const char* path, struct stat* buffer) { return old_xstat(STAT_VERSION, path, buffer); }

/* std::timed_mutex waits on the monotonic clock (glibc 2.30's pthread_mutex_clocklock, whose
 * default version is 2.34's); the old timed lock takes a deadline on the real-time clock, so the
 * time left is carried over to it. */
extern int old_pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline);
OLD_VERSION(old_pthread_mutex_timedlock, pthread_mutex_timedlock, GLIBC_BASE);

HIDDEN int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* at) {
  if (clock == CLOCK_REALTIME) return old_pthread_mutex_timedlock(mutex, at);
  struct timespec now, deadline;
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &deadline) != 0) return EINVAL;
  long long left = (long long)(at->tv_sec - now.tv_sec) * 1000000000LL + (at->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  long long nanoseconds = deadline.tv_nsec + left % 1000000000LL;
  deadline.tv_sec += (time_t)(left / 1000000000LL + nanoseconds / 1000000000LL);
  deadline.tv_nsec = (long)(nanoseconds % 1000000000LL);
  return old_pthread_mutex_timedlock(mutex, &deadline);
}

/* Not in glibc 2.31 at all. */

/* The system call (Linux 5.9); on older kernels, with no flags, each descriptor of the range
 * up to the open-files limit is closed, which is what every caller here means. */
HIDDEN int close_range(unsigned int first, unsigned int last, int flags) {
  long done = syscall(SYS_close_range, first, last, flags);
  if (done == 0 || errno != ENOSYS || flags != 0) return (int)done;
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0) limit = 1024;
  for (long fd = first; fd <= (long)last && fd < limit; ++fd) close((int)fd);
  return 0;
}

/* The kernel's random numbers (getrandom, Linux 3.17; glibc 2.25). */
HIDDEN uint32_t arc4random(void) {
  uint32_t value;
  while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value) {
  }
  return value;
}

/* The unwinder of the static C++ runtime finds an address's unwind tables with this (glibc
 * 2.35); dl_iterate_phdr, which it used before, answers the same. */
struct FindObject {
  uintptr_t address;
  struct dl_find_object* result;
};

static int findObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct FindObject* find = data;
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  int inside = 0;
  void* ehFrame = NULL;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* header = &info->dlpi_phdr[i];
    uintptr_t begin = info->dlpi_addr + header->p_vaddr;
    if (header->p_type == PT_LOAD) {
      if (begin < start) start = begin;
      if (begin + header->p_memsz > end) end = begin + header->p_memsz;
      if (find->address >= begin && find->address < begin + header->p_memsz) inside = 1;
    } else if (header->p_type == PT_GNU_EH_FRAME) {
      ehFrame = (void*)begin;
    }
  }
  if (!inside) return 0;
  memset(find->result, 0, sizeof *find->result);
  find->result->dlfo_map_start = (void*)start;
  find->result->dlfo_map_end = (void*)end;
  find->result->dlfo_eh_frame = ehFrame;
  return 1;
}

HIDDEN int _dl_find_object(void* address, struct dl_find_object* result) {
  struct FindObject find = {(uintptr_t)address, result};
  return dl_iterate_phdr(findObject, &find) ? 0 : -1;
}
