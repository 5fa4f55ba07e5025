// The synth window's recorder: the record button, and the take as a MIDI file or a WAV of the synth's own sound.
#include "app/synth_engine/song_render.h"
#include "app/synth_screen/synth_screen_state.h"

#include <cstdio>

namespace brovane::synth_screen {

using synth_model::partChannel;

namespace {

// How often the page is asked to redraw while a take runs; the tick itself changes no state.
constexpr std::chrono::milliseconds recordingRedraw{250};
constexpr double takeTempo = 120;

// Microseconds become seconds with one decimal: 12340000 gives "12.3".
std::string secondsText(std::int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1e6);
    return text;
}

} // namespace

// One button does both: it stops a running take, otherwise it starts a new one. With no engine it
// shows a hint and leaves the recorder as it is.
void SynthScreenState::toggleRecording()
{
    auto& recorder = m_play.recorder();
    if (!engine()) {
        setStateAndNotify([&] { m_play.showStatus({"Ndize VexSynth që të regjistrosh."}); });
        return;
    }
    // The recorder is stopped before its emptiness and length are read, so the message describes
    // the finished take.
    if (recorder.isRecording()) {
        recorder.stop();
        cancelTimer(m_recordingTicker);
        setStateAndNotify([&] {
            m_play.showStatus(recorder.empty() ? synth_model::StatusText{"Regjistrimi është bosh."}
                                               : synth_model::StatusText{
                                                     "U regjistruan {s} sekonda. Ruaje si WAV ose si MIDI për organon.",
                                                     {{"s", secondsText(recorder.recordingLength())}}});
        });
        return;
    }
    recorder.start();
    // A sustain already held when the take starts must hold in the file too; the engine has it already.
    if (sustainOn)
        for (int part = 0; part < partCount; ++part)
            recorder.recordMidi({0xB0 | partChannel(part), 64, 127});
    // A ticker left from an earlier take is cancelled before its handle is overwritten.
    cancelTimer(m_recordingTicker);
    // The tick holds the mounted flag weakly and checks it before touching the window, so a late
    // tick after closing does nothing.
    std::weak_ptr<bool> alive = m_mounted;
    m_recordingTicker = context_.uiThread.startRepeating(recordingRedraw, [this, alive] {
        const auto m = alive.lock();
        if (m && *m && m_pageShown)
            setStateAndNotify({});
    });
    setStateAndNotify([&] { m_play.showStatus({"Po regjistrohet: luaj dhe shtyp sërish Stop."}); });
}

formats::MidiFile SynthScreenState::recordingMidiFile(bool forKeyboard)
{
    // The take parts hold raw pointers into these sounds, so this vector must live until the file
    // has been built.
    std::vector<synth_engine::SynthSoundPtr> sounds;
    std::vector<synth_model::SynthRecorder::TakePart> parts;
    for (int k = 0; k < partCount; ++k) {
        const auto& part = m_play.parts[static_cast<std::size_t>(k)];
        sounds.push_back(partSound(k));
        parts.push_back({sounds.back().get(), part.vol, part.pan, part.controllerMap()});
    }
    return m_play.recorder().toMidiFile(parts, forKeyboard);
}

// Renders at once on the calling thread, with an empty progress callback.
void SynthScreenState::renderRecordingToWav(const std::filesystem::path& target)
{
    recordingWavRender(target)({});
}

// Everything the render needs is gathered during this call. The returned function captures its own
// values and shared pointers, not the window, so it can run later while the player goes on
// changing parts.
std::function<void(const SynthScreenState::RenderProgress&)>
SynthScreenState::recordingWavRender(const std::filesystem::path& target)
{
    const formats::MidiFile song = recordingMidiFile(false);
    auto slots = std::make_shared<synth_engine::PartSoundSlots>(m_engineSwitch.partSlots()->copy());
    synth_engine::SongRenderOptions options;
    options.sampleRate = static_cast<int>(context_.settings.getInt("sampleRate"));
    options.masterVolume = m_play.masterVolume;
    options.effects = performanceEffects;
    for (const int cents : m_play.scaleCents)
        options.scale.push_back(static_cast<double>(cents));
    // The per-part settings that go straight to an engine; the order of the members matters,
    // because they are filled by position below.
    struct PartSetUp {
        synth_engine::VoiceGlideSettings voice;
        synth_engine::MixerStrip strip;
        synth_engine::JoystickSettings bend;
        bool scaleOn = true;
    };
    // Shared, because the options are copied into the returned function and again on each run, and
    // the configure callback needs these set-ups every time.
    auto setUps = std::make_shared<std::vector<PartSetUp>>();
    for (int k = 0; k < partCount; ++k) {
        const auto& part = m_play.parts[static_cast<std::size_t>(k)];
        PartSetUp setUp{part.voice, {}, partBendSettings(k), part.scaleOn};
        setUp.strip.copyFrom(part.strip);
        setUps->push_back(std::move(setUp));
    }
    // Gives the rendering engine the same voice, strip, bend and scale settings, addressed by the
    // part's channel rather than by its index.
    options.configure = [setUps](synth_engine::SynthEngine& e) {
        for (int k = 0; k < partCount; ++k) {
            const auto& setUp = (*setUps)[static_cast<std::size_t>(k)];
            const int channel = partChannel(k);
            e.setPartVoiceGlide(channel, setUp.voice);
            e.strips[static_cast<std::size_t>(channel)].copyFrom(setUp.strip);
            e.setPartBend(channel, setUp.bend);
            e.setPartScaleOn(channel, setUp.scaleOn);
        }
    };
    return [target, song, slots, options](const RenderProgress& progress) {
        // The captured options are const inside this lambda, so the progress callback goes into a
        // copy.
        synth_engine::SongRenderOptions withProgress = options;
        withProgress.progress = progress;
        synth_engine::renderSongToWavFile(target, song, {slots}, takeTempo, withProgress);
    };
}

} // namespace brovane::synth_screen
