#include "input/chord_sequences.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/output.h"
#include "input/chords.h"
#include "keys/accelerators.h"
#include "layout/input_state.h"
#include "platform/keyboard.h"
#include "platform/streams.h"

namespace korvane {
namespace {

// Parses every step text; on the first bad one, says which on standard error and answers nothing.
std::optional<std::vector<ShortcutStep>> parsePlan(std::span<const std::string_view> steps)
{
    std::vector<ShortcutStep> plan;
    for (std::string_view text : steps) {
        std::optional<ShortcutStep> step = parseShortcutStep(text);
        if (!step) {
            std::string message = "unsupported chord: ";
            message += text;
            message += '\n';
            platform::writeError(message);
            return std::nullopt;
        }
        plan.push_back(*step);
    }
    return plan;
}

// Performs the steps in order; 1 at the first chord that cannot be posted.
std::int32_t performPlan(const std::vector<ShortcutStep>& plan, bool spaced)
{
    for (const ShortcutStep& step : plan) {
        if (const Sleep* pause = std::get_if<Sleep>(&step)) {
            platform::sleepSeconds(pause->milliseconds / 1000.0);
        } else {
            const Chord& chord = std::get<Chord>(step);
            if (postChord(chord.key, chord.flags, spaced) != 0)
                return 1;
        }
    }
    return 0;
}

// Parses the whole sequence, then performs it in one style; answers the status.
std::int32_t runSequence(std::span<const std::string_view> steps)
{
    if (!mayPostEvents())
        return notTrustedStatus();
    // The whole plan is parsed first, so that a typo posts nothing at all.
    std::optional<std::vector<ShortcutStep>> plan = parsePlan(steps);
    if (!plan)
        return 1;
    // Decided once: a pause step must not switch the style halfway through.
    std::optional<std::string> remote = remoteClientInFront();
    if (remote)
        printTagged("REMOTE ", *remote);
    return performPlan(*plan, remote.has_value());
}

} // namespace

// Performs a sequence of chords and pauses; ends with the STATE line.
std::int32_t sendChords(std::span<const std::string_view> steps)
{
    std::int32_t status = runSequence(steps);
    printInputState();
    return status;
}

} // namespace korvane
