#pragma once
// Standard streams, pauses and the clock.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Makes standard output line-buffered, so that each line reaches the reader at its newline.
void makeStdoutLineBuffered();
// Prints one line on standard output: the text and a newline, as one item.
void printLine(std::string_view line);
// Writes a message that ends in its own newline to standard error, in one write.
void writeError(std::string_view message);
// Reads all of standard input up to end of file.
std::string readStandardInput();
// Blocks the calling thread for a number of microseconds.
void sleepMicroseconds(std::uint32_t microseconds);
// Blocks the calling thread for a number of seconds.
void sleepSeconds(double seconds);
// A monotonic clock in microseconds: a change of the wall clock does not move it.
std::uint64_t monotonicMicroseconds();

} // namespace platform
