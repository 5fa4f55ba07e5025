// Two of the page's actions made alone with what they take, without the page: the players over a Pa4X style of SET
// A, and the Pad Edit tab's style and pad edits, against a page of the test that applies and records the edits.
#include "app/convert/style_pads.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/page/set_pad_actions.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

// Applies each style edit to the item it holds and keeps the labels, messages and rebuilds.
class RecordingPage final : public StylePageEdits {
  public:
    bool editCurrentStyle(const merge::StepLabel& label, const StyleTransform& transform, bool) override
    {
        if (!style)
            return false;
        style = transform(*style);
        labels.push_back(label.source);
        return true;
    }
    void setMessage(std::string_view source, const shell::TextParams&) override { messages.emplace_back(source); }
    void rebuild() override { ++rebuilds; }

    std::optional<formats::KorfItem> style;
    std::vector<std::string> labels;
    std::vector<std::string> messages;
    int rebuilds = 0;
};

// SET A of the conversion fixture (Jazz in slot 0 of USER01.STY, its pads in USER01.PAD and USER06.PAD), on the
// side, element, chord variation and track the test sets.
struct ActionsAlone {
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "journal.json", false};
    midi_editor::MidiEditorContext link;
    StyleEditorDialogs dialogs;
    RecordingPage page;
    int source = kSourceSetA;
    int element = 0;
    int chordVariation = 0;
    std::optional<int> track;
    PageSelection selection{source, element, chordVariation, track};
    int commits = 0;
    int stops = 0;

    ActionsAlone()
    {
        testing::writePa4xConversionSet(scratch / "Pads.SET");
        workspace.openSetA(formats::readSetDocument(scratch / "Pads.SET"));
        page.style = *jazz();
        link.commitHook = [this] { ++commits; };
        link.stopHook = [this] { ++stops; };
    }
    const formats::KorfItem* jazz() const
    {
        for (const formats::StyleBank& bank : workspace.setA().document->banks)
            if (bank.key == "USER01.STY")
                return bank.file.itemAtSlot(0);
        return nullptr;
    }
    SetPadActions pads()
    {
        return SetPadActions(
            SetPadLinks{workspace, link, page, selection, [this] { return workspace.setA().document.get(); }});
    }
};

TEST(StyleEditorActionsAlone, PadAssignmentsAreStyleEditsOfThePageAndWrongChoicesOnlySaySo)
{
    ActionsAlone fix;
    SetPadActions pads = fix.pads();
    pads.assignStylePad(0, "USER03.PAD#5");
    pads.setStylePadLevel(0, false, 200);
    pads.assignStylePad(0, "F3#2");
    EXPECT_EQ(fix.page.labels, (std::vector<std::string>{"Pad 1", "Pad Volume"}));
    const convert::StylePadRef ref = convert::stylePadRefs(*fix.page.style).at(0);
    EXPECT_EQ(ref.bank, 22); // USER03 as the style stores it
    EXPECT_EQ(ref.slot, 5);
    EXPECT_EQ(ref.volume, 127);
    EXPECT_EQ(fix.page.messages, (std::vector<std::string>{"Vetëm Pads USER01–USER10 caktohen te stili."}));
    EXPECT_EQ(fix.page.rebuilds, 1);
}

TEST(StyleEditorActionsAlone, PadEditsWriteSetABankFilesOnlyFromSetA)
{
    ActionsAlone fix;
    SetPadActions pads = fix.pads();
    const std::optional<SetPad> chosen = pads.selectedSetPad();
    ASSERT_TRUE(chosen);
    const formats::NoteClip before = pads.setPadClip(*chosen);
    ASSERT_FALSE(before.notes.empty());
    const auto up = [](formats::NoteClip clip) {
        for (formats::ClipNote& note : clip.notes)
            ++note.pitch;
        return clip;
    };

    // Shown from SET B, the pad is not written and the style's track is not replaced.
    fix.source = kSourceSetB;
    pads.editSelectedPad("Transpose +1", up);
    fix.track = 3;
    pads.copyFromPad();
    EXPECT_TRUE(fix.workspace.setA().document->fileBytes.empty());
    EXPECT_TRUE(fix.page.labels.empty());
    EXPECT_EQ(fix.commits, 0);

    // From SET A: the editor's edits go in first, the bank is one step of the workspace, the list is read again.
    fix.source = kSourceSetA;
    const int revision = fix.workspace.revision();
    pads.editSelectedPad("Transpose +1", up);
    EXPECT_EQ(fix.commits, 1);
    EXPECT_GT(fix.workspace.revision(), revision);
    EXPECT_EQ(fix.workspace.setA().document->fileBytes.size(), 1U);
    EXPECT_EQ(fix.page.messages.back(), "U krye: {x}. Zhbëj me butonin Undo.");
    const formats::NoteClip after = pads.setPadClip(*pads.selectedSetPad());
    ASSERT_EQ(after.notes.size(), before.notes.size());
    EXPECT_EQ(after.notes[0].pitch, before.notes[0].pitch + 1);
    // Copy from Pad writes the pad's notes into the chosen track of the page's style.
    pads.copyFromPad();
    EXPECT_EQ(fix.page.labels, (std::vector<std::string>{"Copy from Pad"}));
}

TEST(StyleEditorActionsAlone, PlayersStopTheEditorAndTakeTheStyleOnScreenOrTheFallback)
{
    ActionsAlone fix;
    const formats::KorfItem* onScreen = fix.jazz();
    std::vector<std::string> titles;
    fix.dialogs.showElementPlayer = [&titles](const std::string& title, std::shared_ptr<const formats::SetStyle> style,
                                              std::vector<std::string>) {
        ASSERT_NE(style, nullptr);
        titles.push_back(title);
    };
    int audioSetups = 0;
    fix.dialogs.showAudioMidi = [&audioSetups] { ++audioSetups; };
    const auto alive = std::make_shared<bool>(true);
    const formats::KorfItem* current = onScreen;
    PlayerActions players(PlayerLinks{fix.workspace, fix.link, fix.dialogs, fix.page, fix.selection,
                                      [&current] { return current; }, [] { return std::optional<formats::KstStyle>(); },
                                      alive});

    players.openElementPlayer();
    EXPECT_EQ(fix.stops, 1);
    EXPECT_EQ(fix.commits, 1);
    // Without a style on screen the dialog's own plays; without either nothing opens.
    current = nullptr;
    formats::KorfItem fallback = *onScreen;
    players.openElementPlayer(&fallback);
    players.openElementPlayer();
    EXPECT_EQ(titles, (std::vector<std::string>{"Jazz", "Jazz"}));
    EXPECT_EQ(fix.stops, 3);

    // The output choice builds the page again, unless the page went while the settings were open.
    players.openOutputChoice();
    EXPECT_EQ(fix.page.rebuilds, 1);
    fix.dialogs.showAudioMidi = [&audioSetups, alive] {
        ++audioSetups;
        *alive = false;
    };
    players.openOutputChoice();
    EXPECT_EQ(audioSetups, 2);
    EXPECT_EQ(fix.page.rebuilds, 1);
}

} // namespace
} // namespace brovane::style_editor::test
