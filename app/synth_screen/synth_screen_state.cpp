/*
 * Joins the synth window's features into one playable page: the link builders give each feature
 * lambdas that call back into this object, so the features reach one another through it. MIDI
 * comes in at the listeners and goes on to m_play, after which the keyboard and the activity
 * listeners learn what changed. A part's settings go out by two roads, as MIDI controllers and as
 * values written straight to the engine. initState subscribes, firstFrameShown queues the session
 * restore, and dispose takes it all down in order. The shared m_mounted flag tells late callbacks
 * whether the page is still there.
 */
#include "app/synth_screen/synth_screen_state.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/shown_error.h"

#include "app/devices/audio_midi_settings.h"
#include "app/formats/korg_format_exception.h"
#include "app/shell/failure_text.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_folder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace brovane::synth_screen {

using shell::Json;
using synth_model::partChannel;

SynthScreenState::SynthScreenState(shell::PageContext& context, SynthScreenServices services)
    : SynthWindow(context, std::move(services), windowLinks(*this))
{
    m_play.setMidiSink([this](const std::vector<int>& message) { sendToPort(message); });
    synth_model::SynthWindowLink link;
    // link.shown holds the flag weakly and leaves `this` out: after dispose, or once the flag is
    // gone, it answers false without touching the window. The other lambdas below capture `this`
    // without such a test, so they need the window to be there.
    std::weak_ptr<bool> alive = m_mounted;
    link.shown = [alive] {
        const auto m = alive.lock();
        return m && *m;
    };
    link.engine = [this] { return m_engineSwitch.engine(); };
    link.changeEngineSettings = [this](const std::function<void(synth_model::EngineSettings&)>& change) {
        changeEngineSettings(change);
    };
    // In LIVE mode this is false whatever the parts hold; the parts are asked only outside it.
    link.keyboardSetSoundsInUse = [this] { return !m_liveMode && m_partActions.korgSetInUse(); };
    link.liveMode = [this] { return m_liveMode; };
    link.toneGeneratorOpen = [this] { return m_partActions.toneGeneratorOpen(); };
    link.noteOnTakenElsewhere = [this] { return noteOnTakenElsewhere(); };
    // viaEngineNow is an optional service. Without it a message counts as not coming from the
    // native input.
    link.fromNativeInput = [this] { return m_services.viaEngineNow && m_services.viaEngineNow(); };
    link.nativeRoutingBytes = [this]() -> const std::vector<std::uint8_t>* {
        // Null means that no native session exists. Otherwise the bytes come from the session, so
        // the pointer is for use at once and not for keeping.
        auto* session = m_nativeEngines->session();
        return session ? session->routingBytes() : nullptr;
    };
    link.sendAudition = [this](const std::vector<int>& message) { sendToPort(message); };
    link.toggleIsoPad = [this](int pc) { m_isoPads.toggle(pc); };
    link.openBreathControllerInputs = [this] { m_midiInputs.openBreathController(); };
    link.setIsoVolume = [this](double level) { m_isoPads.setVolume(level); };
    link.setHarmonyLevel = [this](double level) { m_liveControls.setHarmonyLevel(level); };
    link.setTranspose = [this](int semitones) { m_liveControls.setTranspose(semitones); };
    link.tercaHold = [this] { return m_liveControls.tercaHold(); };
    link.setTercaHold = [this](bool on) { m_liveControls.setTercaHold(on); };
    link.scalaHold = [this] { return m_liveControls.scalaHold(); };
    link.setScalaHold = [this](bool on) { m_liveControls.setScalaHold(on); };
    link.goToLiveItem = [this](int index) { m_liveGrid.goToLiveItem(index); };
    link.stepLiveItem = [this](int delta) { m_liveGrid.stepLiveItem(delta); };
    // The link is moved away here, so a lambda set on `link` after this line would not reach
    // m_play.
    m_play.setWindowLink(std::move(link));
}

SynthScreenState::~SynthScreenState()
{
    // The members of this class are destroyed before the SynthWindow base, and the links handed to
    // that base reach those members. Both steps therefore run here, while the members still exist.
    // dispose does nothing if the page was already taken down.
    dispose();
    dropLinks();
}

synth_window::SynthWindow::Links SynthScreenState::windowLinks(SynthScreenState& self)
{
    // Only the address is taken here: the lambdas reach the features once the whole window is built.
    synth_window::SynthWindow::Links links;
    links.pushPartToEngine = [&self](int part) { self.pushPartToEngine(part); };
    links.pushEffectsToEngine = [&self] { self.pushEffectsToEngine(); };
    links.handleMidiInput = [&self](const std::vector<int>& message) { self.handleMidiInput(message); };
    links.reopenMidiInputs = [&self] { self.reopenMidiInputs(); };
    links.storeSession = [&self] { self.storeSession(); };
    links.buildRoutingTable = [&self] { return self.buildRoutingTable(); };
    links.beforeChangeShows = [&self] { self.beforeChangeShows(); };
    links.isoPadsHeld = [&self] { return self.m_isoPads.anyHeld(); };
    // Lets the base sound the held iso pads again without knowing the pads' class; isoPadsHeld
    // above tells it whether there is one to sound.
    links.resoundIsoPads = [&self] { self.m_isoPads.soundOn(); };
    links.isoPadLevel = [&self] { return self.m_isoPads.volume(); };
    links.harmonyLevel = [&self] { return self.m_liveControls.harmonyVolume(); };
    links.recordingStopped = [&self] { self.m_recording.stopRedraw(); };
    links.dropMidiInputs = [&self] { self.dropMidiInputs(); };
    links.heldKeysCleared = [&self] { self.m_keyboard.forgetLetters(); };
    links.cancelAudition = [&self] { self.cancelAudition(); };
    return links;
}

synth_window::SynthTuning::Links SynthScreenState::tuningLinks()
{
    synth_window::SynthTuning::Links links;
    // A change run through setStateAndNotify also tells the listeners of onChanged, so a dialog
    // that subscribes with the link below follows changes made here.
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.onChanged = [this](std::function<void()> listener) { return onChanged(std::move(listener)); };
    // These two services are copied as they stand when the links are built. Replacing them in
    // m_services later would not reach the tuning, unlike the lambdas, which look things up at
    // each call.
    links.askText = m_services.askText;
    links.runHarmonyDialog = m_services.runHarmonyDialog;
    return links;
}

synth_window::TonePreview::Links SynthScreenState::tonePreviewLinks()
{
    synth_window::TonePreview::Links links;
    links.engineOn = [this] { return engineOn(); };
    links.sendToPort = [this](const std::vector<int>& message) { sendToPort(message); };
    // The engine is asked for at each use and not captured once, because it can be absent while
    // the switch is off and be there later.
    links.engine = [this] { return engine(); };
    return links;
}

synth_window::MixerActions::Links SynthScreenState::mixerLinks()
{
    synth_window::MixerActions::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.saveSettings = [this] { return saveSettings(); };
    links.askText = [this](const std::string& title, const std::string& initial) { return askText(title, initial); };
    links.engineOn = [this] { return engineOn(); };
    links.engine = [this] { return engine(); };
    links.pushPartToEngine = [this](int part) { pushPartToEngine(part); };
    links.pushEffectsToEngine = [this] { pushEffectsToEngine(); };
    links.setMasterVolume = [this](double volume) { setMasterVolume(volume); };
    links.applyPartVoiceGlide = [this](int part, const synth_engine::VoiceGlideSettings& settings) {
        applyPartVoiceGlide(part, settings);
    };
    // The mixer's changes of a part go through the same m_partActions methods as those of the part
    // strips. A rule added there for volume, pan or a controller holds for both views.
    links.activePartIndexes = [this] { return m_partActions.activePartIndexes(); };
    links.partSound = [this](int part) { return partSound(part); };
    links.setPartMono = [this](int part, bool on) { m_partActions.setPartMono(part, on); };
    links.setPartVolume = [this](int part, double value) { m_partActions.setPartVolume(part, value); };
    links.setPartPan = [this](int part, double value) { m_partActions.setPartPan(part, value); };
    links.setPartCc = [this](int part, int controller, int value) { m_partActions.setPartCc(part, controller, value); };
    links.openVoiceGlideDialog = [this](int part, bool otherSettingsOnly) {
        m_partActions.openVoiceGlideDialog(part, otherSettingsOnly);
    };
    links.loadUpperPresetNamed = [this](int part, const std::string& name) {
        m_partActions.loadUpperPresetNamed(part, name);
    };
    links.saveUpperPreset = [this](int part) { m_partActions.saveUpperPreset(part); };
    return links;
}

synth_window::TakeRecording::Links SynthScreenState::recordingLinks()
{
    synth_window::TakeRecording::Links links;
    // engine() gives a handle that may be empty. Only its truth is passed on, so the recorder does
    // not hold the engine by asking.
    links.engineRunning = [this] { return static_cast<bool>(engine()); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.pageShown = [this] { return pageShown(); };
    links.partSound = [this](int part) { return partSound(part); };
    links.partBendSettings = [this](int part) { return partBendSettings(part); };
    links.sustainHeld = [this] { return m_keyboard.sustainOn(); };
    links.localTime = m_services.localTime;
    // The work is moved on, since the overlay takes it over; the lambda has its own copy of the
    // argument and leaves nothing behind for the caller.
    links.runWithBusyOverlay = [this](const synth_model::StatusText& message, BusyWork work, bool cancellable) {
        runWithBusyOverlay(message, std::move(work), cancellable);
    };
    return links;
}

void SynthScreenState::initState()
{
    // A second call would subscribe again and start the set session twice, so the flag is set
    // before the work begins.
    if (m_initialised)
        return;
    m_initialised = true;
    // The revision covers settings changed outside this page, for example in the audio settings.
    // The subscription is kept in a member, and dispose resets it before the page goes.
    m_synthSettingsListener = devices::audioSettingsRevision().subscribe([this] { applySynthSettingsToParts(); });
    // Watching the MIDI devices is an optional service. Without it the page works with the inputs
    // it has opened and is not told when a device comes or goes.
    if (m_services.watchMidiDevices)
        m_deviceSubscription = m_services.watchMidiDevices([this] { onMidiDevicesChanged(); });
    m_setSession.start();
}

void SynthScreenState::dispose()
{
    // The destructor calls this too, so an earlier call must leave nothing to do. Without the
    // guard the session would be stored a second time, after the engine was switched off.
    if (m_disposed)
        return;
    // The session is stored first, while the parts, the inputs and the engine are still as the
    // player left them. The steps below stop timers, close inputs and switch the engine off.
    storeSession();
    // Zero stands for no listener. std::exchange puts the zero back in the same step as it reads
    // the number, so the same listener cannot be removed twice.
    if (m_sessionLoadListener != 0)
        synth_model::synthLibraryLoading().removeListener(std::exchange(m_sessionLoadListener, 0));
    m_disposed = true;
    // The outside sources of calls are cut before the features stop. Otherwise a settings or
    // device change arriving midway could push values to the engine or open the inputs again.
    m_synthSettingsListener.reset();
    m_deviceSubscription.reset();
    m_setSession.stop();
    m_isoPads.stopLoopTimer();
    m_recording.stopRedraw();
    // The audition ends while the engine is still on; the engine is switched off as the last step
    // of all.
    cancelAudition();
    // The inputs close before m_mounted turns false. A message still on its way after that finds
    // the flag false in inputListener or breathListener and is dropped.
    m_midiInputs.close();
    *m_mounted = false;
    // By now m_mounted is false, so whatever the switch sets off can see that the page is gone.
    m_engineSwitch.setEngineOn(false);
}

void SynthScreenState::firstFrameShown()
{
    // This comes before the restore is queued, so the base set's loading has been asked for by the
    // time the saved session is put back.
    m_setSession.loadBaseSetAtFirstStart();
    // The flag is not set here: until the restore itself marks it, a further call queues the step
    // again. Deferring lets the current frame finish, and the step is skipped if the page goes
    // away first.
    if (!m_sessionRestored)
        deferIfMounted([this] { restoreSession(); });
    // Bridge mode switches the engine on by itself, once per page. After that first time the
    // player's own choice stands, even if this method runs again.
    if (m_bridgeStartDone || !context_.modes.bridge)
        return;
    m_bridgeStartDone = true;
    // Queued after the session restore above. The engine is tested again when the step runs,
    // because it may have been switched on between the queuing and the run.
    deferIfMounted([this] {
        if (!engineOn())
            setEngineOn(true);
    });
}

void SynthScreenState::dropMidiInputs()
{
    m_midiInputs.drop();
}

void SynthScreenState::beforeChangeShows()
{
    // Both m_nativeEngines and its session may be missing, and then there is no routing table to
    // bring up to date. The test of the pointer itself matters when a change shows before the
    // engines are made.
    if (auto* session = m_nativeEngines ? m_nativeEngines->session() : nullptr)
        session->syncRoutingTable();
}

// ---- The built-in synth ----

std::string SynthScreenState::statusLine() const
{
    // The line is chosen in order: a status m_play wants shown wins, then the hint to switch the
    // synth on, then the playing hint. The last two are built at each call, so they follow the
    // switch and the language at once.
    if (auto shown = m_play.shownStatus())
        return *std::move(shown);
    if (!const_cast<SynthScreenState*>(this)->engineOn())
        return tr("Ndize VexSynth me çelësin lart djathtas për të luajtur me tastierën MIDI ose me miun.");
    // {o} is the note name of the lowest computer key, so after Z or X shifts the octave the hint
    // shows the new range.
    return tr("Luaj me tastierën MIDI, me miun ose me tastierën e kompjuterit (A W S E D F T G Y H U J K; Z dhe X "
              "ndërrojnë oktavën: {o}).",
              {{"o", shell::keyNoteName(m_keyboard.computerKeysBase())}});
}

std::string SynthScreenState::engineStateText() const
{
    if (!engineOn())
        return tr("I fikur");
    // The engine can run without any input, so a missing name gives its own text here instead of
    // an empty one.
    const auto input = m_midiInputs.shownName();
    if (!input)
        return tr("MIDI IN: s'u gjet");
    return tr("MIDI IN: {n}", {{"n", *input}});
}

std::string SynthScreenState::engineStateTooltip() const
{
    const auto e = const_cast<SynthScreenState*>(this)->m_engineSwitch.engine();
    // With no engine the tooltip is empty, and the lines below may read from `e` freely.
    if (e == nullptr)
        return {};
    std::vector<std::string> lines;
    if (const auto input = m_midiInputs.shownName())
        lines.push_back(tr("MIDI IN: {n}", {{"n", *input}}));
    // A port may exist before it has an output. Both are tested, and the line is left out when
    // either is missing.
    if (auto* port = const_cast<SynthScreenState*>(this)->m_engineSwitch.port(); port && port->output())
        lines.push_back(tr("Stabilizimi automatik: {h}", {{"h", engineStatusLine(context_, *port->output())}}));
    // Which renderer plays: the outside engine with its own voice count, or the built-in one with its load guard.
    if (m_nativeEngines->active()) {
        lines.push_back(tr("Motori i shpejtë: zëri prodhohet brenda kartës ({v} zëra).",
                           {{"v", std::to_string(m_nativeEngines->voiceCount())}}));
        // The early return leaves out the load guard's line: while the outside engine plays, the
        // voices held by the built-in one do not describe what is heard.
        return shell::joined(lines, "\n");
    }
    // The count is that of the voices held at this moment, while stolenVoices is the engine's own
    // counter. With 40 voices held, a limit of 64 and 3 stolen, the line shows 40, 64 and 3.
    const auto sounding = e->voices.size();
    lines.push_back(tr("Roja e ngarkesës: {v} zëra, kufiri {c}, {d} zëra të shuar për të mos u këputur tingulli.",
                       {{"v", std::to_string(sounding)},
                        {"c", std::to_string(e->voiceLimit)},
                        {"d", std::to_string(e->stolenVoices)}}));
    return shell::joined(lines, "\n");
}

// ---- Parts ----

synth_engine::SynthSoundPtr SynthScreenState::partSound(int part) const
{
    // A part outside 0 to partCount - 1 gives null, the same answer as an empty slot, so callers
    // test for null and need no range check of their own.
    if (part < 0 || part >= partCount)
        return nullptr;
    return m_engineSwitch.partSlots()->sounds[static_cast<std::size_t>(part)];
}

synth_engine::JoystickSettings SynthScreenState::partBendSettings(int part) const
{
    // Unlike partSound, this uses the index as it comes, so `part` must be within 0 to partCount -
    // 1. A part without bend settings of its own follows the stored default, read afresh at each
    // call.
    const auto& own = m_play.parts[static_cast<std::size_t>(part)].bend;
    return own ? *own : m_tonePreview.defaultBendSettings();
}

void SynthScreenState::pushPartToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto& p = m_play.parts[static_cast<std::size_t>(part)];
    const int channel = partChannel(part);
    // The low four bits of the status byte carry the channel: on channel 2 the status is 0xB0 | 2
    // = 0xB2, followed by the controller and its value. This goes out even when no engine is
    // there.
    for (const auto& [controller, value] : p.controllerMap())
        emitMidi({0xB0 | channel, controller, value});
    // These values have no controller among the messages above and are written to the engine
    // directly. With no engine they stay in the part, and a later push carries them over.
    if (auto e = engine()) {
        e->setPartVoiceGlide(channel, p.voice);
        // The strip is copied, so later edits of the part are not heard until it is pushed again
        // or the change is sent in another way.
        e->strips[static_cast<std::size_t>(channel)].copyFrom(p.strip);
        e->setPartBend(channel, partBendSettings(part));
        e->setPartScaleOn(channel, p.scaleOn);
        e->setPartTuneCents(channel, m_partActions.partTuneCents(p.fine));
    }
}

void SynthScreenState::applySynthSettingsToParts()
{
    if (auto e = engine()) {
        // The stored bend is read once: a part with bend settings of its own keeps them.
        const synth_engine::JoystickSettings stored = m_tonePreview.defaultBendSettings();
        for (int part = 0; part < partCount; ++part) {
            const auto& p = m_play.parts[static_cast<std::size_t>(part)];
            const int channel = partChannel(part);
            // The part's own settings are given as a copy, so the engine's channel and the part do
            // not share one set of values.
            e->setPartBend(channel, p.bend ? p.bend->copy() : stored);
            e->setPartTuneCents(channel, m_partActions.partTuneCents(p.fine));
        }
    }
    // The engine gets the new values even when the page is not mounted; the empty change only
    // makes the window redraw, which needs a mounted page.
    if (mounted())
        setStateAndNotify({});
}

void SynthScreenState::cancelAudition()
{
    m_partActions.cancelAudition();
}

// ---- Iso pads ----

IsoPads::Links SynthScreenState::isoPadLinks()
{
    IsoPads::Links links;
    links.emit = [this](const std::vector<int>& message) { emitMidi(message); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.prepareChannel = [this](int part) { prepareIsoChannelFor(part); };
    // A part must be both usable and hold a sound. prepareIsoChannelFor would otherwise put an
    // empty sound on the pads' channel.
    links.partPlayable = [this](int part) { return m_partActions.partUsable(part) && partSound(part) != nullptr; };
    links.currentPart = [this] { return m_currentPart; };
    // The level is also written to the engine settings, so it is kept with them. It is captured by
    // value because the change is a function handed on to other code.
    links.levelChanged = [this](double level) {
        changeEngineSettings([level](synth_model::EngineSettings& s) { s.isoPadLevel = level; });
    };
    return links;
}

KeyboardControls::Links SynthScreenState::keyboardLinks()
{
    KeyboardControls::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.bumpKeys = [this] { bumpKeys(); };
    links.emit = [this](const std::vector<int>& message) { emitMidi(message); };
    links.lowerPartOn = [this] { return m_partActions.lowerPartOn(); };
    links.engineOn = [this] { return engineOn(); };
    links.keysChanged = [this] { m_keysChanged.notify(); };
    // onKeysChanged listens to the same m_keysChanged that keysChanged fires, a lighter signal
    // than setStateAndNotify for keys that go down and up.
    links.onKeysChanged = [this](std::function<void()> listener) { return onKeysChanged(std::move(listener)); };
    links.liveMode = [this] { return m_liveMode; };
    links.setAuditionOnPick = [this](bool on) { m_partActions.setAuditionOnPick(on); };
    links.saveSettings = [this] { return saveSettings(); };
    return links;
}

LiveControls::Links SynthScreenState::liveControlLinks()
{
    LiveControls::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    // As with the iso pads' level, the harmony level lives on in the engine settings and not just
    // in the live controls.
    links.harmonyLevelChanged = [this](double level) {
        changeEngineSettings([level](synth_model::EngineSettings& s) { s.harmonyLevel = level; });
    };
    links.partSound = [this](int part) { return partSound(part); };
    links.partUsable = [this](int part) { return m_partActions.partUsable(part); };
    links.onChanged = [this](std::function<void()> listener) { return onChanged(std::move(listener)); };
    links.activeParts = [this] { return m_partActions.activePartIndexes(); };
    links.selectPart = [this](int part) { m_partActions.selectPart(part); };
    return links;
}

// The iso pads play on a channel of their own, which borrows the sound, strip, scale and tuning of
// part `source`. `source` must be a valid part, since its index is used unchecked.
void SynthScreenState::prepareIsoChannelFor(int source)
{
    const auto& p = m_play.parts[static_cast<std::size_t>(source)];
    {
        // The sound is read before the engine's handle is taken. The handle then lives to the
        // closing brace, so it spans the change of the slot and is let go before the messages
        // below are sent.
        auto sound = partSound(source);
        const auto held = engine();
        m_engineSwitch.partSlots()->isoPadSound = std::move(sound);
    }
    if (m_engineSwitch.port() != nullptr) {
        const int status = 0xB0 | isoChannelPart;
        // The program change follows the filling of the slot: sent earlier, it could pick up the
        // pads' previous sound. 0xC0 is the program change status, which carries one data byte.
        sendToPort({0xC0 | isoChannelPart, synth_engine::PartSoundSlots::isoPadProgram});
        // Controllers 7 and 10 are channel volume and pan in the MIDI standard. They are taken
        // from the part's own fields and come before the rest of its controllers.
        sendToPort({status, 7, p.vol});
        sendToPort({status, 10, p.pan});
        // Controllers 5 and 65 are portamento time and portamento on or off. They are held back so
        // that the pads do not glide from chord to chord when the part does.
        for (const auto& [controller, value] : p.controllerMap())
            if (controller != 5 && controller != 65)
                sendToPort({status, controller, value});
    }
    if (auto e = engine()) {
        // Glide and bend get default settings instead of the part's: the pads hold steady notes
        // while the part above them may slide or bend.
        e->setPartVoiceGlide(isoChannelPart, synth_engine::VoiceGlideSettings{});
        e->strips[isoChannelPart].copyFrom(p.strip);
        e->setPartBend(isoChannelPart, synth_engine::JoystickSettings{});
        e->setPartScaleOn(isoChannelPart, p.scaleOn);
        e->setPartTuneCents(isoChannelPart, m_partActions.partTuneCents(p.fine));
    }
}

// ---- The sound browser ----

synth_panels::SoundBrowserState::Links SynthScreenState::soundBrowserLinks()
{
    synth_panels::SoundBrowserState::Links links;
    // The return type is written out because a lambda would otherwise return the list by value.
    // That would copy every sound at each read and leave the caller's reference pointing at a
    // temporary.
    links.sounds = [this]() -> const std::vector<synth_engine::SynthSound>& { return m_soundList.sounds(); };
    links.numbers = [this]() -> const std::map<std::string, int>& { return m_soundList.numbers(); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.saveSettings = [this] { return saveSettings(); };
    links.showStatus = [this](synth_model::StatusText text) { m_play.showStatus(std::move(text)); };
    links.currentPartLabel = [this] { return partLabel(m_currentPart); };
    links.currentSound = [this] { return partSound(m_currentPart); };
    // Picking goes through m_partActions and not straight to setPartSound, so the pick follows the
    // rules kept there for the current part.
    links.pick = [this](const synth_engine::SynthSound& sound) { m_partActions.pickSoundForPart(sound); };
    return links;
}

PartActions::Links SynthScreenState::partActionLinks()
{
    PartActions::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.emit = [this](const std::vector<int>& message) { emitMidi(message); };
    links.sendToPort = [this](const std::vector<int>& message) { sendToPort(message); };
    links.engine = [this] { return engine(); };
    links.engineOn = [this] { return engineOn(); };
    links.applyVoiceGlide = [this](int part, const synth_engine::VoiceGlideSettings& settings) {
        applyPartVoiceGlide(part, settings);
    };
    links.partSound = [this](int part) { return partSound(part); };
    links.pushPart = [this](int part) { pushPartToEngine(part); };
    links.saveSettings = [this] { return saveSettings(); };
    // A deferred step is dropped when the page has gone by the time its turn comes, so it may use
    // the window without a test of its own.
    links.defer = [this](std::function<void()> step) { deferIfMounted(std::move(step)); };
    links.runBusy = [this](const synth_model::StatusText& message, BusyWork work, bool cancellable) {
        runWithBusyOverlay(message, std::move(work), cancellable);
    };
    links.liveMode = [this] { return m_liveMode; };
    // This asks about the Korg sets opened in this window; sets open elsewhere in the program are
    // not counted here.
    links.setLibrariesOpen = [this] { return !m_soundList.setLibraries().empty(); };
    links.velocity = [this] { return m_keyboard.mouseVelocity(); };
    links.sounds = [this]() -> const std::vector<synth_engine::SynthSound>& { return m_soundList.sounds(); };
    links.invalidateSounds = [this] { m_soundList.invalidate(); };
    links.findSound = [this](const std::optional<std::string>& id) { return findSoundById(id); };
    links.showLibrary = [this](const std::string& library) { m_browser.showLibrary(library); };
    links.previewHooks = [this] { return m_tonePreview.makeHooks(); };
    // A null sound with no settings empties the preview. The sampler's dialog ends its preview in
    // the same way.
    links.endPreview = [this] { m_tonePreview.load(nullptr, std::nullopt); };
    links.patchBend = [this](const synth_model::SynthPatch& patch,
                             const std::optional<synth_engine::JoystickSettings>& current) {
        return m_tonePreview.patchBendSettings(patch, current);
    };
    links.samplerOpenSets = [this] { return m_soundLibrary.samplerOpenSets(); };
    links.addLibraryFile = [this](const std::string& path,
                                  std::function<void(std::optional<synth_engine::SynthSound>)> done) {
        m_soundLibrary.addLibraryFile(path, std::move(done));
    };
    links.takeKeysFocus = [this] { m_liveGrid.takeKeysFocus(); };
    links.askText = [this](const std::string& title, const std::string& initial) { return askText(title, initial); };
    return links;
}

synth_panels::PartStrips::Links SynthScreenState::partStripLinks()
{
    synth_panels::PartStrips::Links links;
    // The strip gets a reference into m_play.parts, not a copy, so it reads the present values at
    // each redraw. The index is not checked and must be that of an existing part.
    links.part = [this](int part) -> const synth_model::SynthPart& {
        return m_play.parts[static_cast<std::size_t>(part)];
    };
    links.sound = [this](int part) { return partSound(part); };
    links.currentPart = [this] { return m_currentPart; };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.onChanged = [this](std::function<void()> listener) { return onChanged(std::move(listener)); };
    links.select = [this](int part) { m_partActions.selectPart(part); };
    links.setOn = [this](int part, bool on) { m_partActions.setPartOn(part, on); };
    links.setVolume = [this](int part, double value) { m_partActions.setPartVolume(part, value); };
    links.setPan = [this](int part, double value) { m_partActions.setPartPan(part, value); };
    links.stepOctave = [this](int part, int step) { m_partActions.stepPartOctave(part, step); };
    links.setController = [this](int part, int controller, int value) {
        m_partActions.setPartCc(part, controller, value);
    };
    links.setMono = [this](int part, bool on) { m_partActions.setPartMono(part, on); };
    links.setFine = [this](int part, int cents) { m_partActions.setPartFine(part, cents); };
    links.browseSound = [this](int part) { m_partActions.browseSoundForPart(part); };
    links.openSetSoundEditor = [this](int part) { m_partActions.showPartSoundDetails(part); };
    links.hasSetSoundDetails = [this](int part) { return m_partActions.partHasSetSoundDetails(part); };
    links.patchForSound = [this](const synth_engine::SynthSound* sound) { return m_partActions.patchForSound(sound); };
    // An empty choice is passed on as it is; the library panel's tone generator button calls the
    // same method with no patch at all.
    links.choosePatch = [this](const std::optional<synth_model::SynthPatch>& patch) {
        m_partActions.choosePatchForPart(patch);
    };
    links.openTuneDialog = [this](int part) { m_partActions.openTuneDialog(part); };
    links.openVoiceGlideDialog = [this](int part) { m_partActions.openVoiceGlideDialog(part); };
    links.applySoloOriental = [this](int part) { m_partActions.applySoloOriental(part); };
    links.resetEffects = [this](int part) { m_partActions.resetPartEffects(part); };
    return links;
}

synth_panels::LibraryPanelState::Links SynthScreenState::libraryPanelLinks()
{
    synth_panels::LibraryPanelState::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.busy = [this] { return busy(); };
    // The lambdas below capture the member that this reference names and not the local name, so
    // they stay valid after this function returns, for as long as the window lives.
    auto& library = m_soundLibrary;
    links.names = [&library] { return library.libraryNames(); };
    links.soundCount = [&library](const std::optional<std::string>& name) { return library.librarySoundCount(name); };
    links.isSetLibrary = [&library](const std::string& name) { return library.isSetLibrary(name); };
    links.isReadOnly = [&library](const std::string& name) { return library.isLibraryReadOnly(name); };
    links.hasSetLibrary = [&library](const std::string& name) { return library.hasSetLibrary(name); };
    links.anySetOpen = [&library] { return library.anySetOpen(); };
    // This needs no window: the test is a static function of the path, so the lambda captures
    // nothing.
    links.brokenRemovable = [](const std::string& path) { return SoundLibraryActions::brokenLibraryRemovable(path); };
    links.librariesRamBytes = [] { return librariesRamBytes(); };
    links.closeSetLibrary = [&library](const std::string& name) { library.closeSetLibrary(name); };
    links.rename = [&library](const std::string& name) { library.renameLibrary(name); };
    links.remove = [&library](const std::string& name) { library.removeLibrary(name); };
    links.removeBroken = [&library](const std::string& path) { library.removeBrokenLibrary(path); };
    links.disconnectStreamRoot = [&library](const std::string& root) { library.disconnectStreamRoot(root); };
    links.openToneGenerator = [this] { m_partActions.choosePatchForPart(); };
    links.openSampler = [&library] { library.openSampler(); };
    links.importKorgKmp = [&library] { library.importKorgKmpFolder(); };
    links.addLibrary = [&library](bool kontakt) { library.addSoundLibrary(kontakt); };
    links.openSetAsSoundSource = [&library] { library.openSetAsSoundSource(); };
    // No path is given, so the action asks the player where the libraries are. The set session
    // passes a known path to the same method.
    links.linkDiskLibraries = [&library] { library.linkDiskLibraries(); };
    links.saveSynthSet = [this] { m_setSession.saveSynthSet(); };
    links.buildLibraryFromSets = [&library] { library.buildLibraryFromSets(); };
    links.openLibraryFolder = [&library] { library.openLibraryFolder(); };
    return links;
}

SoundLibraryActions::Links SynthScreenState::soundLibraryLinks()
{
    SoundLibraryActions::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.showStatus = [this](synth_model::StatusText text) { m_play.showStatus(std::move(text)); };
    links.runBusy = [this](const synth_model::StatusText& message, BusyTask task) {
        runWithBusyOverlay(message, std::move(task));
    };
    links.runBusyWork = [this](const synth_model::StatusText& message, BusyWork work, bool cancellable) {
        runWithBusyOverlay(message, std::move(work), cancellable);
    };
    links.allNotesOff = [this] { m_play.allNotesOff(); };
    links.partSound = [this](int part) { return partSound(part); };
    // The pointer is moved into the part, so a sound read earlier with partSound and set back this
    // way is the same object and not a copy.
    links.setPartSound = [this](int part, synth_engine::SynthSoundPtr sound) {
        m_partActions.setPartSound(part, std::move(sound));
    };
    links.putOnCurrentPart = [this](const synth_engine::SynthSound& sound) {
        // The part gets its own copy, since the sound passed in may belong to a list that is
        // rebuilt when the libraries change. It is set before the part is switched on, so the part
        // does not come on with its old sound.
        m_partActions.setPartSound(m_currentPart, std::make_shared<synth_engine::SynthSound>(sound));
        m_partActions.setPartOn(m_currentPart, true);
    };
    links.currentPartLabel = [this] { return partLabel(m_currentPart); };
    // The sampler shares the tone generator's flag, so link.toneGeneratorOpen is true for either
    // dialog and m_play treats incoming notes alike in both.
    links.samplerOpen = [this](bool open) { m_partActions.setToneGeneratorOpen(open); };
    links.previewHooks = [this] { return m_tonePreview.makeHooks(); };
    links.endPreview = [this] { m_tonePreview.load(nullptr, std::nullopt); };
    links.openStreamedArchive = [this](const std::string& archive) {
        // The remaining options keep their defaults; only the reading straight from the drive is
        // asked for. The report goes back to the library action, which decides where to show it.
        ArchiveOpen how;
        how.streamFromDisk = true;
        return m_setSession.openPerformanceArchive(archive, how);
    };
    return links;
}

// ---- MIDI inputs ----

MidiMessageListener SynthScreenState::inputListener()
{
    // A port may still deliver a message after the page closed. The listener therefore looks at
    // the flag first and touches `this` only when the flag is there and true.
    std::weak_ptr<bool> alive = m_mounted;
    return [this, alive](const std::vector<int>& message) {
        const auto m = alive.lock();
        if (m && *m)
            handleMidiInput(message);
    };
}

MidiMessageListener SynthScreenState::breathListener()
{
    std::weak_ptr<bool> alive = m_mounted;
    return [this, alive](const std::vector<int>& message) {
        const auto m = alive.lock();
        // This listener calls m_play directly and not through handleMidiInput, so it repeats the
        // test for malformed messages. m_keyboard.keysAfter is left out on this road.
        if (!m || !*m || !synth_window::wellFormedMidi(message))
            return;
        // The counter is compared before and after, so a message that m_play did not count as
        // activity does not wake the listeners.
        const int activity = m_play.midiActivity;
        m_play.handleBreathPortMidi(message);
        if (m_play.midiActivity != activity)
            m_midiActivityChanged.notify();
    };
}

void SynthScreenState::handleMidiInput(const std::vector<int>& message)
{
    if (!synth_window::wellFormedMidi(message))
        return;
    // The revision is taken before the message is handled, so that keysAfter can tell whether it
    // changed the keys. Read afterwards, it would already include the change.
    const int before = m_play.keyboardRevision();
    const int activity = m_play.midiActivity;
    m_play.handleMidiInput(message);
    m_keyboard.keysAfter(before);
    if (m_play.midiActivity != activity)
        m_midiActivityChanged.notify();
}

void SynthScreenState::reopenMidiInputs()
{
    m_midiInputs.reopen();
}

bool SynthScreenState::noteOnTakenElsewhere() const
{
    // True when the page is hidden and at least one of its inputs is shared. A visible page keeps
    // its notes whether or not the input is shared.
    return !m_pageShown && m_midiInputs.anyShared();
}

void SynthScreenState::onMidiDevicesChanged()
{
    // With the engine off the page plays nothing and leaves the inputs alone; after dispose a late
    // notice must not open them again.
    if (!mounted() || !engineOn())
        return;
    // The order matters: this page lets go of its inputs first, so that they can count as idle,
    // then the idle ports are closed, and the reopening starts from the devices now present.
    m_midiInputs.close();
    if (m_services.closeIdleMidiInputPorts)
        m_services.closeIdleMidiInputPorts();
    reopenMidiInputs();
    setStateAndNotify({});
}

// ---- The synth's own set ----

SynthSetSession::Links SynthScreenState::setSessionLinks()
{
    SynthSetSession::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.showStatus = [this](synth_model::StatusText text) { m_play.showStatus(std::move(text)); };
    links.allNotesOff = [this] { m_play.allNotesOff(); };
    links.saveSettings = [this] { return saveSettings(); };
    links.setName = [this] { return currentSynthSetName(); };
    links.soundListChanged = [this] { m_soundList.invalidate(); };
    // The browser goes back to its first page along with the new folder, since the page it stood
    // on may not exist in the set just opened.
    links.showLiveFolder = [this](const std::string& folder) {
        m_liveGrid.setLiveFolder(folder);
        m_browser.toFirstPage();
    };
    links.runBusy = [this](const synth_model::StatusText& message, BusyTask task) {
        runWithBusyOverlay(message, std::move(task));
    };
    links.runBusyWork = [this](const synth_model::StatusText& message, BusyWork work, bool cancellable) {
        runWithBusyOverlay(message, std::move(work), cancellable);
    };
    links.defer = [this](std::function<void()> step) { deferIfMounted(std::move(step)); };
    links.storeSession = [this] { storeSession(); };
    links.reloadLibrary = [this](std::function<void()> done) { m_soundLibrary.reloadSoundLibrary(std::move(done)); };
    links.addLibraryFile = [this](const std::string& path, std::function<void()> done) {
        // The session needs to know just that the library is loaded, so the first sound is
        // dropped. `done` may be empty, and calling an empty std::function would throw.
        m_soundLibrary.addLibraryFile(path, [done = std::move(done)](const std::optional<synth_engine::SynthSound>&) {
            if (done)
                done();
        });
    };
    // The list is read for its side effect: the rebuild happens now, at a moment the session
    // picks, and not at the next redraw. If nothing changed since the last read, this costs
    // little.
    links.rebuildSoundList = [this] { m_soundList.sounds(); };
    links.linkDiskLibraries = [this](const std::string& path) { m_soundLibrary.linkDiskLibraries(path); };
    return links;
}

} // namespace brovane::synth_screen
