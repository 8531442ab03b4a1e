#include "platform/streams.h"

#include <cmath>

#include "platform/sim/world.h"

namespace platform {

void makeStdoutLineBuffered() {}

void printLine(std::string_view line)
{
    sim::Entry entry;
    entry.kind = sim::EntryKind::out;
    entry.atUs = sim::world().nowUs;
    entry.text = std::string(line);
    sim::world().timeline.push_back(std::move(entry));
}

void writeError(std::string_view message)
{
    sim::Entry entry;
    entry.kind = sim::EntryKind::err;
    entry.atUs = sim::world().nowUs;
    entry.text = std::string(message);
    sim::world().timeline.push_back(std::move(entry));
}

std::string readStandardInput()
{
    ++sim::world().standardInputReads;
    return sim::world().standardInput;
}

void sleepMicroseconds(std::uint32_t microseconds)
{
    sim::Entry entry;
    entry.kind = sim::EntryKind::pause;
    entry.atUs = sim::world().nowUs;
    entry.durationUs = microseconds;
    sim::world().timeline.push_back(std::move(entry));
    sim::world().nowUs += microseconds;
}

void sleepSeconds(double seconds)
{
    std::uint64_t microseconds = seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e6)) : 0;
    sim::Entry entry;
    entry.kind = sim::EntryKind::pause;
    entry.atUs = sim::world().nowUs;
    entry.durationUs = microseconds;
    sim::world().timeline.push_back(std::move(entry));
    sim::world().nowUs += microseconds;
}

std::uint64_t monotonicMicroseconds() { return sim::world().nowUs; }

} // namespace platform
