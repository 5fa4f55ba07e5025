#include "app/devices/virtual_outputs.h"

#include "app/devices/engine_binding.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/drum_keys.h"
#include "app/synth_model/gm_sound.h"
#include "app/synth_model/library_banks.h"
#include "platform/dynlib.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace brovane::devices {
namespace {

int channelOf(const MidiMessage& message)
{
    return message[0] & 0x0F;
}
int kindOf(const MidiMessage& message)
{
    return message[0] & 0xF0;
}

bool isMicrosoft(const std::string& name)
{
    return shell::lowerAscii(name).find("microsoft") != std::string::npos;
}

// Opens and starts an output rendering the guard's engine; the engine must outlive the output (the port closes
// the output before its engine goes).
std::shared_ptr<AudioOutput> startSynthOutput(const std::shared_ptr<synth_model::EngineGuard>& guard,
                                              const AudioOutputChoice& choice)
{
    auto output = openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
    output->start(guardedEngineRender(guard), renderGateOf(guard));
    return output;
}

// An engine over the sources in real-time mode: its ended zones go to `retired`, which the port it is given to
// empties (set here, before anything renders it).
std::unique_ptr<synth_engine::SynthEngine> makeEngine(const synth_engine::SoundSourceList& sources, int rate,
                                                      const std::shared_ptr<synth_engine::ZoneRetireRing>& retired)
{
    auto engine = synth_engine::makeSynthEngine(sources, rate);
    if (!engine)
        throw std::runtime_error("Sintetizatori i brendshëm mungon");
    engine->retireZonesTo(retired);
    return engine;
}

} // namespace

AudioRenderCallback guardedEngineRender(std::shared_ptr<synth_model::EngineGuard> guard,
                                        std::shared_ptr<const std::atomic<bool>> silenced)
{
    return [guard = std::move(guard), silenced = std::move(silenced)](std::int16_t* samples, std::size_t count) {
        guard->applyQueued();
        if (silenced && silenced->load(std::memory_order_acquire))
            std::fill(samples, samples + count, std::int16_t{0});
        else
            guard->engine().render(samples, count);
    };
}

RenderGate renderGateOf(const std::shared_ptr<synth_model::EngineGuard>& guard)
{
    return RenderGate(guard, &guard->mutex());
}

// ---- GmMappedMidiPort

GmMappedMidiPort::GmMappedMidiPort(std::unique_ptr<MidiOutPort> target, Accepts accepts, GmSound gmSound,
                                   DrumKey drumKey)
    : m_target(std::move(target)), m_accepts(std::move(accepts)), m_gmSound(std::move(gmSound)),
      m_drumKey(std::move(drumKey))
{
    m_drum[9] = true;
}

GmMappedMidiPort::GmMappedMidiPort(std::unique_ptr<MidiOutPort> target, Accepts accepts,
                                   const shell::AppSettings& settings)
    : GmMappedMidiPort(
          std::move(target), std::move(accepts),
          [&settings](int msb, int lsb, int program) {
              const synth_model::SoundAddress a = synth_model::gmSoundFor(settings, msb, lsb, program);
              return MappedAddress{a.msb, a.lsb, a.program};
          },
          [&settings](int note) { return synth_model::drumKeyFor(settings, note); })
{
}

void GmMappedMidiPort::send(const MidiMessage& message)
{
    if (message.empty())
        return;
    const int kind = kindOf(message);
    const auto channel = static_cast<std::size_t>(channelOf(message));
    if (kind == 0xB0 && message.size() >= 3 && (message[1] == 0 || message[1] == 32)) {
        if (message[1] == 0) {
            m_bankMsb[channel] = message[2];
            m_drum[channel] = channel == 9 || message[2] == 120 || message[2] == 127;
        }
        else {
            m_bankLsb[channel] = message[2];
        }
        m_target->send(message);
        return;
    }
    if (kind == 0xC0 && message.size() >= 2) {
        const int program = message[1];
        if (m_accepts && m_accepts(m_bankMsb[channel], m_bankLsb[channel], program)) {
            m_target->send(message);
            return;
        }
        const MappedAddress mapped = m_gmSound(m_bankMsb[channel], m_bankLsb[channel], program);
        const auto status = static_cast<std::uint8_t>(0xB0 | channel);
        m_target->send({status, 0, static_cast<std::uint8_t>(mapped.msb & 0x7F)});
        m_target->send({status, 32, static_cast<std::uint8_t>(mapped.lsb & 0x7F)});
        m_target->send({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(mapped.program & 0x7F)});
        return;
    }
    if ((kind == 0x80 || kind == 0x90) && message.size() >= 3 && m_drum[channel]) {
        m_target->send({message[0], static_cast<std::uint8_t>(m_drumKey(message[1]) & 0x7F), message[2]});
        return;
    }
    m_target->send(message);
}

void GmMappedMidiPort::close()
{
    m_target->close();
    markClosed();
}

// ---- SynthMidiPort

SynthMidiPort::SynthMidiPort(std::unique_ptr<synth_engine::SynthEngine> engine, std::shared_ptr<AudioOutput> output,
                             std::unique_ptr<MidiOutPort> fallback, bool microsoftSynth,
                             std::shared_ptr<synth_model::EngineGuard> guard,
                             std::shared_ptr<synth_engine::ZoneRetireRing> retired)
    : m_engine(std::move(engine)),
      m_guard(guard ? std::move(guard) : std::make_shared<synth_model::EngineGuard>(*m_engine)),
      m_output(std::move(output)), m_fallback(std::move(fallback)), m_microsoftSynth(microsoftSynth),
      m_retired(std::move(retired))
{
    m_drainUi = m_retired ? audioEnvironment().ui : nullptr;
    if (m_drainUi)
        m_drainTimer = m_drainUi->startRepeating(drainInterval, [ring = m_retired] { ring->drain(); });
}

SynthMidiPort::~SynthMidiPort()
{
    close();
}

void SynthMidiPort::toFallback(const MidiMessage& message)
{
    if (m_fallback)
        m_fallback->send(message);
}

void SynthMidiPort::send(const MidiMessage& message)
{
    if (!isOpen() || message.empty())
        return;
    if (m_retired && !m_drainUi)
        m_retired->drain();
    // Queued only for an engine the render thread plays. A tapped engine hands what it hears to the outside
    // engine's session, which is the UI thread's: those go in here, as do the messages too long for a record.
    if (!m_fallback && m_output && m_output->onRenderThread() && !m_engine->nativeMidiTap && m_guard->queue(message))
        return;
    synth_model::EngineAccess engine = access();
    if (!m_fallback) {
        engine->handleMidi(message);
        return;
    }
    const int kind = kindOf(message);
    const int channel = channelOf(message);
    const bool noteMessage = kind == 0x80 || kind == 0x90;
    const MidiMessage forwarded =
        noteMessage && message.size() >= 4 ? MidiMessage(message.begin(), message.begin() + 3) : message;

    if (kind == 0x90 && message.size() >= 3 && message[2] > 0) {
        const int missedBefore = engine->missedNotes();
        engine->handleMidi(message);
        if (engine->missedNotes() == missedBefore)
            return;
        m_fallbackNotes.insert({channel, message[1]});
        toFallback(forwarded);
        return;
    }
    engine->handleMidi(message);
    if (noteMessage && message.size() >= 2) {
        if (m_fallbackNotes.erase({channel, message[1]}) > 0)
            toFallback(forwarded);
        return;
    }
    if (kind == 0xC0 && message.size() >= 2) {
        if (auto gm = engine->gmProgramForSetSound(engine->bankMsb(channel), engine->bankLsb(channel), message[1])) {
            const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
            if (!m_microsoftSynth) {
                toFallback({cc, 0, static_cast<std::uint8_t>(gm->second ? 120 : 0)});
                toFallback({cc, 32, 0});
            }
            toFallback({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(gm->first & 0x7F)});
            return;
        }
    }
    if (m_microsoftSynth && kind == 0xB0 && message.size() >= 2 && (message[1] == 0 || message[1] == 32))
        return;
    toFallback(message);
}

void SynthMidiPort::close()
{
    if (!isOpen())
        return;
    markClosed();
    access()->handleMidi({0xB0, 120, 0});
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    if (m_fallback)
        m_fallback->close();
    if (m_drainTimer != 0)
        m_drainUi->cancel(m_drainTimer);
    m_drainTimer = 0;
    // Nothing renders the engine any more: what it handed in last goes here.
    if (m_retired)
        m_retired->drain();
}

// ---- VstMidiPort

VstMidiPort::~VstMidiPort()
{
    close();
}

void VstMidiPort::send(const MidiMessage& message)
{
    if (message.empty() || !isOpen())
        return;
    engineMidi(message[0], message.size() > 1 ? message[1] : 0, message.size() > 2 ? message[2] : 0);
}

void VstMidiPort::close()
{
    if (!isOpen())
        return;
    markClosed();
    engineAllOff();
}

// ---- Building the outputs

synth_engine::SoundSourceList synthSoundBanks()
{
    synth_engine::SoundSourceList banks = synth_engine::openSetSoundSources();
    for (auto& bank : synth_model::loadedLibraryBanks())
        banks.push_back(bank);
    return banks;
}

std::unique_ptr<SynthMidiPort> openSynthMidiPort(MidiOutputs& outputs, const shell::AppSettings& settings)
{
    const AudioOutputChoice choice = audioOutputChoice(settings);
    auto retired = std::make_shared<synth_engine::ZoneRetireRing>();
    auto engine = makeEngine(synthSoundBanks(), choice.rate, retired);
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = startSynthOutput(guard, choice);

    std::unique_ptr<MidiOutPort> fallback;
    bool microsoft = false;
    try {
        const auto names = outputs.listWinmmMidiOutputs();
        std::optional<std::size_t> position;
        if (auto chosen = settings.midiOut()) {
            const auto found = std::find(names.begin(), names.end(), *chosen);
            if (found != names.end())
                position = static_cast<std::size_t>(found - names.begin());
        }
        for (std::size_t i = 0; !position && i < names.size(); ++i) {
            if (!isMicrosoft(names[i]))
                position = i;
        }
        if (!position && !names.empty())
            position = 0;
        if (position) {
            fallback = outputs.openMidiOutput(*position);
            microsoft = isMicrosoft(names[*position]);
        }
    }
    catch (const std::exception&) {
        fallback.reset();
        microsoft = false;
    }
    return std::make_unique<SynthMidiPort>(std::move(engine), std::move(output), std::move(fallback), microsoft, guard,
                                           std::move(retired));
}

std::unique_ptr<MidiOutPort> wrapWithSetSounds(std::unique_ptr<MidiOutPort> port, const shell::AppSettings& settings)
{
    const synth_engine::SoundSourceList sources = synth_engine::openSetSoundSources();
    if (sources.empty())
        return port;
    try {
        const AudioOutputChoice choice = audioOutputChoice(settings);
        auto retired = std::make_shared<synth_engine::ZoneRetireRing>();
        auto engine = makeEngine(sources, choice.rate, retired);
        auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
        auto output = startSynthOutput(guard, choice);
        return std::make_unique<SynthMidiPort>(std::move(engine), std::move(output), std::move(port), false, guard,
                                               std::move(retired));
    }
    catch (const std::exception&) {
        return port;
    }
}

void installSynthOutput(MidiOutputs& outputs, const shell::AppSettings& settings)
{
    outputs.installSynthOutputSource(SynthOutputSource{[] { return !synthSoundBanks().empty(); },
                                                       [&outputs, &settings]() -> std::unique_ptr<MidiOutPort> {
                                                           return std::make_unique<GmMappedMidiPort>(
                                                               openSynthMidiPort(outputs, settings),
                                                               &synth_engine::setSoundAccepts, settings);
                                                       }});
}

void updateVstMidiOutput(MidiOutputs& outputs, const shell::AppSettings& settings)
{
    outputs.closeSharedMidiConnection();
    bool anySlot = false;
    for (int slot = 0; slot <= 16 && !anySlot; ++slot)
        anySlot = vstSlotName(slot).has_value();
    if (!anySlot) {
        outputs.clearOutput(MidiOutputSlot::vst);
        return;
    }
    outputs.registerOutput(MidiOutputSlot::vst, brovaneVstOutputName, [&settings]() -> std::unique_ptr<MidiOutPort> {
        return std::make_unique<GmMappedMidiPort>(wrapWithSetSounds(std::make_unique<VstMidiPort>(), settings),
                                                  &synth_engine::setSoundAccepts, settings);
    });
}

namespace {

// The engine library writes its refusals as the program's source texts; the one of a module that did not load
// carries the loader's own words after it, kept as the value.
shell::FailureText vstLoadFailure(const std::string& text)
{
    static constexpr std::string_view kNotOpened = "Plugin-i nuk u hap: ";
    if (text.starts_with(kNotOpened))
        return {"Plugin-i nuk u hap: {e}", {{"e", text.substr(kNotOpened.size())}}};
    return {text, {}};
}

} // namespace

void loadVstPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings, int slot,
                   std::string modulePath, std::optional<std::string> className,
                   std::function<void(std::optional<shell::FailureText>)> done)
{
    std::thread([&ui, &outputs, &settings, slot, path = std::move(modulePath), cls = std::move(className),
                 done = std::move(done)]() mutable {
        std::optional<shell::FailureText> result;
        try {
            if (const auto failure = loadVstPluginNow(slot, path, cls))
                result = vstLoadFailure(*failure);
        }
        catch (const std::exception& error) {
            result = shell::userErrorSource(error);
        }
        ui.post([&outputs, &settings, result, done = std::move(done)] {
            if (!result)
                updateVstMidiOutput(outputs, settings);
            if (done)
                done(result);
        });
    }).detach();
}

void unloadVstSlot(MidiOutputs& outputs, const shell::AppSettings& settings, int slot)
{
    if (!engineAvailable())
        return;
    if (const auto unload = vstLibrary()->function<void (*)(std::int32_t)>("bv_unload"))
        unload(slot);
    updateVstMidiOutput(outputs, settings);
}

void loadSynthPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings,
                     std::function<void(std::optional<shell::FailureText>)> done)
{
    loadVstPlugin(ui, outputs, settings, 0, synthPluginPath().string(), std::string(brovaneSynthPluginClass),
                  std::move(done));
}

void loadSynthPlugin(shell::UiThread& ui, MidiOutputs& outputs, const shell::AppSettings& settings,
                     std::function<void(std::optional<std::string>)> done)
{
    loadSynthPlugin(ui, outputs, settings, [done = std::move(done)](std::optional<shell::FailureText> failure) {
        if (!done)
            return;
        if (failure)
            done(shell::translate(failure->source, failure->params));
        else
            done(std::nullopt);
    });
}

} // namespace brovane::devices
