// Saving the take: a WAV of the synth's own sound, or a MIDI file the keyboard plays with its own sounds.
#include "app/formats/midi_file.h"
#include "app/synth_screen/synth_screen_state.h"
#include "platform/safe_file.h"

#include <cstdio>
#include <ctime>

namespace brovane::synth_screen {

namespace {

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

void SynthScreenState::saveRecording(bool asWav)
{
    auto& recorder = m_play.recorder();
    if (recorder.empty() || recorder.isRecording()) {
        setStateAndNotify([&] { m_play.showStatus({"Regjistro fillimisht diçka dhe shtyp Stop."}); });
        return;
    }
    const std::string stamp = takeStamp(m_services.localTime ? m_services.localTime() : localTimeNow());
    const auto chosen = context_.fileDialogs.saveFile(tr(asWav ? "Ruaj audio WAV" : "Ruaj MIDI"),
                                                      "VexSynth " + stamp + (asWav ? ".wav" : ".mid"));
    if (!chosen)
        return;
    const std::filesystem::path path = *chosen;
    // The take, its sounds and settings are copied here; the worker renders or writes from the copies alone.
    // Both roads replace the target only once the new file is whole: a failed or cancelled render leaves the file
    // that was there before.
    std::function<void(const BusyJob&)> write;
    synth_model::StatusText report;
    if (asWav) {
        write = [render = recordingWavRender(path)](const BusyJob& job) {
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
        write = [path, bytes = formats::writeMidiFile(recordingMidiFile(true))](const BusyJob&) {
            platform::writeFileSafely(path, bytes);
        };
        report = {"U ruajt {f}. Çdo pjesë ka adresën e tingullit të organos, ndaj në Korg luhet me tingujt e saj.",
                  {{"f", path.string()}}};
    }
    runWithBusyOverlay(synth_model::StatusText{"Po ruhet..."},
                       BusyWork([write, report](const BusyJob& job) -> BusyApply {
                           write(job);
                           return busyReport(report);
                       }),
                       asWav);
}

} // namespace brovane::synth_screen
