#pragma once
// A file read whole with plain reads: the helper starts for every paste, and C++ file streams
// would bring libstdc++'s locales into every start.

#include <optional>
#include <string>

namespace platform::linux_backend {

// The file's bytes; nothing when it cannot be opened or a read fails.
std::optional<std::string> readWholeFile(const char* path);
// The same for a file opened by the caller (relative to a folder's descriptor, say); the
// descriptor is closed.
std::optional<std::string> readWholeDescriptor(int fd);
inline std::optional<std::string> readWholeFile(const std::string& path) { return readWholeFile(path.c_str()); }

} // namespace platform::linux_backend
