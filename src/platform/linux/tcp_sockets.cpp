#include "platform/linux/tcp_sockets.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/whole_file.h"

namespace platform::linux_backend {
namespace {

constexpr std::array TABLE_PATHS = {"/proc/net/tcp", "/proc/net/tcp6"};
// Every state in which a descriptor may hold the socket: all but TIME_WAIT (6) and the
// request sockets of NEW_SYN_RECV (12), which no descriptor holds.
constexpr std::uint32_t HELD_STATES = ((1u << 12) - 1) & ~(1u << 0) & ~(1u << 6);
constexpr std::size_t NETLINK_BUFFER_BYTES = 32 * 1024;
// Columns of a table row: "sl local_address rem_address st ... uid timeout inode ...".
constexpr std::size_t LOCAL_COLUMN = 1;
constexpr std::size_t REMOTE_COLUMN = 2;
constexpr std::size_t INODE_COLUMN = 9;

struct Entry {
    TcpPorts ports;
    std::uint64_t inode = 0;
};

// The sockets known so far: every socket once the whole tables are read, else those that a
// query by ports found.
struct Tables {
    bool complete = false;
    std::unordered_map<std::uint64_t, TcpPorts> byInode;
};

Tables& tables()
{
    static Tables state;
    return state;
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

void addRows(std::string_view text, std::vector<Entry>& into)
{
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view row = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (std::optional<Entry> entry = parseRow(row))
            into.push_back(*entry);
    }
}

// The sockets of both /proc tables; nothing when neither can be read.
std::optional<std::vector<Entry>> readProcTables()
{
    std::vector<Entry> entries;
    bool readable = false;
    for (const char* path : TABLE_PATHS) {
        if (std::optional<std::string> text = readWholeFile(path)) {
            readable = true;
            addRows(*text, entries);
        }
    }
    if (!readable)
        return std::nullopt;
    return entries;
}

// Reads the answer to a socket dump to its end; false when it ends in an error.
bool receiveSockets(int netlink, std::vector<Entry>& into)
{
    alignas(nlmsghdr) std::array<char, NETLINK_BUFFER_BYTES> buffer;
    while (true) {
        ssize_t got = recv(netlink, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return false;
        std::size_t left = static_cast<std::size_t>(got);
        const char* at = buffer.data();
        while (left >= sizeof(nlmsghdr)) {
            const auto* header = reinterpret_cast<const nlmsghdr*>(at);
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > left)
                return false;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                into.push_back({{ntohs(socket->id.idiag_sport), ntohs(socket->id.idiag_dport)}, socket->idiag_inode});
            }
            std::size_t step = std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), left);
            at += step;
            left -= step;
        }
    }
}

// Appends the TCP sockets of both families that the kernel's socket diagnostics list, only
// those with these ports when they are not 0; false when the dump cannot be had whole. The
// older request form dumps both families in one pass over the kernel's connection hash table;
// that pass is most of what a lookup that finds nothing costs, so one pass, not two.
bool dumpSockets(std::uint16_t localPort, std::uint16_t remotePort, std::vector<Entry>& into)
{
    int netlink = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_INET_DIAG);
    if (netlink < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = TCPDIAG_GETSOCK;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.idiag_states = HELD_STATES;
    message.request.id.idiag_sport = htons(localPort);
    message.request.id.idiag_dport = htons(remotePort);
    bool whole = false;
    if (send(netlink, &message, sizeof(message), 0) == static_cast<ssize_t>(sizeof(message)))
        whole = receiveSockets(netlink, into);
    close(netlink);
    return whole;
}

// The TCP sockets of both families, only those with these ports when they are not 0 (the
// caller still compares them): from the kernel's socket diagnostics, which filter by port
// themselves, else from the /proc tables; nothing when neither can be read.
std::optional<std::vector<Entry>> listSockets(std::uint16_t localPort, std::uint16_t remotePort)
{
    std::vector<Entry> entries;
    if (dumpSockets(localPort, remotePort, entries))
        return entries;
    return readProcTables();
}

void keep(const std::vector<Entry>& entries, Tables& into)
{
    // Sockets that no descriptor holds (closing, TIME_WAIT) are listed with inode 0.
    for (const Entry& entry : entries)
        if (entry.inode != 0)
            into.byInode.emplace(entry.inode, entry.ports);
}

// Reads every socket anew and keeps them all.
void readAllSockets()
{
    std::optional<std::vector<Entry>> entries = listSockets(0, 0);
    tables() = {};
    tables().complete = true;
    if (entries)
        keep(*entries, tables());
}

} // namespace

std::optional<TcpPorts> tcpSocketPorts(std::uint64_t inode)
{
    auto found = tables().byInode.find(inode);
    if (found == tables().byInode.end() && !tables().complete) {
        readAllSockets();
        found = tables().byInode.find(inode);
    }
    if (found == tables().byInode.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> findTcpSocketsWithPorts(std::uint16_t localPort, std::uint16_t remotePort)
{
    tables() = {};
    std::optional<std::vector<Entry>> entries = listSockets(localPort, remotePort);
    if (!entries)
        return std::nullopt;
    std::vector<Entry> matching;
    for (const Entry& entry : *entries)
        if (entry.inode != 0 && entry.ports.local == localPort && entry.ports.remote == remotePort)
            matching.push_back(entry);
    keep(matching, tables());
    // Keyed by inode, so a socket listed twice counts once.
    return static_cast<int>(tables().byInode.size());
}

} // namespace platform::linux_backend
