#include "platform/windows/system_libraries.h"

#include <windows.h>

namespace platform::windows {

void* systemProcedure(const wchar_t* library, const char* name)
{
    // System32 only: a DLL of the same name beside the executable or in the working folder is
    // never taken.
    HMODULE module = GetModuleHandleW(library);
    if (!module)
        module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    FARPROC procedure = GetProcAddress(module, name);
    void* address = nullptr;
    static_assert(sizeof address == sizeof procedure);
    std::memcpy(&address, &procedure, sizeof address);
    return address;
}

} // namespace platform::windows
