// A Standard MIDI File brought into the editor: one channel of one track into the edited clip (undone in the
// editor, written with "Zbato te stili"), or channels 1..8 into the element's tracks, each pattern written into the
// style at once.
#include "app/convert/clip_midi.h"
#include "app/formats/midi_file.h"
#include "app/formats/style_content.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/shell/failure_text.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/interaction.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/pattern_write.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

namespace brovane::midi_editor {

namespace {

// The first Time Signature with its two bytes, in track order.
const formats::MidiEvent* firstTimeSignature(const formats::MidiFile& file)
{
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& e : track.events)
            if (e.isMeta() && e.metaType == 0x58 && e.data.size() >= 2)
                return &e;
    return nullptr;
}

// The meters the editor's chooser offers.
bool chooserMeter(int numerator, int denominator)
{
    static const std::set<std::pair<int, int>> meters{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4},  {7, 4}, {3, 8},
                                                      {5, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}, {12, 8}};
    return meters.contains({numerator, denominator});
}

bool isNoteOn(const formats::MidiEvent& e, int channel)
{
    return (e.status & 0xF0) == 0x90 && (e.status & 0x0F) == channel && e.data.size() >= 2;
}

const formats::MidiTrack* sourceTrack(const formats::MidiFile& file, const style_ops::SmfTrackSummary& source)
{
    if (source.trackIndex < 0 || source.trackIndex >= static_cast<int>(file.tracks.size()))
        return nullptr;
    return &file.tracks[static_cast<std::size_t>(source.trackIndex)];
}

} // namespace

std::int64_t firstSoundingBarTick(const formats::MidiFile& file, const style_ops::SmfTrackSummary& source)
{
    std::optional<std::int64_t> first;
    if (const formats::MidiTrack* track = sourceTrack(file, source))
        for (const formats::MidiEvent& e : track->events)
            if (isNoteOn(e, source.channel) && e.data[1] > 0)
                first = std::min(first.value_or(e.tick), e.tick);
    std::int64_t bar = static_cast<std::int64_t>(file.division) * 4;
    if (const formats::MidiEvent* meter = firstTimeSignature(file))
        bar = (static_cast<std::int64_t>(meter->data[0]) * file.division * 4) >> meter->data[1];
    if (bar <= 0)
        return 0;
    return first.value_or(0) / bar * bar;
}

std::optional<std::string> ClipDocument::chooseImportPath()
{
    // The MIDI file the stems page last made for the style editor is offered first, while it is still there.
    const merge::MergeWorkspace* workspace = m_host.hostPage().workspace;
    std::error_code error;
    if (workspace && workspace->stemsMidiHandoffPath && m_host.hostServices().interaction &&
        std::filesystem::is_regular_file(*workspace->stemsMidiHandoffPath, error)) {
        shell::Question question;
        question.key = "rollMidiFrom";
        question.title = "Nga vjen MIDI-ja?";
        question.text = workspace->stemsMidiHandoffLabel.value_or("");
        question.choices = {{"rollMidiStems", "MIDI nga Stems"}, {"rollMidiFile", "Zgjidh skedar MIDI…"}};
        const std::optional<std::string> answer = m_host.hostServices().interaction->ask(question);
        if (answer == "rollMidiStems")
            return workspace->stemsMidiHandoffPath->string();
        if (answer != "rollMidiFile")
            return std::nullopt;
    }
    if (!m_host.hostServices().fileDialogs)
        return std::nullopt;
    return m_host.hostServices().fileDialogs->pickFile("Zgjidh skedarin MIDI");
}

std::optional<formats::MidiFile> ClipDocument::readImportMidi()
{
    const std::optional<std::string> path = chooseImportPath();
    if (!path)
        return std::nullopt;
    try {
        const std::string bytes = shell::readWholeFile(*path);
        return formats::readMidiFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    catch (const formats::MidiFormatException& e) {
        m_host.setStatus("Skedari MIDI {file} nuk lexohet: {e}",
                         {{"file", platform::escapedName(*path)}, {"e", shell::translate(e.source(), e.params())}});
        m_host.changed();
        return std::nullopt;
    }
    catch (const std::exception& e) {
        m_host.setStatus("Skedari MIDI nuk lexohet: {e}", {{"e", shell::failureText(e, *path)}});
        m_host.changed();
        return std::nullopt;
    }
}

void ClipDocument::importMidiToTrack()
{
    if (!m_clip || isReadOnly())
        return;
    const std::optional<formats::MidiFile> file = readImportMidi();
    if (!file || !m_clip)
        return;
    const std::vector<style_ops::SmfTrackSummary> sources = style_ops::listSmfTracks(*file);
    if (sources.empty()) {
        m_host.setStatus("Skedari MIDI s'ka nota.");
        m_host.changed();
        return;
    }
    auto suggested = std::ranges::find(sources, m_trackIndex, &style_ops::SmfTrackSummary::channel);
    if (suggested == sources.end())
        suggested = std::ranges::find(sources, isDrumTrack() ? 9 : m_trackIndex, &style_ops::SmfTrackSummary::channel);
    std::size_t chosen = 0;
    if (sources.size() > 1) {
        if (!m_host.hostServices().interaction)
            return;
        shell::Question question;
        question.key = "rollMidiSource";
        question.title = "Nga cili track i MIDI-t?";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const style_ops::SmfTrackSummary& source = sources[i];
            const bool star = suggested != sources.end() && static_cast<std::size_t>(suggested - sources.begin()) == i;
            question.choices.push_back(
                {"rollMidiSource" + std::to_string(i),
                 (star ? "★ " : "") + source.name + "  ·  " +
                     shell::translateTo("sq", "kanali {c}", {{"c", std::to_string(source.channel + 1)}}) + "  ·  " +
                     shell::translateTo("sq", "{n} nota", {{"n", std::to_string(source.noteCount)}})});
        }
        const std::optional<std::string> answer = m_host.hostServices().interaction->ask(question);
        const auto picked =
            answer ? std::ranges::find(question.choices, *answer, &shell::Choice::key) : question.choices.end();
        if (picked == question.choices.end() || !m_clip)
            return;
        chosen = static_cast<std::size_t>(picked - question.choices.begin());
    }
    const style_ops::SmfTrackSummary& source = sources[chosen];
    pushUndo();
    std::int64_t last = 0;
    if (const formats::MidiTrack* track = sourceTrack(*file, source))
        for (const formats::MidiEvent& e : track->events)
            if (isNoteOn(e, source.channel))
                last = std::max(last, e.tick);
    // A song longer than the clip is taken from its first bar that sounds, a short file from its start.
    const std::int64_t from =
        file->division > 0 && static_cast<double>(last) * 384 / file->division > static_cast<double>(m_clip->length)
            ? firstSoundingBarTick(*file, source)
            : 0;
    const std::vector<formats::ClipNote> notes = style_ops::smfTrackNotes(*file, source, m_clip->length, from);
    if (const formats::MidiEvent* meter = firstTimeSignature(*file);
        meter && meter->data[1] < 8 && chooserMeter(meter->data[0], 1 << meter->data[1])) {
        m_meterNumerator = meter->data[0];
        m_meterDenominator = 1 << meter->data[1];
    }
    m_clip->notes.clear();
    for (const formats::ClipNote& n : notes)
        m_clip->notes.push_back(EditNote::from(n));
    m_host.selectedNotes().clear();
    m_quantize.forgetQuantize();
    if (notes.empty())
        m_host.setStatus("Në këtë pjesë të MIDI-t nuk ka nota për këtë gjurmë. Te Stems zgjidh pjesën me loop A-B dhe "
                         "dërgoje sërish.");
    else if (from >= 1)
        m_host.setStatus(
            "U importuan {n} nota nga MIDI. Kliko \"Zbato te stili\" për t'i shkruar. Kënga nis me heshtje: "
            "notat u morën nga masa e parë që ka zë.",
            {{"n", std::to_string(notes.size())}});
    else
        m_host.setStatus("U importuan {n} nota nga MIDI. Kliko \"Zbato te stili\" për t'i shkruar.",
                         {{"n", std::to_string(notes.size())}});
    m_viewport.rebuildDrumRows();
    m_host.changed();
}

void ClipDocument::importMidiToElement()
{
    const std::shared_ptr<const formats::SetStyle> style = isPa5x() ? nullptr : currentStyleModel();
    if (!style || isReadOnly() || !m_host.hostPage().workspace)
        return;
    if (!confirmDiscard())
        return;
    const std::optional<formats::MidiFile> file = readImportMidi();
    if (!file)
        return;
    const std::vector<style_ops::SmfTrackSummary> sources = style_ops::listSmfTracks(*file);
    const auto variations = chordVariations();
    if (variations.empty())
        return;
    const formats::StyleChordVariation& cv =
        *variations[static_cast<std::size_t>(std::clamp(m_variationIndex, 0, static_cast<int>(variations.size()) - 1))];
    merge::MergeWorkspace& workspace = *m_host.hostPage().workspace;
    const formats::StyleBank* bank =
        workspace.setA().document ? merge::findBank(*workspace.setA().document, m_host.hostPage().bank) : nullptr;
    const formats::KorfItem* current = bank ? bank->file.itemAtSlot(m_host.hostPage().slot) : nullptr;
    if (current == nullptr)
        return;
    // Every track goes into one copy of the style, written as one step: one Undo takes the whole import back, and a
    // track that fails leaves the style as it was.
    formats::KorfItem edited = *current;
    std::vector<std::string> imported;
    std::vector<std::string> missing;
    std::set<int> done;
    std::int64_t cutNotes = 0;
    std::int64_t lastStart = -1;
    std::int64_t elementLength = 0;
    for (int track = 0; track < 8; ++track) {
        const auto src = std::ranges::find(sources, track, &style_ops::SmfTrackSummary::channel);
        if (src == sources.end())
            continue;
        const auto refs = convert::chordVariationRefsFor(cv, track);
        if (refs.empty()) {
            missing.emplace_back(formats::kStyleTrackNames[static_cast<std::size_t>(track)]);
            continue;
        }
        const int number = refs.front().pattern;
        if (done.contains(number))
            continue;
        done.insert(number);
        try {
            if (number < 1 || number > static_cast<int>(style->patterns.size()))
                throw shell::UserError("Pattern i panjohur");
            const formats::PatternData& pattern = style->patterns[static_cast<std::size_t>(number - 1)].data.parsed();
            formats::NoteClip written = style_ops::editorTrackFromPattern(pattern);
            written.notes = style_ops::smfTrackNotes(*file, *src, written.length);
            elementLength = std::max(elementLength, written.length);
            // What lies past the element's end does not fit in it: counted, to be said.
            if (const formats::MidiTrack* from = sourceTrack(*file, *src))
                for (const formats::MidiEvent& e : from->events)
                    if (isNoteOn(e, src->channel) && e.data[1] > 0) {
                        const std::int64_t at = style_ops::scaleToStyleTicks(e.tick, file->division);
                        lastStart = std::max(lastStart, at);
                        if (at >= written.length)
                            ++cutNotes;
                    }
            edited = style_ops::replacePatternChunk(edited, number, style_ops::patternFromEditorTrack(written));
            imported.emplace_back(formats::kStyleTrackNames[static_cast<std::size_t>(track)]);
        }
        catch (const std::exception& e) {
            m_host.setStatusFromError(e);
            m_host.changed();
            return;
        }
    }
    const std::string elementName = currentElementName();
    if (!imported.empty()) {
        MidiEditorContext* context = m_host.hostPage().context;
        try {
            if (context)
                context->busy = true;
            workspace.commitStyleEdit(
                m_host.hostPage().bank, m_host.hostPage().slot, edited,
                merge::StepLabel("MIDI → {e} te {a}",
                                 {{"e", elementName}, {"a", shell::inQuotes(merge::styleName(*current))}}));
            if (context)
                context->busy = false;
        }
        catch (const std::exception& e) {
            if (context)
                context->busy = false;
            loadClip();
            m_host.setStatusFromError(e);
            m_host.changed();
            return;
        }
    }
    loadClip();
    shell::TextParams params{{"e", elementName},
                             {"t", imported.empty() ? std::string("—") : shell::joined(imported, ", ")},
                             {"m", shell::joined(missing, ", ")}};
    if (cutNotes >= 1) {
        const std::int64_t bar = std::max<std::int64_t>(barTicks(), 1);
        params.push_back({"k", std::to_string(std::max<std::int64_t>(elementLength / bar, 1))});
        params.push_back({"b", std::to_string(lastStart / bar + 1)});
        params.push_back({"n", std::to_string(cutNotes)});
    }
    static constexpr const char* kTexts[2][2] = {
        {"MIDI → {e}: u importuan {t}. Kanali 1–8 i MIDI-t shkon te track-u 1–8 (DRUM, PERC, BASS, ACC1–5), si te "
         "eksporti.",
         "MIDI → {e}: u importuan {t}. Elementi mban {k} {k|masë|masa}, MIDI-ja ka {b}: {n} {n|notë|nota} pas fundit "
         "të tij {n|mbeti|mbetën} jashtë. "
         "Kanali 1–8 i MIDI-t shkon te track-u 1–8 (DRUM, PERC, BASS, ACC1–5), si te eksporti."},
        {"MIDI → {e}: u importuan {t}. Pa pattern në këtë element: {m}. Kanali 1–8 i MIDI-t shkon te track-u 1–8 "
         "(DRUM, PERC, BASS, ACC1–5), si te eksporti.",
         "MIDI → {e}: u importuan {t}. Elementi mban {k} {k|masë|masa}, MIDI-ja ka {b}: {n} {n|notë|nota} pas fundit "
         "të tij {n|mbeti|mbetën} jashtë. "
         "Pa pattern në këtë element: {m}. Kanali 1–8 i MIDI-t shkon te track-u 1–8 (DRUM, PERC, BASS, ACC1–5), si "
         "te eksporti."}};
    m_host.setStatus(kTexts[missing.empty() ? 0 : 1][cutNotes >= 1 ? 1 : 0], params);
    m_host.changed();
}

} // namespace brovane::midi_editor
