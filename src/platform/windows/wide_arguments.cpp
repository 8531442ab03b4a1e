// The entry point of the Windows build: the arguments come from the wide command line, so that
// non-ASCII ones survive whatever the code page, and go inward as UTF-8. The portable entry
// point is built under the name below (CMakeLists.txt).
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

int korvaneUtf8Main(int argc, char** argv);

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(platform::windows::utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return korvaneUtf8Main(argc, pointers.data());
}
