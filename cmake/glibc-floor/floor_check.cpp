// Exercises what glibc_floor.c replaces, linked as the helper is: constructors run exactly once,
// a thread starts and joins, a timed mutex waits and gives up, fstat and stat answer, random_device draws, an exception unwinds,
// dlopen and dlsym find a function. Exits 0 when all hold; scripts/npm-pack runs it on each
// architecture's build.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {
int constructed = 0;
struct Counted {
    Counted() { ++constructed; }
} counted;
__attribute__((constructor)) void alsoCounted() { ++constructed; }

int fail(const char* what)
{
    std::fprintf(stderr, "floor check: %s\n", what);
    return 1;
}
}

int main()
{
    if (constructed != 2)
        return fail("the constructors did not run exactly once each");
    int fromThread = 0;
    std::thread thread([&] { fromThread = 1; });
    thread.join();
    if (fromThread != 1)
        return fail("the thread did not run");
    std::timed_mutex held;
    held.lock();
    bool taken = true;
    std::thread waiter([&] { taken = held.try_lock_for(std::chrono::milliseconds(20)); });
    waiter.join();
    held.unlock();
    if (taken || !held.try_lock_for(std::chrono::milliseconds(20)))
        return fail("a timed mutex did not wait, or did not give up");
    held.unlock();
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0 || ::stat("/", &status) != 0 || !S_ISDIR(status.st_mode))
        return fail("fstat or stat failed");
    std::random_device device;
    unsigned draws = device() | device() | device();
    if (draws == 0)
        return fail("random_device drew zeros");
    try {
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
        void* c = ::dlopen("libc.so.6", RTLD_NOW);
        if (c == nullptr || ::dlsym(c, "getpid") == nullptr)
            return fail("dlopen or dlsym failed");
        std::puts("floor check passed");
        return 0;
    }
    return fail("the exception was not caught");
}
