// The clip written out as it stands in the editor, applied or not: a Standard MIDI File of the one track, or the
// same rendered by the built-in synth.
#include "app/formats/midi_file.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/shell/failure_text.h"
#include "app/shell/safe_write.h"
#include "app/synth_engine/song_render.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <string_view>

namespace brovane::midi_editor {

std::string MidiEditorState::exportFileName(const std::string& extension) const
{
    const std::string style = styleName();
    std::string name = (style.empty() ? std::string("stil") : style) + " " + currentElementName() + " " +
                       currentTrackName() + extension;
    std::ranges::replace_if(
        name, [](char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }, '_');
    return name;
}

void MidiEditorState::exportMidi()
{
    if (!clip || !m_services.fileDialogs)
        return;
    const std::optional<std::string> path = m_services.fileDialogs->saveFile("Eksporto MIDI", exportFileName(".mid"));
    if (!path)
        return;
    try {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(clipAsMidiFile());
        shell::writeFileSafely(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        setStatus("U ruajt {f}", {{"f", *path}});
    }
    catch (const std::exception& e) {
        const shell::FailureText failure = shell::describeFailure(e, *path);
        setStatus(failure.source, failure.params);
    }
    changed();
}

void MidiEditorState::exportWav()
{
    if (!clip)
        return;
    const synth_engine::SoundSourceList sources =
        m_services.soundBanks ? m_services.soundBanks() : synth_engine::SoundSourceList{};
    if (sources.empty()) {
        setStatus("Për WAV duhen tingujt e Brovane Synth: shto një SoundFont te Cilësimet ose hap një SET me tinguj "
                  "USER.");
        changed();
        return;
    }
    if (!m_services.fileDialogs)
        return;
    const std::optional<std::string> path = m_services.fileDialogs->saveFile("Eksporto WAV", exportFileName(".wav"));
    if (!path)
        return;
    try {
        // Rendered block by block into a file that replaces the target only once it is complete.
        synth_engine::renderSongToWavFile(*path, clipAsMidiFile(), sources, editorTempo());
        setStatus("U ruajt {f}", {{"f", *path}});
    }
    catch (const std::exception& e) {
        const shell::FailureText failure = shell::describeFailure(e, *path);
        setStatus(failure.source, failure.params);
    }
    changed();
}

} // namespace brovane::midi_editor
