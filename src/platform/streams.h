#pragma once
// Standard streams, pauses and the clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Makes sure descriptors 0, 1 and 2 are open, onto /dev/null where they are closed, so that no
// file or connection opened later takes their place and receives our output; and ignores
// SIGPIPE, so that writing to a pipe whose reader has gone fails with an error instead of
// ending the process. Called first, before anything opens a file or a socket.
void prepareStandardStreams();
// Makes standard output line-buffered, so that each line reaches the reader at its newline.
void makeStdoutLineBuffered();
// Prints one line on standard output: the text and a newline, as one item. False when it could
// not be written whole; the failure is also remembered (standardOutputFailed).
bool printLine(std::string_view line);
// True once a write to standard output has failed.
bool standardOutputFailed();
// True once standard output can take no more: a write to it failed, or it is a pipe or socket
// whose reader has gone. Asking writes nothing.
bool standardOutputGone();
// Writes a message that ends in its own newline to standard error, in one write.
void writeError(std::string_view message);

struct StandardInput {
    std::string bytes;                // what was read
    std::optional<std::string> error; // why standard input could not be read to its end
};
// Reads all of standard input up to end of file. A read error ends the reading with the
// system's description of it.
StandardInput readStandardInput();
// Blocks the calling thread for a number of microseconds.
void sleepMicroseconds(std::uint32_t microseconds);
// Blocks the calling thread for a number of seconds.
void sleepSeconds(double seconds);
// A monotonic clock in microseconds: a change of the wall clock does not move it.
std::uint64_t monotonicMicroseconds();

} // namespace platform
