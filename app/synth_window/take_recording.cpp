// The synth window's recorder: the record button, the take as a MIDI file or a WAV of the synth's own sound, and
// saving the take: a WAV of the synth's own sound, or a MIDI file the keyboard plays with its own sounds.
#include "app/synth_window/take_recording.h"
#include "app/formats/midi_file.h"
#include "app/synth_engine/song_render.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_window/call_link.h"
#include "platform/safe_file.h"

#include <ctime>

#include <cstdio>

namespace brovane::synth_window {

using synth_model::partChannel;

namespace {

constexpr std::chrono::milliseconds recordingRedraw{250};
constexpr double takeTempo = 120;

std::string secondsText(std::int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1e6);
    return text;
}

std::tm localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string takeStamp(const std::tm& local)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return text;
}

} // namespace

void TakeRecording::change(const std::function<void()>& step)
{
    changeThrough(m_links.change, step);
}

void TakeRecording::toggleRecording()
{
    auto& play = m_play;
    auto& recorder = play.recorder();
    if (!m_links.engineRunning || !m_links.engineRunning()) {
        change([&] { play.showStatus({"Ndize VexSynth që të regjistrosh."}); });
        return;
    }
    if (recorder.isRecording()) {
        recorder.stop();
        stopRedraw();
        change([&] {
            play.showStatus(recorder.empty() ? synth_model::StatusText{"Regjistrimi është bosh."}
                                             : synth_model::StatusText{
                                                   "U regjistruan {s} sekonda. Ruaje si WAV ose si MIDI për organon.",
                                                   {{"s", secondsText(recorder.recordingLength())}}});
        });
        return;
    }
    recorder.start();
    // A sustain already held when the take starts must hold in the file too; the engine has it already.
    if (m_links.sustainHeld && m_links.sustainHeld())
        for (int part = 0; part < partCount; ++part)
            recorder.recordMidi({0xB0 | partChannel(part), 64, 127});
    stopRedraw();
    const std::weak_ptr<const bool> alive = m_mounted;
    m_recordingTicker = m_context.uiThread.startRepeating(recordingRedraw, [this, alive] {
        if (stillMounted(alive) && (!m_links.pageShown || m_links.pageShown()))
            change({});
    });
    change([&] { play.showStatus({"Po regjistrohet: luaj dhe shtyp sërish Stop."}); });
}

formats::MidiFile TakeRecording::recordingMidiFile(bool forKeyboard)
{
    std::vector<synth_engine::SynthSoundPtr> sounds;
    std::vector<synth_model::SynthRecorder::TakePart> parts;
    for (int k = 0; k < partCount; ++k) {
        const auto& part = m_play.parts[static_cast<std::size_t>(k)];
        sounds.push_back(m_links.partSound ? m_links.partSound(k) : nullptr);
        parts.push_back({sounds.back().get(), part.vol, part.pan, part.controllerMap()});
    }
    return m_play.recorder().toMidiFile(parts, forKeyboard);
}

void TakeRecording::renderRecordingToWav(const std::filesystem::path& target)
{
    recordingWavRender(target)({});
}

std::function<void(const TakeRecording::RenderProgress&)>
TakeRecording::recordingWavRender(const std::filesystem::path& target)
{
    const formats::MidiFile song = recordingMidiFile(false);
    auto slots = std::make_shared<synth_engine::PartSoundSlots>(m_slots->copy());
    synth_engine::SongRenderOptions options;
    options.sampleRate = static_cast<int>(m_context.settings.getInt("sampleRate"));
    options.masterVolume = m_play.masterVolume;
    options.effects = m_effects;
    for (const int cents : m_play.scaleCents)
        options.scale.push_back(static_cast<double>(cents));
    struct PartSetUp {
        synth_engine::VoiceGlideSettings voice;
        synth_engine::MixerStrip strip;
        synth_engine::JoystickSettings bend;
        bool scaleOn = true;
    };
    auto setUps = std::make_shared<std::vector<PartSetUp>>();
    for (int k = 0; k < partCount; ++k) {
        const auto& part = m_play.parts[static_cast<std::size_t>(k)];
        PartSetUp setUp{part.voice,
                        {},
                        m_links.partBendSettings ? m_links.partBendSettings(k) : synth_engine::JoystickSettings{},
                        part.scaleOn};
        setUp.strip.copyFrom(part.strip);
        setUps->push_back(std::move(setUp));
    }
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
        synth_engine::SongRenderOptions withProgress = options;
        withProgress.progress = progress;
        synth_engine::renderSongToWavFile(target, song, {slots}, takeTempo, withProgress);
    };
}

void TakeRecording::saveRecording(bool asWav)
{
    // Without the overlay's runner nothing could write the take: the user is not asked where to.
    if (!m_links.runWithBusyOverlay)
        return;
    auto& recorder = m_play.recorder();
    if (recorder.empty() || recorder.isRecording()) {
        change([&] { m_play.showStatus({"Regjistro fillimisht diçka dhe shtyp Stop."}); });
        return;
    }
    const std::string stamp = takeStamp(m_links.localTime ? m_links.localTime() : localTimeNow());
    const auto chosen = m_context.fileDialogs.saveFile(m_context.translate(asWav ? "Ruaj audio WAV" : "Ruaj MIDI"),
                                                       "VexSynth " + stamp + (asWav ? ".wav" : ".mid"));
    if (!chosen)
        return;
    const std::filesystem::path path = *chosen;
    // The take, its sounds and settings are copied here; the worker renders or writes from the copies alone.
    // Both roads replace the target only once the new file is whole: a failed or cancelled render leaves the file
    // that was there before.
    std::function<void(const SynthWindow::BusyJob&)> write;
    synth_model::StatusText report;
    if (asWav) {
        write = [render = recordingWavRender(path)](const SynthWindow::BusyJob& job) {
            int shown = -1;
            render([&](std::uint64_t done, std::uint64_t total) {
                job.stopIfCancelled();
                // A step a hundredth of the take: the UI thread hears of it without being flooded.
                const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
                if (percent != shown) {
                    shown = percent;
                    job.step(percent, 100);
                }
            });
        };
        report = {"U ruajt {f}.", {{"f", path.string()}}};
    }
    else {
        write = [path, bytes = formats::writeMidiFile(recordingMidiFile(true))](const SynthWindow::BusyJob&) {
            platform::writeFileSafely(path, bytes);
        };
        report = {"U ruajt {f}. Çdo pjesë ka adresën e tingullit të organos, ndaj në Korg luhet me tingujt e saj.",
                  {{"f", path.string()}}};
    }
    m_links.runWithBusyOverlay(
        synth_model::StatusText{"Po ruhet..."},
        SynthWindow::BusyWork([write, report](const SynthWindow::BusyJob& job) -> SynthWindow::BusyApply {
            write(job);
            return SynthWindow::busyReport(report);
        }),
        asWav);
}

void TakeRecording::stopRedraw()
{
    if (m_recordingTicker)
        m_context.uiThread.cancel(*m_recordingTicker);
    m_recordingTicker.reset();
}

} // namespace brovane::synth_window
