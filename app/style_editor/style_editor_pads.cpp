// The Pa4X "Pad Edit" tab: the style's pad assignments with their volume and pan, and the set's pads edited in their
// bank files.
#include "app/convert/pad_conversion.h"
#include "app/convert/style_pad_links.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/shell/user_error.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/style_pads.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"

#include <regex>

namespace brovane::style_editor {

// Shows the pads of the current set and changes them, along with the pad links stored in a style.
// The pad list is cached and rebuilt when the set, the revision counter or the staged file buffers
// differ from the last call. The other methods take the selected pad from that list. Assigning a
// pad, setting its level and copying its notes to a track are style edits, while editing a pad
// rewrites its bank file in SET A and raises the revision so the list is read again.
const std::vector<SetPad>& StyleEditorState::setPads()
{
    const formats::SetDocument* set = currentSet();
    // Undo and redo put other staged bank bytes in place without a pad write of this page: they count too.
    std::vector<const std::uint8_t*> staged;
    if (set != nullptr)
        for (const auto& [path, bytes] : set->fileBytes)
            staged.push_back(bytes.data());
    if (set != m_setPadsOf || padsRevision != m_setPadsRevision || staged != m_setPadsStaged) {
        m_setPads = set == nullptr ? std::vector<SetPad>{} : listSetPads(*set);
        m_setPadsOf = set;
        m_setPadsRevision = padsRevision;
        m_setPadsStaged = std::move(staged);
    }
    return m_setPads;
}

std::optional<SetPad> StyleEditorState::selectedSetPad()
{
    const std::vector<SetPad>& pads = setPads();
    if (pads.empty())
        return std::nullopt;
    // The choice is kept as a key, not a position, so it survives a rebuilt list. A key that no
    // longer matches falls back to the first pad.
    for (const SetPad& pad : pads)
        if (selectedPadKey && padChoiceKey(pad) == *selectedPadKey)
            return pad;
    return pads.front();
}

formats::NoteClip StyleEditorState::setPadClip(const SetPad& pad) const
{
    const std::vector<formats::PatternData> tracks =
        convert::readPa4xPadTracks(formats::storedChunkPayload(pad.entry).view());
    // The clip is made from the first track, so a pad without tracks has nothing to show. Both
    // callers in this page turn the exception into a message.
    if (tracks.empty())
        throw std::invalid_argument("Pad-i s'ka pattern");
    return style_ops::editorTrackFromPattern(tracks.front());
}

void StyleEditorState::assignStylePad(int pad, const std::string& choice)
{
    const std::string label = "Pad " + std::to_string(pad + 1);
    // An empty choice removes the link by clearing bank and slot together.
    if (choice.empty()) {
        editCurrentStyle(label, [pad](const formats::KorfItem& style) {
            return convert::setStylePadRef(style, pad, std::nullopt, std::nullopt);
        });
        return;
    }
    // Accepts banks 01 to 10 and a slot of up to three digits, which also keeps stoi within range;
    // values from 256 to 999 are refused by the test below.
    static const std::regex userPad("^USER(0[1-9]|10)\\.PAD#([0-9]{1,3})$");
    std::smatch match;
    if (!std::regex_match(choice, match, userPad) || std::stoi(match[2].str()) > 255) {
        say("Vetëm Pads USER01–USER10 caktohen te stili.");
        return;
    }
    // The bank becomes zero-based while the slot stays as written: "USER07.PAD#12" gives bank 6
    // and slot 12.
    const int bank = std::stoi(match[1].str()) - 1;
    const int slotNumber = std::stoi(match[2].str());
    editCurrentStyle(label, [pad, bank, slotNumber](const formats::KorfItem& style) {
        return convert::setStylePadRef(style, pad, bank, slotNumber);
    });
}

void StyleEditorState::setStylePadLevel(int pad, bool panValue, int value)
{
    const int clamped = std::clamp(value, 0, 127);
    editCurrentStyle(panValue ? "Pad Pan" : "Pad Volume", [pad, panValue, clamped](const formats::KorfItem& style) {
        // Exactly one of the two values is passed and the other stays empty, so a single call
        // changes volume or pan, not both.
        return setStylePadMix(style, pad, panValue ? std::nullopt : std::optional<int>(clamped),
                              panValue ? std::optional<int>(clamped) : std::nullopt);
    });
}

void StyleEditorState::copyFromPad()
{
    const std::optional<SetPad> pad = selectedSetPad();
    if (!pad || isReadOnly())
        return;
    formats::NoteClip clip;
    // The pad is read before the edit starts, so an unreadable pad gives a message and no edit
    // step.
    try {
        clip = setPadClip(*pad);
    }
    catch (const std::exception& e) {
        say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        return;
    }
    const int element = elementIndex;
    const int cv = chordVariation;
    // With no track selected, the notes go to track 0.
    const int track = trackIndex.value_or(0);
    editCurrentStyle("Copy from Pad", [element, cv, track, clip](const formats::KorfItem& style) {
        // The pad's length is passed along with its notes, which the event list's commit doesn't
        // do.
        return style_ops::writeTrackNotes(style, element, cv, track, clip, clip.length);
    });
}

void StyleEditorState::editSelectedPad(const std::string& label,
                                       const std::function<formats::NoteClip(formats::NoteClip)>& change)
{
    // Pads are written in SET A only; for any other source the call does nothing.
    if (source != kSourceSetA)
        return;
    const std::optional<SetPad> pad = selectedSetPad();
    const formats::SetDocument* set = currentSet();
    if (!pad || set == nullptr)
        return;
    link.runCommitHook();
    try {
        const formats::SharedBytes payload = formats::storedChunkPayload(pad->entry);
        // The change passes through three layers: the edited clip becomes a pattern, the pattern
        // goes into the pad's payload, and the payload goes into the bank at the pad's slot.
        const formats::NoteClip edited = change(setPadClip(*pad));
        const formats::ByteVector rewritten =
            rewritePadPattern(payload.view(), style_ops::patternFromEditorTrack(edited));
        const std::optional<formats::SharedBytes> bank = formats::documentFileBytes(*set, pad->file);
        // Thrown to reach the handler below, so a missing bank file is reported like any other
        // failure and nothing is written.
        if (!bank)
            throw std::logic_error("Pad-i nuk u gjet");
        formats::SharedBytes written(
            rewritePadBank(*bank, formats::korfRecordSlot(pad->entry.record.view()), rewritten));
        // A pad write is a file step of SET A, journalled like every written file, so a restart keeps it.
        m_workspace.commitFiles(
            merge::StepLabel(label).then(": \"{pad}\"", {{"pad", formats::korfEntryName(pad->entry)}}),
            {{pad->file, std::move(written)}});
        // Raised only after the commit succeeded, so a failed edit doesn't force the pad list to
        // be read again.
        ++padsRevision;
        setMessage("U krye: {x}. Zhbëj me butonin Undo.", {{"x", label}});
    }
    catch (const std::exception& e) {
        setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

} // namespace brovane::style_editor
