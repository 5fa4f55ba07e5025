#include "app/sampler/plugin_sampling.h"

#include "app/devices/engine_binding.h"
#include "app/shell/text_helpers.h"
#include "platform/dynlib.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <regex>

namespace brovane::sampler {

namespace {

// A whole decimal number; none for anything else, and for numbers too long to be a MIDI value (they count as out
// of range through the sentinel).
std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        return 1000;
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

bool inMidiRange(const std::optional<int>& value)
{
    return !value || (*value >= 0 && *value <= 127);
}

// Splits at every one of the characters and drops the empty pieces, each piece trimmed.
std::vector<std::string> pieces(std::string_view text, std::string_view separators)
{
    std::vector<std::string> result;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = text.find_first_of(separators, from);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        std::string piece = shell::trimmed(text.substr(from, end - from));
        if (!piece.empty()) {
            result.push_back(std::move(piece));
        }
        if (at == std::string_view::npos) {
            break;
        }
        from = at + 1;
    }
    return result;
}

int letterSemitone(char letter)
{
    switch (letter | 0x20) {
    case 'c':
        return 0;
    case 'd':
        return 2;
    case 'e':
        return 4;
    case 'f':
        return 5;
    case 'g':
        return 7;
    case 'a':
        return 9;
    default:
        return 11;
    }
}

} // namespace

std::string Articulation::summary() const
{
    std::vector<std::string> parts;
    if (note) {
        parts.push_back(shell::keyNoteName(*note));
    }
    if (ccNumber) {
        parts.push_back("CC" + std::to_string(*ccNumber) + ":" + std::to_string(ccValue.value_or(127)));
    }
    if (program) {
        parts.push_back("PC" + std::to_string(*program));
    }
    return shell::joined(parts, " + ");
}

std::vector<int> Articulation::events() const
{
    std::vector<int> result;
    if (program) {
        result.insert(result.end(), {0xC0, *program, 0});
    }
    if (ccNumber) {
        result.insert(result.end(), {0xB0, *ccNumber, ccValue.value_or(127)});
    }
    if (note) {
        result.insert(result.end(), {0x90, *note, 100, 0x80, *note, 0});
    }
    return result;
}

std::optional<Articulation> parseArticulationLine(std::string_view line, bool kontaktNames)
{
    static const std::regex controller(R"(^cc\s*(\d{1,3})\s*(?:[:=]\s*(\d{1,3}))?$)", std::regex::icase);
    static const std::regex programChange(R"(^pc\s*(\d{1,3})$)", std::regex::icase);
    static const std::regex noteName(R"(^([A-Ga-g])([#b]?)(-?\d)$)");
    static const std::regex integer(R"(^-?\d+$)");

    const std::size_t equals = line.find('=');
    Articulation result;
    result.name = shell::trimmed(line.substr(0, equals));
    if (result.name.empty()) {
        return std::nullopt;
    }
    if (equals == std::string_view::npos) {
        return result;
    }
    for (const std::string& piece : pieces(line.substr(equals + 1), "+,;")) {
        std::smatch m;
        if (std::regex_match(piece, m, controller)) {
            result.ccNumber = wholeNumber(m.str(1));
            result.ccValue = m[2].matched ? wholeNumber(m.str(2)) : 127;
        }
        else if (std::regex_match(piece, m, programChange)) {
            result.program = wholeNumber(m.str(1));
        }
        else if (std::regex_match(piece, m, noteName)) {
            const int accidental = m.str(2) == "#" ? 1 : m.str(2) == "b" ? -1 : 0;
            const int octave = *wholeNumber(m.str(3));
            result.note = letterSemitone(m.str(1)[0]) + accidental + (octave + (kontaktNames ? 2 : 1)) * 12;
        }
        else if (std::regex_match(piece, integer)) {
            result.note = wholeNumber(piece);
        }
        else {
            return std::nullopt;
        }
    }
    if (!inMidiRange(result.note) || !inMidiRange(result.ccNumber) || !inMidiRange(result.ccValue) ||
        !inMidiRange(result.program)) {
        return std::nullopt;
    }
    return result;
}

ParsedArticulations parseArticulations(std::string_view text, bool kontaktNames)
{
    ParsedArticulations result;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = text.find('\n', from);
        const std::string_view line = text.substr(from, at == std::string_view::npos ? at : at - from);
        if (!shell::trimmed(line).empty()) {
            if (std::optional<Articulation> parsed = parseArticulationLine(line, kontaktNames)) {
                result.articulations.push_back(std::move(*parsed));
            }
            else {
                result.unparsed.push_back(shell::trimmed(line));
            }
        }
        if (at == std::string_view::npos) {
            break;
        }
        from = at + 1;
    }
    return result;
}

std::optional<std::vector<float>> renderPluginNote(int slot, int note, int velocity, int holdFrames, int totalFrames,
                                                   const std::vector<int>& events)
{
    using Render =
        std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, float*);
    using RenderWithEvents = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                              std::int32_t, const std::int32_t*, std::int32_t, float*);
    const platform::DynamicLibrary* library = devices::vstLibrary();
    if (library == nullptr || totalFrames <= 0) {
        return std::nullopt;
    }
    // The library is chosen once per process, so its exports are looked up once.
    static const auto render = library->function<Render>("bv_render_note");
    static const auto renderWithEvents = library->function<RenderWithEvents>("bv_render_note2");
    if (render == nullptr) {
        return std::nullopt;
    }
    const std::size_t eventCount = events.size() / 3;
    if (eventCount > 0 && renderWithEvents == nullptr) {
        return std::nullopt;
    }
    // The engine writes straight into the result: a render is held once.
    std::vector<float> output(2 * static_cast<std::size_t>(totalFrames));
    std::int32_t rendered = 0;
    if (eventCount == 0) {
        rendered = render(slot, note, velocity, holdFrames, totalFrames, pluginSamplingRate, output.data());
    }
    else {
        const std::vector<std::int32_t> triples(events.begin(),
                                                events.begin() + static_cast<std::ptrdiff_t>(3 * eventCount));
        rendered = renderWithEvents(slot, note, velocity, holdFrames, totalFrames, pluginSamplingRate, triples.data(),
                                    static_cast<std::int32_t>(eventCount), output.data());
    }
    if (rendered != totalFrames) {
        return std::nullopt;
    }
    return output;
}

PluginHost enginePluginHost()
{
    PluginHost host;
    host.available = [] { return devices::vstLibrary() != nullptr; };
    host.slotName = [](int slot) { return devices::vstSlotName(slot); };
    host.programName = [](int slot) { return devices::pluginProgramName(slot); };
    host.loadNow = [](const std::string& path) { return devices::loadSamplingPluginNow(path); };
    host.showEditor = [](int slot) { return devices::showVstEditor(slot); };
    host.render = renderPluginNote;
    return host;
}

std::vector<LoadedPlugin> loadedPlugins(const PluginHost& host)
{
    std::vector<LoadedPlugin> result;
    if (!host.slotName) {
        return result;
    }
    for (int slot = 0; slot <= devices::samplingPluginSlot; ++slot) {
        if (std::optional<std::string> name = host.slotName(slot); name && !name->empty()) {
            result.push_back({slot, std::move(*name)});
        }
    }
    return result;
}

std::vector<int> typedVelocities(std::string_view text)
{
    std::vector<int> result;
    for (const std::string& piece : pieces(text, ",; ")) {
        if (const std::optional<int> value = wholeNumber(piece); value && *value >= 1 && *value <= 127) {
            result.push_back(*value);
        }
    }
    return result;
}

PluginSamplingState PluginSamplingState::opened(const PluginHost& host)
{
    PluginSamplingState state;
    const std::vector<LoadedPlugin> loaded = loadedPlugins(host);
    if (!loaded.empty()) {
        state.selectPlugin(loaded.back().slot, host);
    }
    return state;
}

void PluginSamplingState::selectPlugin(int chosen, const PluginHost& host)
{
    slot = chosen;
    std::optional<std::string> plugin = host.slotName ? host.slotName(chosen) : std::nullopt;
    const std::string pluginName = plugin && !plugin->empty() ? *plugin : "Plugin";
    std::optional<std::string> program = host.programName ? host.programName(chosen) : std::nullopt;
    const std::string programName = program && !program->empty() ? *program : pluginName;
    if (nameText.empty() || nameText == lastSuggestedName) {
        nameText = programName;
    }
    lastSuggestedName = programName;
    kontaktNames = shell::lowerAscii(pluginName).find("kontakt") != std::string::npos;
}

void PluginSamplingState::setLowNote(int value)
{
    lowNote = std::min(highNote, std::clamp(value, 0, 127));
}

void PluginSamplingState::setHighNote(int value)
{
    highNote = std::max(lowNote, std::clamp(value, 0, 127));
}

bool PluginSamplingState::canStart() const
{
    return slot.has_value() && !typedVelocities(velocitiesText).empty() && !loading && parsed().unparsed.empty();
}

int PluginSamplingState::estimatedNotes() const
{
    const std::size_t velocities = typedVelocities(velocitiesText).size();
    const std::size_t articulations = parsed().articulations.size();
    return ((highNote - lowNote) / std::max(step, 1) + 1) * static_cast<int>(std::max<std::size_t>(velocities, 1)) *
           static_cast<int>(std::max<std::size_t>(articulations, 1));
}

int PluginSamplingState::estimatedSeconds() const
{
    return static_cast<int>(std::round(estimatedNotes() * (holdSeconds + tailSeconds) * 0.25));
}

std::optional<PluginSamplingSettings> PluginSamplingState::settings(const PluginHost& host) const
{
    if (!canStart()) {
        return std::nullopt;
    }
    PluginSamplingSettings result;
    result.slot = *slot;
    result.lowNote = lowNote;
    result.highNote = highNote;
    result.step = std::clamp(step, 1, 12);
    result.velocities = typedVelocities(velocitiesText);
    result.holdSeconds = holdSeconds;
    result.tailSeconds = tailSeconds;
    result.autoLoop = autoLoop;
    result.name = shell::trimmed(nameText);
    if (result.name.empty()) {
        const std::optional<std::string> plugin = host.slotName ? host.slotName(*slot) : std::nullopt;
        result.name = plugin && !plugin->empty() ? *plugin : "Plugin";
    }
    result.articulations = parsed().articulations;
    return result;
}

} // namespace brovane::sampler
