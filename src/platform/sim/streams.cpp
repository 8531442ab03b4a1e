#include "platform/streams.h"

#include <cmath>

#include "platform/sim/world.h"

namespace platform {

// The tests' own process keeps its descriptors as the test runner set them.
void prepareStandardStreams() {}

void makeStdoutLineBuffered() {}

namespace {

// Records a write to one of the output streams at the current virtual time.
void record(sim::EntryKind kind, std::string_view text)
{
    sim::Entry entry;
    entry.kind = kind;
    entry.atUs = sim::world().nowUs;
    entry.text = std::string(text);
    sim::world().timeline.push_back(std::move(entry));
}

} // namespace

bool printLine(std::string_view line)
{
    sim::World& world = sim::world();
    const std::size_t number = world.standardOutputLines++;
    const bool fails = (world.standardOutputFailsFromLine && number >= *world.standardOutputFailsFromLine) ||
                       standardOutputGone();
    record(fails ? sim::EntryKind::lost : sim::EntryKind::out, line);
    if (fails)
        world.standardOutputFailed = true;
    return !fails;
}

bool standardOutputFailed() { return sim::world().standardOutputFailed; }

bool standardOutputGone()
{
    const sim::World& world = sim::world();
    return world.standardOutputFailed || (world.standardOutputGoneFromUs && *world.standardOutputGoneFromUs <= world.nowUs);
}

void writeError(std::string_view message) { record(sim::EntryKind::err, message); }

StandardInput readStandardInput()
{
    ++sim::world().standardInputReads;
    return {sim::world().standardInput, sim::world().standardInputError};
}

namespace {

// Records a pause and moves the virtual clock past it; nothing really sleeps.
void pause(std::uint64_t microseconds)
{
    sim::Entry entry;
    entry.kind = sim::EntryKind::pause;
    entry.atUs = sim::world().nowUs;
    entry.durationUs = microseconds;
    sim::world().timeline.push_back(std::move(entry));
    sim::world().nowUs += microseconds;
}

} // namespace

void sleepMicroseconds(std::uint32_t microseconds) { pause(microseconds); }

void sleepSeconds(double seconds) { pause(seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e6)) : 0); }

std::uint64_t monotonicMicroseconds() { return sim::world().nowUs; }

} // namespace platform
