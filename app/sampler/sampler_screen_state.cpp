/*
 * Holds the behaviour behind the sampler page: button actions edit one multisample, and the page
 * redraws from the notifications. Edits to the zones, envelope and filter run through update(),
 * which marks the instrument unsaved, raises the revision, notifies the listeners and schedules a
 * preview. Reading audio files, searching loops and saving run as background tasks whose
 * completions come back to this object; they share the busy flag, so a second one does not start
 * while one runs. Completions test a shared alive flag before touching members, because the page
 * may have been closed meanwhile. Outcomes and errors are kept as untranslated status parts, and
 * statusText() turns them into the current language when asked.
 */
#include "app/sampler/sampler_screen_state.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/shown_error.h"

#include "app/sampler/import/audio_probe.h"
#include "app/sampler/kmp_import.h"
#include "app/sampler/zone_building.h"
#include "app/shell/failure_text.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/unsaved_work.h"

#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace brovane::sampler {

namespace {

// The files left out, each by its name with the reason, the first few of them.
void appendRefused(std::vector<StatusPart>& status, const std::vector<RefusedAudioFile>& refused)
{
    // Caps the status line: with 5 refused files, 3 get their own sentence and the last sentence
    // counts the other 2. The parts are appended, so the caller must set its main sentence first,
    // as setStatus() replaces the whole list.
    constexpr std::size_t shown = 3;
    for (std::size_t i = 0; i < refused.size() && i < shown; ++i) {
        status.push_back({"S'u mor {f}: {e}.", {{"f", refused[i].name}}, {{"e", refused[i].reason}}});
    }
    if (refused.size() > shown) {
        status.push_back({"S'u morën edhe {n} skedarë të tjerë.", {{"n", std::to_string(refused.size() - shown)}}});
    }
}

// The KSF files of a KMP that read but were not taken, by their names with the reasons.
std::vector<RefusedAudioFile> refusedKsfFiles(const formats::StandaloneKmp& kmp)
{
    std::vector<RefusedAudioFile> refused;
    // Several zones of a KMP can name the same KSF file; the set lets each refused file be
    // reported once.
    std::set<std::string> named;
    for (const formats::StandaloneKmpZone& zone : kmp.zones) {
        // The refusal is tested first, so a zone that was taken never puts its file name in the
        // set and cannot hide a later refusal of the same file.
        if (!zone.refusal || !named.insert(zone.sampleFile).second) {
            continue;
        }
        const std::string name = platform::escapedName(zone.sampleFile);
        const bool rate = zone.refusal->kind == formats::SampleRefusal::Kind::rate;
        // Both texts get one parameter list. The refusal's single value is passed as {r} and as
        // {k}, since it is a rate for one kind of refusal and a sample length for the other; the
        // chosen text picks the one it names.
        refused.push_back({name,
                           {rate ? formats::sampleRateNotTakenText : formats::shortSampleNotTakenText,
                            {{"n", name},
                             {"r", std::to_string(zone.refusal->value)},
                             {"k", std::to_string(zone.refusal->value)},
                             {"m", std::to_string(formats::minPlayableFrames)}}}});
    }
    return refused;
}

// Formats with a fixed number of decimals, so fixed(1.5, 2) gives "1.50". The buffer bounds the
// text: snprintf cuts a longer result off at 63 characters.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

// Sentences nested in a part, such as an error inside "Gabim: {e}", are translated first and then
// passed as ordinary parameters of the outer text. The part itself is left unchanged, so it can be
// translated again after a language switch.
std::string translatedStatus(const shell::Translator& translator, const StatusPart& part)
{
    shell::TextParams params = part.params;
    for (const auto& [key, sentence] : part.sentences) {
        params.emplace_back(key, translator(sentence.text, sentence.params));
    }
    return translator(part.text, params);
}

// The hosts are read from m_inputs and not from the moved-from argument, which works because
// m_inputs is declared before them and so is initialised first. The context is held by reference
// and must outlive this object.
SamplerScreenState::SamplerScreenState(shell::PageContext& context, SamplerDialogInputs inputs)
    : context_(context), m_inputs(std::move(inputs)), m_pluginHost(m_inputs.pluginHost.value_or(enginePluginHost())),
      m_keyboardRig(m_inputs.keyboardRig ? *m_inputs.keyboardRig : systemKeyboardRig())
{
}

// Closing here turns the alive flag off before the members go, so a task completion that arrives
// later returns without using a destroyed object.
SamplerScreenState::~SamplerScreenState()
{
    close();
}

// Can be called more than once: the first call clears the alive flag and later ones return at
// once, so the destructor after an explicit close() does nothing further.
void SamplerScreenState::close()
{
    if (!*alive_) {
        return;
    }
    *alive_ = false;
    // A save still on the worker stops before it writes: the page that asked for it is gone.
    if (m_saveCancel) {
        m_saveCancel->store(true, std::memory_order_relaxed);
    }
    // The scheduled preview captures a bare this, so it has to be cancelled before the object goes
    // away. It is also cancelled before the null tone is loaded, so a pending preview cannot put
    // the instrument back.
    m_preview.cancel();
    if (m_inputs.preview.loadTone) {
        m_inputs.preview.loadTone(nullptr, std::nullopt);
    }
}

// The stored index is checked on each read, so one that has fallen past the end of the zones reads
// as no selection.
std::optional<std::size_t> SamplerScreenState::selected() const
{
    if (m_selected && *m_selected < m_multisample.zones.size()) {
        return m_selected;
    }
    return std::nullopt;
}

// A missing isRunning hook counts as a preview that is not running.
bool SamplerScreenState::previewRunning() const
{
    return m_inputs.preview.isRunning && m_inputs.preview.isRunning();
}

std::string SamplerScreenState::statusText() const
{
    if (m_status.empty()) {
        return context_.translate("Instrumenti ruhet si .sf2 te biblioteka e VexSynth. WAV-et e tua nuk preken.");
    }
    std::string text;
    for (const StatusPart& part : m_status) {
        text += (text.empty() ? "" : " ") + translatedStatus(context_.translator, part);
    }
    return text;
}

void SamplerScreenState::changed()
{
    changes_.notify(Change::all);
}

// Replaces all earlier status parts and notifies. Code that wants more sentences appends them to
// m_status afterwards and calls changed() again.
void SamplerScreenState::setStatus(std::string text, shell::TextParams params)
{
    m_status = {{std::move(text), std::move(params)}};
    changed();
}

// The error is stored as a nested sentence and not as finished text, so translatedStatus() can
// translate it along with the "Gabim" frame.
void SamplerScreenState::setErrorStatus(const std::exception& error)
{
    m_status = {{"Gabim: {e}", {}, {{"e", synth_model::shownErrorSource(error)}}}};
    changed();
}

// Throws std::out_of_range for an index past the zones, through at(). The caller gets copies of
// plain values, so a row stays valid after the zones change.
ZoneRow SamplerScreenState::zoneRow(std::size_t i) const
{
    const SamplerZone& zone = m_multisample.zones.at(i);
    ZoneRow row;
    // Drops the folder and the extension: "set/Piano_C4.wav" is shown as "Piano_C4", and an
    // imported "Strings.ksf" as "Strings".
    row.label = std::filesystem::path(zone.name).stem().string();
    row.sourceHint = zone.rootSource == "name"    ? "Nota u lexua nga emri i skedarit"
                     : zone.rootSource == "pitch" ? "Nota u dëgjua nga zëri"
                                                  : "Vendose vetë notën";
    row.root = shell::keyNoteName(zone.rootKey);
    row.lowKey = zone.lowKey;
    row.highKey = zone.highKey;
    row.tune = zone.tuneCents;
    row.velocity = std::to_string(zone.lowVelocity) + "-" + std::to_string(zone.highVelocity);
    row.loop = zone.loop;
    // Compares an optional with a plain index: without a selection the result is false for every
    // row, row 0 included.
    row.selected = selected() == i;
    return row;
}

std::string SamplerScreenState::zoneInfo(std::size_t i) const
{
    const SamplerZone& zone = m_multisample.zones.at(i);
    // The guard avoids dividing by a zero rate. For example, 66150 frames at 44100 Hz are shown as
    // "1.50 s".
    const double seconds = zone.sampleRate > 0 ? static_cast<double>(zone.frameCount()) / zone.sampleRate : 0.0;
    std::string text = std::to_string(zone.sampleRate) + " Hz · " + fixed(seconds, 2) + " s";
    if (zone.loop) {
        text += " · loop " + std::to_string(zone.loopStart) + "-" + std::to_string(zone.loopEnd);
    }
    return text;
}

// The change is applied before the notification, so listeners read the new state. It runs
// synchronously, which is why callers can capture their locals by reference. The revision is what
// lets a running save notice that the instrument moved on.
void SamplerScreenState::update(const std::function<void(SamplerMultisample&)>& change)
{
    change(m_multisample);
    m_unsaved = true;
    ++m_revision;
    changed();
    schedulePreview();
}

// Cancelling first makes a burst of edits end in one preview, built from the state after the last
// edit.
void SamplerScreenState::schedulePreview()
{
    if (!*alive_) {
        return;
    }
    m_preview.cancel();
    // An instrument without zones is silenced at once instead of after the delay, so a removed
    // last zone does not keep sounding.
    if (m_multisample.zones.empty()) {
        if (m_inputs.preview.loadTone) {
            m_inputs.preview.loadTone(nullptr, std::nullopt);
        }
        return;
    }
    m_preview.schedule([this] { applyPreview(); });
}

// Builds a new source from the zones as they are when the timer fires, not as they were when it
// was scheduled. A failure ends up in the status line, so no exception leaves the timer callback.
void SamplerScreenState::applyPreview()
{
    try {
        auto source = MultisampleSoundSource::create(m_multisample);
        if (m_inputs.preview.loadTone) {
            m_inputs.preview.loadTone(std::move(source), std::nullopt);
        }
    }
    catch (const std::exception& e) {
        setErrorStatus(e);
    }
}

// Notes are dropped, not queued, while the preview is not running; this holds for note-on and
// note-off alike.
void SamplerScreenState::playNote(int note, int velocity, bool on)
{
    if (previewRunning() && m_inputs.preview.playNote) {
        m_inputs.preview.playNote(note, velocity, on);
    }
}

void SamplerScreenState::select(std::size_t i)
{
    if (i < m_multisample.zones.size()) {
        m_selected = i;
        changed();
    }
}

// Leaves a valid selection alone and does not notify. Its callers run it inside update(), whose
// notification then already shows the new selection.
void SamplerScreenState::selectFirstWhenNone()
{
    if (!selected() && !m_multisample.zones.empty()) {
        m_selected = 0;
    }
}

void SamplerScreenState::removeZone(std::size_t i)
{
    if (i >= m_multisample.zones.size()) {
        return;
    }
    update([&](SamplerMultisample& m) {
        m.zones.erase(m.zones.begin() + static_cast<std::ptrdiff_t>(i));
        // The selection moves to the zone that took the removed one's place, or to the new last
        // zone. Removing index 2 of 3 leaves 2 zones and selects min(2, 1) = 1; removing the only
        // zone leaves none selected.
        m_selected.reset();
        if (!m.zones.empty()) {
            m_selected = std::min(i, m.zones.size() - 1);
        }
    });
}

// Steps one value of one zone and stops at its limit instead of wrapping. A step that changes
// nothing because of the limit still counts as an edit.
void SamplerScreenState::stepZone(ZoneStepper stepper, std::size_t i, int delta)
{
    if (i >= m_multisample.zones.size()) {
        return;
    }
    update([&](SamplerMultisample& m) {
        SamplerZone& zone = m.zones[i];
        switch (stepper) {
        case ZoneStepper::root:
            zone.rootKey = std::clamp(zone.rootKey + delta, 0, 127);
            break;
        case ZoneStepper::lowKey:
            // The low key cannot be stepped past the high key: with a range of 40 to 60, a step of
            // +30 gives 60. The inner max keeps the upper bound from falling below 0, since
            // std::clamp requires its bounds in order.
            zone.lowKey = std::clamp(zone.lowKey + delta, 0, std::max(0, zone.highKey));
            break;
        case ZoneStepper::highKey:
            // The mirror case: the high key stops at the low key. The inner min keeps the lower
            // bound at 127 or less, again so that the bounds given to std::clamp are in order.
            zone.highKey = std::clamp(zone.highKey + delta, std::min(127, zone.lowKey), 127);
            break;
        case ZoneStepper::tune:
            zone.tuneCents = std::clamp(zone.tuneCents + delta, -99, 99);
            break;
        }
    });
}

void SamplerScreenState::setLoop(std::size_t i, bool on)
{
    if (i < m_multisample.zones.size()) {
        update([&](SamplerMultisample& m) { m.zones[i].loop = on; });
    }
}

void SamplerScreenState::setGain(std::size_t i, double db)
{
    if (i < m_multisample.zones.size()) {
        // The level can only be lowered, from 0 down to -24 dB, which suits the SF2 zone, where a
        // negative level is written as attenuation.
        update([&](SamplerMultisample& m) { m.zones[i].gainDb = std::clamp(db, -24.0, 0.0); });
    }
}

void SamplerScreenState::setPan(std::size_t i, double pan)
{
    if (i < m_multisample.zones.size()) {
        update([&](SamplerMultisample& m) { m.zones[i].pan = std::clamp(pan, -1.0, 1.0); });
    }
}

void SamplerScreenState::setEnvelope(double attack, double decay, double sustain, double release)
{
    // All four values go in with one update, so the envelope is one revision step and one preview
    // instead of four.
    update([&](SamplerMultisample& m) {
        m.attackSeconds = attack;
        m.decaySeconds = decay;
        m.sustainLevel = std::clamp(sustain, 0.0, 1.0);
        m.releaseSeconds = release;
    });
}

void SamplerScreenState::setFilter(double cutoffHz, double resonance)
{
    update([&](SamplerMultisample& m) {
        m.cutoffHz = cutoffHz;
        m.resonance = resonance;
    });
}

// Only raises the flag and notifies; it does not clear m_busy, which stays set until the running
// work ends by itself.
void SamplerScreenState::requestStop()
{
    m_stopRequested = true;
    changed();
}

void SamplerScreenState::addAudioFile()
{
    // A dismissed picker leaves the zones and the current status line as they were.
    const std::optional<std::string> picked = context_.fileDialogs.pickFile("Zgjidh një skedar audio");
    if (!picked) {
        return;
    }
    if (!isSamplerAudioFile(*picked)) {
        setStatus("Sampler-i pranon skedarë audio: WAV, AIFF, FLAC, MP3, OGG, M4A, WMA.");
        return;
    }
    addAudioFiles({std::filesystem::path(*picked)});
}

void SamplerScreenState::addAudioFolder()
{
    const std::optional<std::string> picked =
        context_.fileDialogs.pickFolder("Zgjidh dosjen me skedarët audio (edhe nga USB ose SD)");
    if (!picked) {
        return;
    }
    std::vector<std::filesystem::path> paths;
    try {
        // Listing a folder can fail, for instance when a USB drive is gone, so it has its own try.
        // A folder without audio files is not an error here: the empty list is reported by
        // addAudioFiles().
        paths = audioFilesInFolder(*picked);
    }
    catch (const std::exception& e) {
        setErrorStatus(e);
        return;
    }
    addAudioFiles(std::move(paths));
}

void SamplerScreenState::addAudioFiles(std::vector<std::filesystem::path> paths)
{
    if (paths.empty()) {
        setStatus("S'u gjet asnjë skedar audio.");
        return;
    }
    if (m_busy) {
        return;
    }
    // Set before the status call, so the notification it sends already shows the page as busy.
    m_busy = true;
    m_stopRequested = false;
    // Taken now because the paths are moved into the worker's function below; the completion needs
    // the number to tell how many files could not be read.
    const std::size_t count = paths.size();
    setStatus("Po lexohen {n} skedarë audio dhe po gjendet nota e secilit...", {{"n", std::to_string(count)}});
    shell::runTask<ReadAudioFilesResult>(
        context_.tasks,
        [paths = std::move(paths)](const shell::ProgressReport&) { return readAudioFilesInBackground(paths); }, {},
        [this, alive = alive_, count](shell::TaskResult<ReadAudioFilesResult> result) {
            // The lambda holds its own share of the flag, so this test is valid even when the page
            // has been destroyed. It must stay ahead of any use of a member.
            if (!*alive) {
                return;
            }
            // result.get() is called inside the try, so an exception out of it becomes a status
            // line and m_busy is still cleared below. The status is written directly because
            // changed() follows once the page is idle again.
            try {
                applyAddedAudio(count, std::move(result.get()));
            }
            catch (const std::exception& e) {
                m_status = {{"Gabim: {e}", {}, {{"e", synth_model::shownErrorSource(e)}}}};
            }
            m_busy = false;
            changed();
        });
}

// Turns the result into zones and status sentences. The caller notifies after it returns, so the
// status parts are assembled here without setStatus().
void SamplerScreenState::applyAddedAudio(std::size_t paths, ReadAudioFilesResult result)
{
    const std::size_t added = result.zones.size();
    const auto counted = [&](const char* source) {
        return std::count_if(result.zones.begin(), result.zones.end(),
                             [&](const SamplerZone& z) { return z.rootSource == source; });
    };
    // These counts and the silent count must be taken before the update, which moves the zones out
    // of the result and leaves their source names and samples unusable.
    const auto fromName = counted("name");
    const auto fromPitch = counted("pitch");
    const auto silent =
        std::count_if(result.zones.begin(), result.zones.end(), [](const SamplerZone& z) { return zoneIsSilent(z); });
    update([&](SamplerMultisample& m) {
        for (SamplerZone& zone : result.zones) {
            m.zones.push_back(std::move(zone));
        }
        // The whole list is laid out again, zones from earlier additions included, so new and old
        // samples share one keyboard map. The KMP and set imports do not do this.
        autoLayoutZones(m.zones);
        selectFirstWhenNone();
    });
    m_status = {{"U shtuan {n} samples: {a} me notën nga emri, {b} me notën e dëgjuar nga zëri. {x} s'u lexuan. "
                 "Harta e tastierës u bë vetë.",
                 {{"n", std::to_string(added)},
                  {"a", std::to_string(fromName)},
                  {"b", std::to_string(fromPitch)},
                  {"x", std::to_string(paths - added)}}}};
    // Present when the numbers in the names were offset from MIDI notes. With a shift of +35 the
    // sentence shows "+35" and gives file number 001 as key 1 + 35 = 36; a negative shift brings
    // its own minus sign.
    if (result.shift) {
        const int s = *result.shift;
        m_status.push_back(
            {"Numrat në emër nuk ishin nota MIDI: nga zëri u gjet se nota = numri {s}. U rregulluan "
             "vetë (p.sh. {a} = {b}) dhe u akorduan sipas zërit.",
             {{"s", (s > 0 ? "+" : "") + std::to_string(s)}, {"a", "001"}, {"b", shell::keyNoteName(1 + s)}}});
    }
    appendRefused(m_status, result.refused);
    if (silent > 0) {
        m_status.push_back(
            {"Kujdes: {s} {s|skedar është|skedarë janë} krejt bosh (pa zë).", {{"s", std::to_string(silent)}}});
    }
}

void SamplerScreenState::autoMap()
{
    if (!toolsEnabled()) {
        return;
    }
    update([](SamplerMultisample& m) { autoLayoutZones(m.zones); });
    setStatus("Çdo sample mori zonën e vet të tastierës; samples me të njëjtën notë u bënë shtresa velocity nga më "
              "i buti te më i forti.");
}

void SamplerScreenState::trimAll()
{
    if (!toolsEnabled()) {
        return;
    }
    int cut = 0;
    update([&](SamplerMultisample& m) {
        // Zones that play one array (a Korg zone over many keys) keep playing one array, cut once.
        std::map<const synth_engine::SampleFrames*, std::pair<SharedFrames, int>> done;
        std::vector<SharedFrames> before; // keeps each array seen alive, so no address is reused meanwhile
        for (SamplerZone& zone : m.zones) {
            // A later zone on an array already handled is not searched for silence again. If 400
            // frames were cut for the first zone, this one goes through cutFront() with the same
            // 400 and the same new array, so its frame positions can follow the cut.
            if (const auto hit = done.find(zone.samples.get()); hit != done.end()) {
                if (hit->second.second > 0) {
                    cutFront(zone, hit->second.second, hit->second.first);
                    ++cut;
                }
                continue;
            }
            // Has to come before the trim, which may put a new array in the zone; the map key
            // below is the address of the original.
            before.push_back(zone.samples);
            const int frames = trimLeadingSilence(zone);
            done.emplace(before.back().get(), std::pair{zone.samples, frames});
            // Counts zones and not arrays: three zones on one array with leading silence add 3.
            cut += frames > 0 ? 1 : 0;
        }
    });
    setStatus("U pre heshtja në fillim te {n} samples.", {{"n", std::to_string(cut)}});
}

void SamplerScreenState::normalizeAll()
{
    if (!toolsEnabled()) {
        return;
    }
    update([](SamplerMultisample& m) {
        // Shares arrays in the same way as trimAll(), keyed by the original. Without the map,
        // zones on one array would each get their own normalized copy, and the SF2, which shares
        // samples by array, would grow.
        std::map<const synth_engine::SampleFrames*, SharedFrames> done;
        std::vector<SharedFrames> before;
        for (SamplerZone& zone : m.zones) {
            if (const auto hit = done.find(zone.samples.get()); hit != done.end()) {
                zone.samples = hit->second;
                continue;
            }
            before.push_back(zone.samples);
            normalizeZone(zone);
            done.emplace(before.back().get(), zone.samples);
        }
    });
    setStatus("Të gjitha samples u sollën në të njëjtin nivel (−1 dB).");
}

void SamplerScreenState::findLoops()
{
    if (!toolsEnabled()) {
        return;
    }
    // The results are bound to the sample arrays they were found in: a zone removed meanwhile, or whose audio a
    // tool replaced, gets none, and every other zone gets its own whatever its place in the list by then.
    std::vector<LoopSearchInput> inputs;
    for (const SamplerZone& zone : m_multisample.zones) {
        // Zones that already loop are left out, so loop points that were imported or found earlier
        // are not overwritten.
        if (!zone.loop) {
            inputs.push_back({zone.samples, zone.sampleRate, zone.rootKey});
        }
    }
    m_busy = true;
    changed();
    // Both functions hold a copy of the inputs. That copies shared pointers and not audio, and it
    // keeps the arrays alive until the completion has run, so comparing pointers there cannot
    // match a new array at a reused address.
    shell::runTask<std::vector<std::optional<SampleLoop>>>(
        context_.tasks, [inputs](const shell::ProgressReport&) { return findLoopsInBackground(inputs); }, {},
        [this, alive = alive_, inputs](shell::TaskResult<std::vector<std::optional<SampleLoop>>> result) {
            if (!*alive) {
                return;
            }
            try {
                const std::vector<std::optional<SampleLoop>>& loops = result.get();
                int found = 0;
                update([&](SamplerMultisample& m) {
                    // Result k belongs to input k. An empty result means that no loop was found,
                    // and the zone stays as it is.
                    for (std::size_t k = 0; k < inputs.size() && k < loops.size(); ++k) {
                        if (!loops[k]) {
                            continue;
                        }
                        const auto zone = std::find_if(m.zones.begin(), m.zones.end(), [&](const SamplerZone& z) {
                            return z.samples == inputs[k].samples;
                        });
                        if (zone != m.zones.end()) {
                            zone->loop = true;
                            zone->loopStart = loops[k]->first;
                            zone->loopEnd = loops[k]->second;
                            ++found;
                        }
                    }
                });
                m_status = {{"U gjet loop pa kërcitje te {n} nga {m} samples pa loop.",
                             {{"n", std::to_string(found)}, {"m", std::to_string(inputs.size())}}}};
            }
            catch (const std::exception& e) {
                m_status = {{"Gabim: {e}", {}, {{"e", synth_model::shownErrorSource(e)}}}};
            }
            m_busy = false;
            changed();
        });
}

void SamplerScreenState::importKmpFile(std::optional<std::filesystem::path> path)
{
    if (!path) {
        const std::optional<std::string> picked =
            context_.fileDialogs.pickFile("Zgjidh një skedar .KMP (Korg M3, Kronos, Triton)");
        if (!picked) {
            return;
        }
        path = *picked;
    }
    // The extension is compared in upper case, so "piano.kmp" is accepted too. A path passed by
    // the caller gets the same check as one from the picker.
    if (shell::upperAscii(path->extension().string()) != ".KMP") {
        setStatus("Zgjidh skedarin .KMP; skedarët KSF lexohen vetë nga dosja me të njëjtin emër.");
        return;
    }
    try {
        const std::optional<formats::StandaloneKmp> kmp = formats::readStandaloneKmp(*path);
        // A KMP that was read but has no usable zone adds nothing; the refused KSF files are still
        // listed, so the user sees the reasons.
        if (!kmp || kmpZoneRanges(*kmp).empty()) {
            setStatus("Ky KMP s'ka zona me KSF që lexohen.");
            if (kmp) {
                appendRefused(m_status, refusedKsfFiles(*kmp));
                changed();
            }
            return;
        }
        applyKmpZones(*kmp);
        // Appended after applyKmpZones(), whose setStatus() would wipe them, and then notified
        // again.
        appendRefused(m_status, refusedKsfFiles(*kmp));
        changed();
    }
    catch (const std::exception& e) {
        setErrorStatus(e);
    }
}

// Takes the imported name only while the field is blank or still holds the default, so a name
// typed by the user survives further imports. Surrounding spaces are ignored in the test.
void SamplerScreenState::takeImportedName(const std::string& name)
{
    const std::string field = shell::trimmed(m_nameField);
    if (field.empty() || field == samplerDefaultName) {
        m_nameField = name;
    }
}

std::size_t SamplerScreenState::appendImportedZones(std::vector<SamplerZone> zones, const std::string& name)
{
    const std::size_t added = zones.size();
    // Imported zones keep the keyboard's own layout: nothing is laid out again.
    update([&](SamplerMultisample& m) {
        for (SamplerZone& zone : zones) {
            m.zones.push_back(std::move(zone));
        }
        takeImportedName(name);
        selectFirstWhenNone();
    });
    return added;
}

void SamplerScreenState::applyKmpZones(const formats::StandaloneKmp& kmp)
{
    const std::size_t added = appendImportedZones(samplerZonesOfKmp(kmp), kmp.name);
    setStatus("U morën {n} zona nga \"{m}\" me notat, zonat dhe loop-et e Korg-ut. Mund t'i ndryshosh si çdo "
              "sample tjetër.",
              {{"n", std::to_string(added)}, {"m", kmp.name}});
}

void SamplerScreenState::importSetMultisample()
{
    try {
        std::vector<SetMultisampleChoice> choices =
            setMultisampleChoices(m_inputs.openSets ? m_inputs.openSets() : std::vector<OpenSet>{});
        if (choices.empty()) {
            setStatus("Hap fillimisht një set te Vex Synth (Hap set) ose te Merge; multisamples e tij (KMP) dalin "
                      "këtu.");
            return;
        }
        if (!m_inputs.pickSetMultisample) {
            return;
        }
        const std::optional<SetMultisampleChoice> choice = m_inputs.pickSetMultisample(std::move(choices));
        if (!choice) {
            return;
        }
        // Read only after the user has chosen, so the samples of the other multisamples in the
        // list are not loaded for it here.
        const std::vector<synth_model::SetMultisampleZone> records =
            synth_model::multisampleZones(*choice->index, choice->key);
        if (records.empty()) {
            setStatus("Ky multisample s'ka samples 16-bit që mund të lexohen.");
            return;
        }
        applySetMultisampleZones(records, choice->name, choice->setName);
    }
    catch (const std::exception& e) {
        setErrorStatus(e);
    }
}

void SamplerScreenState::applySetMultisampleZones(const std::vector<synth_model::SetMultisampleZone>& records,
                                                  const std::string& multisampleName, const std::string& setName)
{
    const std::size_t added = appendImportedZones(samplerZonesOfSet(records), multisampleName);
    setStatus("U morën {n} zona nga multisample-i \"{m}\" ({s}) me notën dhe zonat e Korg-ut. Mund t'i ndryshosh si "
              "çdo sample tjetër.",
              {{"n", std::to_string(added)}, {"m", multisampleName}, {"s", setName}});
}

// The checks run from cheap to interactive, and m_busy is set only after the target is settled, so
// an early return leaves the page usable. On those returns whenSaved is not called.
void SamplerScreenState::saveToLibrary(std::function<void(const std::filesystem::path&)> whenSaved)
{
    if (m_multisample.zones.empty()) {
        setStatus("Shto fillimisht samples WAV.");
        return;
    }
    if (m_busy) {
        return;
    }
    std::string name = shell::trimmed(m_nameField);
    if (name.empty()) {
        name = samplerDefaultName;
    }
    std::optional<std::filesystem::path> target;
    try {
        // Another instrument saved under this name is the user's too: it is replaced only when they say so.
        target = synth_model::confirmLibraryTarget(
            context_.interaction, synth_model::librarySoundFontPath(name, samplerLibraryLabel, m_inputs.libraryFolder));
    }
    catch (const std::exception& e) {
        setErrorStatus(e);
        return;
    }
    if (!target) {
        return;
    }
    // Written directly and not through update(): the preset takes its name from here, yet naming
    // it for the save must not count as an edit or raise the revision.
    m_multisample.name = name;
    // The page and the worker share this flag, and its address also identifies the save. Progress
    // starts at 0 of 2; step 1 is the built SF2 and step 2 the written file.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_saveCancel = cancel;
    m_saveProgress = shell::TaskProgress{0, 2, {}};
    m_busy = true;
    setStatus("Po ruhet \"{n}\" te biblioteka...", {{"n", name}});
    // The worker builds from a copy (the zones share their sample arrays, which nothing changes in place), so edits
    // made while it runs neither tear the file nor count as saved. A cancel before the write leaves the library as it
    // was; the write itself goes through a temporary file, so the library never holds half an instrument.
    const std::uint64_t revision = m_revision;
    shell::runTask<bool>(
        context_.tasks,
        [multisample = m_multisample, path = *target, cancel](const shell::ProgressReport& report) {
            const std::vector<std::uint8_t> bytes = multisample.buildSoundFont();
            // The single point where a cancel takes effect. One that arrives after this test no
            // longer stops the write, and the save is then reported as done.
            if (cancel->load(std::memory_order_relaxed)) {
                return false;
            }
            report({1, 2, {}});
            synth_model::writeLibrarySoundFontAt(path, bytes);
            report({2, 2, {}});
            return true;
        },
        [this, alive = alive_, cancel](const shell::TaskProgress& progress) {
            // Progress that arrives after this save has ended, or while a later one runs, finds
            // another pointer or none in m_saveCancel and is ignored.
            if (*alive && m_saveCancel == cancel) {
                m_saveProgress = progress;
                changed();
            }
        },
        [this, alive = alive_, path = *target, revision,
         whenSaved = std::move(whenSaved)](shell::TaskResult<bool> result) {
            if (!*alive) {
                return;
            }
            // Cleared before the result is looked at, so the cancelled, failed and successful
            // outcomes all notify with the page already idle.
            m_busy = false;
            m_saveCancel.reset();
            m_saveProgress.reset();
            try {
                if (!result.get()) {
                    setStatus("Ruajtja u anulua; te biblioteka s'u shkrua asgjë.");
                    return;
                }
            }
            catch (const std::exception& e) {
                setErrorStatus(e);
                return;
            }
            // If the copy was taken at revision 7 and the user made an edit meanwhile, the count
            // is 8 and the instrument stays unsaved, although the file was written.
            m_unsaved = m_revision != revision;
            m_lastSaved = path;
            if (m_inputs.addLibraryFile) {
                m_inputs.addLibraryFile(path);
            }
            setStatus("U ruajt: {f}", {{"f", path.string()}});
            // Called last, so the callback finds lastSaved(), unsaved() and the busy flag already
            // up to date.
            if (whenSaved) {
                whenSaved(path);
            }
        });
}

// exchange() returns the earlier value, so only the first press notifies. The page stays busy
// until the save's completion runs; without a running save nothing happens.
void SamplerScreenState::cancelSave()
{
    if (m_saveCancel && !m_saveCancel->exchange(true)) {
        changed();
    }
}

bool SamplerScreenState::confirmDropUnsaved(std::function<void(const std::filesystem::path&)> whenSaved)
{
    if (!unsaved())
        return true;
    const shell::UnsavedWorkQuestion question = shell::unsavedWorkQuestion(
        "samplerUnsaved", "Instrumenti \"{n}\" i Sampler-it s'është ruajtur te biblioteka. Nëse vazhdon, humbet.",
        {{"n", shell::trimmed(m_nameField).empty() ? std::string(samplerDefaultName) : shell::trimmed(m_nameField)}});
    switch (question.ask(context_.interaction)) {
    case shell::UnsavedAnswer::cancel:
        return false;
    case shell::UnsavedAnswer::save:
        saveToLibrary(std::move(whenSaved));
        // True only if the save finished within the call. While the worker still runs, or when the
        // save was declined, failed or did not start because the page was busy, the instrument is
        // still unsaved and the caller must not drop it.
        return !unsaved();
    case shell::UnsavedAnswer::discard:
        return true;
    }
    return false;
}

} // namespace brovane::sampler
