/*
 * Binds to libsystemd's D-Bus calls at run time and opens bus connections through them, so the
 * program still starts where that library is absent. A single table of function pointers, filled
 * on the first request, is shared by the two open functions and by the release functors, which
 * fetch it again each time they run. When the table cannot be filled, opening yields null and
 * releasing does nothing. Both open functions hand back an owned connection whose method calls
 * have a bounded wait.
 */
#include "platform/linux/dbus/sd_bus.h"

#include <dlfcn.h>

#include "platform/linux/acting.h"

namespace platform::linux_backend {
namespace {

// The field passed in decides the type the symbol is cast to. Nothing compares that type with the
// library's real signature, so the declaration in SdBus must match it exactly.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

// A bus that stops answering must not hang the run.
constexpr std::uint64_t METHOD_CALL_TIMEOUT_US = std::uint64_t{SERVER_WAIT_LIMIT_MS} * 1000;

// The chain stops at the first missing name and leaves the later pointers unset, so one absent
// symbol makes the whole table unusable. That is why code holding a table from loadSdBus can call
// an entry without testing it. A new entry needs its own line here.
bool loadCalls(void* handle, SdBus& bus)
{
    return resolve(handle, "sd_bus_open_user", bus.open_user) && resolve(handle, "sd_bus_new", bus.new_bus) &&
           resolve(handle, "sd_bus_set_address", bus.set_address) &&
           resolve(handle, "sd_bus_set_bus_client", bus.set_bus_client) &&
           resolve(handle, "sd_bus_start", bus.start) &&
           resolve(handle, "sd_bus_flush_close_unref", bus.flush_close_unref) &&
           resolve(handle, "sd_bus_set_method_call_timeout", bus.set_method_call_timeout) &&
           resolve(handle, "sd_bus_get_unique_name", bus.get_unique_name) &&
           resolve(handle, "sd_bus_get_fd", bus.get_fd) && resolve(handle, "sd_bus_get_events", bus.get_events) &&
           resolve(handle, "sd_bus_get_timeout", bus.get_timeout) && resolve(handle, "sd_bus_process", bus.process) &&
           resolve(handle, "sd_bus_wait", bus.wait) && resolve(handle, "sd_bus_flush", bus.flush) &&
           resolve(handle, "sd_bus_send", bus.send) && resolve(handle, "sd_bus_call", bus.call) &&
           resolve(handle, "sd_bus_call_method", bus.call_method) &&
           resolve(handle, "sd_bus_get_property", bus.get_property) &&
           resolve(handle, "sd_bus_add_match", bus.add_match) &&
           resolve(handle, "sd_bus_match_signal", bus.match_signal) &&
           resolve(handle, "sd_bus_add_object", bus.add_object) &&
           resolve(handle, "sd_bus_add_filter", bus.add_filter) &&
           resolve(handle, "sd_bus_request_name", bus.request_name) &&
           resolve(handle, "sd_bus_release_name", bus.release_name) &&
           resolve(handle, "sd_bus_slot_unref", bus.slot_unref) &&
           resolve(handle, "sd_bus_message_new_method_call", bus.message_new_method_call) &&
           resolve(handle, "sd_bus_message_new_signal", bus.message_new_signal) &&
           resolve(handle, "sd_bus_message_unref", bus.message_unref) &&
           resolve(handle, "sd_bus_message_append", bus.message_append) &&
           resolve(handle, "sd_bus_message_append_basic", bus.message_append_basic) &&
           resolve(handle, "sd_bus_message_open_container", bus.message_open_container) &&
           resolve(handle, "sd_bus_message_close_container", bus.message_close_container) &&
           resolve(handle, "sd_bus_message_read", bus.message_read) &&
           resolve(handle, "sd_bus_message_read_basic", bus.message_read_basic) &&
           resolve(handle, "sd_bus_message_enter_container", bus.message_enter_container) &&
           resolve(handle, "sd_bus_message_exit_container", bus.message_exit_container) &&
           resolve(handle, "sd_bus_message_skip", bus.message_skip) &&
           resolve(handle, "sd_bus_message_peek_type", bus.message_peek_type) &&
           resolve(handle, "sd_bus_message_at_end", bus.message_at_end) &&
           resolve(handle, "sd_bus_message_rewind", bus.message_rewind) &&
           resolve(handle, "sd_bus_message_is_signal", bus.message_is_signal) &&
           resolve(handle, "sd_bus_message_is_method_call", bus.message_is_method_call) &&
           resolve(handle, "sd_bus_message_get_sender", bus.message_get_sender) &&
           resolve(handle, "sd_bus_message_get_path", bus.message_get_path) &&
           resolve(handle, "sd_bus_message_get_member", bus.message_get_member) &&
           resolve(handle, "sd_bus_message_get_interface", bus.message_get_interface) &&
           resolve(handle, "sd_bus_reply_method_return", bus.reply_method_return) &&
           resolve(handle, "sd_bus_reply_method_errorf", bus.reply_method_errorf) &&
           resolve(handle, "sd_bus_error_free", bus.error_free) &&
           resolve(handle, "sd_bus_error_has_name", bus.error_has_name);
}

} // namespace

const SdBus* loadSdBus()
{
    static bool tried = false;
    static SdBus calls;
    static bool loaded = false;
    if (tried)
        return loaded ? &calls : nullptr;
    // Set before the load is attempted, so a failure is remembered too: later calls return null
    // without searching for the library again.
    tried = true;
    // RTLD_NOW makes unresolved dependencies fail here instead of at some later call. The handle
    // is never closed, because the pointers in the table are valid only while the library stays
    // loaded.
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    loaded = loadCalls(handle, calls);
    return loaded ? &calls : nullptr;
}

// Flushing comes before closing, so messages still queued are written out first.
void BusClose::operator()(sd_bus* bus) const
{
    if (const SdBus* calls = loadSdBus())
        calls->flush_close_unref(bus);
}

void MessageUnref::operator()(sd_bus_message* message) const
{
    if (const SdBus* calls = loadSdBus())
        calls->message_unref(message);
}

// Dropping the last reference to a slot also removes the match, object or filter it stands for, so
// its owner must live as long as the callback is wanted.
void SlotUnref::operator()(sd_bus_slot* slot) const
{
    if (const SdBus* calls = loadSdBus())
        calls->slot_unref(slot);
}

BusError::~BusError()
{
    if (const SdBus* calls = loadSdBus())
        calls->error_free(&error);
}

BusRef openSessionBus()
{
    const SdBus* calls = loadSdBus();
    if (!calls)
        return nullptr;
    sd_bus* raw = nullptr;
    if (calls->open_user(&raw) < 0)
        return nullptr;
    BusRef bus(raw);
    // 3000 ms becomes 3,000,000 microseconds here, the limit for calls that give no timeout of
    // their own.
    calls->set_method_call_timeout(bus.get(), METHOD_CALL_TIMEOUT_US);
    return bus;
}

BusRef openBusAt(const std::string& address)
{
    const SdBus* calls = loadSdBus();
    if (!calls)
        return nullptr;
    sd_bus* raw = nullptr;
    if (calls->new_bus(&raw) < 0)
        return nullptr;
    // Owned from here on, so a failing step below releases the half-configured bus on return.
    BusRef bus(raw);
    // The address and the client role must be set before the start. The role makes the connection
    // greet a bus daemon, which assigns its unique name, instead of talking to a direct peer.
    if (calls->set_address(bus.get(), address.c_str()) < 0 || calls->set_bus_client(bus.get(), 1) < 0 ||
        calls->start(bus.get()) < 0)
        return nullptr;
    calls->set_method_call_timeout(bus.get(), METHOD_CALL_TIMEOUT_US);
    return bus;
}

} // namespace platform::linux_backend
