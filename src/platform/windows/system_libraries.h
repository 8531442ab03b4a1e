#pragma once
// DLLs that few runs need, loaded from System32 at their first use rather than at every start
// (shell32 alone brings a dozen more): a paste pays only for what it calls.

#include <cstring>

namespace platform::windows {

// The address of the function in the DLL of System32; null when either is missing.
void* systemProcedure(const wchar_t* library, const char* name);

// The same, typed as the declaration of the function in the Windows headers.
template <typename Function>
Function* systemFunction(const wchar_t* library, const char* name, Function*)
{
    void* address = systemProcedure(library, name);
    Function* function = nullptr;
    if (address)
        std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace platform::windows
