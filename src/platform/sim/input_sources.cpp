/*
 * Serves the keyboard layout and input source from the simulated world and counts layout copies
 * and live handles. Translation goes by the key code alone; the layout and the last argument have
 * no effect.
 */
#include "platform/input_sources.h"

#include "platform/sim/world.h"

namespace platform {

struct KeyboardLayout {
    int generation = 0;
};

void releaseKeyboardLayout(KeyboardLayout* layout)
{
    if (!layout)
        return;
    --sim::world().layoutsAlive;
    delete layout;
}

KeyboardLayoutRef copyCurrentKeyboardLayout()
{
    sim::World& world = sim::world();
    // Counted before the availability check, so a failed copy uses up a number too: if copy 2
    // fails, a successful copy 3 has generation 3.
    ++world.layoutsCopied;
    if (!world.layoutAvailable)
        return nullptr;
    ++world.layoutsAlive;
    return KeyboardLayoutRef(new KeyboardLayout{world.layoutsCopied});
}

std::uint32_t keyboardType() { return sim::world().keyboardType; }

KeyTranslation translateKeyCode(const KeyboardLayout&, KeyCode key, std::uint32_t)
{
    const sim::World& world = sim::world();
    auto found = world.translations.find(key);
    if (found == world.translations.end())
        return {};
    return found->second;
}

std::optional<std::string> currentInputSourceId() { return sim::world().inputSourceId; }

std::optional<std::string> currentInputMethodId()
{
    const sim::World& world = sim::world();
    return world.inputMethodSelected ? world.inputSourceId : std::nullopt;
}

} // namespace platform
