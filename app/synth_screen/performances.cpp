// Performances of the synth window: writing the playing state as a map, applying a stored one to the window, the
// engine and the synth port in one state change, the session kept across restarts and the summary before saving.
#include "app/shell/app_modes.h"
#include "app/shell/text_helpers.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/performance_map.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace brovane::synth_screen {

using shell::Json;
using synth_model::partChannel;

namespace {

constexpr const char* sessionKey = "synthSession";

// The whole text has to be a number that fits an int: "12" gives 12, while "", "12a", "+5" and an
// overflowing value give nothing.
std::optional<int> wholeField(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Empty fields are kept: "a||3" gives three fields, "a|" gives two and an empty text gives one.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> splitAtBars(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            return fields;
        start = bar + 1;
    }
}

// Exact comparison is meant: any width other than 1.0 or output other than 0.0 counts as active.
// The result only decides the marker in the summary.
bool masterBusNeutral(const synth_engine::MasterBusParameters& bus)
{
    return !bus.eqOn && !bus.compOn && !bus.excOn && !bus.limOn && bus.width == 1.0 && bus.out == 0.0;
}

// Uppers are counted from 1 for the user: part 0 is "U1".
std::string shortLabel(int part)
{
    return part == lowerPart ? "L" : "U" + std::to_string(part + 1);
}

} // namespace

// The keys here are the ones applyPerformanceMap looks up, and a key it does not find falls back
// to a default there, so rename a key on both sides. storeSession compares this output with the
// stored one, so an unchanged state has to give an equal map.
Json SynthScreenState::performanceToJson()
{
    const auto& p = m_play;
    Json m = Json::object();
    m["pv"] = synth_model::performanceLayoutVersion;
    m["uppers"] = p.uppersInUse;
    m["lower"] = p.lowerOn;
    m["split"] = p.splitOn;
    m["key"] = p.splitKey;
    m["transpose"] = p.transposeSemitones;
    m["scaleName"] = p.scaleName;
    m["scaleRoot"] = p.scaleRoot;
    m["scale"] = p.scaleCents;
    Json parts = Json::array();
    // Writes every part, including uppers beyond the number in use, so their sounds and settings
    // survive a save and load.
    for (int k = 0; k < partCount; ++k)
        parts.push_back(synth_model::partToJson(p.parts[static_cast<std::size_t>(k)], partSound(k).get()));
    m["parts"] = std::move(parts);
    m["fx"] = performanceEffects().toJson();
    m["master"] = p.masterVolume;
    m["harmVol"] = m_liveControls.harmonyVolume();
    m_isoPads.writeTo(m);
    m["harmony"] = p.harmony.toJson();
    m["hKey"] = p.harmonyKey;
    m["hMode"] = p.harmonyMode;
    m["hScan"] = synth_model::scannedHarmonyScale();
    m["block"] = p.blockOutOfScale;
    return m;
}

// An explicit choice in the services wins; without one, the session is kept except in test mode.
bool SynthScreenState::keepsSession() const
{
    return m_services.keepSession.value_or(!shell::testModeEnabled());
}

PerformanceStore::Links SynthScreenState::performanceLinks()
{
    PerformanceStore::Links links;
    links.current = [this] { return performanceToJson(); };
    // The outcome runs inside applyPerformanceMap's own state change, after the missing sounds
    // were counted. That is why it sets the status directly, while the showStatus link below opens
    // a state change of its own.
    links.apply = [this](const Json& m, const PerformanceStore::Links::Outcome& outcome) {
        applyPerformanceMap(m, [&](const std::vector<std::string>& libraries) {
            m_play.showStatus(outcome(m_partActions.missingSounds(), libraries));
        });
    };
    links.showStatus = [this](synth_model::StatusText text) {
        setStateAndNotify([&] { m_play.showStatus(std::move(text)); });
    };
    links.saveSettings = [this] { return saveSettings(); };
    links.proposedName = [this] { return performanceNameToPropose(); };
    links.summary = [this] { return performanceSummary(); };
    links.liveFolder = [this] { return m_liveGrid.liveFolder(); };
    links.stored = [this](const std::string& name, const std::optional<std::string>& folder) {
        showPerformanceSaved(name, folder);
    };
    return links;
}

LiveGridModel::Links SynthScreenState::liveGridLinks()
{
    LiveGridModel::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    // Unlike the link of the same name in performanceLinks, this one opens no state change; the
    // grid has `change` for that.
    links.showStatus = [this](synth_model::StatusText text) { m_play.showStatus(std::move(text)); };
    links.saveSettings = [this] { return saveSettings(); };
    links.askText = [this](const std::string& title, const std::string& initial) { return askText(title, initial); };
    links.shown = [this] { return mounted(); };
    // The written return types matter here and on the next link: without them the lambdas would
    // return copies of the list and the map.
    links.soundList = [this]() -> const std::vector<synth_engine::SynthSound>& { return m_soundList.sounds(); };
    links.soundNumbers = [this]() -> const std::map<std::string, int>& { return m_soundList.numbers(); };
    links.currentPerformance = [this] { return performanceToJson(); };
    links.pickSound = [this](const synth_engine::SynthSound& sound) { m_partActions.pickSoundForPart(sound); };
    links.currentPart = [this] { return m_currentPart; };
    links.partSound = [this](int part) { return partSound(part); };
    links.selected = [this] { return m_liveSelected; };
    links.setSelected = [this](std::optional<std::string> id) { m_liveSelected = std::move(id); };
    links.liveMode = [this] { return m_liveMode; };
    links.enterLiveMode = [this] {
        m_liveMode = true;
        // A part outside the uppers in use cannot stay current: with two uppers, index 2 or higher
        // goes back to 0.
        if (m_currentPart >= m_play.uppersInUse)
            m_currentPart = 0;
    };
    return links;
}

Json SynthScreenState::sessionToJson()
{
    return Json{{"on", engineOn()}, {"play", performanceToJson()}};
}

void SynthScreenState::storeSession()
{
    // Before the stored session is back, the window's defaults would overwrite it.
    if (!m_sessionRestored || m_disposed || !keepsSession())
        return;
    Json session = sessionToJson();
    // An unchanged session costs no write of the settings file.
    if (context_.settings.get(sessionKey) == session)
        return;
    context_.settings.set(sessionKey, std::move(session));
    saveSettings();
}

// Works in one or two passes. If the library is still loading, it only registers a listener and
// returns; the listener brings it back here once loading ends, and that pass applies the session.
// m_sessionRestored is set only then, so storeSession stays blocked in between.
void SynthScreenState::restoreSession()
{
    if (m_sessionRestored || m_disposed || !keepsSession())
        return;
    // The parts name library sounds: while the library loads they would all be missing, so wait for its end.
    auto& loading = synth_model::synthLibraryLoading();
    if (loading.value()) {
        // 0 means no listener, so repeated calls during one load register only one.
        if (m_sessionLoadListener == 0) {
            // The listener can fire after the window is gone. It checks this shared flag before
            // touching `this`, and the weak pointer does not keep the flag alive.
            const std::weak_ptr<bool> alive = m_mounted;
            m_sessionLoadListener = loading.addListener([this, alive](bool stillLoading) {
                const auto m = alive.lock();
                if (stillLoading || !m || !*m)
                    return;
                // Deferred because restoreSession removes this very listener, which should not
                // happen while the loader is still calling its listeners.
                deferIfMounted([this] { restoreSession(); });
            });
        }
        return;
    }
    if (m_sessionLoadListener != 0) {
        loading.removeListener(std::exchange(m_sessionLoadListener, 0));
    }
    // Set even when no usable session is stored: on a first start there is nothing to apply, yet
    // storeSession must be free to write from now on.
    m_sessionRestored = true;
    const Json session = context_.settings.get(sessionKey);
    if (!session.is_object())
        return;
    // The performance is applied before the engine is turned on. A stored "off" does not stop an
    // engine that is already running.
    if (const Json* play = synth_model::mapAt(session, "play"))
        applyPerformanceMap(*play);
    if (synth_model::flagAt(session, "on").value_or(false) && !engineOn())
        setEngineOn(true);
}

// Looks a sound up in falling order of exactness: the id itself, then the numbers inside an id of
// the form library|code|program. Each hit is returned as a copy of its own, so a part keeps its
// sound when the list is rebuilt. Null means no id was given or nothing matched;
// applyPerformanceMap tells the two apart by the id.
synth_engine::SynthSoundPtr SynthScreenState::findSoundById(const std::optional<std::string>& id)
{
    if (!id)
        return nullptr;
    const auto& list = m_soundList.sounds();
    const auto& numbers = m_soundList.numbers();
    // The numbers count from 1, so number 1 is list[0]. They must belong to the same state of the
    // list, since the index is not checked.
    if (const auto found = numbers.find(*id); found != numbers.end())
        return std::make_shared<const synth_engine::SynthSound>(list[static_cast<std::size_t>(found->second - 1)]);
    const auto fields = splitAtBars(*id);
    if (fields.size() != 3)
        return nullptr;
    const auto code = wholeField(fields[1]);
    const auto program = wholeField(fields[2]);
    if (!code || !program)
        return nullptr;
    // The code packs two 7-bit values: 15489 splits into 121 and 1, as 121 * 128 + 1 = 15489. This
    // branch builds the sound from the numbers, so it does not need an entry in the list.
    if (fields[0] == "korg")
        return std::make_shared<const synth_engine::SynthSound>(
            synth_model::keyboardFactorySound(context_.settings, *code >> 7, *code & 127, *program));
    // The library name in the id is not compared here: a sound from any open set with the same
    // code and program is taken, the first in list order.
    const auto inSet = std::find_if(list.begin(), list.end(), [&](const synth_engine::SynthSound& s) {
        return s.fromSet && s.programCode == *code && s.program == *program;
    });
    if (inSet != list.end())
        return std::make_shared<const synth_engine::SynthSound>(*inSet);
    // The program's own library numbers its sounds as General MIDI does: without it, the first General MIDI bank
    // of the library (in load order) plays the same bank and program. Designed sounds carry numbers of their own.
    if (fields[0] == synth_model::defaultLibraryName) {
        const auto gm = std::find_if(list.begin(), list.end(), [&](const synth_engine::SynthSound& s) {
            return !s.fromSet && !s.isKorgFactory && s.library != synth_model::designedLibraryName &&
                   s.programCode == *code && s.program == *program;
        });
        if (gm != list.end())
            return std::make_shared<const synth_engine::SynthSound>(*gm);
    }
    return nullptr;
}

void SynthScreenState::pushEffectsToEngine()
{
    changeEngineSettings([this](synth_model::EngineSettings& s) { s.effects.copyFrom(performanceEffects()); });
}

// Replaces the playing state with the one in `m`. Missing or unreadable values mostly fall back to
// defaults rather than staying as they were, so an empty map gives split off at key 60, no
// transposition and parts without sounds. The exceptions are the effects, the scanned scale and
// whatever is locked or held. `applied` runs last, inside the same state change.
void SynthScreenState::applyPerformanceMap(const Json& m,
                                           const std::function<void(const std::vector<std::string>&)>& applied)
{
    const bool lockReverb = context_.settings.getBool("synthLockReverb");
    const bool lockDelay = context_.settings.getBool("synthLockDelay");
    // The effects and the part sends are noted before anything changes, because the loop and the
    // effects step below overwrite them and the locks need the old values.
    const Json previousEffects = performanceEffects().toJson();
    std::array<std::pair<int, int>, partCount> previousSends{};
    for (int k = 0; k < partCount; ++k) {
        const auto& part = m_play.parts[static_cast<std::size_t>(k)];
        // Controllers 91 and 94 hold the part's reverb and delay sends, which the two locks
        // protect along with the effects themselves.
        previousSends[static_cast<std::size_t>(k)] = {part.controller(91), part.controller(94)};
    }
    // The pads fall silent before their settings are replaced and are switched back on at the end,
    // once the new ones are in place.
    m_isoPads.soundOff();
    // The loop below adds to this count, so it has to start from zero for each performance.
    m_partActions.setMissingSounds(0);
    // The libraries the missing sounds come from, in first-use order, so the user knows what to add.
    std::vector<std::string> missingLibraries;
    // When the window link answers yes, the scale (or, on the next line, the harmony) now in use
    // stays and the one in the map is ignored.
    const bool keepScale = synth_model::SynthWindowLink::ask(m_play.windowLink().scalaHold);
    const bool keepHarmony = synth_model::SynthWindowLink::ask(m_play.windowLink().tercaHold);
    using synth_model::flagAt, synth_model::integerAt, synth_model::wholeAt, synth_model::numberAt, synth_model::textAt;

    setStateAndNotify([&] {
        auto& p = m_play;
        p.splitOn = flagAt(m, "split").value_or(false);
        // Stored numbers are limited before use: a key of 20 becomes 36 and one of 120 becomes 96.
        p.splitKey = std::clamp(integerAt(m, "key").value_or(60), 36, 96);
        p.transposeSemitones = std::clamp(integerAt(m, "transpose").value_or(0), -12, 12);
        if (!keepScale) {
            p.scaleName = textAt(m, "scaleName").value_or("Equal");
            p.scaleRoot = std::clamp(integerAt(m, "scaleRoot").value_or(0), 0, 11);
            // Cleared first, so a list that does not have exactly 12 entries leaves all cents at
            // 0, and a single entry that is not a whole number leaves just its own at 0.
            p.scaleCents = {};
            const auto scale = m.find("scale");
            if (scale != m.end() && scale->is_array() && scale->size() == 12)
                for (std::size_t pc = 0; pc < 12; ++pc)
                    if ((*scale)[pc].is_number_integer())
                        p.scaleCents[pc] =
                            static_cast<int>(std::clamp<std::int64_t>((*scale)[pc].get<std::int64_t>(), -100, 100));
            p.scaleBeforeScala.reset();
        }
        p.pushScaleToEngine();

        const auto maps = synth_model::performancePartMaps(&m);
        p.uppersInUse = synth_model::performanceUppers(m, maps);
        p.lowerOn = flagAt(m, "lower").value_or(false);
        for (int k = 0; k < partCount; ++k) {
            // A part without a map is read as an empty object: no sound, switched off. The
            // reference keeps the temporary alive for this turn of the loop.
            const Json& pm = maps[static_cast<std::size_t>(k)] ? *maps[static_cast<std::size_t>(k)] : Json::object();
            const auto id = textAt(pm, "id");
            auto sound = findSoundById(id);
            // Only a part that names a sound can miss one; a part without an id is simply empty.
            if (id && !sound) {
                m_partActions.setMissingSounds(m_partActions.missingSounds() + 1);
                // The library is the text before the first bar; an id without a bar is taken
                // whole.
                const std::string library = id->substr(0, id->find('|'));
                if (std::find(missingLibraries.begin(), missingLibraries.end(), library) == missingLibraries.end())
                    missingLibraries.push_back(library);
            }
            const bool found = sound != nullptr;
            m_partActions.setPartSound(k, std::move(sound));
            auto& part = p.parts[static_cast<std::size_t>(k)];
            // A part whose sound is missing stays off even if it was stored as on.
            part.on = found && flagAt(pm, "on").value_or(false);
            synth_model::readPartSettings(part, pm);
            // Must come after readPartSettings, which would otherwise overwrite the locked sends
            // with the stored ones.
            const auto [reverb, delay] = previousSends[static_cast<std::size_t>(k)];
            if (lockReverb)
                part.setController(91, reverb);
            if (lockDelay)
                part.setController(94, delay);
            // Control changes on the part's channel, 7 for volume and 10 for pan: channel 2 gives
            // the status byte 0xB2.
            sendToPort({0xB0 | partChannel(k), 7, part.vol});
            sendToPort({0xB0 | partChannel(k), 10, part.pan});
            pushPartToEngine(k);
        }

        // A map without effects leaves the current ones untouched. With one, locked effects are
        // put back from the earlier state before it is applied, and the engine gets the result
        // even when the map was rejected.
        if (const Json* fx = synth_model::mapAt(m, "fx")) {
            try {
                performanceEffects().applyJson(
                    synth_model::keepLockedEffects(*fx, previousEffects, lockReverb, lockDelay));
            }
            catch (const synth_engine::StoredRecordError&) {
                // An effects map of the wrong shape leaves the effects as they were.
            }
            pushEffectsToEngine();
        }
        p.masterVolume = std::clamp(numberAt(m, "master").value_or(0.7), 0.0, 1.0);
        changeEngineSettings([&p](synth_model::EngineSettings& s) { s.masterVolume = p.masterVolume; });

        m_liveControls.restoreHarmonyVolume(numberAt(m, "harmVol").value_or(1.0));
        m_isoPads.readFrom(m);
        // Reads both levels back from their owners, so it has to follow the two restoring calls
        // above.
        changeEngineSettings([this](synth_model::EngineSettings& s) {
            s.isoPadLevel = m_isoPads.volume();
            s.harmonyLevel = m_liveControls.harmonyVolume();
        });

        if (!keepHarmony) {
            const Json* harmony = synth_model::mapAt(m, "harmony");
            std::optional<synth_model::HarmonyPreset> preset;
            if (harmony != nullptr) {
                // A harmony that cannot be read leaves `preset` empty, which gives the "Pa
                // harmoni" preset below, just like a map without one.
                try {
                    preset = synth_model::HarmonyPreset::fromJson(*harmony);
                }
                catch (const synth_engine::StoredRecordError&) {
                }
            }
            p.harmony = preset ? std::move(*preset) : synth_model::HarmonyPreset{"Pa harmoni"};
            p.harmonyKey = std::clamp(wholeAt(m, "hKey").value_or(-1), -1, 11);
            const std::string mode = textAt(m, "hMode").value_or("scale");
            const auto& modes = synth_model::harmonyModeNames();
            // A mode name that is not in the list falls back to "scale".
            p.harmonyMode =
                std::any_of(modes.begin(), modes.end(), [&](const auto& entry) { return entry.first == mode; })
                    ? mode
                    : "scale";
            // The scanned scale lives in synth_model, not in the window's playing state. If the
            // map has none, or one that cannot be read, the present one stays.
            if (const auto scan = m.find("hScan"); scan != m.end())
                if (auto degrees = synth_model::scannedScaleFrom(*scan))
                    synth_model::setScannedHarmonyScale(std::move(*degrees));
            p.blockOutOfScale = flagAt(m, "block").value_or(false);
        }
        // Otherwise performanceNameToPropose could offer the name of the keyboard set that was
        // loaded before.
        m_partActions.setKeyboardSetName(std::nullopt);
        m_isoPads.soundOn();
        if (applied)
            applied(missingLibraries);
    });
}

std::vector<std::string> SynthScreenState::performanceSummary()
{
    const auto& p = m_play;
    std::vector<std::string> lines;
    std::vector<std::string> entries;
    // Covers the uppers in use, also those switched off, which are marked "fikur". A part without
    // a sound is left out of the list but still counted: three uppers with two sounds read "3
    // Upper" followed by two names.
    for (int k = 0; k < p.uppersInUse; ++k) {
        const auto sound = partSound(k);
        if (!sound)
            continue;
        const bool off = !p.parts[static_cast<std::size_t>(k)].on;
        entries.push_back(shortLabel(k) + (off ? " (" + tr("fikur") + ")" : "") + ": " + sound->name);
    }
    if (m_partActions.lowerPartOn())
        if (const auto sound = partSound(lowerPart))
            entries.push_back("L: " + sound->name);
    std::string joined;
    for (const auto& entry : entries)
        joined += (joined.empty() ? "" : " · ") + entry;
    lines.push_back(tr("{n} Upper: {l}", {{"n", std::to_string(p.uppersInUse)}, {"l", joined.empty() ? "-" : joined}}));

    // The mixer line counts only the parts that are active, so its number can be lower than the
    // number of uppers above.
    const auto inPlay = m_partActions.activePartIndexes();
    const auto withEffects = std::count_if(
        inPlay.begin(), inPlay.end(), [&](int k) { return !p.parts[static_cast<std::size_t>(k)].strip.isNeutral(); });
    std::string mixer = tr("Mikseri: volumi, pan, EQ dhe Insert-et e {n} pjesëve, dërgimet te Master FX",
                           {{"n", std::to_string(inPlay.size())}});
    if (withEffects > 0)
        mixer += " (" + tr("{n} me efekte", {{"n", std::to_string(withEffects)}}) + ")";
    lines.push_back(std::move(mixer));
    lines.push_back(tr("Master FX (Reverb, Delay, Chorus) dhe Master Bus{b}",
                       {{"b", masterBusNeutral(performanceEffects().bus.parameters()) ? "" : " · " + tr("aktiv")}}));
    if (p.harmony.isActive())
        lines.push_back(tr("Harmonia: {n}", {{"n", p.harmony.name}}));
    lines.push_back(
        tr("Shkalla: {s}, Split {k}, Transpose {t}", {{"s", p.scaleName},
                                                      {"k", p.splitOn ? shell::keyNoteName(p.splitKey) : tr("jo")},
                                                      {"t", std::to_string(p.transposeSemitones)}}));
    return lines;
}

// With no sound on any part there is nothing to save, whatever else is selected. Otherwise the
// selected performance comes first, then the keyboard set's name, then the first sound in part
// order.
std::optional<std::string> SynthScreenState::performanceNameToPropose()
{
    std::optional<std::string> firstSound;
    for (int k = 0; k < partCount && !firstSound; ++k)
        if (const auto sound = partSound(k))
            firstSound = sound->name;
    if (!firstSound)
        return std::nullopt;
    // "p:" marks a performance in the LIVE selection, so "p:Kolo" proposes "Kolo". The lookup
    // rules out a selection whose performance has since been deleted.
    if (m_liveSelected && m_liveSelected->starts_with("p:") && m_performances.contains(m_liveSelected->substr(2)))
        return m_liveSelected->substr(2);
    if (m_partActions.keyboardSetName())
        return m_partActions.keyboardSetName();
    return firstSound;
}

void SynthScreenState::showPerformanceSaved(const std::string& name, const std::optional<std::string>& folder)
{
    setStateAndNotify([&] {
        // Selecting the saved performance also makes its name the proposal for the next save.
        m_liveSelected = "p:" + name;
        // The grid moves to the folder only in LIVE mode; a save without a folder leaves the view
        // where it is.
        if (folder && m_liveMode)
            m_liveGrid.setLiveFolder(folder);
        const auto shown = [this](const std::string& n) {
            return synth_model::shownPerformanceName(n, context_.translator);
        };
        const std::string where = std::string("Vex Synth") + " › " + tr("Performancat") + " › " +
                                  (folder ? shown(*folder) : tr("Pa dosje")) + " › " + shown(name);
        m_play.showStatus(
            synth_model::withPerformanceName({"Performanca \"{n}\" u ruajt te: {w}.", {{"w", where}}}, "n", name));
    });
}

} // namespace brovane::synth_screen
