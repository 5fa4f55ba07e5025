#include "app/synth_model/synth_play_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace brovane::synth_model {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* presetsKey = "harmonyPresets";

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

SynthPlayState::SynthPlayState(shell::AppSettings& settings, shell::UiThread& clock,
                               const shell::Translator& translator)
    : parts(synthPartCount), m_settings(settings), translator_(translator), m_recorder(clock), m_clock(clock),
      m_ccClockStart(clock.now())
{
    parts.front().on = true;
}

std::string SynthPlayState::tr(std::string_view source, const shell::TextParams& params) const
{
    return translator_(source, params);
}

// Parameters that are texts themselves are translated first and then put into the outer sentence.
// The sentences in then follow, each by the same steps and joined with a space.
std::string shownStatusText(const StatusText& text, const shell::Translator& translator)
{
    shell::TextParams params = text.params;
    for (const auto& [name, value] : text.sourceParams)
        params.emplace_back(name, translator(value.text, value.params));
    std::string shown = translator(text.source, params);
    for (const StatusText& sentence : text.then)
        shown += " " + shownStatusText(sentence, translator);
    return shown;
}

// Keeps the untranslated source together with the exact text it produced, so that shownStatus can
// translate it again later.
void SynthPlayState::showStatus(StatusText text)
{
    std::string written = shownStatusText(text, translator_);
    statusText = written;
    m_statusSource = WrittenStatus{std::move(text), std::move(written)};
}

std::optional<std::string> SynthPlayState::shownStatus() const
{
    // The source counts only while statusText is still the text showStatus wrote. When something
    // else has been assigned to statusText since, the comparison fails and that text is shown as
    // it stands.
    if (statusText && m_statusSource && m_statusSource->written == *statusText)
        return shownStatusText(m_statusSource->text, translator_);
    return statusText;
}

std::optional<StatusText> SynthPlayState::currentStatus() const
{
    if (!statusText)
        return std::nullopt;
    if (m_statusSource && m_statusSource->written == *statusText)
        return m_statusSource->text;
    return StatusText{*statusText};
}

SynthPlayState::~SynthPlayState()
{
    // The clock is only referenced here and can live on, so a pending flush is cancelled before
    // this object goes away.
    if (m_ccFlushTimer)
        m_clock.cancel(*m_ccFlushTimer);
}

// The recorder gets the message even when no sink is set.
void SynthPlayState::emitMidi(const std::vector<int>& message)
{
    if (m_sink)
        m_sink(message);
    m_recorder.recordMidi(message);
}

// The change may be empty, which just announces a new state. The revision rises before the
// notification, so listeners see the new number along with the new values.
void SynthPlayState::setStateAndNotify(const std::function<void()>& change)
{
    if (change)
        change();
    ++m_keyboardRevision;
    m_changed.notify();
}

std::string SynthPlayState::harmonyScaleName() const
{
    if (harmonyMode == "scale")
        return scaleName;
    if (harmonyMode == "chromatic")
        return "Ajam (Major)";
    return harmonyMode;
}

// In chromatic mode the melody note is its own root, so the voices keep the same distances on
// every key: note 62 gives 2. Otherwise a negative harmonyKey means that the root of the scale is
// used.
int SynthPlayState::harmonyRootFor(int note) const
{
    if (harmonyMode == "chromatic")
        return pitchClass(note);
    return harmonyKey >= 0 ? harmonyKey : scaleRoot;
}

void SynthPlayState::allNotesOff()
{
    // Controller 123 is All Notes Off, sent once on the channel of each part. The status byte
    // joins 0xB0 with the channel, so channel 2 gives 0xB2.
    for (int part = 0; part < static_cast<int>(parts.size()); ++part)
        emitMidi({0xB0 | partChannel(part), 123, 0});
    // The records of sounding and held notes are emptied together with the sound; an entry left
    // behind would describe a note that no longer plays.
    soundingByKey.clear();
    harmonyByMelody.clear();
    chordKeys.clear();
    heldKeys.clear();
    droneNotes.clear();
    heldByPartHold.clear();
    noteTags.clear();
    setStateAndNotify({});
}

void SynthPlayState::applyHarmony(const HarmonyPreset& preset)
{
    // Must come before the new harmony is set, since the notes now sounding were made with the old
    // one.
    allNotesOff();
    setStateAndNotify([&] {
        // Remembered so that toggleHarmony can bring the voices back after they were switched off.
        if (!preset.voices.empty())
            lastVoicedHarmony = preset;
        // A chord preset takes its voices from the left hand, so it needs the split. Leaving such
        // a preset does not switch the split off again.
        if (preset.chord && !splitOn)
            splitOn = true;
        harmony = preset;
        if (preset.isActive() && !preset.chord)
            showStatus({"Harmonia \"{n}\": luaj një notë dhe dëgjohen edhe zërat e tjerë sipas shkallës {s}.",
                        {{"n", preset.name}, {"s", scaleName}}});
        else if (preset.isActive())
            showStatus({"Harmonia \"{n}\": mbaj një akord me dorën e majtë (majtas pikës së split-it) dhe melodia "
                        "me të djathtën merr zërat nga akordi.",
                        {{"n", preset.name}}});
        else
            showStatus({"Harmonia u hoq."});
    });
}

// A factory preset wins over a stored one of the same name. An unknown name or a stored preset
// that fails to read gives false and leaves the current harmony alone.
bool SynthPlayState::applyHarmonyNamed(const std::string& name)
{
    if (const auto* row = findFactoryHarmonyPreset(name)) {
        applyHarmony(row->build());
        return true;
    }
    const Json stored = m_settings.get(presetsKey);
    if (!stored.is_object() || !stored.contains(name))
        return false;
    HarmonyPreset preset;
    try {
        preset = HarmonyPreset::fromJson(stored.at(name));
    }
    catch (const std::exception&) {
        return false;
    }
    applyHarmony(preset);
    return true;
}

std::vector<std::string> SynthPlayState::harmonyPresetNames() const
{
    std::vector<std::string> names;
    for (const auto& row : factoryHarmonyPresets())
        names.push_back(row.name);
    const Json stored = m_settings.get(presetsKey);
    if (stored.is_object())
        for (const auto& [name, value] : stored.items())
            if (findFactoryHarmonyPreset(name) == nullptr)
                names.push_back(name);
    return names;
}

void SynthPlayState::stepHarmonyPreset(int offset)
{
    const auto names = harmonyPresetNames();
    const auto hit = std::find(names.begin(), names.end(), harmony.name);
    std::size_t target = 0;
    if (hit != names.end()) {
        const int count = static_cast<int>(names.size());
        const int at = static_cast<int>(hit - names.begin()) + offset;
        // Adding count before the second remainder keeps a negative step in range: with 10 names,
        // stepping -1 from index 0 gives 9. A current name that is not listed starts at the first
        // preset, whatever the offset.
        target = static_cast<std::size_t>(((at % count) + count) % count);
    }
    applyHarmonyNamed(names[target]);
}

void SynthPlayState::toggleIso()
{
    auto next = harmony.copy();
    next.iso = !next.iso;
    applyHarmony(next);
}

void SynthPlayState::toggleHarmony()
{
    // Switching off replaces the harmony with one without voices but carries all the iso settings
    // over, so the drone setup survives. Switching on takes only the iso flag from the current
    // harmony.
    if (!harmony.voices.empty()) {
        HarmonyPreset off("Pa harmoni");
        off.iso = harmony.iso;
        off.isoPart = harmony.isoPart;
        off.isoOctave = harmony.isoOctave;
        off.isoFifth = harmony.isoFifth;
        applyHarmony(off);
        return;
    }
    // The factory table must keep a preset of this name, as the result is used without a check.
    auto on = lastVoicedHarmony ? lastVoicedHarmony->copy() : findFactoryHarmonyPreset("Tercë sipër")->build();
    on.iso = harmony.iso;
    applyHarmony(on);
}

void SynthPlayState::setWriteHarmony(bool on)
{
    // Both sets are emptied whether capture starts or stops, so keys from an earlier attempt
    // cannot enter the next chord.
    writeHarmonyNotes.clear();
    writeHarmonyChord = {};
    setStateAndNotify([&] {
        writeHarmonyArmed = on;
        if (on) {
            buildByTouch = false;
            showStatus({"WRITE HARMONY: luaj akordin në tastierë. Nota më e lartë është melodia, të tjerat bëhen "
                        "zërat."});
        }
    });
}

// Without a value the panel toggles. Hiding it also ends building by touch, and showing it with no
// key held puts the melody on the scale root in the octave from 60.
void SynthPlayState::setHarmonyPanelShown(std::optional<bool> shown)
{
    setStateAndNotify([&] {
        harmonyKeyboardShown = shown.value_or(!harmonyKeyboardShown);
        if (!harmonyKeyboardShown)
            buildByTouch = false;
        else if (heldKeys.empty())
            harmonyMelodyNote = scaleRoot + 60;
    });
}

void SynthPlayState::setHarmonyBuildMode(bool on)
{
    setStateAndNotify([&] { buildByTouch = on; });
}

void SynthPlayState::saveHarmonyPreset()
{
    if (!m_askName)
        return;
    const std::string proposal = findFactoryHarmonyPreset(harmony.name) ? tr("Harmonia ime") : harmony.name;
    m_askName(tr("Emri i preset-it të harmonisë"), proposal, [this](std::optional<std::string> answer) {
        const std::string name = answer ? shell::trimmed(*answer) : std::string();
        if (name.empty())
            return;
        // The harmony is copied when the answer arrives, not when the question was asked. A stored
        // preset of the same name is replaced.
        auto preset = harmony.copy();
        preset.name = name;
        Json stored = m_settings.get(presetsKey);
        if (!stored.is_object())
            stored = Json::object();
        stored[name] = preset.toJson();
        m_settings.set(presetsKey, std::move(stored));
        const bool saved = m_settings.save();
        // Applied before the save result is shown, because applyHarmony writes a status that would
        // cover it.
        applyHarmony(preset);
        // The preset is in use either way; only a save that reached the disk may say it was kept.
        setStateAndNotify([&] {
            showStatus(saved ? StatusText{"Harmonia \"{n}\" u ruajt te presetet e harmonisë.", {{"n", name}}}
                             : settingsSaveStatus());
        });
    });
}

std::string SynthPlayState::voiceNames(const HarmonyPreset& preset, int melody) const
{
    std::string names;
    for (const int note : preset.voiceNotes(harmonyScaleName(), harmonyRootFor(melody), melody, chordPitchClasses))
        names += (names.empty() ? "" : ", ") + noteNameWithOctave(note);
    return names;
}

// Collects a chord until the last key is released. Pressing 60, 64 and 67 makes a chord of three
// that stays whole while the keys come up one by one; the release of the last one writes it.
void SynthPlayState::captureWriteHarmony(int note, bool down)
{
    if (down) {
        writeHarmonyNotes.insert(note);
        // Keeps the largest set held at once; an equally large later set replaces it, so 60 and 64
        // followed by 64 and 65 gives the latter.
        if (writeHarmonyNotes.size() >= writeHarmonyChord.size())
            writeHarmonyChord = writeHarmonyNotes;
        return;
    }
    writeHarmonyNotes.erase(note);
    if (!writeHarmonyNotes.empty() || writeHarmonyChord.empty())
        return;
    // Emptied before the size check, so a single note is discarded and capture, still armed,
    // starts afresh with the next key.
    const auto captured = std::exchange(writeHarmonyChord, {});
    if (captured.size() < 2) {
        setStateAndNotify(
            [&] { showStatus({"WRITE HARMONY: shtyp të paktën 2 nota njëherësh (melodia + harmonia)."}); });
        return;
    }
    const int melody = *captured.rbegin();
    const auto written = buildWrittenHarmony(harmony, harmonyScaleName(), harmonyRootFor(melody), captured);
    applyHarmony(written);
    setStateAndNotify([&] {
        harmonyMelodyNote = melody;
        writeHarmonyArmed = false;
        showStatus({"Harmonia u shkrua: melodia {m}, zërat {v}. Ruaje me 💾 te tastiera e harmonisë.",
                    {{"m", noteNameWithOctave(melody)}, {"v", voiceNames(written, melody)}}});
    });
}

HarmonyPreset SynthPlayState::buildWrittenHarmony(const HarmonyPreset& active, std::string_view scale, int root,
                                                  const std::set<int>& notes)
{
    if (notes.size() < 2)
        return active.copy();
    const int melody = *notes.rbegin();
    auto written = active.copy();
    written.voices.clear();
    written.chord = false;
    if (findFactoryHarmonyPreset(written.name) != nullptr)
        written.name = "Harmonia e shkruar";
    int added = 0;
    // Walks down from the note below the melody and takes at most three. For 48, 55, 60, 64 and 67
    // the melody is 67, the voices are 64, 60 and 55, and 48 is left out.
    for (auto note = std::next(notes.rbegin()); note != notes.rend() && added < 3; ++note, ++added)
        written = written.toggleTouchedVoice(scale, root, melody, *note);
    // Checked again because the name can change while voices are added, and a written harmony must
    // not carry a factory name.
    if (findFactoryHarmonyPreset(written.name) != nullptr || endsWith(written.name, " +"))
        written.name = "Harmonia e shkruar";
    return written;
}

} // namespace brovane::synth_model
