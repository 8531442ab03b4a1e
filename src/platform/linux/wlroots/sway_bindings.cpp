/*
 * Binds global hot keys in sway over its IPC and keeps a record, shared by all runs in the
 * session, of who bound what. bindSwayHotKey clears out dead runs, looks for a conflict in the
 * record and in sway's configuration, arms the guardian, writes the entry and only then binds.
 * Each binding is a nop command whose text ownHotKeyEvent recognises when it comes back.
 * noteSwayHotKeyState then stores whether the key is down, and heldSwayHotKeyModifiers reads that
 * for all live runs. When the helper is gone, the guardian process runs takeAwayBindings.
 */
#include "platform/linux/wlroots/sway_bindings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/guardian.h"
#include "platform/linux/keymaps.h"
#include "platform/linux/text_fields.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace platform::wlroots {
namespace {

// The word in a binding's command that tells the helper's bindings from the user's own nop
// bindings.
constexpr std::string_view MARKER = "korvane-dictation-helper";
// The flags are part of a binding's identity in sway: unbinding repeats them. --inhibited: a
// client that inhibits shortcuts (a remote desktop, a VM viewer) does not stop push-to-talk.
constexpr std::string_view PRESS_FLAGS = "--no-warn --no-repeat --inhibited";
// A second binding on the same combination, for the key going up. It differs from the first by its
// flags, so both can exist and each is unbound with its own.
constexpr std::string_view RELEASE_FLAGS = "--no-warn --release --inhibited";
// The record's field of a hot key's modifiers keeps the bits that runs have always written
// there, so that runs of another version of the helper read each other's entries.
struct RecordModifier {
    unsigned long long bit;
    linux_backend::ModifierKeys key;
};
constexpr RecordModifier RECORD_MODIFIERS[] = {
    {0x40000, linux_backend::MODIFIER_CONTROL},
    {0x80000, linux_backend::MODIFIER_ALT},
    {0x20000, linux_backend::MODIFIER_SHIFT},
};

// Bits without a row in the table are ignored: 0x60000 gives Control and Shift.
linux_backend::ModifierKeys modifiersOfRecord(unsigned long long bits)
{
    linux_backend::ModifierKeys keys = 0;
    for (const RecordModifier& modifier : RECORD_MODIFIERS)
        if (bits & modifier.bit)
            keys |= modifier.key;
    return keys;
}

unsigned long long recordBitsOf(linux_backend::ModifierKeys keys)
{
    unsigned long long bits = 0;
    for (const RecordModifier& modifier : RECORD_MODIFIERS)
        if (keys & modifier.key)
            bits |= modifier.bit;
    return bits;
}

// One line of the record: a hot key that a run has bound. The pid and the start time together name
// the run, the id is the run's own number for the hot key, and held tells whether the key is down.
// The combination is the text that sway was given, needed again to unbind it.
struct Entry {
    long pid = 0;
    unsigned long long start = 0;
    std::uint32_t id = 0;
    bool held = false;
    linux_backend::ModifierKeys modifiers = 0;
    std::string combination;
};

// The process's start time from /proc (field 22), which tells it from a later process with its
// pid; nothing for a process that is gone or a zombie.
std::optional<unsigned long long> processStart(long pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The last byte is left free for the terminator that strrchr needs.
    char buffer[1024];
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    buffer[got] = '\0';
    // The process name stands in parentheses and may itself hold spaces and parentheses, so fields
    // are counted from the last closing one.
    const char* afterName = std::strrchr(buffer, ')');
    if (!afterName)
        return std::nullopt;
    std::string_view fields(afterName + 1);
    const std::string_view state = linux_backend::nextField(fields);
    // A zombie still has its stat file, but it will not handle a key again.
    if (state == "Z" || state == "X")
        return std::nullopt;
    // The state was field 3. The loop drops fields 4 to 21, so the next one is field 22; an empty
    // field ends it early.
    for (int index = 4; index < 22 && !linux_backend::nextField(fields).empty(); ++index) {
    }
    return linux_backend::fieldNumber<unsigned long long>(linux_backend::nextField(fields));
}

// Nothing compares unequal to any number, so a process that is gone is not alive, and neither is a
// later one with the same pid but another start time.
bool entryAlive(const Entry& entry) { return processStart(entry.pid) == entry.start; }

// Only what this file writes is taken from the record: it names sway commands.
bool plainCombination(std::string_view combination)
{
    // "Control+Mod1+38" passes. A space, a comma or a semicolon does not, as it would end the
    // combination or start another sway command.
    return !combination.empty() && std::all_of(combination.begin(), combination.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+';
    });
}

// The record, locked while this holds it.
struct Record {
    std::string path;
    int fd = -1; // the lock file's
    std::vector<Entry> entries;
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record()
    {
        if (fd >= 0)
            ::close(fd); // drops the lock
    }
};

// The record is replaced whole (a new file renamed over it), so the lock is on a file of its
// own beside it that stays.
bool openRecord(Record& record)
{
    std::optional<std::string> path = swayRecordPath();
    if (!path)
        return false;
    record.path = *path;
    // Opened for good: the file is created when missing and is not removed afterwards. If this
    // file were replaced, two runs could each lock a different one.
    record.fd = ::open((*path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (record.fd < 0)
        return false;
    // Waits for as long as another run holds the lock. A signal only interrupts the wait, so it is
    // taken up again.
    while (::flock(record.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    std::string text;
    // A missing record is no failure: the list stays empty and the lock is held, which is what the
    // first run needs.
    if (int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
    }
    linux_backend::forEachLine(text, [&](std::string_view fields) {
        using linux_backend::fieldNumber;
        using linux_backend::nextField;
        std::optional<long> pid = fieldNumber<long>(nextField(fields));
        std::optional<unsigned long long> start = fieldNumber<unsigned long long>(nextField(fields));
        std::optional<std::uint32_t> id = fieldNumber<std::uint32_t>(nextField(fields));
        std::optional<int> held = fieldNumber<int>(nextField(fields));
        std::optional<unsigned long long> flags = fieldNumber<unsigned long long>(nextField(fields), 16);
        const std::string_view combination = nextField(fields);
        // A line that does not parse is left out and the others are kept. The next writeRecord
        // then drops it from the file too.
        if (pid && start && id && held && flags && *pid > 0 && plainCombination(combination))
            record.entries.push_back(Entry{*pid, *start, *id, *held != 0, modifiersOfRecord(*flags), std::string(combination)});
    });
    return true;
}

// Replaced whole under the lock: the readers lock it too.
void writeRecord(Record& record)
{
    // The caller must hold the lock from openRecord and have read the entries, since what is not
    // in the list is lost. A line looks like "4242 99887 7 0 60000 Control+Shift+38".
    std::string text;
    for (const Entry& entry : record.entries) {
        // A 64-bit number has at most 16 hexadecimal digits.
        char flags[20];
        text += std::to_string(entry.pid) + ' ' + std::to_string(entry.start) + ' ' + std::to_string(entry.id) + ' ' +
                (entry.held ? '1' : '0') + ' ';
        text.append(flags, std::to_chars(flags, flags + sizeof flags, recordBitsOf(entry.modifiers), 16).ptr);
        text += ' ' + entry.combination + '\n';
    }
    linux_backend::replaceFileWhole(record.path, text);
}

void unbind(int fd, const std::string& combination)
{
    // The answers are not looked at, so this can also be called when only one of the two bindings
    // was made.
    runSwayCommand(fd, "unbindcode " + std::string(PRESS_FLAGS) + " " + combination);
    runSwayCommand(fd, "unbindcode " + std::string(RELEASE_FLAGS) + " " + combination);
}

// Takes away the bindings of the entries that the predicate picks, and their entries.
template <typename Pick>
void removeEntries(Record& record, int fd, Pick pick)
{
    // The entries to keep move to the front in their old order, and the picked ones to the end.
    // When none is picked, sway is not asked and the file is not written.
    auto gone = std::stable_partition(record.entries.begin(), record.entries.end(), [&](const Entry& e) { return !pick(e); });
    if (gone == record.entries.end())
        return;
    for (auto entry = gone; entry != record.entries.end(); ++entry)
        unbind(fd, entry->combination);
    record.entries.erase(gone, record.entries.end());
    writeRecord(record);
}

// The run whose bindings the guardian takes away, known before it is forked.
long helperPid = 0;
// The kind under which combinations are handed to the guardian; takeAwayBindings passes over other
// kinds.
constexpr char BINDING = 'B';

// In the guardian, once the helper is gone: takes its bindings away, and its entries. It acts
// on the bindings it was told of, not on the record's entries, but leaves a combination that a
// live run has bound since (that run took this one's away when it found it dead).
void takeAwayBindings(const std::vector<linux_backend::Guarded>& bindings)
{
    Record record;
    // A failure here does not stop the unbinding: with no entries, no combination counts as taken
    // by another run.
    const bool recorded = openRecord(record);
    int fd = connectSwayIpc();
    if (fd >= 0) {
        for (const linux_backend::Guarded& binding : bindings) {
            // Taken means that an entry of another pid names the same combination and its process
            // still lives. An entry of the helper itself does not count.
            const bool taken = std::any_of(record.entries.begin(), record.entries.end(), [&](const Entry& entry) {
                return entry.pid != helperPid && entry.combination == binding.name && entryAlive(entry);
            });
            if (binding.kind == BINDING && plainCombination(binding.name) && !taken)
                unbind(fd, binding.name);
        }
        ::close(fd);
    }
    // Runs also when sway could not be reached, so that the entries do not outlast the helper.
    // Without the lock the record is left alone.
    if (recorded && std::erase_if(record.entries, [](const Entry& entry) { return entry.pid == helperPid; }) > 0)
        writeRecord(record);
}

linux_backend::Guardian guardian{takeAwayBindings};

// Brings the spellings of a modifier to one name, without regard to case: "ALT" and "mod1" both
// give "Mod1", "super" gives "Mod4". An unknown word gives an empty string, by which
// parseCombination knows that it is no modifier.
std::string modifierName(std::string_view name)
{
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> ALIASES = {
        {"shift", "Shift"}, {"caps", "Lock"},  {"lock", "Lock"},   {"ctrl", "Control"}, {"control", "Control"},
        {"alt", "Mod1"},    {"mod1", "Mod1"},  {"mod2", "Mod2"},   {"mod3", "Mod3"},    {"mod4", "Mod4"},
        {"super", "Mod4"},  {"mod5", "Mod5"},
    };
    auto found = ALIASES.find(lower);
    return found == ALIASES.end() ? std::string() : found->second;
}

// One binding statement's combination ("$mod+Shift+k") into a binding; nothing when it is not one.
std::optional<ConfigBinding> parseCombination(std::string combination, bool code)
{
    // Variables must be expanded before this, since "$mod" is no modifier name.
    ConfigBinding binding;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t plus; (plus = combination.find('+', start)) != std::string::npos; start = plus + 1)
        pieces.push_back(combination.substr(start, plus - start));
    pieces.push_back(combination.substr(start));
    // "Mod4+" has nothing after its last plus, hence no key.
    if (pieces.back().empty())
        return std::nullopt;
    // All pieces but the last must be modifiers; "a+b" is given up here.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        std::string name = modifierName(pieces[i]);
        if (name.empty())
            return std::nullopt;
        binding.modifiers.push_back(name);
    }
    // sameKey compares the lists element by element, so order and repeats must not matter:
    // "Shift+ctrl+Control+k" becomes Control, Shift. unique drops only neighbours, hence the sort
    // before it.
    std::sort(binding.modifiers.begin(), binding.modifiers.end());
    binding.modifiers.erase(std::unique(binding.modifiers.begin(), binding.modifiers.end()), binding.modifiers.end());
    if (code) {
        char* end = nullptr;
        unsigned long value = std::strtoul(pieces.back().c_str(), &end, 10);
        // The whole piece must be a number, so "38x" fails. Larger values could not equal the
        // 8-bit keycode of a hot key.
        if (!end || *end || value > 255)
            return std::nullopt;
        binding.keycode = static_cast<std::uint32_t>(value);
    } else {
        binding.keysym = pieces.back();
    }
    return binding;
}

// Splits at spaces and tabs, and runs of them give no empty words. Quotes mean nothing here: a
// quoted text with a space becomes two words.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> result;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                result.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        result.push_back(std::move(word));
    return result;
}

// Relies on the caller to keep the variables sorted by length. After a replacement the search for
// that name goes on behind the inserted value, so a value holding its own name does not loop: with
// $mod as Mod4, "$mod+k" becomes "Mod4+k" and the search resumes at the plus.
std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& variables)
{
    // The longest names first, as sway does, so that $mod does not eat $modifier.
    // A value that names a variable itself is not expanded again.
    for (const auto& [name, value] : variables)
        for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
            text.replace(at, name.size(), value);
    return text;
}

// Does the configuration's binding take the key at this keycode with these modifiers?
bool sameKey(const ConfigBinding& binding, const std::vector<std::string>& modifiers, std::uint8_t xKeycode, xkb_keymap* keymap)
{
    // The modifiers must be exactly the same, not just include the others. Both lists are sorted
    // and use the same names, from modifierName and modifierNames.
    if (binding.modifiers != modifiers)
        return false;
    if (binding.keycode)
        return *binding.keycode == xKeycode;
    xkb_keysym_t wanted = xkb_keysym_from_name(binding.keysym.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    // A name that xkbcommon does not know, or a missing keymap, gives no match.
    if (wanted == XKB_KEY_NoSymbol || !keymap)
        return false;
    // Looks at every layout and level of the key, so a symbol that it gives only with Shift, or
    // only in another of the user's layouts, also counts as taken.
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, xKeycode); ++layout)
        for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, xKeycode, layout); ++level) {
            const xkb_keysym_t* syms = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(keymap, xKeycode, layout, level, &syms);
            for (int i = 0; i < count; ++i)
                if (xkb_keysym_to_lower(syms[i]) == xkb_keysym_to_lower(wanted))
                    return true;
        }
    return false;
}

// Uses the names that modifierName yields and the order that parseCombination sorts by, so that
// the two can be compared directly.
std::vector<std::string> modifierNames(linux_backend::ModifierKeys keys)
{
    std::vector<std::string> names;
    if (keys & linux_backend::MODIFIER_CONTROL)
        names.push_back("Control");
    if (keys & linux_backend::MODIFIER_ALT)
        names.push_back("Mod1");
    if (keys & linux_backend::MODIFIER_SHIFT)
        names.push_back("Shift");
    std::sort(names.begin(), names.end());
    return names;
}

// The keymap that sway's bindsym reads keys in: the seat's keyboard's, else xkbcommon's default.
xkb_keymap* bindingKeymap()
{
    // Made once at the first call and kept for the rest of the run; a later change of the seat's
    // keymap is not seen. Without a seat keymap, or when it does not compile, the default is used.
    static xkb_keymap* keymap = [] {
        if (std::optional<std::string> text = wayland::seatKeymap()) {
            static xkb_context* context = linux_backend::newQuietContext();
            if (context)
                if (xkb_keymap* seat = xkb_keymap_new_from_string(context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                  XKB_KEYMAP_COMPILE_NO_FLAGS))
                    return seat;
        }
        return linux_backend::defaultKeymap();
    }();
    return keymap;
}

} // namespace

// The same key and modifiers always give the same text, as the record is searched by it: Shift and
// Control with keycode 38 give "Control+Shift+38". With no modifiers it is the number alone.
std::string swayCombination(linux_backend::ModifierKeys modifiers, std::uint8_t xKeycode)
{
    std::string combination;
    for (const std::string& name : modifierNames(modifiers))
        combination += name + "+";
    return combination + std::to_string(xKeycode);
}

std::vector<ConfigBinding> configBindings(std::string_view config)
{
    // Lines ending in a backslash go on on the next.
    std::vector<std::string> lines;
    // Collects the continued lines, with a space in place of each backslash so that the words on
    // both sides stay apart.
    std::string current;
    linux_backend::forEachLine(config, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\\') {
            line.remove_suffix(1);
            current += line;
            current += ' ';
            return;
        }
        lines.push_back(current + std::string(line));
        current.clear();
    });
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<ConfigBinding> bindings;
    // The blocks open: a mode other than the default, a block of bindings ("bindsym {"), the
    // default mode's own block, or any other block, which holds no binding of the default mode.
    enum class Block { otherMode, bindsym, bindcode, defaultMode, other };
    std::vector<Block> blocks;
    for (const std::string& raw : lines) {
        std::vector<std::string> parts = words(raw);
        if (parts.empty() || parts[0][0] == '#')
            continue;
        // A closing brace with no block open is ignored, as pop_back on an empty vector is
        // undefined.
        if (parts[0] == "}") {
            if (!blocks.empty())
                blocks.pop_back();
            continue;
        }
        if (parts[0] == "set" && parts.size() >= 3 && parts[1].size() > 1 && parts[1][0] == '$') {
            // Cut from the raw line to keep the spaces inside the value. The search starts behind
            // the name, because in "set $mod mod" the value would otherwise be found within the
            // name itself.
            std::string value = raw.substr(raw.find(parts[2], raw.find(parts[1]) + parts[1].size()));
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            // Expanded when it is set: after "set $a Mod4", the line "set $b $a+Shift" stores
            // "Mod4+Shift".
            variables.emplace_back(parts[1], expand(value, variables));
            // Restores the order that expand needs, after each addition.
            std::sort(variables.begin(), variables.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        // Each opening line must push a block, even of a kind that does not matter here, or the
        // closing braces would pop the wrong ones.
        if (parts.back() == "{") {
            if (parts[0] == "mode")
                blocks.push_back(parts.size() >= 2 && (parts[1] == "default" || parts[1] == "\"default\"") ? Block::defaultMode
                                                                                                         : Block::otherMode);
            else if (parts[0] == "bindsym")
                blocks.push_back(Block::bindsym);
            else if (parts[0] == "bindcode")
                blocks.push_back(Block::bindcode);
            else
                blocks.push_back(Block::other);
            continue;
        }
        // Checks all the open blocks, not just the innermost: a bindsym block inside another mode
        // does not bind in the default mode either.
        if (std::any_of(blocks.begin(), blocks.end(), [](Block b) { return b == Block::otherMode || b == Block::other; }))
            continue;
        std::string kind;
        std::size_t first = 0;
        // A line's own keyword wins. Without one, the innermost block decides, since lines in
        // "bindsym {" start with the combination or its flags.
        if (parts[0] == "bindsym" || parts[0] == "bindcode") {
            kind = parts[0];
            first = 1;
        } else if (!blocks.empty() && blocks.back() == Block::bindsym) {
            kind = "bindsym";
        } else if (!blocks.empty() && blocks.back() == Block::bindcode) {
            kind = "bindcode";
        } else {
            continue;
        }
        // Passes over flags such as --release. In "bindsym --release $mod+Shift+k exec foo", with
        // $mod as Mod4, this stops at the third word, which gives the keysym k with Mod4 and
        // Shift.
        std::size_t at = first;
        while (at < parts.size() && parts[at].rfind("--", 0) == 0)
            ++at;
        if (at >= parts.size())
            continue;
        if (std::optional<ConfigBinding> binding = parseCombination(expand(parts[at], variables), kind == "bindcode"))
            bindings.push_back(*binding);
    }
    return bindings;
}

// One record per sway instance, named after its socket: "/run/user/1000/sway-ipc.1000.4242.sock"
// gives "korvane-sway-bindings-sway-ipc.1000.4242.sock" in the runtime folder. Without either
// variable there is no record, and bindSwayHotKey then refuses.
std::optional<std::string> swayRecordPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* socket = std::getenv("SWAYSOCK");
    if (!runtime || !*runtime || !socket || !*socket)
        return std::nullopt;
    std::string name = socket;
    if (std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return std::string(runtime) + "/korvane-sway-bindings-" + name;
}

BindResult bindSwayHotKey(int fd, const SwayHotKey& hotKey)
{
    // Locked until the function returns, so that no other run can bind the same combination
    // between the checks and the new entry.
    Record record;
    if (!openRecord(record))
        return BindResult::refused;
    // Before the checks below, or a combination left by a run that died would count as held.
    removeEntries(record, fd, [](const Entry& entry) { return !entryAlive(entry); });
    const std::string combination = swayCombination(hotKey.modifiers, hotKey.xKeycode);
    // This run's own entries count too, so binding the same combination twice gives held.
    for (const Entry& entry : record.entries)
        if (entry.combination == combination)
            return BindResult::held;
    std::optional<std::string> config = swayConfigText(fd);
    if (!config)
        return BindResult::lost;
    // The user's own bindings are found by key and not by text, since the configuration may name
    // the key by its symbol or write the modifiers in another way.
    const std::vector<std::string> modifiers = modifierNames(hotKey.modifiers);
    for (const ConfigBinding& binding : configBindings(*config))
        if (sameKey(binding, modifiers, hotKey.xKeycode, bindingKeymap()))
            return BindResult::held;
    // The guardian first: a binding must never be there without someone to take it away.
    helperPid = static_cast<long>(::getpid());
    if (!linux_backend::guardHold(guardian, {BINDING, combination}))
        return BindResult::refused;
    // Recorded before sway is asked: if the run dies in between, the next one finds the entry and
    // unbinds the combination.
    Entry entry{static_cast<long>(::getpid()), processStart(::getpid()).value_or(0), hotKey.id, false, hotKey.modifiers,
                combination};
    record.entries.push_back(entry);
    writeRecord(record);
    // With pid 4242 and id 7 the press binding runs "nop korvane-dictation-helper 4242 press 7",
    // five words that ownHotKeyEvent takes apart again. The nop does nothing in sway itself.
    const std::string marker = " nop " + std::string(MARKER) + " " + std::to_string(::getpid()) + " ";
    std::optional<bool> pressed = runSwayCommand(fd, "bindcode " + std::string(PRESS_FLAGS) + " " + combination + marker + "press " +
                                                         std::to_string(hotKey.id));
    // Asked for only after the press binding was accepted; otherwise it takes over that result, so
    // the checks below see the failure in both.
    std::optional<bool> released = pressed == true ? runSwayCommand(fd, "bindcode " + std::string(RELEASE_FLAGS) + " " + combination +
                                                                            marker + "release " + std::to_string(hotKey.id))
                                                   : pressed;
    if (pressed == true && released == true)
        return BindResult::bound;
    // Undoes the attempt, also when only the press binding was made. The guardian lets go last, so
    // that it still covers the combination while it is being unbound.
    removeEntries(record, fd, [&](const Entry& e) { return e.pid == entry.pid && e.id == entry.id; });
    linux_backend::guardFree(guardian, {BINDING, combination});
    // A command that was answered with false means refused; one that gave no answer at all means
    // lost.
    return pressed && released ? BindResult::refused : BindResult::lost;
}

std::optional<SwayHotKeyEvent> ownHotKeyEvent(std::string_view command)
{
    std::vector<std::string> parts = words(command);
    // The pid keeps out the events of other runs, whose bindings carry the same marker.
    if (parts.size() != 5 || parts[0] != "nop" || parts[1] != MARKER || parts[2] != std::to_string(::getpid()))
        return std::nullopt;
    if (parts[3] != "press" && parts[3] != "release")
        return std::nullopt;
    char* end = nullptr;
    unsigned long id = std::strtoul(parts[4].c_str(), &end, 10);
    // The whole word must be a number that fits 32 bits, because strtoul returns a 64-bit value
    // here and the cast below would cut it.
    if (!end || *end || parts[4].empty() || id > UINT32_MAX)
        return std::nullopt;
    return SwayHotKeyEvent{static_cast<std::uint32_t>(id), parts[3] == "press"};
}

void noteSwayHotKeyState(std::uint32_t id, bool down)
{
    Record record;
    if (!openRecord(record))
        return;
    const long self = static_cast<long>(::getpid());
    bool changed = false;
    // The file is written only when a state really changes, so being told the same state again
    // costs no write. Entries of other runs are left as they are.
    for (Entry& entry : record.entries)
        if (entry.pid == self && entry.id == id && entry.held != down) {
            entry.held = down;
            changed = true;
        }
    if (changed)
        writeRecord(record);
}

// Joins the modifiers of the hot keys that are down in any live run: one held with Control and
// another with Shift give both. Nothing means that no live run has a hot key or that the record
// cannot be opened; 0 means that there are hot keys but none held brings a modifier.
std::optional<linux_backend::ModifierKeys> heldSwayHotKeyModifiers()
{
    Record record;
    if (!openRecord(record))
        return std::nullopt;
    bool any = false;
    linux_backend::ModifierKeys held = 0;
    for (const Entry& entry : record.entries) {
        // A run that died with its key down would otherwise leave its modifiers held.
        if (!entryAlive(entry))
            continue;
        any = true;
        if (entry.held)
            held |= entry.modifiers;
    }
    if (!any)
        return std::nullopt;
    return held;
}

} // namespace platform::wlroots
