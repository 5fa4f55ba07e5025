// The Pa4X "Pad Edit" tab: the style's pad assignments with their volume and pan, and the set's pads edited in their
// bank files.
#include "app/style_editor/page/set_pad_actions.h"

#include "app/convert/pad_conversion.h"
#include "app/convert/style_pad_links.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/user_error.h"
#include "app/style_editor/style_pads.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"

#include <regex>

namespace brovane::style_editor {

// Lists the pads of the set on screen, assigns them to the style's pad places and edits their
// patterns. The list is cached and built again when the set, the page's pad revision or the staged
// bytes change; callers get a reference to that cache, so a later call may replace what it shows.
// Changes to the style go through editCurrentStyle, while editSelectedPad rewrites a pad's bank
// file, commits it to SET A and raises the revision.
const std::vector<SetPad>& SetPadActions::setPads()
{
    const formats::SetDocument* set = m_links.currentSet();
    // Undo and redo put other staged bank bytes in place without a pad write of this page: they count too.
    std::vector<const std::uint8_t*> staged;
    // The addresses of the staged bytes stand for their state: they are only compared with those
    // of the last listing, not read through.
    if (set != nullptr)
        for (const auto& [path, bytes] : set->fileBytes)
            staged.push_back(bytes.data());
    if (set != m_setPadsOf || m_padsRevision != m_setPadsRevision || staged != m_setPadsStaged) {
        m_setPads = set == nullptr ? std::vector<SetPad>{} : listSetPads(*set);
        m_setPadsOf = set;
        m_setPadsRevision = m_padsRevision;
        m_setPadsStaged = std::move(staged);
    }
    return m_setPads;
}

// Returns a copy, which stays valid when the cached list is built again. With no key chosen, or
// one that no pad has, the first pad is taken.
std::optional<SetPad> SetPadActions::selectedSetPad()
{
    const std::vector<SetPad>& pads = setPads();
    if (pads.empty())
        return std::nullopt;
    for (const SetPad& pad : pads)
        if (selectedPadKey && padChoiceKey(pad) == *selectedPadKey)
            return pad;
    return pads.front();
}

// Only the first track of the pad is turned into a clip. A pad without tracks throws, so both
// callers run this inside a try block.
formats::NoteClip SetPadActions::setPadClip(const SetPad& pad) const
{
    const std::vector<formats::PatternData> tracks =
        convert::readPa4xPadTracks(formats::storedChunkPayload(pad.entry).view());
    if (tracks.empty())
        throw shell::UserError("Pad-i s'ka pattern");
    return style_ops::editorTrackFromPattern(tracks.front());
}

void SetPadActions::assignStylePad(int pad, const std::string& choice)
{
    const std::string label = "Pad " + std::to_string(pad + 1);
    // An empty choice clears the assignment: bank and number are both passed as none.
    if (choice.empty()) {
        m_links.page.editCurrentStyle(label, [pad](const formats::KorfItem& style) {
            return convert::setStylePadRef(style, pad, std::nullopt, std::nullopt);
        });
        return;
    }
    // The whole text has to match. "USER03.PAD#12" gives bank 2, counted from 0, and number 12,
    // taken as written. Three digits would also admit "USER03.PAD#300", hence the limit of 255,
    // which is tested after the match so that match[2] is filled.
    static const std::regex userPad("^USER(0[1-9]|10)\\.PAD#([0-9]{1,3})$");
    std::smatch match;
    if (!std::regex_match(choice, match, userPad) || std::stoi(match[2].str()) > 255) {
        m_links.page.say("Vetëm Pads USER01–USER10 caktohen te stili.");
        return;
    }
    const int bank = std::stoi(match[1].str()) - 1;
    const int slotNumber = std::stoi(match[2].str());
    m_links.page.editCurrentStyle(label, [pad, bank, slotNumber](const formats::KorfItem& style) {
        return convert::setStylePadRef(style, pad, bank, slotNumber);
    });
}

void SetPadActions::setStylePadLevel(int pad, bool panValue, int value)
{
    // Values outside the range are pulled to its ends: 200 becomes 127 and -5 becomes 0.
    const int clamped = std::clamp(value, 0, 127);
    m_links.page.editCurrentStyle(
        panValue ? "Pad Pan" : "Pad Volume", [pad, panValue, clamped](const formats::KorfItem& style) {
            // Just one of the two values is passed, volume first and pan second; the empty one
            // marks the value this edit does not set.
            return setStylePadMix(style, pad, panValue ? std::nullopt : std::optional<int>(clamped),
                                  panValue ? std::optional<int>(clamped) : std::nullopt);
        });
}

void SetPadActions::copyFromPad()
{
    const std::optional<SetPad> pad = selectedSetPad();
    if (!pad || isReadOnly())
        return;
    formats::NoteClip clip;
    // The clip is decoded before the edit starts, so a pad that cannot be read gives a message and
    // no edit of the style.
    try {
        clip = setPadClip(*pad);
    }
    catch (const std::exception& e) {
        m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        return;
    }
    // The selection holds references into the page, so its values are copied for the lambda. With
    // no track chosen, track 0 is written.
    const int element = m_links.selection.elementIndex;
    const int cv = m_links.selection.chordVariation;
    const int track = m_links.selection.trackIndex.value_or(0);
    m_links.page.editCurrentStyle("Copy from Pad", [element, cv, track, clip](const formats::KorfItem& style) {
        return style_ops::writeTrackNotes(style, element, cv, track, clip, clip.length);
    });
}

void SetPadActions::editSelectedPad(const std::string& label,
                                    const std::function<formats::NoteClip(formats::NoteClip)>& change)
{
    // Pads are changed on SET A only, since the write below is committed to that set.
    if (m_links.selection.source != kSourceSetA)
        return;
    const std::optional<SetPad> pad = selectedSetPad();
    const formats::SetDocument* set = m_links.currentSet();
    if (!pad || set == nullptr)
        return;
    m_links.link.runCommitHook();
    try {
        const formats::SharedBytes payload = formats::storedChunkPayload(pad->entry);
        // The change gets the decoded clip by value and returns the new one, which is then put
        // back into the stored payload as a pattern.
        const formats::NoteClip edited = change(setPadClip(*pad));
        const formats::ByteVector rewritten =
            rewritePadPattern(payload.view(), style_ops::patternFromEditorTrack(edited));
        const std::optional<formats::SharedBytes> bank = formats::documentFileBytes(*set, pad->file);
        if (!bank)
            throw std::logic_error("Pad-i nuk u gjet");
        // The record's own slot tells where in the bank the rewritten pad goes. commitFiles comes
        // after all steps that build the bytes, so an error in one of them leaves the set
        // unchanged.
        formats::SharedBytes written(
            rewritePadBank(*bank, formats::korfRecordSlot(pad->entry.record.view()), rewritten));
        // A pad write is a file step of SET A, journalled like every written file, so a restart keeps it.
        m_links.workspace.commitFiles(
            merge::StepLabel(label).then(": \"{pad}\"", {{"pad", formats::korfEntryName(pad->entry)}}),
            {{pad->file, std::move(written)}});
        // The raised revision makes the next setPads call list the pads anew.
        ++m_padsRevision;
        m_links.page.setMessage("U krye: {x}. Zhbëj me butonin Undo.", {{"x", label}});
    }
    catch (const std::exception& e) {
        m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

} // namespace brovane::style_editor
