// Standard output through the C library, standard input and standard error through
// Foundation's file handles, pauses, and the monotonic clock.
#include "platform/streams.h"

#import <Foundation/Foundation.h>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace platform {

void makeStdoutLineBuffered() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void printLine(std::string_view line)
{
    // One item: the line and its newline go out together under line buffering.
    std::string item(line);
    item.push_back('\n');
    std::fwrite(item.data(), 1, item.size(), stdout);
}

void writeError(std::string_view message)
{
    @autoreleasepool {
        NSData* bytes = [NSData dataWithBytes:message.data() length:message.size()];
        // One writeData: call. It raises when standard error cannot be written (closed, or a
        // broken pipe); a message that cannot be delivered is dropped rather than ending the run.
        @try {
            [[NSFileHandle fileHandleWithStandardError] writeData:bytes];
        } @catch (NSException*) {
        }
    }
}

std::string readStandardInput()
{
    @autoreleasepool {
        NSData* bytes = nil;
        // Raises when standard input cannot be read (for instance closed): then there is no input.
        @try {
            bytes = [[NSFileHandle fileHandleWithStandardInput] readDataToEndOfFile];
        } @catch (NSException*) {
            bytes = nil;
        }
        if (!bytes || bytes.length == 0)
            return {};
        return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
    }
}

void sleepMicroseconds(std::uint32_t microseconds) { (void)usleep(static_cast<useconds_t>(microseconds)); }

void sleepSeconds(double seconds) { [NSThread sleepForTimeInterval:seconds]; }

std::uint64_t monotonicMicroseconds()
{
    // Not the wall clock, which the user or time synchronisation may set back or forward; and
    // not CLOCK_UPTIME_RAW, which stops while the Mac sleeps, so that a limit spanning a sleep
    // would end long after its time. CLOCK_MONOTONIC keeps counting during sleep.
    return clock_gettime_nsec_np(CLOCK_MONOTONIC) / 1000u;
}

} // namespace platform
