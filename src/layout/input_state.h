#pragma once
// The "STATE " line that ends every synthetic-input command.

#include <string>

#include "platform/applications.h"
#include "platform/keyboard.h"

namespace korvane {

void printInputState();
// A readable label for a process, never empty ("?" at worst).
std::string processLabel(platform::Pid pid);
// The names of the held modifiers in a fixed order, joined by ","; "none" when none.
std::string modifierNames(platform::CGEventFlags flags);

} // namespace korvane
