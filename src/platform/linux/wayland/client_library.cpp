#include "platform/linux/wayland/client_library.h"

#include <cstdarg>
#include <dlfcn.h>

#include <wayland-client-core.h>

namespace platform::wayland {
namespace {

// The wl_proxy calls that the generated protocol code makes.
struct ProxyCalls {
    wl_proxy* (*marshalArrayFlags)(wl_proxy*, uint32_t, const wl_interface*, uint32_t, uint32_t, wl_argument*) = nullptr;
    int (*addListener)(wl_proxy*, void (**)(void), void*) = nullptr;
    uint32_t (*getVersion)(wl_proxy*) = nullptr;
    void (*destroy)(wl_proxy*) = nullptr;
    void (*setUserData)(wl_proxy*, void*) = nullptr;
    void* (*getUserData)(wl_proxy*) = nullptr;
};

ProxyCalls proxyCalls;

template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

// The largest number of arguments of one message (libwayland's own bound).
constexpr int MAX_ARGUMENTS = 20;

} // namespace

const ClientLibrary* loadClientLibrary()
{
    static bool tried = false;
    static ClientLibrary library;
    static bool loaded = false;
    if (tried)
        return loaded ? &library : nullptr;
    tried = true;
    void* handle = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    loaded = resolve(handle, "wl_display_connect_to_fd", library.displayConnectToFd) &&
             resolve(handle, "wl_display_get_fd", library.displayGetFd) &&
             resolve(handle, "wl_display_flush", library.displayFlush) &&
             resolve(handle, "wl_display_dispatch_pending", library.displayDispatchPending) &&
             resolve(handle, "wl_display_prepare_read", library.displayPrepareRead) &&
             resolve(handle, "wl_display_read_events", library.displayReadEvents) &&
             resolve(handle, "wl_display_cancel_read", library.displayCancelRead) &&
             resolve(handle, "wl_display_get_error", library.displayGetError) &&
             resolve(handle, "wl_proxy_marshal_array_flags", proxyCalls.marshalArrayFlags) &&
             resolve(handle, "wl_proxy_add_listener", proxyCalls.addListener) &&
             resolve(handle, "wl_proxy_get_version", proxyCalls.getVersion) &&
             resolve(handle, "wl_proxy_destroy", proxyCalls.destroy) &&
             resolve(handle, "wl_proxy_set_user_data", proxyCalls.setUserData) &&
             resolve(handle, "wl_proxy_get_user_data", proxyCalls.getUserData);
    return loaded ? &library : nullptr;
}

} // namespace platform::wayland

using platform::wayland::proxyCalls;

// Reads the variable arguments of a request the way its signature lays them out, and marshals
// them as an array: the library's own variadic call cannot be forwarded.
extern "C" wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                            uint32_t version, uint32_t flags, ...)
{
    // The message comes from the proxy's own interface, which its first member points to.
    const wl_interface* own = *reinterpret_cast<const wl_interface* const*>(proxy);
    const char* signature = own->methods[opcode].signature;
    wl_argument arguments[platform::wayland::MAX_ARGUMENTS]{};
    std::va_list list;
    va_start(list, flags);
    int count = 0;
    for (const char* type = signature; *type && count < platform::wayland::MAX_ARGUMENTS; ++type) {
        switch (*type) {
        case 'i': arguments[count++].i = va_arg(list, int32_t); break;
        case 'u': arguments[count++].u = va_arg(list, uint32_t); break;
        case 'f': arguments[count++].f = va_arg(list, wl_fixed_t); break;
        case 's': arguments[count++].s = va_arg(list, const char*); break;
        case 'o': arguments[count++].o = va_arg(list, wl_object*); break;
        case 'n': arguments[count++].o = va_arg(list, wl_object*); break;
        case 'a': arguments[count++].a = va_arg(list, wl_array*); break;
        case 'h': arguments[count++].h = va_arg(list, int32_t); break;
        default: break;  // the since-version digits and '?' carry no argument
        }
    }
    va_end(list);
    return proxyCalls.marshalArrayFlags(proxy, opcode, interface, version, flags, arguments);
}

extern "C" int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data)
{
    return proxyCalls.addListener(proxy, implementation, data);
}

extern "C" uint32_t wl_proxy_get_version(wl_proxy* proxy) { return proxyCalls.getVersion(proxy); }
extern "C" void wl_proxy_destroy(wl_proxy* proxy) { proxyCalls.destroy(proxy); }
extern "C" void wl_proxy_set_user_data(wl_proxy* proxy, void* data) { proxyCalls.setUserData(proxy, data); }
extern "C" void* wl_proxy_get_user_data(wl_proxy* proxy) { return proxyCalls.getUserData(proxy); }
