/*
 * Carries transcribed notes from the stems page into a style. sendToStyleEditor cuts and quantizes
 * the notes, writes them as a MIDI file and leaves its path and label in the workspace.
 * createStyleFromStems starts with that same send, reads the file back and passes its bytes to
 * placeStemsStyle, which finds a free slot and adds the built style. Both report through the page
 * state's message and call changed() after setting it, and their catch blocks turn errors into
 * that message.
 */
#include "app/stems/stems_style.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/data_folder.h"
#include "app/stems/stems_midi.h"
#include "app/stems/stems_page_state.h"
#include "app/style_ops/style_templates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace brovane::stems {
namespace {

// Only the space character is trimmed. The early return covers text that is all spaces or empty,
// so find_last_not_of() below is sure to find something.
std::string trimSpaces(std::string text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number of UTF-16 code units of the UTF-8 sequence starting with `lead`: two for a character outside the basic
// plane, one for any other (a stray byte included).
int utf16Units(unsigned char lead)
{
    // UTF-8 leads from 0xF0 start four-byte sequences, which UTF-16 writes as a surrogate pair.
    return lead >= 0xF0 ? 2 : 1;
}

// The result is at least 1, also for a stray continuation byte (0x80 to 0xBF), so it can serve as
// a step through damaged text.
std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The user's words of an error: a format error without its class name.
std::string errorText(const std::exception& error)
{
    if (const auto* format = dynamic_cast<const formats::KorgFormatException*>(&error))
        return format->message();
    return error.what();
}

std::string sourceBaseName(const StemsSession& session)
{
    // Only the last extension goes: "Song.v2.mp3" gives "Song.v2".
    return std::filesystem::path(session.source).stem().string();
}

} // namespace

std::string safeStyleName(std::string_view utf8)
{
    std::string name;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead >= 0x20 && lead <= 0x7E) {
            name += static_cast<char>(lead);
            ++i;
            continue;
        }
        // "Këngë" becomes "K_ng_", as each ë is two bytes but one UTF-16 unit, while an emoji of
        // four bytes becomes "__".
        name.append(static_cast<std::size_t>(utf16Units(lead)), '_');
        // Continuation bytes belong to the character just replaced; a sequence cut short ends where they end.
        std::size_t next = i + 1;
        const std::size_t end = std::min(utf8.size(), i + utf8Length(lead));
        while (next < end && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80)
            ++next;
        i = next;
    }
    name = trimSpaces(std::move(name));
    if (name.empty())
        return "MIDI STYLE";
    // The cut can fall right after a space: "Besa Ime Live 5 Vjet" has one as its 16th character
    // and ends up as the 15 characters "Besa Ime Live 5". The text was trimmed before, so its
    // first character is no space and the result cannot become empty.
    if (name.size() > 16)
        name = trimSpaces(name.substr(0, 16));
    return name;
}

StemsStylePlacement placeStemsStyle(merge::MergeWorkspace& workspace, formats::ByteView midiFile,
                                    std::string_view styleName)
{
    StemsStylePlacement placement;
    // The ticket from openSetA goes straight back with the loaded index, so the new SET is indexed
    // before a bank or slot is looked for.
    if (!workspace.setA().document) {
        const std::uint64_t ticket = workspace.openSetA(formats::newEmptySetDocument());
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
        placement.newSet = true;
    }
    if (workspace.setA().document->banks.empty())
        workspace.addStyleBank(merge::newBankKey(*workspace.setA().document));

    // Banks are tried in document order and slots from 0 up. The inner condition ends the slot
    // loop after a hit and the break ends the bank loop, so the first free slot is kept.
    bool found = false;
    for (const formats::StyleBank& bank : workspace.setA().document->banks) {
        for (int slot = 0; slot < merge::kStyleSlotsPerBank && !found; ++slot)
            if (bank.file.itemAtSlot(slot) == nullptr) {
                placement.bank = bank.key;
                placement.slot = slot;
                found = true;
            }
        if (found)
            break;
    }
    if (!found)
        throw std::logic_error(noFreeSlotText);

    // Reading and building come before addStyle, so an error in either leaves the slot empty. A
    // SET or bank made above remains.
    placement.song = style_ops::styleFromSong(formats::readMidiFile(midiFile));
    const std::string name = safeStyleName(styleName);
    const formats::KorfItem style = style_ops::buildStyleFromSongTakes(
        merge::newStyleTemplateFor(*workspace.setA().document, placement.bank), placement.song, name);
    workspace.addStyle(placement.bank, placement.slot, style, merge::StepLabel("MIDI → Stil \"{n}\"", {{"n", name}}));
    return placement;
}

std::optional<std::filesystem::path> sendToStyleEditor(StemsPageState& state)
{
    if (!state.session || state.transcriptions.empty())
        return std::nullopt;
    // The loop points are frames at the player's rate and the notes are in seconds. With no player
    // there are no loop points either, so the 44100 then changes nothing.
    const double rate = state.player ? static_cast<double>(state.player->sampleRate()) : 44100.0;
    const std::optional<std::int64_t> a = state.player ? state.player->loopStart() : std::nullopt;
    const std::optional<std::int64_t> b = state.player ? state.player->loopEnd() : std::nullopt;
    // Both points must be set, in order and apart; otherwise the whole song is sent. The loop
    // switch is not asked, so the points count with looping off. At 44100 Hz, points 441000 and
    // 882000 give 10 s to 20 s.
    const bool part = a && b && *a < *b;
    const double from = part ? static_cast<double>(*a) / rate : 0.0;
    const double to = part ? static_cast<double>(*b) / rate : std::numeric_limits<double>::infinity();
    const double tempo = state.tempoInForce();

    std::vector<StemTranscription> cut;
    for (const StemTranscription& transcription : state.transcriptions)
        cut.push_back(transcription.cutToRange(from, to));
    // Stems are dropped only after cutting and quantizing, since a stem with notes elsewhere in
    // the song may have none left in the part.
    std::vector<StemTranscription> kept = quantizeForExport(state, cut);
    std::erase_if(kept, [](const StemTranscription& t) { return t.notes.empty(); });
    if (kept.empty()) {
        state.message = PageText{noNotesInPartText, {}};
        state.changed();
        return std::nullopt;
    }

    std::filesystem::path written;
    double length = 0.0;
    try {
        const auto paths = saveStemsMidi(kept, shell::dataFolderPath() / "Stems", handoffBaseName,
                                         state.scanResult ? &*state.scanResult : nullptr,
                                         state.quantizeEnabled ? state.gridDivision : 16, tempo, from, to, false);
        // at() throws on an empty list, so a save that returns no path ends in the failure message
        // below.
        written = paths.at(0);
        if (part) {
            length = to - from;
        }
        else {
            // `to` is infinite for the whole song, so the length is taken from the note that ends
            // last.
            for (const StemTranscription& transcription : kept)
                for (const TranscribedNote& note : transcription.notes)
                    length = std::max(length, note.end);
        }
    }
    catch (const std::exception& error) {
        state.message = PageText{sendFailedText, {{"e", errorText(error)}}};
        state.changed();
        return std::nullopt;
    }

    // Counts bars of four beats and rounds a started bar up: 9 s at 120 BPM is 18 beats, 4.5 bars,
    // shown as 5. Only the label of a part uses it.
    const auto bars = static_cast<long long>(std::ceil(tempo * length / 60.0 / 4.0));
    const std::string song = sourceBaseName(*state.session);
    const std::string label = part
                                  ? state.context().translate(partLabelText, {{"s", song}, {"b", std::to_string(bars)}})
                                  : state.context().translate(wholeSongLabelText, {{"s", song}});
    if (state.workspace) {
        state.workspace->stemsMidiHandoffPath = written;
        state.workspace->stemsMidiHandoffLabel = label;
    }
    state.message = PageText{sentText, {{"l", label}, {"t", std::to_string(std::lround(tempo))}}};
    state.changed();
    return written;
}

void createStyleFromStems(StemsPageState& state)
{
    if (!state.session || state.busy())
        return;
    // When the send gives no path this returns before the busy text is set, so there is nothing to
    // clear and any message the send left stays.
    const std::optional<std::filesystem::path> path = sendToStyleEditor(state);
    if (!path || !state.shown())
        return;
    state.busyText = PageText{makingStyleText, {}};
    state.changed();
    try {
        // Thrown here so that a missing workspace takes the same way out as other failures: the
        // message in the catch, then the busy text cleared below.
        if (!state.workspace)
            throw std::logic_error("no workspace");
        const std::string name = safeStyleName(sourceBaseName(*state.session));
        const formats::SharedBytes bytes = formats::readFileBytes(*path);
        const StemsStylePlacement placed = placeStemsStyle(*state.workspace, bytes, name);
        std::string names;
        for (const style_ops::StyleElementTake& take : placed.song.takes)
            names += (names.empty() ? "" : ", ") + std::string(take.name());
        const shell::PageContext& context = state.context();
        std::string text = context.translate(styleMadeText, {{"n", name},
                                                             {"b", placed.bank},
                                                             {"s", std::to_string(placed.slot + 1)},
                                                             {"t", std::to_string(placed.song.tempo)}});
        text += " " + context.translate(stylePartsText, {{"p", names}});
        if (placed.newSet)
            text += " " + context.translate(styleInNewSetText);
        // Set before the editor is asked to show itself, so the selection is already waiting by
        // then. It is left even when the page is no longer shown.
        state.workspace->setPendingStyleSelection({placed.bank, text, placed.slot});
        if (state.shown()) {
            // Already in the user's language: the line is made of three texts.
            state.message = PageText{text, {}};
            if (state.showStyleEditor)
                state.showStyleEditor();
        }
    }
    catch (const std::exception& error) {
        if (state.shown())
            state.message = PageText{styleNotMadeText, {{"e", errorText(error)}}};
    }
    // Reached after success and failure alike; a single changed() covers both the new message and
    // the cleared busy text.
    if (state.shown()) {
        state.busyText.reset();
        state.changed();
    }
}

} // namespace brovane::stems
