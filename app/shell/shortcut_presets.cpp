/*
 * Turns the chords of a screen's actions into preset text and back, and puts a preset into the
 * settings. Saving goes from currentShortcutPreset to writeShortcutPresetFile, which makes the
 * text with shortcutPresetText; loading goes from readShortcutPresetFile through
 * parseShortcutPreset to applyShortcutPreset. Only that last step changes the settings, and it
 * takes a preset already parsed, so a refused file leaves the stored chords as they were.
 */
#include "app/shell/shortcut_presets.h"

#include "app/shell/failure_text.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFormat = "brovane-shortcuts";
// A preset nests three levels; a file nested much deeper is no preset, and is refused before it is parsed.
constexpr std::size_t kMaxDepth = 8;

// `params` fills the places in braces, such as {a}, in the source text.
[[noreturn]] void damaged(std::string source, TextParams params = {})
{
    throw ShortcutPresetError(std::move(source), std::move(params));
}

[[noreturn]] void otherForm()
{
    throw ShortcutPresetError("Ky skedar nuk është paracaktim shkurtoresh (.vexkeys) i Brovane.");
}

[[noreturn]] void tooLarge(std::uintmax_t size)
{
    throw ShortcutPresetError("Skedari është shumë i madh për një paracaktim shkurtoresh ({n} bajt).",
                              {{"n", std::to_string(size)}});
}

} // namespace

ShortcutPreset currentShortcutPreset(const AppSettings& settings, const std::vector<ShortcutActionDefaults>& actions)
{
    ShortcutPreset preset;
    for (const ShortcutActionDefaults& action : actions)
        preset[action.id] = shortcutChordsFor(&settings, action.id, action.defaults);
    return preset;
}

std::string shortcutPresetText(const ShortcutPreset& preset)
{
    Json shortcuts = Json::object();
    for (const auto& [id, chords] : preset) {
        Json texts = Json::array();
        // A chord whose key is not in the key table has no text and is left out. An action left
        // with no chords still gets its empty list, which reads back as "no keys" and not as "use
        // the defaults".
        for (const ShortcutChord& chord : chords)
            if (const auto text = shortcutText(chord))
                texts.push_back(*text);
        shortcuts[id] = std::move(texts);
    }
    Json file = Json::object();
    file["format"] = kFormat;
    file["version"] = kShortcutPresetVersion;
    file["shortcuts"] = std::move(shortcuts);
    // With `replace`, bytes that are not valid UTF-8 in an action id become a replacement
    // character; the default handler would throw.
    return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ShortcutPreset parseShortcutPreset(std::string_view text)
{
    // Size and nesting are checked on the raw text, before the parser builds anything from it.
    // Exactly 262144 bytes still pass.
    if (text.size() > kShortcutPresetMaxBytes)
        tooLarge(text.size());
    if (jsonTextDepth(text) > kMaxDepth)
        otherForm();
    const Json file = parseOrderedJson(text);
    if (file.is_discarded())
        damaged("Paracaktimi i shkurtoreve është i dëmtuar: nuk është JSON i plotë.");
    // The order matters: operator[] on a const object needs the key to be there, so contains comes
    // first.
    if (!file.is_object() || !file.contains("format") || !file["format"].is_string() ||
        file["format"].get<std::string>() != kFormat)
        otherForm();
    if (!file.contains("version") || !file["version"].is_number_integer())
        damaged("Paracaktimi i shkurtoreve është i dëmtuar: mungon versioni.");
    // Only an exact match passes, so 0 is refused as well as 2.
    if (file["version"].get<std::int64_t>() != kShortcutPresetVersion)
        throw ShortcutPresetError("Paracaktimi i shkurtoreve ka versionin {v}, që ky program nuk e njeh.",
                                  {{"v", std::to_string(file["version"].get<std::int64_t>())}});
    if (!file.contains("shortcuts") || !file["shortcuts"].is_object())
        damaged("Paracaktimi i shkurtoreve është i dëmtuar: mungojnë shkurtoret.");
    ShortcutPreset preset;
    for (const auto& [id, texts] : file["shortcuts"].items()) {
        if (id.empty() || !texts.is_array())
            damaged("Paracaktimi i shkurtoreve është i dëmtuar: veprimi \"{a}\" s'ka listë tastesh.", {{"a", id}});
        std::vector<ShortcutChord> chords;
        for (const Json& chordText : texts) {
            // One unreadable chord refuses the whole preset, while shortcutChordsFor merely skips
            // such a text in the settings.
            const auto chord = chordText.is_string() ? parseShortcutText(chordText.get<std::string>()) : std::nullopt;
            if (!chord)
                damaged("Paracaktimi i shkurtoreve është i dëmtuar: veprimi \"{a}\" ka një tast që nuk lexohet ({t}).",
                        {{"a", id}, {"t", chordText.dump(-1, ' ', false, Json::error_handler_t::replace)}});
            chords.push_back(*chord);
        }
        preset[id] = std::move(chords);
    }
    return preset;
}

void writeShortcutPresetFile(const fs::path& file, const ShortcutPreset& preset)
{
    // The try also covers making the text, so a failure there reaches the caller as
    // ShortcutPresetError too.
    try {
        writeFileSafely(file, shortcutPresetText(preset));
    }
    catch (const std::exception& e) {
        FailureText why = describeFailure(e, file.string());
        throw ShortcutPresetError(std::move(why.source), std::move(why.params));
    }
}

ShortcutPreset readShortcutPresetFile(const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error))
        throw ShortcutPresetError("Paracaktimi nuk u gjet: {p}", {{"p", file.string()}});
    const std::uintmax_t size = fs::file_size(file, error);
    // When the size cannot be had, the decision is left to readOwnFile, which gets the same limit.
    if (!error && size > kShortcutPresetMaxBytes)
        tooLarge(size);
    OwnFile read = readOwnFile(file, kShortcutPresetMaxBytes);
    if (read.status != OwnFile::Status::read)
        throw ShortcutPresetError("Paracaktimi nuk lexohet: {p}", {{"p", file.string()}});
    return parseShortcutPreset(read.bytes);
}

int applyShortcutPreset(AppSettings& settings, const std::vector<ShortcutActionDefaults>& actions,
                        const ShortcutPreset& preset)
{
    Json stored = settings.get("shortcuts");
    // Erasing by key throws on a value that is not an object, null included.
    if (!stored.is_object())
        stored = Json::object();
    int taken = 0;
    for (const ShortcutActionDefaults& action : actions) {
        const auto hit = preset.find(action.id);
        if (hit == preset.end()) {
            // Without an entry shortcutChordsFor gives the defaults; an empty list here would
            // leave the action with no keys.
            stored.erase(action.id);
            continue;
        }
        Json texts = Json::array();
        for (const ShortcutChord& chord : hit->second)
            if (const auto text = shortcutText(chord))
                texts.push_back(*text);
        stored[action.id] = std::move(texts);
        // With actions a, b and c and a preset holding a, c and x, this ends at 2: b loses its
        // entry and x is never looked up.
        ++taken;
    }
    settings.set("shortcuts", stored);
    settings.save();
    return taken;
}

} // namespace brovane::shell
