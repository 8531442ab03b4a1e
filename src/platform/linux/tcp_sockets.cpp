#include "platform/linux/tcp_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::linux_backend {
namespace {

constexpr std::array TABLE_PATHS = {"/proc/net/tcp", "/proc/net/tcp6"};
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// Columns of a table row: "sl local_address rem_address st ... uid timeout inode ...".
constexpr std::size_t LOCAL_COLUMN = 1;
constexpr std::size_t REMOTE_COLUMN = 2;
constexpr std::size_t INODE_COLUMN = 9;

struct Entry {
    TcpPorts ports;
    std::uint64_t inode = 0;
};

struct Tables {
    bool read = false;
    bool readable = false;
    std::vector<Entry> entries;
    std::unordered_map<std::uint64_t, TcpPorts> byInode;
};

Tables& tables()
{
    static Tables state;
    return state;
}

std::optional<std::string> readWholeFile(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    while (true) {
        std::size_t used = text.size();
        text.resize(used + READ_CHUNK_BYTES);
        ssize_t got = read(fd, text.data() + used, READ_CHUNK_BYTES);
        if (got <= 0) {
            text.resize(used);
            close(fd);
            if (got < 0)
                return std::nullopt;
            return text;
        }
        text.resize(used + static_cast<std::size_t>(got));
    }
}

std::optional<std::uint64_t> parseNumber(std::string_view digits, unsigned base)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The port of an "ADDRESS:PORT" column, printed in hexadecimal in host order.
std::optional<std::uint16_t> parsePort(std::string_view column)
{
    std::size_t colon = column.rfind(':');
    if (colon == std::string_view::npos || column.size() - colon - 1 != 4)
        return std::nullopt;
    std::optional<std::uint64_t> port = parseNumber(column.substr(colon + 1), 16);
    if (!port)
        return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

// One row of a table; nothing for the heading and for rows of another shape.
std::optional<Entry> parseRow(std::string_view row)
{
    std::array<std::string_view, INODE_COLUMN + 1> columns{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < columns.size()) {
        at = row.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        std::size_t end = row.find(' ', at);
        columns[count++] = row.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end;
    }
    if (count < columns.size())
        return std::nullopt;
    std::optional<std::uint16_t> local = parsePort(columns[LOCAL_COLUMN]);
    std::optional<std::uint16_t> remote = parsePort(columns[REMOTE_COLUMN]);
    std::optional<std::uint64_t> inode = parseNumber(columns[INODE_COLUMN], 10);
    if (!local || !remote || !inode)
        return std::nullopt;
    return Entry{{*local, *remote}, *inode};
}

void addRows(std::string_view text, Tables& into)
{
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (std::optional<Entry> entry = parseRow(row)) {
            into.entries.push_back(*entry);
            // Sockets that no descriptor holds (closing, TIME_WAIT) are listed with inode 0.
            if (entry->inode != 0)
                into.byInode.emplace(entry->inode, entry->ports);
        }
    }
}

} // namespace

bool readTcpSockets()
{
    Tables fresh;
    fresh.read = true;
    for (const char* path : TABLE_PATHS) {
        if (std::optional<std::string> text = readWholeFile(path)) {
            fresh.readable = true;
            addRows(*text, fresh);
        }
    }
    tables() = std::move(fresh);
    return tables().readable;
}

std::optional<TcpPorts> tcpSocketPorts(std::uint64_t inode)
{
    if (!tables().read)
        readTcpSockets();
    auto found = tables().byInode.find(inode);
    if (found == tables().byInode.end())
        return std::nullopt;
    return found->second;
}

bool tcpSocketWithPortsHeld(std::uint16_t localPort, std::uint16_t remotePort)
{
    if (!tables().read)
        readTcpSockets();
    if (!tables().readable)
        return true;
    for (const Entry& entry : tables().entries)
        if (entry.inode != 0 && entry.ports.local == localPort && entry.ports.remote == remotePort)
            return true;
    return false;
}

} // namespace platform::linux_backend
