// The clip written out as it stands in the editor, applied or not: a Standard MIDI File of the one track, or the
// same rendered by the built-in synth.
#include "app/formats/midi_file.h"
#include "app/midi_editor/clip_document.h"
#include "app/shell/file_dialogs.h"

#include "app/shell/failure_text.h"
#include "app/shell/safe_write.h"
#include "app/shell/task_runner.h"
#include "app/synth_engine/song_render.h"
#include "app/synth_engine/sound_source.h"

#include <algorithm>
#include <string_view>

namespace brovane::midi_editor {
namespace {

// Thrown from the render's progress when the user cancelled: the render stops and its file is discarded.
struct WavExportCancelled {};

} // namespace

std::string ClipDocument::exportFileName(const std::string& extension) const
{
    const std::string style = styleName();
    std::string name = (style.empty() ? std::string("stil") : style) + " " + currentElementName() + " " +
                       currentTrackName() + extension;
    std::ranges::replace_if(
        name, [](char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }, '_');
    return name;
}

void ClipDocument::exportMidi()
{
    if (!m_clip || !m_host.hostServices().fileDialogs)
        return;
    const std::optional<std::string> path =
        m_host.hostServices().fileDialogs->saveFile("Eksporto MIDI", exportFileName(".mid"));
    if (!path)
        return;
    try {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(clipAsMidiFile());
        shell::writeFileSafely(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        m_host.setStatus("U ruajt {f}", {{"f", *path}});
    }
    catch (const std::exception& e) {
        const shell::FailureText failure = shell::describeFailure(e, *path);
        m_host.setStatus(failure.source, failure.params);
    }
    m_host.changed();
}

void ClipDocument::exportWav()
{
    // One render at a time: the status line follows it until it ends.
    if (!m_clip || m_exportingWav)
        return;
    const synth_engine::SoundSourceList sources =
        m_host.hostServices().soundBanks ? m_host.hostServices().soundBanks() : synth_engine::SoundSourceList{};
    if (sources.empty()) {
        m_host.setStatus(
            "Për WAV duhen tingujt e Brovane Synth: shto një SoundFont te Cilësimet ose hap një SET me tinguj "
            "USER.");
        m_host.changed();
        return;
    }
    if (!m_host.hostServices().fileDialogs)
        return;
    const std::optional<std::string> path =
        m_host.hostServices().fileDialogs->saveFile("Eksporto WAV", exportFileName(".wav"));
    if (!path)
        return;
    // The clip and the sounds are copies (the sounds immutable and shared with the live synth): the render reads
    // nothing of the editor, which may change meanwhile.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto render = [path = *path, song = clipAsMidiFile(), sources, tempo = editorTempo(),
                   cancel](const shell::ProgressReport& report) {
        synth_engine::SongRenderOptions options;
        int shown = -1;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            if (cancel->load(std::memory_order_relaxed))
                throw WavExportCancelled{};
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent != shown && report) {
                shown = percent;
                report({percent, 100, {}});
            }
        };
        // Rendered block by block into a file that replaces the target only once it is complete.
        synth_engine::renderSongToWavFile(path, song, sources, tempo, options);
        return 0;
    };
    if (!m_host.hostServices().tasks) {
        try {
            render({});
            m_host.setStatus("U ruajt {f}", {{"f", *path}});
        }
        catch (const std::exception& e) {
            const shell::FailureText failure = shell::describeFailure(e, *path);
            m_host.setStatus(failure.source, failure.params);
        }
        m_host.changed();
        return;
    }
    m_exportingWav = true;
    m_wavCancel = cancel;
    m_host.setStatus("Po eksportohet WAV... {p}%", {{"p", "0"}});
    m_host.changed();
    std::weak_ptr<bool> alive = m_host.aliveToken();
    shell::runTask<int>(
        *m_host.hostServices().tasks, render,
        [this, alive, cancel](const shell::TaskProgress& progress) {
            if (alive.expired() || cancel->load(std::memory_order_relaxed))
                return;
            m_host.setStatus("Po eksportohet WAV... {p}%", {{"p", std::to_string(progress.done)}});
            m_host.changed();
        },
        [this, alive, target = *path](shell::TaskResult<int> result) {
            if (alive.expired())
                return;
            m_exportingWav = false;
            m_wavCancel.reset();
            try {
                result.get();
                m_host.setStatus("U ruajt {f}", {{"f", target}});
            }
            catch (const WavExportCancelled&) {
                m_host.setStatus("Eksporti WAV u anulua; {f} nuk u shkrua.", {{"f", target}});
            }
            catch (const std::exception& e) {
                const shell::FailureText failure = shell::describeFailure(e, target);
                m_host.setStatus(failure.source, failure.params);
            }
            m_host.changed();
        });
}

void ClipDocument::cancelWavExport()
{
    if (!m_exportingWav || !m_wavCancel || m_wavCancel->load(std::memory_order_relaxed))
        return;
    m_wavCancel->store(true, std::memory_order_relaxed);
    m_host.setStatus("Po anulohet eksporti WAV...");
    m_host.changed();
}

} // namespace brovane::midi_editor
