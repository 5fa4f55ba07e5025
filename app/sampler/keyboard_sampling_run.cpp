// The sampler page's keyboard sampling run: awaited steps on the UI thread (timers and polled capture reads), with
// the MIDI output and the capture owned by the run, so every way out closes them.
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/zone_building.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace brovane::sampler {

namespace {

// With the 20 ms wait below, the input gets about 3 seconds to start; after 150 waits the next
// pass takes whatever state it finds as final.
constexpr int startChecks = 150;
constexpr auto startCheckWait = std::chrono::milliseconds(20);
constexpr auto selectionWait = std::chrono::milliseconds(300);

} // namespace

// The devices, settings and results of one sampling run. Pending timers and recorder callbacks
// share ownership of it, so it lives while a step is waiting and closes its devices when the last
// one goes. Nothing stored inside the run may hold it strongly, or it would keep itself alive. The
// recorder refers to the capture, so it is declared after it and destroyed before it.
struct SamplerScreenState::KeyboardRun {
    OrganSamplingSettings settings;
    std::unique_ptr<devices::MidiOutPort> port;
    std::unique_ptr<devices::CaptureStream> capture;
    std::unique_ptr<NoteRecorder> recorder;
    SamplingPlan plan;
    std::vector<int> notes;
    std::vector<int> layers;
    int holdFrames = 1;
    int totalFrames = 1;
    // Index of the next take over notes times layers; it moves when a take starts, while `done`
    // moves when one ends.
    std::size_t take = 0;
    int startChecksDone = 0;
    int done = 0;
    int clipped = 0;
    float noise = 0;
    std::vector<SamplerZone> zones;
    // The velocity each zone was played at, keyed by its sample data: that pointer stays the same
    // when the zone object is moved, so finishKeyboardRun can still look it up.
    std::map<const synth_engine::SampleFrames*, int> velocityOf;
    bool replacesZones = false; // the page's zones give way to the sampled ones
    bool allOffSent = false;
    bool released = false;

    void send(const devices::MidiMessage& message)
    {
        if (port) {
            port->send(message);
        }
    }
    void sendAllNotesOff()
    {
        if (port && port->isOpen() && !allOffSent) {
            // Set before sending, so a port that throws here is not asked again by release().
            allOffSent = true;
            send({static_cast<std::uint8_t>(0xB0 | settings.channel), 123, 0});
        }
    }
    // All Notes Off, then the capture and the output closed; once.
    void release() noexcept
    {
        if (released) {
            return;
        }
        // Set before the closing steps, so a later call, such as the destructor's after
        // finishKeyboardRun, does nothing.
        released = true;
        try {
            sendAllNotesOff();
        }
        catch (...) {
            // The output is closed below whatever it said.
        }
        if (capture) {
            capture->close();
        }
        try {
            if (port) {
                port->close();
            }
        }
        catch (...) {
            // Nothing more can be done for a port that fails to close.
        }
    }
    ~KeyboardRun() { release(); }
};

// Wraps the UI timer for the run's steps: a step is dropped once the screen is gone, and an
// exception from a step ends in failKeyboardRun instead of escaping into the timer. The run is
// held weakly because the recorder, which the run owns, keeps a copy of this function; a strong
// pointer would close a cycle and the run would never be destroyed.
std::function<void(std::chrono::milliseconds, std::function<void()>)>
SamplerScreenState::keyboardDelay(const std::weak_ptr<KeyboardRun>& run)
{
    return [this, alive = alive_, run](std::chrono::milliseconds wait, std::function<void()> step) {
        context_.uiThread.startOneShot(wait, [this, alive, run, step = std::move(step)] {
            if (!*alive) {
                return;
            }
            try {
                step();
            }
            catch (const std::exception& e) {
                if (auto r = run.lock()) {
                    failKeyboardRun(r, e);
                }
            }
        });
    };
}

// Returns true to replace, false to add, and nothing when the user cancels, which the caller must
// tell apart from false. Without zones there is nothing to ask and the answer is false.
std::optional<bool> SamplerScreenState::replaceOrAddBeside()
{
    if (!hasZones()) {
        return false;
    }
    shell::Question question;
    question.key = "samplerReplaceOrAdd";
    question.kind = shell::MessageKind::warning;
    question.title = "Instrumenti ka zona";
    question.text = "Instrumenti ka tashmë {n} zona. Notat e kampionuara t'i zëvendësojnë apo të shtohen pranë tyre?";
    question.params = {{"n", std::to_string(m_multisample.zones.size())}};
    question.choices = {{"replace", "Zëvendësoji"}, {"add", "Shtoji pranë"}, {"cancel", "Anulo"}};
    question.defaultChoice = "add";
    question.escapeChoice = "cancel";
    const std::optional<std::string> answer = context_.interaction.ask(question);
    if (answer == "replace") {
        return true;
    }
    if (answer == "add") {
        return false;
    }
    return std::nullopt;
}

// Counts the added zones that share at least one key and one velocity with an old zone. Both ends
// of a range belong to it: at equal velocities, a new zone on keys 64 to 67 overlaps an old one on
// 60 to 64, while one on 65 to 67 does not. A new zone that meets several old ones counts once.
std::size_t overlappingZones(const std::vector<SamplerZone>& old, const std::vector<SamplerZone>& added)
{
    return static_cast<std::size_t>(std::count_if(added.begin(), added.end(), [&](const SamplerZone& zone) {
        return std::any_of(old.begin(), old.end(), [&](const SamplerZone& other) {
            return zone.lowKey <= other.highKey && other.lowKey <= zone.highKey &&
                   zone.lowVelocity <= other.highVelocity && other.lowVelocity <= zone.highVelocity;
        });
    }));
}

// Asks its questions, opens the devices and returns while the run goes on in timer steps: wait for
// the input, select the sound, measure the noise, then record take after take. m_busy stays set
// from here until finishKeyboardRun, failKeyboardRun or the failed start below clears it, which
// keeps a second run out.
void SamplerScreenState::sampleKeyboard()
{
    if (m_busy) {
        return;
    }
    const devices::CaptureLibrary* library = m_keyboardRig.capture ? m_keyboardRig.capture() : nullptr;
    if (library == nullptr) {
        setStatus("Kampionimi i organos kërkon hyrjen e audios së Windows-it (brovane_ble.dll).");
        return;
    }
    if (!m_inputs.organSamplingDialog) {
        return;
    }
    const std::optional<bool> replaces = replaceOrAddBeside();
    if (!replaces) {
        return;
    }
    const std::optional<OrganSamplingSettings> settings = m_inputs.organSamplingDialog(m_keyboardRig);
    if (!settings || !*alive_) {
        return;
    }
    auto run = std::make_shared<KeyboardRun>();
    run->settings = *settings;
    run->replacesZones = *replaces;
    // Cleared for each run; a stop left over from the previous one would end this run before its
    // first take.
    m_stopRequested = false;
    m_busy = true;
    setStatus("Po hapet hyrja e audios...");
    try {
        run->port = m_keyboardRig.openMidiOutput ? m_keyboardRig.openMidiOutput(settings->outputIndex) : nullptr;
        // Also reached when the rig has no function to open an output. The handler below closes
        // whatever was already opened.
        if (!run->port) {
            throw shell::UserError("Dalja MIDI nuk u hap.");
        }
        run->capture = devices::openCaptureStream(settings->inputDeviceId, library);
    }
    catch (const std::exception& e) {
        failKeyboardRun(run, e);
        return;
    }
    const auto delay = keyboardDelay(run);
    // Until the input runs: 150 checks 20 ms apart at most.
    auto check = std::make_shared<std::function<void()>>();
    *check = [this, weak = std::weak_ptr<KeyboardRun>(run), delay,
              again = std::weak_ptr<std::function<void()>>(check)] {
        const auto r = weak.lock();
        if (!r) {
            return;
        }
        // State 0 keeps the check waiting and state 1 lets the run go on; another state, or 0
        // after the last wait, falls through to the failure below.
        if (r->capture && r->capture->state() == 0 && r->startChecksDone < startChecks) {
            ++r->startChecksDone;
            // The waiting timer holds the function strongly, while the function knows itself only
            // weakly; a strong capture of itself would keep it in memory for good.
            if (auto next = again.lock()) {
                delay(startCheckWait, [next, r] { (*next)(); });
            }
            return;
        }
        if (!r->capture || r->capture->state() != 1 || r->capture->sampleRate() <= 0) {
            r->release();
            m_status = {
                {"Hyrja e audios nuk u hap. Kontrollo që është e ndezur te Windows-i (Sound > Recording).", {}}};
            m_busy = false;
            m_sampledNotes.reset();
            changed();
            return;
        }
        // The raw pointer is valid because the run owns the recorder and outlives it; a shared_ptr
        // here would make the run own itself.
        r->recorder = std::make_unique<NoteRecorder>([rp = r.get()](const devices::MidiMessage& m) { rp->send(m); },
                                                     *r->capture, r->settings.channel, delay);
        r->recorder->sendSoundSelection(r->settings.bankMsb, r->settings.bankLsb, r->settings.program);
        // The sound selection gets 300 ms to take effect before the noise is measured, and no note
        // is played until that measurement is done.
        delay(selectionWait, [this, r] {
            r->recorder->measureNoise([this, r](float noise) {
                r->noise = noise;
                const OrganSamplingSettings& s = r->settings;
                r->plan.lowNote = s.lowNote;
                r->plan.highNote = s.highNote;
                r->plan.step = s.step;
                r->plan.velocities = s.velocities;
                r->plan.holdSeconds = s.holdSeconds;
                r->plan.tailSeconds = s.tailSeconds;
                // The plan uses the rate the open input really runs at, so it is filled only now;
                // the frame counts below follow from it.
                r->plan.sampleRate = r->capture->sampleRate();
                r->plan.autoLoop = s.autoLoop;
                r->plan.name = s.name;
                r->notes = r->plan.notes();
                r->layers = r->plan.velocityLayers();
                r->holdFrames = r->plan.holdFrames();
                r->totalFrames = r->plan.takeFrames();
                m_sampledNotes = std::pair{0, r->plan.takeCount()};
                changed();
                recordNextKeyboardTake(r);
            });
        });
    };
    // The first check runs directly and not through keyboardDelay, so its exceptions have to be
    // caught here.
    try {
        (*check)();
    }
    catch (const std::exception& e) {
        failKeyboardRun(run, e);
    }
}

// Plays and records one take, then calls itself again through waitForSilence until the takes run
// out or a stop is requested. Both ways lead to finishKeyboardRun, so a stopped run keeps the
// zones it already has.
void SamplerScreenState::recordNextKeyboardTake(const std::shared_ptr<KeyboardRun>& run)
{
    // An empty layer list must end the run here, since the lines below divide by its size.
    if (m_stopRequested || run->layers.empty() || run->take >= run->notes.size() * run->layers.size()) {
        finishKeyboardRun(run);
        return;
    }
    // All layers of a note are played before the next note: with 2 layers, take 3 is note index 1
    // (3 / 2) and layer index 1 (3 % 2).
    const int note = run->notes[run->take / run->layers.size()];
    const int velocity = run->layers[run->take % run->layers.size()];
    ++run->take;
    run->recorder->recordNote(
        note, velocity, run->holdFrames, run->totalFrames,
        [this, alive = alive_] { return !*alive || m_stopRequested; }, run->noise,
        [this, run, note, velocity](std::optional<std::vector<float>> take) {
            // One sample at or near full scale is enough, and a take counts once however many it
            // has.
            if (take && std::any_of(take->begin(), take->end(), [](float v) { return std::fabs(v) >= 0.999f; })) {
                ++run->clipped;
            }
            // A silent or cancelled take arrives empty and adds no zone, but still counts as done
            // below, so the progress can reach the total.
            if (take) {
                if (std::optional<SamplerZone> zone = run->plan.zoneFromTake(*take, note, velocity, run->holdFrames)) {
                    // Must come before the move below, which empties the zone's sample pointer.
                    run->velocityOf[zone->samples.get()] = velocity;
                    run->zones.push_back(std::move(*zone));
                }
            }
            ++run->done;
            m_sampledNotes = std::pair{run->done, run->plan.takeCount()};
            setStatus("Po kampionohet {p}: {d} / {n} ({k})", {{"p", run->plan.name},
                                                              {"d", std::to_string(run->done)},
                                                              {"n", std::to_string(run->plan.takeCount())},
                                                              {"k", shell::keyNoteName(note)}});
            // The next note waits for this one to die away, so its tail does not run into the next
            // take.
            run->recorder->waitForSilence(run->noise, [this, run] { recordNextKeyboardTake(run); });
        });
}

// Turns the recorded zones into part of the instrument and closes the run. When nothing was
// recorded the instrument is left as it was, even if the user chose to replace its zones.
void SamplerScreenState::finishKeyboardRun(const std::shared_ptr<KeyboardRun>& run)
{
    run->sendAllNotesOff();
    if (run->zones.empty()) {
        m_status = {
            {"Nuk erdhi zë nga organoja. Kontrollo kabllon e audios, hyrjen e zgjedhur, daljen MIDI dhe kanalin.", {}}};
    }
    else {
        layoutSampledZones(run->plan, run->zones,
                           [run](const SamplerZone& zone) { return run->velocityOf.at(zone.samples.get()); });
        // Loops and zones are counted before the update below moves the zones out of the run.
        const auto loops =
            std::count_if(run->zones.begin(), run->zones.end(), [](const SamplerZone& z) { return z.loop; });
        const std::size_t count = run->zones.size();
        std::size_t overlapping = 0;
        update([&](SamplerMultisample& m) {
            // The old zones go first, so the overlap count that follows is 0 when replacing and
            // looks only at zones that stay when adding.
            if (run->replacesZones) {
                m.zones.clear();
                m_selected.reset();
            }
            overlapping = overlappingZones(m.zones, run->zones);
            for (SamplerZone& zone : run->zones) {
                m.zones.push_back(std::move(zone));
            }
            takeImportedName(run->settings.name);
            selectFirstWhenNone();
        });
        // This assignment replaces the status, so the warnings below have to be appended after it.
        m_status = {{"U kampionuan {n} nota nga \"{p}\". Dëgjoji, pastaj ruaje te biblioteka.",
                     {{"n", std::to_string(count)}, {"p", run->settings.name}}}};
        if (overlapping > 0) {
            m_status.push_back({"Kujdes: {o} zona të reja mbulojnë taste dhe forca që i ka edhe një zonë e mëparshme; "
                                "ndreqi rangjet para se ta ruash.",
                                {{"o", std::to_string(overlapping)}}});
        }
        if (run->settings.autoLoop) {
            m_status.push_back(
                {"Loop u gjet te {l} nota; tingujt që shuhen vetë mbetën pa loop.", {{"l", std::to_string(loops)}}});
        }
        if (run->clipped > 0) {
            m_status.push_back({"Kujdes: {c} nota erdhën shumë të forta dhe u prenë. Ule volumin e organos dhe "
                                "përsërite.",
                                {{"c", std::to_string(run->clipped)}}});
        }
        if (m_stopRequested) {
            m_status.push_back({"Kampionimi u ndal para fundit.", {}});
        }
    }
    run->release();
    m_busy = false;
    m_sampledNotes.reset();
    changed();
}

// Ends a run on an exception: the devices are closed before the error is shown, and zones still
// held by the run are dropped with it.
void SamplerScreenState::failKeyboardRun(const std::shared_ptr<KeyboardRun>& run, const std::exception& error)
{
    run->release();
    m_busy = false;
    m_sampledNotes.reset();
    setErrorStatus(error);
}

} // namespace brovane::sampler
