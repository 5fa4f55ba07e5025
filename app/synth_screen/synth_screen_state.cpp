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

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace brovane::synth_screen {

using shell::Json;
using synth_model::partChannel;

namespace {

constexpr std::chrono::milliseconds auditionLength{600};
constexpr const char* collectionKeys[] = {"synthPresets", "toneDesigns", "harmonyPresets", "glidePresets", "fxPresets",
                                          "trackPresets", "oscPresets",  "busPresets",     "synthLive",    "synthBend"};

synth_model::PartSound partSoundOf(const synth_engine::SynthSound& sound)
{
    synth_model::PartSound part;
    part.key = sound.libraryKey();
    part.origin = sound.fromSet         ? synth_model::PartSound::Origin::OpenedSet
                  : sound.isKorgFactory ? synth_model::PartSound::Origin::Factory
                                        : synth_model::PartSound::Origin::Library;
    part.program = sound.programCode;
    part.drumKit = sound.isDrum;
    return part;
}

std::string hexSha1(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1");
    std::string hex;
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

// The real MIDI input behind the window's link.
} // namespace

SynthScreenState::SynthScreenState(shell::PageContext& context, SynthScreenServices services)
    : SynthWindow(context, std::move(services), windowLinks(*this)),
      m_designedSounds([&settings = context.settings] { return settings.get("toneDesigns"); })
{
    m_play.setMidiSink([this](const std::vector<int>& message) { sendToPort(message); });
    synth_model::SynthWindowLink link;
    std::weak_ptr<bool> alive = m_mounted;
    link.shown = [alive] {
        const auto m = alive.lock();
        return m && *m;
    };
    link.engine = [this] { return m_engineSwitch.engine(); };
    link.changeEngineSettings = [this](const std::function<void(synth_model::EngineSettings&)>& change) {
        changeEngineSettings(change);
    };
    link.keyboardSetSoundsInUse = [this] { return !liveMode && korgSetInUse(); };
    link.liveMode = [this] { return liveMode; };
    link.toneGeneratorOpen = [this] { return toneGeneratorOpen; };
    link.noteOnTakenElsewhere = [this] { return noteOnTakenElsewhere(); };
    link.fromNativeInput = [this] { return m_services.viaEngineNow && m_services.viaEngineNow(); };
    link.nativeRoutingBytes = [this]() -> const std::vector<std::uint8_t>* {
        auto* session = m_nativeEngines->session();
        return session ? session->routingBytes() : nullptr;
    };
    link.sendAudition = [this](const std::vector<int>& message) { sendToPort(message); };
    link.toggleIsoPad = [this](int pc) { m_isoPads.toggle(pc); };
    link.openBreathControllerInputs = [this] { m_midiInputs.openBreathController(); };
    link.setIsoVolume = [this](double level) { m_isoPads.setVolume(level); };
    link.setHarmonyLevel = [this](double level) { setHarmonyLevel(level); };
    link.setTranspose = [this](int semitones) { setTranspose(semitones); };
    link.tercaHold = [this] { return tercaHold; };
    link.setTercaHold = [this](bool on) { setTercaHold(on); };
    link.scalaHold = [this] { return scalaHold; };
    link.setScalaHold = [this](bool on) { setScalaHold(on); };
    link.goToLiveItem = [this](int index) { goToLiveItem(index); };
    link.stepLiveItem = [this](int delta) { stepLiveItem(delta); };
    m_play.setWindowLink(std::move(link));
}

SynthScreenState::~SynthScreenState()
{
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
    links.resoundIsoPads = [&self] { self.m_isoPads.soundOn(); };
    links.isoPadLevel = [&self] { return self.m_isoPads.volume(); };
    links.harmonyLevel = [&self] { return self.harmonyVolume; };
    links.recordingStopped = [&self] { self.m_recording.stopRedraw(); };
    links.dropMidiInputs = [&self] { self.dropMidiInputs(); };
    links.heldKeysCleared = [&self] { self.m_lettersDown.clear(); };
    links.cancelAudition = [&self] { self.cancelAudition(); };
    return links;
}

synth_window::SynthTuning::Links SynthScreenState::tuningLinks()
{
    synth_window::SynthTuning::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.onChanged = [this](std::function<void()> listener) { return onChanged(std::move(listener)); };
    links.askText = m_services.askText;
    links.runHarmonyDialog = m_services.runHarmonyDialog;
    return links;
}

synth_window::TonePreview::Links SynthScreenState::tonePreviewLinks()
{
    synth_window::TonePreview::Links links;
    links.engineOn = [this] { return engineOn(); };
    links.sendToPort = [this](const std::vector<int>& message) { sendToPort(message); };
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
    links.activePartIndexes = [this] { return activePartIndexes(); };
    links.partSound = [this](int part) { return partSound(part); };
    links.setPartMono = [this](int part, bool on) { setPartMono(part, on); };
    links.setPartVolume = [this](int part, double value) { setPartVolume(part, value); };
    links.setPartPan = [this](int part, double value) { setPartPan(part, value); };
    links.setPartCc = [this](int part, int controller, int value) { setPartCc(part, controller, value); };
    links.openVoiceGlideDialog = [this](int part, bool otherSettingsOnly) {
        openVoiceGlideDialog(part, otherSettingsOnly);
    };
    links.loadUpperPresetNamed = [this](int part, const std::string& name) { loadUpperPresetNamed(part, name); };
    links.saveUpperPreset = [this](int part) { saveUpperPreset(part); };
    return links;
}

synth_window::TakeRecording::Links SynthScreenState::recordingLinks()
{
    synth_window::TakeRecording::Links links;
    links.engineRunning = [this] { return static_cast<bool>(engine()); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.pageShown = [this] { return pageShown(); };
    links.partSound = [this](int part) { return partSound(part); };
    links.partBendSettings = [this](int part) { return partBendSettings(part); };
    links.sustainHeld = [this] { return sustainOn; };
    links.localTime = m_services.localTime;
    links.runWithBusyOverlay = [this](const synth_model::StatusText& message, BusyWork work, bool cancellable) {
        runWithBusyOverlay(message, std::move(work), cancellable);
    };
    return links;
}

void SynthScreenState::initState()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_synthSettingsListener = devices::audioSettingsRevision().subscribe([this] { applySynthSettingsToParts(); });
    if (m_services.watchMidiDevices)
        m_deviceSubscription = m_services.watchMidiDevices([this] { onMidiDevicesChanged(); });
    // A set never saved nor opened starts as what the program gives: nothing of it is the user's unsaved work yet.
    if (!context_.settings.getText("synthSetSig") && !context_.settings.getText("synthSetPath"))
        context_.settings.set("synthSetSig", synthSetSignature());
    unsaved = synthSetSignature() != context_.settings.getText("synthSetSig").value_or("");
    pollFingerprint = fingerprint();
    m_unsavedPoll = context_.uiThread.startRepeating(std::chrono::seconds(1), [this] { pollUnsaved(); });
}

void SynthScreenState::dispose()
{
    if (m_disposed)
        return;
    storeSession();
    if (m_sessionLoadListener != 0)
        synth_model::synthLibraryLoading().removeListener(std::exchange(m_sessionLoadListener, 0));
    m_disposed = true;
    m_synthSettingsListener.reset();
    m_deviceSubscription.reset();
    cancelTimer(m_unsavedPoll);
    m_isoPads.stopLoopTimer();
    m_recording.stopRedraw();
    cancelAudition();
    m_midiInputs.close();
    *m_mounted = false;
    m_engineSwitch.setEngineOn(false);
}

void SynthScreenState::firstFrameShown()
{
    loadBaseSetAtFirstStart();
    if (!m_sessionRestored)
        deferIfMounted([this] { restoreSession(); });
    if (m_bridgeStartDone || !context_.modes.bridge)
        return;
    m_bridgeStartDone = true;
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
    if (auto* session = m_nativeEngines ? m_nativeEngines->session() : nullptr)
        session->syncRoutingTable();
}

// ---- The built-in synth ----

std::string SynthScreenState::statusLine() const
{
    if (auto shown = m_play.shownStatus())
        return *std::move(shown);
    if (!const_cast<SynthScreenState*>(this)->engineOn())
        return tr("Ndize VexSynth me çelësin lart djathtas për të luajtur me tastierën MIDI ose me miun.");
    return tr("Luaj me tastierën MIDI, me miun ose me tastierën e kompjuterit (A W S E D F T G Y H U J K; Z dhe X "
              "ndërrojnë oktavën: {o}).",
              {{"o", shell::keyNoteName(computerKeysBase)}});
}

std::string SynthScreenState::engineStateText() const
{
    if (!engineOn())
        return tr("I fikur");
    const auto input = m_midiInputs.shownName();
    if (!input)
        return tr("MIDI IN: s'u gjet");
    return tr("MIDI IN: {n}", {{"n", *input}});
}

std::string SynthScreenState::engineStateTooltip() const
{
    const auto e = const_cast<SynthScreenState*>(this)->m_engineSwitch.engine();
    if (e == nullptr)
        return {};
    std::vector<std::string> lines;
    if (const auto input = m_midiInputs.shownName())
        lines.push_back(tr("MIDI IN: {n}", {{"n", *input}}));
    if (auto* port = const_cast<SynthScreenState*>(this)->m_engineSwitch.port(); port && port->output())
        lines.push_back(tr("Stabilizimi automatik: {h}", {{"h", engineStatusLine(context_, *port->output())}}));
    // Which renderer plays: the outside engine with its own voice count, or the built-in one with its load guard.
    if (m_nativeEngines->active()) {
        lines.push_back(tr("Motori i shpejtë: zëri prodhohet brenda kartës ({v} zëra).",
                           {{"v", std::to_string(m_nativeEngines->voiceCount())}}));
        return shell::joined(lines, "\n");
    }
    const auto sounding = e->voices.size();
    lines.push_back(tr("Roja e ngarkesës: {v} zëra, kufiri {c}, {d} zëra të shuar për të mos u këputur tingulli.",
                       {{"v", std::to_string(sounding)},
                        {"c", std::to_string(e->voiceLimit)},
                        {"d", std::to_string(e->stolenVoices)}}));
    return shell::joined(lines, "\n");
}

// ---- Keyboard part controls ----

void SynthScreenState::setUppersInUse(int count)
{
    setStateAndNotify([&] {
        m_play.uppersInUse = std::clamp(count, 1, 12);
        if (currentPart != lowerPart && currentPart >= m_play.uppersInUse)
            currentPart = m_play.uppersInUse - 1;
        if (currentPart == lowerPart && !lowerPartOn())
            currentPart = 0;
    });
}

void SynthScreenState::setLowerSwitch(bool on)
{
    setStateAndNotify([&] {
        m_play.lowerOn = on;
        if (currentPart == lowerPart && !lowerPartOn())
            currentPart = 0;
    });
}

void SynthScreenState::setSplit(bool on)
{
    setStateAndNotify([&] { m_play.splitOn = on; });
    bumpKeys();
}

void SynthScreenState::stepSplitKey(int step)
{
    setStateAndNotify([&] { m_play.splitKey = std::clamp(m_play.splitKey + step, 36, 96); });
    bumpKeys();
}

void SynthScreenState::stepTranspose(int step)
{
    setStateAndNotify([&] { m_play.transposeSemitones = std::clamp(m_play.transposeSemitones + step, -12, 12); });
}

void SynthScreenState::setMouseVelocity(double value)
{
    setStateAndNotify([&] { mouseVelocity = std::clamp(static_cast<int>(std::lround(value)), 1, 127); });
}

void SynthScreenState::setSustain(bool on)
{
    setStateAndNotify([&] { sustainOn = on; });
    for (int part = 0; part < partCount; ++part)
        emitMidi({0xB0 | partChannel(part), 64, on ? 127 : 0});
}

void SynthScreenState::setAuditionOnPick(bool on)
{
    setStateAndNotify([&] { auditionOnPick = on; });
}

void SynthScreenState::toggleMicrotunerOpen()
{
    setStateAndNotify([&] { microtunerOpen = !microtunerOpen; });
}

void SynthScreenState::toggleHarmonySectionOpen()
{
    setStateAndNotify([&] { harmonySectionOpen = !harmonySectionOpen; });
}

void SynthScreenState::setHarmonyKeyAndMode(int key, const std::string& mode)
{
    m_play.allNotesOff();
    setStateAndNotify([&] {
        m_play.harmonyKey = std::clamp(key, -1, 11);
        m_play.harmonyMode = mode;
    });
}

void SynthScreenState::applyHarmonyNamed(const std::string& name)
{
    m_play.applyHarmonyNamed(name);
    setStateAndNotify({});
}

std::string SynthScreenState::splitNote() const
{
    if (!m_play.splitOn)
        return tr("Pa split, pjesët e ndezura luajnë bashkë në gjithë tastierën.");
    if (lowerPartOn())
        return tr("Lower luan majtas pikës së split-it, Upper-at djathtas.");
    return tr("Majtas pikës së split-it jep akordin për harmoninë; Upper-at luajnë djathtas.");
}

// ---- Parts ----

bool SynthScreenState::korgSetInUse() const
{
    return keyboardSetName.has_value() || !setLibraries.empty() || !synth_model::openSetResourceIndexes().empty();
}

bool SynthScreenState::lowerPartOn() const
{
    if (!liveMode && korgSetInUse())
        return true;
    return m_play.lowerOn;
}

bool SynthScreenState::partUsable(int part) const
{
    return (part >= 0 && part < m_play.uppersInUse) || (part == lowerPart && lowerPartOn());
}

std::vector<int> SynthScreenState::activePartIndexes() const
{
    std::vector<int> parts;
    for (int j = 0; j < m_play.uppersInUse; ++j)
        parts.push_back(j);
    if (lowerPartOn())
        parts.push_back(lowerPart);
    return parts;
}

void SynthScreenState::selectPart(int part)
{
    if (part < 0 || part >= partCount || part == currentPart)
        return;
    setStateAndNotify([&] { currentPart = part; });
}

synth_engine::SynthSoundPtr SynthScreenState::partSound(int part) const
{
    if (part < 0 || part >= partCount)
        return nullptr;
    return m_engineSwitch.partSlots()->sounds[static_cast<std::size_t>(part)];
}

double SynthScreenState::partTuneCents(int fine) const
{
    return static_cast<double>(fine) + static_cast<double>(context_.settings.getInt("synthTuneCents"));
}

synth_engine::JoystickSettings SynthScreenState::partBendSettings(int part) const
{
    const auto& own = m_play.parts[static_cast<std::size_t>(part)].bend;
    return own ? *own : m_tonePreview.defaultBendSettings();
}

void SynthScreenState::pushPartToEngine(int part)
{
    if (part < 0 || part >= partCount)
        return;
    const auto& p = m_play.parts[static_cast<std::size_t>(part)];
    const int channel = partChannel(part);
    for (const auto& [controller, value] : p.controllerMap())
        emitMidi({0xB0 | channel, controller, value});
    if (auto e = engine()) {
        e->setPartVoiceGlide(channel, p.voice);
        e->strips[static_cast<std::size_t>(channel)].copyFrom(p.strip);
        e->setPartBend(channel, partBendSettings(part));
        e->setPartScaleOn(channel, p.scaleOn);
        e->setPartTuneCents(channel, partTuneCents(p.fine));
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
            e->setPartBend(channel, p.bend ? p.bend->copy() : stored);
            e->setPartTuneCents(channel, partTuneCents(p.fine));
        }
    }
    if (mounted())
        setStateAndNotify({});
}

void SynthScreenState::setPartSound(int part, synth_engine::SynthSoundPtr sound, std::function<void(int)> ready)
{
    if (part < 0 || part >= partCount)
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    p.sound = sound ? std::optional(partSoundOf(*sound)) : std::nullopt;
    // A sound read from a drive: its samples' first pages are fetched ahead so the first notes do not wait.
    if (sound && !sound->fromSet)
        if (auto bank = synth_model::streamedLibraryBank(sound->library))
            synth_model::prefetchSamplePages(context_.tasks, bank->prefetchRanges(sound->programCode, sound->program),
                                             bank);
    // A designed patch makes its zone records on a worker, so the render thread only copies them.
    if (sound && !sound->fromSet && sound->prepareZones)
        shell::runTask<bool>(
            context_.tasks,
            [sound](const shell::ProgressReport&) {
                sound->prepareZones();
                return true;
            },
            {}, [](shell::TaskResult<bool>) {});
    // A sound of an opened Korg set: its samples are decoded ahead on workers, then its zone records are made on a
    // worker too, so its notes find them ready and the render thread only copies them. `ready` hears of it back here.
    const bool loadsSamples = sound && sound->fromSet && sound->resourceIndex;
    // The engine reads the slots as it starts notes.
    {
        const auto held = engine();
        m_engineSwitch.partSlots()->sounds[static_cast<std::size_t>(part)] = sound;
    }
    if (loadsSamples)
        synth_engine::SetSoundSource(sound->resourceIndex)
            .loadSamplesFor(sound->programCode >> 7, sound->programCode & 127, sound->program, context_.tasks,
                            [tasks = &context_.tasks, sound, ready = std::move(ready)](int loaded) {
                                shell::runTask<int>(
                                    *tasks,
                                    [sound, loaded](const shell::ProgressReport&) {
                                        if (sound->prepareZones)
                                            sound->prepareZones();
                                        return loaded;
                                    },
                                    {},
                                    [ready](shell::TaskResult<int> result) {
                                        if (!ready)
                                            return;
                                        // Records that could not be made leave the notes to the worker the note
                                        // path asks; the sound is as ready as it gets.
                                        int count = 0;
                                        try {
                                            count = result.get();
                                        }
                                        catch (const std::exception&) {
                                        }
                                        ready(count);
                                    });
                            });
    else if (ready)
        ready(0);
}

void SynthScreenState::cancelAudition()
{
    cancelTimer(m_auditionTimer);
    // The note of the last pick still sounds: it ends now rather than hanging.
    if (auto off = std::exchange(m_auditionNoteOff, std::nullopt))
        sendToPort(*off);
}

void SynthScreenState::pickSoundForPart(const synth_engine::SynthSound& sound)
{
    const int p = currentPart;
    auto shared = std::make_shared<const synth_engine::SynthSound>(sound);
    const auto patch = patchForSound(shared.get());
    // A set Sound is previewed once its samples are decoded and its records made: a note before that would find
    // nothing to play on the render thread.
    const bool waitsForSamples = shared->fromSet && shared->resourceIndex;
    const bool preview = auditionOnPick && engineOn();
    std::function<void(int)> ready;
    if (waitsForSamples && preview)
        ready = [this, alive = std::weak_ptr<bool>(m_mounted), p, shared](int) {
            if (const auto m = alive.lock(); m && *m)
                deferIfMounted([this, p, shared] { auditionPick(p, shared); });
        };
    setStateAndNotify([&] {
        setPartSound(p, shared, std::move(ready));
        m_play.parts[static_cast<std::size_t>(p)].on = true;
        if (patch)
            applyPatchVoice(p, *patch);
        keyboardSetName.reset();
    });
    if (patch)
        pushPartToEngine(p);
    if (!preview)
        return;
    cancelAudition();
    if (!waitsForSamples)
        auditionPick(p, shared);
}

void SynthScreenState::auditionPick(int p, const synth_engine::SynthSoundPtr& sound)
{
    // The choice may have changed, or the synth stopped, while the samples were read.
    if (!engine() || !auditionOnPick || partSound(p) != sound)
        return;
    const auto& part = m_play.parts[static_cast<std::size_t>(p)];
    const int base = part.sound && part.sound->isDrumKit() ? 38 : 60;
    const int note = std::clamp(base + 12 * part.oct, 0, 127);
    cancelAudition();
    const int channel = partChannel(p);
    sendToPort({0x90 | channel, note, mouseVelocity});
    m_auditionNoteOff = std::vector<int>{0x80 | channel, note, 0};
    std::weak_ptr<bool> alive = m_mounted;
    m_auditionTimer = context_.uiThread.startOneShot(auditionLength, [this, alive] {
        const auto m = alive.lock();
        if (!m || !*m)
            return;
        m_auditionTimer.reset();
        if (auto off = std::exchange(m_auditionNoteOff, std::nullopt))
            sendToPort(*off);
    });
}

void SynthScreenState::setPartOn(int part, bool on)
{
    if (part < 0 || part >= partCount || !m_play.parts[static_cast<std::size_t>(part)].sound)
        return;
    setStateAndNotify([&] { m_play.parts[static_cast<std::size_t>(part)].on = on; });
}

void SynthScreenState::setPartVolume(int part, double value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    setStateAndNotify([&] { p.vol = std::clamp(static_cast<int>(std::lround(value)), 0, 127); });
    emitMidi({0xB0 | partChannel(part), 7, p.vol});
}

void SynthScreenState::setPartPan(int part, double value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    setStateAndNotify([&] { p.pan = std::clamp(static_cast<int>(std::lround(value)), 0, 127); });
    emitMidi({0xB0 | partChannel(part), 10, p.pan});
}

void SynthScreenState::stepPartOctave(int part, int step)
{
    setStateAndNotify([&] {
        auto& p = m_play.parts[static_cast<std::size_t>(part)];
        p.oct = std::clamp(p.oct + step, -3, 3);
    });
}

void SynthScreenState::setPartCc(int part, int controller, int value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    if (controller == 5) {
        synth_engine::VoiceGlideSettings mode = p.voice;
        mode.glide = std::clamp(value, 0, 127);
        applyPartVoiceGlide(part, mode);
        return;
    }
    setStateAndNotify([&] { p.setController(controller, value); });
    emitMidi({0xB0 | partChannel(part), controller, p.controller(controller)});
}

void SynthScreenState::setPartMono(int part, bool on)
{
    synth_engine::VoiceGlideSettings mode = m_play.parts[static_cast<std::size_t>(part)].voice;
    mode.mono = on;
    mode.legato = on ? mode.legato : false;
    applyPartVoiceGlide(part, mode);
}

// ---- Iso pads ----

IsoPads::Links SynthScreenState::isoPadLinks()
{
    IsoPads::Links links;
    links.emit = [this](const std::vector<int>& message) { emitMidi(message); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.prepareChannel = [this](int part) { prepareIsoChannelFor(part); };
    links.partPlayable = [this](int part) { return partUsable(part) && partSound(part) != nullptr; };
    links.currentPart = [this] { return currentPart; };
    links.levelChanged = [this](double level) {
        changeEngineSettings([level](synth_model::EngineSettings& s) { s.isoPadLevel = level; });
    };
    return links;
}

void SynthScreenState::prepareIsoChannelFor(int source)
{
    const auto& p = m_play.parts[static_cast<std::size_t>(source)];
    {
        auto sound = partSound(source);
        const auto held = engine();
        m_engineSwitch.partSlots()->isoPadSound = std::move(sound);
    }
    if (m_engineSwitch.port() != nullptr) {
        const int status = 0xB0 | isoChannelPart;
        sendToPort({0xC0 | isoChannelPart, synth_engine::PartSoundSlots::isoPadProgram});
        sendToPort({status, 7, p.vol});
        sendToPort({status, 10, p.pan});
        for (const auto& [controller, value] : p.controllerMap())
            if (controller != 5 && controller != 65)
                sendToPort({status, controller, value});
    }
    if (auto e = engine()) {
        e->setPartVoiceGlide(isoChannelPart, synth_engine::VoiceGlideSettings{});
        e->strips[isoChannelPart].copyFrom(p.strip);
        e->setPartBend(isoChannelPart, synth_engine::JoystickSettings{});
        e->setPartScaleOn(isoChannelPart, p.scaleOn);
        e->setPartTuneCents(isoChannelPart, partTuneCents(p.fine));
    }
}

// ---- The keyboard ----

void SynthScreenState::keysAfter(int revisionBefore)
{
    if (m_play.keyboardRevision() != revisionBefore)
        m_keysChanged.notify();
}

void SynthScreenState::keyDown(int note)
{
    if (note < 0 || note > 127)
        return;
    const int before = m_play.keyboardRevision();
    m_play.noteOn(note, mouseVelocity);
    keysAfter(before);
}

void SynthScreenState::keyUp(int note)
{
    if (note < 0 || note > 127)
        return;
    const int before = m_play.keyboardRevision();
    m_play.noteOff(note);
    keysAfter(before);
}

bool SynthScreenState::handleComputerKey(char letter, bool down, bool repeat)
{
    if (!engineOn())
        return false;
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper == 'Z' || upper == 'X') {
        if (down && !repeat)
            setStateAndNotify(
                [&] { computerKeysBase = std::clamp(computerKeysBase + (upper == 'Z' ? -12 : 12), 24, 96); });
        return true;
    }
    const auto offset = computerKeyOffset(upper);
    if (!offset)
        return false;
    if (repeat)
        return true;
    if (down) {
        if (m_lettersDown.contains(upper))
            return true;
        const int note = computerKeysBase + *offset;
        if (note < 0 || note > 127)
            return true;
        m_lettersDown[upper] = note;
        keyDown(note);
        return true;
    }
    if (const auto held = m_lettersDown.find(upper); held != m_lettersDown.end()) {
        const int note = held->second;
        m_lettersDown.erase(held);
        keyUp(note);
    }
    return true;
}

std::set<int> SynthScreenState::harmonyNotesSounding() const
{
    std::set<int> notes;
    for (const auto& [key, list] : m_play.harmonyByMelody)
        notes.insert(list.begin(), list.end());
    return notes;
}

KeyShade SynthScreenState::keyShade(int note) const
{
    if (m_play.heldKeys.contains(note))
        return KeyShade::Held;
    if (harmonyNotesSounding().contains(note))
        return KeyShade::Harmony;
    const bool left = m_play.splitOn && note < m_play.splitKey;
    if (left && m_play.harmony.chord && m_play.chordPitchClasses.contains(((note % 12) + 12) % 12))
        return KeyShade::Chord;
    if (isBlackKey(note))
        return KeyShade::Black;
    return left ? KeyShade::LeftOfSplit : KeyShade::White;
}

bool SynthScreenState::pianoKeysHidden() const
{
    return context_.settings.getBool("synthHideKeys");
}

void SynthScreenState::toggleKeyboardShown()
{
    setStateAndNotify([&] { context_.settings.set("synthHideKeys", !pianoKeysHidden()); });
    saveSettings();
}

// ---- The sound browser ----

const std::vector<synth_engine::SynthSound>& SynthScreenState::soundList()
{
    const int generation = libraryGeneration * 1009 + static_cast<int>(synth_model::loadedLibraryBanks().size()) * 31 +
                           static_cast<int>(synth_model::openSetResourceIndexes().size()) +
                           static_cast<int>(setLibraries.size()) * 7;
    if (generation != m_soundListGeneration) {
        m_soundListGeneration = generation;
        m_soundListCache = m_services.soundList ? m_services.soundList()
                                                : *m_designedSounds.soundList(libraryGeneration, setLibraries);
    }
    return m_soundListCache;
}

const std::map<std::string, int>& SynthScreenState::soundNumbers()
{
    const auto& list = soundList();
    if (m_soundNumbersGeneration != m_soundListGeneration) {
        m_soundNumbersGeneration = m_soundListGeneration;
        m_soundNumbers.clear();
        for (std::size_t i = 0; i < list.size(); ++i)
            m_soundNumbers[list[i].libraryKey()] = static_cast<int>(i) + 1;
    }
    return m_soundNumbers;
}

synth_panels::SoundBrowserState::Links SynthScreenState::soundBrowserLinks()
{
    synth_panels::SoundBrowserState::Links links;
    links.sounds = [this]() -> const std::vector<synth_engine::SynthSound>& { return soundList(); };
    links.numbers = [this]() -> const std::map<std::string, int>& { return soundNumbers(); };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.saveSettings = [this] { return saveSettings(); };
    links.showStatus = [this](synth_model::StatusText text) { m_play.showStatus(std::move(text)); };
    links.currentPartLabel = [this] { return partLabel(currentPart); };
    links.currentSound = [this] { return partSound(currentPart); };
    links.pick = [this](const synth_engine::SynthSound& sound) { pickSoundForPart(sound); };
    return links;
}

synth_panels::PartStrips::Links SynthScreenState::partStripLinks()
{
    synth_panels::PartStrips::Links links;
    links.part = [this](int part) -> const synth_model::SynthPart& {
        return m_play.parts[static_cast<std::size_t>(part)];
    };
    links.sound = [this](int part) { return partSound(part); };
    links.currentPart = [this] { return currentPart; };
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.onChanged = [this](std::function<void()> listener) { return onChanged(std::move(listener)); };
    links.select = [this](int part) { selectPart(part); };
    links.setOn = [this](int part, bool on) { setPartOn(part, on); };
    links.setVolume = [this](int part, double value) { setPartVolume(part, value); };
    links.setPan = [this](int part, double value) { setPartPan(part, value); };
    links.stepOctave = [this](int part, int step) { stepPartOctave(part, step); };
    links.setController = [this](int part, int controller, int value) { setPartCc(part, controller, value); };
    links.setMono = [this](int part, bool on) { setPartMono(part, on); };
    links.setFine = [this](int part, int cents) { setPartFine(part, cents); };
    links.browseSound = [this](int part) { browseSoundForPart(part); };
    links.openSetSoundEditor = [this](int part) { showPartSoundDetails(part); };
    links.hasSetSoundDetails = [this](int part) { return partHasSetSoundDetails(part); };
    links.patchForSound = [this](const synth_engine::SynthSound* sound) { return patchForSound(sound); };
    links.choosePatch = [this](const std::optional<synth_model::SynthPatch>& patch) { choosePatchForPart(patch); };
    links.openTuneDialog = [this](int part) { openTuneDialog(part); };
    links.openVoiceGlideDialog = [this](int part) { openVoiceGlideDialog(part); };
    links.applySoloOriental = [this](int part) { applySoloOriental(part); };
    links.resetEffects = [this](int part) { resetPartEffects(part); };
    return links;
}

synth_panels::LibraryPanelState::Links SynthScreenState::libraryPanelLinks()
{
    synth_panels::LibraryPanelState::Links links;
    links.change = [this](const std::function<void()>& change) { setStateAndNotify(change); };
    links.busy = [this] { return busy; };
    links.names = [this] { return libraryNames(); };
    links.soundCount = [this](const std::optional<std::string>& library) { return librarySoundCount(library); };
    links.isSetLibrary = [this](const std::string& name) { return isSetLibrary(name); };
    links.isReadOnly = [this](const std::string& name) { return isLibraryReadOnly(name); };
    links.hasSetLibrary = [this](const std::string& name) { return hasSetLibrary(name); };
    links.anySetOpen = [this] { return !setLibraries.empty() || !synth_model::openSetResourceIndexes().empty(); };
    links.brokenRemovable = [](const std::string& path) { return brokenLibraryRemovable(path); };
    links.librariesRamBytes = [] { return librariesRamBytes(); };
    links.closeSetLibrary = [this](const std::string& name) { closeSetLibrary(name); };
    links.rename = [this](const std::string& name) { renameLibrary(name); };
    links.remove = [this](const std::string& name) { removeLibrary(name); };
    links.removeBroken = [this](const std::string& path) { removeBrokenLibrary(path); };
    links.disconnectStreamRoot = [this](const std::string& root) { disconnectStreamRoot(root); };
    links.openToneGenerator = [this] { choosePatchForPart(); };
    links.openSampler = [this] { openSampler(); };
    links.importKorgKmp = [this] { importKorgKmpFolder(); };
    links.addLibrary = [this](bool kontakt) { addSoundLibrary(kontakt); };
    links.openSetAsSoundSource = [this] { openSetAsSoundSource(); };
    links.linkDiskLibraries = [this] { linkDiskLibraries(); };
    links.saveSynthSet = [this] { saveSynthSet(); };
    links.buildLibraryFromSets = [this] { buildLibraryFromSets(); };
    links.openLibraryFolder = [this] { openLibraryFolder(); };
    return links;
}

// ---- MIDI inputs ----

MidiMessageListener SynthScreenState::inputListener()
{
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
        if (!m || !*m || !synth_window::wellFormedMidi(message))
            return;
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
    const int before = m_play.keyboardRevision();
    const int activity = m_play.midiActivity;
    m_play.handleMidiInput(message);
    keysAfter(before);
    if (m_play.midiActivity != activity)
        m_midiActivityChanged.notify();
}

void SynthScreenState::reopenMidiInputs()
{
    m_midiInputs.reopen();
}

bool SynthScreenState::noteOnTakenElsewhere() const
{
    return !m_pageShown && m_midiInputs.anyShared();
}

void SynthScreenState::onMidiDevicesChanged()
{
    if (!mounted() || !engineOn())
        return;
    m_midiInputs.close();
    if (m_services.closeIdleMidiInputPorts)
        m_services.closeIdleMidiInputPorts();
    reopenMidiInputs();
    setStateAndNotify({});
}

// ---- The synth's own set ----

std::string SynthScreenState::synthSetSignature() const
{
    Json all = Json::array();
    for (const char* key : collectionKeys)
        all.push_back(context_.settings.get(key));
    std::vector<std::string> favourites;
    for (const Json& entry : context_.settings.get("synthFavorites"))
        if (entry.is_string())
            favourites.push_back(entry.get<std::string>());
    std::sort(favourites.begin(), favourites.end());
    all.push_back(favourites);
    return hexSha1(all.dump());
}

std::string SynthScreenState::fingerprint() const
{
    std::string text = std::to_string(shell::settingsSaveCount());
    for (const char* key : collectionKeys)
        text += "|" + std::to_string(context_.settings.get(key).size());
    text += "|" + std::to_string(context_.settings.get("synthFavorites").size());
    text += "|" + context_.settings.getText("synthSetSig").value_or("");
    return text;
}

void SynthScreenState::pollUnsaved()
{
    if (!mounted())
        return;
    storeSession();
    std::string now = fingerprint();
    if (now == pollFingerprint)
        return;
    pollFingerprint = std::move(now);
    const bool differs = synthSetSignature() != context_.settings.getText("synthSetSig").value_or("");
    if (differs != unsaved)
        setStateAndNotify([&] { unsaved = differs; });
}

} // namespace brovane::synth_screen
