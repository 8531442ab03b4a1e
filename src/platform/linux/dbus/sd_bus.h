#pragma once
// libsystemd's D-Bus client (sd-bus), loaded with dlopen only by the runs that talk to a
// desktop's own services, so that an X11 or wlroots run loads no D-Bus library. Every Debian
// system has libsystemd: apt itself depends on it.
//
// The calls keep sd-bus's own names without the prefix (`bus->call_method(...)`), so that the
// code reads as sd-bus code and its manual pages apply.

#include <memory>
#include <string>

#include <systemd/sd-bus.h>

namespace platform::linux_backend {

struct SdBus {
    decltype(&sd_bus_open_user) open_user = nullptr;
    decltype(&sd_bus_new) new_bus = nullptr;
    decltype(&sd_bus_set_address) set_address = nullptr;
    decltype(&sd_bus_set_bus_client) set_bus_client = nullptr;
    decltype(&sd_bus_start) start = nullptr;
    decltype(&sd_bus_flush_close_unref) flush_close_unref = nullptr;
    decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout = nullptr;
    decltype(&sd_bus_get_unique_name) get_unique_name = nullptr;
    decltype(&sd_bus_get_fd) get_fd = nullptr;
    decltype(&sd_bus_get_events) get_events = nullptr;
    decltype(&sd_bus_get_timeout) get_timeout = nullptr;
    decltype(&sd_bus_process) process = nullptr;
    decltype(&sd_bus_wait) wait = nullptr;
    decltype(&sd_bus_flush) flush = nullptr;
    decltype(&sd_bus_send) send = nullptr;
    decltype(&sd_bus_call) call = nullptr;
    decltype(&sd_bus_call_method) call_method = nullptr;
    decltype(&sd_bus_get_property) get_property = nullptr;
    decltype(&sd_bus_add_match) add_match = nullptr;
    decltype(&sd_bus_match_signal) match_signal = nullptr;
    decltype(&sd_bus_add_object) add_object = nullptr;
    decltype(&sd_bus_add_filter) add_filter = nullptr;
    decltype(&sd_bus_request_name) request_name = nullptr;
    decltype(&sd_bus_release_name) release_name = nullptr;
    decltype(&sd_bus_slot_unref) slot_unref = nullptr;
    decltype(&sd_bus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&sd_bus_message_new_signal) message_new_signal = nullptr;
    decltype(&sd_bus_message_unref) message_unref = nullptr;
    decltype(&sd_bus_message_append) message_append = nullptr;
    decltype(&sd_bus_message_append_basic) message_append_basic = nullptr;
    decltype(&sd_bus_message_open_container) message_open_container = nullptr;
    decltype(&sd_bus_message_close_container) message_close_container = nullptr;
    decltype(&sd_bus_message_read) message_read = nullptr;
    decltype(&sd_bus_message_read_basic) message_read_basic = nullptr;
    decltype(&sd_bus_message_enter_container) message_enter_container = nullptr;
    decltype(&sd_bus_message_exit_container) message_exit_container = nullptr;
    decltype(&sd_bus_message_skip) message_skip = nullptr;
    decltype(&sd_bus_message_peek_type) message_peek_type = nullptr;
    decltype(&sd_bus_message_at_end) message_at_end = nullptr;
    decltype(&sd_bus_message_rewind) message_rewind = nullptr;
    decltype(&sd_bus_message_is_signal) message_is_signal = nullptr;
    decltype(&sd_bus_message_is_method_call) message_is_method_call = nullptr;
    decltype(&sd_bus_message_get_sender) message_get_sender = nullptr;
    decltype(&sd_bus_message_get_path) message_get_path = nullptr;
    decltype(&sd_bus_message_get_member) message_get_member = nullptr;
    decltype(&sd_bus_message_get_interface) message_get_interface = nullptr;
    decltype(&sd_bus_reply_method_return) reply_method_return = nullptr;
    decltype(&sd_bus_reply_method_errorf) reply_method_errorf = nullptr;
    decltype(&sd_bus_error_free) error_free = nullptr;
    decltype(&sd_bus_error_has_name) error_has_name = nullptr;
};

// Loads libsystemd once; null when it cannot be loaded or lacks a call.
const SdBus* loadSdBus();

struct BusClose {
    void operator()(sd_bus* bus) const;
};
using BusRef = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const;
};
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const;
};
using SlotRef = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An error that frees itself; `error.name` is set when a call failed with a D-Bus error.
struct BusError {
    sd_bus_error error{nullptr, nullptr, 0};
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError();
};

// The user's session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus); null without one.
BusRef openSessionBus();
// A client connection to a bus at an address (such as the accessibility bus); null on failure.
BusRef openBusAt(const std::string& address);

} // namespace platform::linux_backend
