/*
 * Runs the core of the synth window: it checks MIDI messages, joins the play state to the built-in
 * engine, the outside engine and the DAW bridge, and puts long jobs under a busy overlay. The
 * constructor connects these through hooks that capture the window and read its members when
 * called. A visible change goes through setStateAndNotify, which applies it, raises the revision
 * and then tells the page's listeners. Long work runs on a worker and returns to the UI thread,
 * where one finish function ends the job. Steps that may arrive after the window is gone hold a
 * weak copy of its mounted flag and test it first.
 */
#include "app/synth_window/synth_window.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/shown_error.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_window/call_link.h"

#include <algorithm>
#include <utility>

namespace brovane::synth_window {

namespace {

// The mask drops the channel, so 0x93 becomes 0x90 and needs 3 values, while 0xC5 becomes 0xC0 and
// needs 2. Statuses from 0xF0 up fall to the default, where only the status value itself is
// required.
int statusLength(int status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 3;
    default:
        return 1;
    }
}

} // namespace

// Checks only as many values as the status needs: {0x90, 60} is refused as too short, while {0x90,
// 60, 100, 300} passes because the fourth value is not looked at.
bool wellFormedMidi(const std::vector<int>& message)
{
    if (message.empty() || message[0] < 0x80 || message[0] > 0xFF)
        return false;
    const int length = statusLength(message[0]);
    if (static_cast<int>(message.size()) < length)
        return false;
    for (int i = 1; i < length; ++i)
        if (message[static_cast<std::size_t>(i)] < 0 || message[static_cast<std::size_t>(i)] > 127)
            return false;
    return true;
}

// Parts count from 0 and labels from 1, so part 0 is "Upper 1"; the lower part is tested first
// because it has no number.
std::string partLabel(int part)
{
    return part == lowerPart ? std::string("Lower") : "Upper " + std::to_string(part + 1);
}

const std::array<const char*, 12>& pitchClassNames()
{
    static const std::array<const char*, 12> names{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    return names;
}

// A letter's position in the string is its offset in semitones: 'A' gives 0, 'W' gives 1 and 'K'
// gives 12, an octave up. Changing the order of the letters therefore retunes the computer
// keyboard.
std::optional<int> computerKeyOffset(char letter)
{
    static constexpr std::string_view letters = "AWSEDFTGYHUJKOLP";
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    const auto at = letters.find(upper);
    if (at == std::string_view::npos)
        return std::nullopt;
    return static_cast<int>(at);
}

SynthWindow::SynthWindow(shell::PageContext& context, SynthWindowServices services, Links links)
    : context_(context), m_services(std::move(services)), m_links(std::move(links)),
      m_play(context.settings, context.uiThread, context.translator),
      m_engineSwitch(context.settings, engineHooks(), m_services.audio, &context.uiThread)
{
    // The part sound slots exist once the switch does.
    m_nativeEngines = std::make_unique<synth_live::NativeEngineSwitch>(
        context.uiThread, m_services.routingTable ? m_services.routingTable : synth_live::RoutingTableBuilder([this] {
            // The link is looked up at each call, so once dropLinks has run the builder answers
            // null instead of calling into a feature that is gone.
            return m_links.buildRoutingTable ? m_links.buildRoutingTable() : nullptr;
        }),
        synth_live::partSoundLookup(m_engineSwitch.partSlots()),
        m_services.fastEngineHost.value_or(synth_live::FastEngineHost::library()));
    synth_live::BridgeWindowHooks bridgeHooks;
    bridgeHooks.windowShown = [this] { return mounted(); };
    bridgeHooks.engine = [this] { return m_engineSwitch.engine(); };
    bridgeHooks.engineGuard = [this] {
        // There is no port while the synth is off, and the bridge then gets a null guard.
        auto* port = m_engineSwitch.port();
        return port ? port->guard() : nullptr;
    };
    bridgeHooks.handleMidiInput = [this](const std::vector<int>& message) {
        if (m_links.handleMidiInput)
            m_links.handleMidiInput(message);
    };
    bridgeHooks.setEngineOn = [this](bool on) { m_engineSwitch.setEngineOn(on); };
    bridgeHooks.closeNativeSession = [this] { m_nativeEngines->close(); };
    bridgeHooks.showStatus = [this](const std::string& source, const shell::TextParams& params) {
        setStateAndNotify([&] { m_play.showStatus({source, params}); });
    };
    bridgeHooks.linkChanged = [this] { setStateAndNotify({}); };
    m_bridge = std::make_unique<synth_live::BridgeConnection>(
        context.uiThread, std::move(bridgeHooks), m_services.bridgeBlockName.value_or(platform::bridge_block::name()));
    m_play.setAskName([this](const std::string& prompt, const std::string& proposal,
                             std::function<void(std::optional<std::string>)> answer) {
        // The answer is called in every case, with none when the page has no prompt, so the play
        // state's step always gets its reply.
        answer(m_services.askText ? m_services.askText(prompt, proposal) : std::nullopt);
    });
    // Changes the play state makes itself (routing, scans, harmony) show like the window's own; the keys alone
    // repaint when only they changed.
    m_playChanges = m_play.onChanged([this] {
        // This path raises the revision and notifies directly, so beforeChangeShows does not run
        // for changes the play state makes itself.
        ++m_revision;
        m_changed.notify();
        m_keysChanged.notify();
    });
}

SynthWindow::~SynthWindow() = default;

void SynthWindow::deferIfMounted(std::function<void()> step)
{
    // A strong copy would keep the flag alive after the window. The weak one expires with it, and
    // a queued step is then dropped without touching `this`.
    std::weak_ptr<bool> alive = m_mounted;
    context_.uiThread.post([alive, step = std::move(step)] {
        const auto m = alive.lock();
        if (m && *m)
            step();
    });
}

// An empty change is allowed and only makes the page show itself again. The keys' listeners are
// not told here; bumpKeys reaches those.
void SynthWindow::setStateAndNotify(const std::function<void()>& change)
{
    if (change)
        change();
    callLink(m_links.beforeChangeShows);
    ++m_revision;
    m_changed.notify();
}

void SynthWindow::BusyJob::stopIfCancelled() const
{
    if (cancelled())
        throw BusyCancelled{};
}

SynthWindow::BusyFinish SynthWindow::busyFinish()
{
    std::weak_ptr<bool> alive = m_mounted;
    // Copies of the returned function share this flag, so the first call wins. A task that calls
    // finish and then throws is reported once, by its own result.
    auto finished = std::make_shared<bool>(false);
    return [this, alive, finished](std::optional<synth_model::StatusText> result, std::exception_ptr error) {
        if (std::exchange(*finished, true))
            return;
        const auto m = alive.lock();
        if (!m || !*m)
            return;
        // Dropping m_busyCancel also shuts out late progress of this job, since the progress
        // callback compares its own flag with that member.
        const auto clear = [this] {
            m_busy = false;
            m_busyProgress.reset();
            m_busyCancellable = false;
            m_busyCancelRequested = false;
            m_busyCancel.reset();
        };
        // If showing the outcome throws, the overlay state must still be cleared: with m_busy left
        // true, every later background job would be refused.
        try {
            if (error) {
                synth_model::StatusText text;
                try {
                    // The stored exception is thrown again only to sort it by type. BusyCancelled
                    // does not derive from std::exception, so it needs its own handler ahead of
                    // the catch-all.
                    std::rethrow_exception(error);
                }
                catch (const BusyCancelled&) {
                    text = {"U anulua."};
                }
                catch (const synth_model::SynthSetFolderError& e) {
                    text = {"Gabim: {e}", {}, {{"e", {e.source(), e.params()}}}};
                }
                catch (const std::exception& e) {
                    text = {"Gabim: {e}", {{"e", synth_model::shownErrorText(e)}}};
                }
                catch (...) {
                    text = {"Gabim: {e}", {{"e", std::string("?")}}};
                }
                setStateAndNotify([&] { m_play.showStatus(std::move(text)); });
            }
            else {
                setStateAndNotify([&] {
                    if (result)
                        m_play.showStatus(std::move(*result));
                    else
                        m_play.statusText.reset();
                });
            }
        }
        catch (...) {
            clear();
            throw;
        }
        // The outcome is already on the status line when the overlay goes, so listeners hear of
        // two changes, in that order.
        setStateAndNotify(clear);
    };
}

void SynthWindow::runWithBusyOverlay(const synth_model::StatusText& message, BusyTask task)
{
    setStateAndNotify([&] {
        m_busy = true;
        m_play.showStatus(message);
    });
    // The task may keep `finish` and call it later. An exception thrown while it is starting is
    // turned into the job's end here, so the overlay does not stay up.
    BusyFinish finish = busyFinish();
    try {
        task(finish);
    }
    catch (...) {
        finish(std::nullopt, std::current_exception());
    }
}

void SynthWindow::runWithBusyOverlay(const synth_model::StatusText& message, BusyWork work, bool cancellable)
{
    // One long job at a time: the overlay, its progress and its Cancel belong to the one running.
    if (m_busy)
        return;
    // Each job gets a new flag, which serves both as its stop signal and as its identity when
    // progress arrives.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    setStateAndNotify([&] {
        m_busy = true;
        m_busyProgress.reset();
        m_busyCancellable = cancellable;
        m_busyCancelRequested = false;
        m_busyCancel = cancel;
        m_play.showStatus(message);
    });
    BusyFinish finish = busyFinish();
    std::weak_ptr<bool> alive = m_mounted;
    // The worker hands its last step over through this slot; the UI thread reads it only after the work ended.
    auto apply = std::make_shared<BusyApply>();
    context_.tasks.start(shell::Task{
        [work = std::move(work), cancel, apply](const shell::ProgressReport& report) {
            *apply = work(BusyJob(report, cancel));
        },
        [this, alive, cancel](const shell::TaskProgress& progress) {
            const auto m = alive.lock();
            // Progress posted by a job that has since ended finds another flag or none in
            // m_busyCancel, and must not show on the next job's overlay.
            if (!m || !*m || m_busyCancel != cancel)
                return;
            m_busyProgress = progress;
            m_busyProgressChanged.notify();
        },
        [finish, apply, alive](std::exception_ptr error) {
            // A window gone meanwhile takes no result: the work's files are written, the page is not there.
            if (const auto m = alive.lock(); !m || !*m)
                return;
            if (error) {
                finish(std::nullopt, error);
                return;
            }
            try {
                // Work may return an empty last step; the job still has to be finished, or the
                // window would stay busy.
                if (*apply)
                    (*apply)(finish);
                else
                    finish(std::nullopt, nullptr);
            }
            catch (...) {
                finish(std::nullopt, std::current_exception());
            }
        },
    });
}

// Only raises the flag: the overlay stays until the work reaches a checkpoint and ends. A second
// press does nothing, because the request is already recorded.
void SynthWindow::cancelBusyWork()
{
    if (!m_busy || !m_busyCancellable || !m_busyCancel || m_busyCancelRequested)
        return;
    // Relaxed order is enough because the flag carries no other data to the worker.
    m_busyCancel->store(true, std::memory_order_relaxed);
    setStateAndNotify([&] { m_busyCancelRequested = true; });
}

void SynthWindow::emitMidi(const std::vector<int>& message)
{
    if (!wellFormedMidi(message))
        return;
    m_play.emitMidi(message);
}

void SynthWindow::cancelTimer(std::optional<shell::UiThread::TimerId>& timer)
{
    if (timer)
        context_.uiThread.cancel(*timer);
    // Emptying the id keeps a later call from cancelling the same timer twice.
    timer.reset();
}

bool SynthWindow::saveSettings()
{
    if (context_.settings.save())
        return true;
    reportSettingsNotSaved();
    return false;
}

void SynthWindow::reportSettingsNotSaved()
{
    setStateAndNotify([&] { m_play.showStatus(m_play.settingsSaveStatus()); });
}

// Called from the constructor's initializer list, before the engine switch, the outside engine and
// the bridge exist. The hooks may therefore only capture `this` here and must leave reading those
// members to the time of the call.
synth_live::SynthWindowHooks SynthWindow::engineHooks()
{
    synth_live::SynthWindowHooks h;
    h.windowOpen = [this] { return mounted(); };
    h.partCount = [] { return partCount; };
    h.partVolume = [this](int part) { return m_play.parts[static_cast<std::size_t>(part)].vol; };
    h.partPan = [this](int part) { return m_play.parts[static_cast<std::size_t>(part)].pan; };
    h.pushPartToEngine = [this](int part) { callLink(m_links.pushPartToEngine, part); };
    h.pushScaleToEngine = [this] { m_play.pushScaleToEngine(); };
    h.pushEffectsToEngine = [this] { callLink(m_links.pushEffectsToEngine); };
    h.isoPadsHeld = [this] { return callLink<bool>(m_links.isoPadsHeld); };
    h.resoundIsoPads = [this] { callLink(m_links.resoundIsoPads); };
    h.masterLevel = [this] { return m_play.masterVolume; };
    h.harmonyVolume = [this] { return callLink<double>(m_links.harmonyLevel); };
    h.isoPadVolume = [this] { return callLink<double>(m_links.isoPadLevel); };
    h.reopenMidiInputs = [this] { callLink(m_links.reopenMidiInputs); };
    h.syncNativeEngine = [this](bool fast) { syncNativeEngine(fast); };
    h.closeNativeSession = [this] { m_nativeEngines->close(); };
    h.startBridgeWatcher = [this] { m_bridge->startBridgeWatcher(); };
    h.disconnectBridge = [this] {
        // The watcher stops first, so that it is not still running while the link is taken down.
        m_bridge->stopBridgeWatcher();
        m_bridge->disconnectBridge();
    };
    h.dawSampleRate = [this] { return m_bridge->dawSampleRate(); };
    h.otherRendererActive = [this] {
        // Both pointers are tested because they are filled only after the switch has been
        // constructed.
        return (m_nativeEngines && m_nativeEngines->active()) || (m_bridge && m_bridge->linked());
    };
    h.stopRecording = [this] {
        // The recorder is stopped only if it runs, but the link is told either way.
        if (m_play.recorder().isRecording())
            m_play.recorder().stop();
        callLink(m_links.recordingStopped);
    };
    h.cancelPreviewTimer = [this] { callLink(m_links.cancelAudition); };
    h.closeMidiInputs = [this] { callLink(m_links.dropMidiInputs); };
    h.clearHeldKeys = [this] {
        // The three maps describe the same held keys, so they are emptied together before the link
        // hears of it.
        m_play.heldKeys.clear();
        m_play.soundingByKey.clear();
        m_play.harmonyByMelody.clear();
        callLink(m_links.heldKeysCleared);
    };
    h.rebuild = [this] { setStateAndNotify({}); };
    return h;
}

// Gathers a snapshot of the conditions and leaves the decision to NativeEngineSwitch. With the
// synth off there is no port, so the guard, the engine and the output fields keep their defaults.
void SynthWindow::syncNativeEngine(bool useEngine)
{
    synth_live::NativeEngineConditions c;
    c.useEngine = useEngine;
    if (auto* running = m_engineSwitch.port()) {
        c.guard = running->guard();
        c.synth = &c.guard->engine();
    }
    if (const auto* port = m_engineSwitch.port(); port && port->output()) {
        c.hasAudioOutput = true;
        c.engineStreamOutput = port->output()->isEngineStream();
    }
    c.bridgeLinked = m_bridge->linked();
    c.partCount = partCount;
    // Each sounding note becomes its own entry, so one key that sounds three notes adds three. A
    // note without a stored tag is passed with tag 0.
    for (const auto& [key, notes] : m_play.soundingByKey)
        for (const auto& partNote : notes) {
            const auto tag = m_play.noteTags.find(partNote);
            c.heldNotes.push_back({partNote.first, partNote.second, tag == m_play.noteTags.end() ? 0 : tag->second});
        }
    m_nativeEngines->syncNativeEngine(c);
}

void SynthWindow::bumpKeys()
{
    // The empty change makes the play state notify; the subscription made in the constructor then
    // raises the revision and tells both the page and the keys.
    m_play.setStateAndNotify({});
}

void SynthWindow::setEngineOn(bool on)
{
    m_engineSwitch.setEngineOn(on);
    // The cause is read after the switch has tried to start, and only when turning on. Both
    // branches notify the page once, and the session is stored last, after the outcome is known.
    if (on && m_engineSwitch.errorCause())
        setStateAndNotify([&] {
            m_play.showStatus({synth_live::engineFailedText, {}, {{"e", {*m_engineSwitch.errorCause(), {}}}}});
        });
    else
        setStateAndNotify({});
    bumpKeys();
    callLink(m_links.storeSession);
}

void SynthWindow::sendToPort(const std::vector<int>& message)
{
    if (!synth_window::wellFormedMidi(message))
        return;
    devices::SynthMidiPort* port = m_engineSwitch.port();
    if (port == nullptr)
        return;
    if (m_services.sentToPort)
        m_services.sentToPort(message);
    devices::MidiMessage bytes;
    bytes.reserve(message.size());
    // The values a status needs are already in range, so the clamp matters for extra ones: a
    // fourth value of 300 is sent as 255.
    for (const int value : message)
        bytes.push_back(static_cast<std::uint8_t>(std::clamp(value, 0, 255)));
    port->send(bytes);
}

void SynthWindow::setMasterVolume(double volume)
{
    // No page rebuild: the outside engine's routing holds no level, and it reaches that engine from the renderer.
    m_play.masterVolume = std::clamp(volume, 0.0, 1.0);
    // The clamped level is stored first, as the change reads it from the play state: 1.3 reaches
    // the engine as 1.0. While the synth is off the stored level remains, and the masterLevel hook
    // reads it from there.
    changeEngineSettings([this](synth_model::EngineSettings& s) { s.masterVolume = m_play.masterVolume; });
    m_masterVolumeChanged.notify();
}

std::optional<std::string> SynthWindow::askText(const std::string& title, const std::string& initial)
{
    if (!m_services.askText)
        return std::nullopt;
    const auto answer = m_services.askText(title, initial);
    if (!answer)
        return std::nullopt;
    // Trimming comes before the empty test, so an answer of spaces counts as no answer and callers
    // have one case to handle.
    std::string name = shell::trimmed(*answer);
    if (name.empty())
        return std::nullopt;
    return name;
}

void SynthWindow::applyPartVoiceGlide(int part, const synth_engine::VoiceGlideSettings& settings)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    // Compared before the new settings are stored, so notes are let go while the part still has
    // its old voice mode. The push comes last because the link gets only the part's number, not
    // the settings. `part` must be a valid index into the parts.
    if (settings.mono != p.voice.mono)
        m_play.allNotesOff();
    setStateAndNotify([&] { p.voice = settings; });
    callLink(m_links.pushPartToEngine, part);
}

} // namespace brovane::synth_window
