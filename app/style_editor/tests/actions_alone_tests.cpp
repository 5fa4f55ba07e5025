// The page's actions made alone with what they take, without the page: the players over a Pa4X style of SET A, the
// Pad Edit tab's style and pad edits, the head row, the SMF transfer and the track actions, against a page of the
// test that applies and records the edits.
#include "app/convert/style_pads.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/style_editor/marked_midi_io.h"
#include "app/style_editor/page/head_row_actions.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/page/set_pad_actions.h"
#include "app/style_editor/page/smf_transfer.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/style_properties.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    std::optional<std::string> message;
    int generation = 0;
    PageStatus status{message, generation};
    testing::PageContextFixture context;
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
    std::string jazzName() const { return name(*jazz()); }
    static std::string name(const formats::KorfItem& style)
    {
        return style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view());
    }
    // The style on screen is the page's own copy; SET A's is what the workspace holds.
    StyleOnScreen onScreen()
    {
        StyleOnScreen reads;
        reads.currentStyle = [this]() -> const formats::KorfItem* { return page.style ? &*page.style : nullptr; };
        reads.editablePa4xStyle = [this]() -> std::optional<std::pair<formats::KorfItem, std::string>> {
            link.runCommitHook();
            if (!page.style || StyleEditorState::isReadOnlySource(source))
                return std::nullopt;
            return std::pair{*page.style, std::string("USER01.STY")};
        };
        return reads;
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

TEST(StyleEditorActionsAlone, TheHeadRowRenamesThroughTheWorkspaceAndLimitsTheLengthByTheViewsBar)
{
    ActionsAlone fix;
    std::vector<std::string> asked;
    std::optional<std::string> typed;
    fix.dialogs.askStyleName = [&](const std::string& current) {
        asked.push_back(current);
        return typed;
    };
    Pa4xView view;
    view.ticksPerBar = 3072; // a bar of 8/4: at most 21 bars fit a chord variation
    PlayerActions players(PlayerLinks{fix.workspace, fix.link, fix.dialogs, fix.page, fix.selection,
                                      [&fix] { return fix.jazz(); }, [] { return std::optional<formats::KstStyle>(); },
                                      std::make_shared<bool>(true)});
    std::vector<std::string> errors;
    HeadRowActions head(HeadRowLinks{fix.workspace, fix.context.context, fix.link, fix.dialogs, fix.page, fix.selection,
                                     fix.status, fix.onScreen(), [&view] { return view; },
                                     [&errors](const std::exception& e) { errors.emplace_back(e.what()); }, players});

    // SET B is not asked for a name.
    fix.source = kSourceSetB;
    typed = "Blue";
    head.renameStyleAction();
    EXPECT_TRUE(asked.empty());

    // A refused name only says why; a good one, trimmed, renames SET A's style and marks the page changed.
    fix.source = kSourceSetA;
    fix.message = "before";
    typed = std::string(29, 'x');
    head.renameStyleAction();
    EXPECT_EQ(fix.page.messages, (std::vector<std::string>{"Emri ka më shumë se 28 shkronja"}));
    EXPECT_EQ(fix.generation, 0);
    typed = "  Blue Jazz ";
    const int revision = fix.workspace.revision();
    head.renameStyleAction();
    EXPECT_EQ(asked, (std::vector<std::string>{"Jazz", "Jazz"}));
    EXPECT_EQ(fix.jazzName(), "Blue Jazz");
    EXPECT_EQ(fix.workspace.revision(), revision + 1);
    EXPECT_EQ(fix.message, std::nullopt);
    EXPECT_EQ(fix.generation, 1);
    EXPECT_TRUE(errors.empty());

    // The chord variation's length: beyond what the view's bar allows only the limit is said; within, one edit of the
    // element and chord variation the page stands on.
    const std::size_t said = fix.page.messages.size();
    head.setPa4xCvLength(22);
    EXPECT_EQ(fix.page.messages.size(), said + 1);
    EXPECT_EQ(fix.page.messages.back(), kCvLengthLimit);
    EXPECT_TRUE(fix.page.labels.empty());
    const formats::SetStyle original = formats::decodeSetStyle(*fix.jazz());
    const std::int64_t before = original.elements[0].chordVariations.at(0).length;
    const int measures = before == 3 * 1536 ? 2 : 3;
    head.setPa4xCvLength(measures);
    ASSERT_EQ(fix.page.labels, (std::vector<std::string>{"CV Length " + std::to_string(measures)}));
    EXPECT_EQ(formats::decodeSetStyle(*fix.page.style).elements[0].chordVariations.at(0).length, measures * 1536);
}

TEST(StyleEditorActionsAlone, TheSmfTransferExportsTheStyleOnScreenAndImportsOnlyIntoAnEditableSide)
{
    ActionsAlone fix;
    auto& files = fix.context.fileDialogs;
    std::vector<std::filesystem::path> checked;
    const std::filesystem::path setFolder = fix.scratch / "Pads.SET";
    SmfTransfer smf(SmfLinks{fix.workspace, fix.context.context, fix.link, fix.page, fix.selection, fix.status,
                             fix.onScreen(), KstPageEdits{}, [&](const std::filesystem::path& target) {
                                 checked.push_back(target);
                                 return target.parent_path() == setFolder;
                             }});

    // Never into an open set's folder.
    files.answerNext((setFolder / "Jazz.mid").string());
    smf.exportSmf();
    EXPECT_FALSE(std::filesystem::exists(setFolder / "Jazz.mid"));
    EXPECT_EQ(fix.page.messages.back(), "Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
    const std::filesystem::path target = fix.scratch / "Jazz.mid";
    files.answerNext(target.string());
    smf.exportSmf();
    EXPECT_EQ(checked.size(), 2U);
    EXPECT_EQ(fix.page.messages.back(), "U ruajt {f}");
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(fix.commits, 2); // the editor's edits went in before each export
    EXPECT_EQ(files.requests().back().suggestedName, "Jazz.mid");

    // SET B asks for no file; SET A takes the file back as one step of the workspace with the parts it named.
    fix.source = kSourceSetB;
    smf.importSmf();
    EXPECT_EQ(files.requests().size(), 2U);
    fix.source = kSourceSetA;
    const int revision = fix.workspace.revision();
    const int rebuilds = fix.page.rebuilds;
    files.answerNext(target.string());
    smf.importSmf();
    EXPECT_EQ(fix.workspace.revision(), revision + 1);
    EXPECT_EQ(fix.generation, 1);
    EXPECT_EQ(fix.page.rebuilds, rebuilds + 1);
    ASSERT_TRUE(fix.message);
    EXPECT_TRUE(fix.message->starts_with("U importuan ")) << *fix.message;
    EXPECT_NE(fix.message->find("v1cv1"), std::string::npos) << *fix.message;
}

TEST(StyleEditorActionsAlone, TrackActionsKeepThePagesMarksAndGiveTheChosenSoundToOneTrackOfTheElement)
{
    ActionsAlone fix;
    std::set<int> muted;
    std::set<int> solo;
    bool partsInFullScreen = false;
    std::vector<std::set<int>> heard;
    fix.link.mutePlaybackHook = [&heard](const std::set<int>& channels) { heard.push_back(channels); };
    int refreshes = 0;
    std::vector<std::optional<int>> selected;
    int fullScreenSwitches = 0;
    TrackActions tracks(
        TrackLinks{fix.workspace, fix.context.context, fix.link, fix.dialogs, fix.page, fix.selection, fix.status,
                   muted, solo, partsInFullScreen, fix.track, fix.onScreen(), KstPageEdits{}, [] { return Pa5xView{}; },
                   [&] {
                       // Solo wins over mute, as the page's track list counts channels.
                       std::set<int> silent = muted;
                       if (!solo.empty())
                           for (int channel = 0; channel < 8; ++channel)
                               if (!solo.contains(channel))
                                   silent.insert(channel);
                       return silent;
                   },
                   [] { return merge::ResourceIndexPtr(); },
                   [&](const std::function<void()>& change) {
                       ++refreshes;
                       change();
                   },
                   [&](std::optional<int> track) { selected.push_back(track); }, [&] { ++fullScreenSwitches; }});

    tracks.toggleTrackMark(false, 2);
    tracks.toggleTrackMark(true, 5);
    EXPECT_EQ(muted, (std::set<int>{2}));
    EXPECT_EQ(solo, (std::set<int>{5}));
    tracks.clearTrackMarks();
    EXPECT_TRUE(muted.empty() && solo.empty());
    EXPECT_EQ(heard, (std::vector<std::set<int>>{{2}, {0, 1, 2, 3, 4, 6, 7}, {}}));
    tracks.chooseTrackChip(4);
    EXPECT_EQ(fix.selection.trackIndex, 4);
    tracks.togglePartsInFullScreen();
    EXPECT_TRUE(partsInFullScreen);
    EXPECT_EQ(refreshes, 5);
    // A drum row's button goes to full screen only from outside it.
    tracks.openTrackInFullScreen(1);
    fix.link.fullScreen = true;
    tracks.openTrackInFullScreen(0);
    EXPECT_EQ(selected, (std::vector<std::optional<int>>{1, 0}));
    EXPECT_EQ(fullScreenSwitches, 1);

    // The picker's choice becomes ACC1's Sound in the element on screen; a closed picker edits nothing.
    std::vector<SoundPickerModel> asked;
    std::optional<formats::SoundAddress> answer;
    fix.dialogs.pickSound = [&](const SoundPickerModel& model) {
        asked.push_back(model);
        return answer;
    };
    tracks.chooseTrackSound(3);
    EXPECT_TRUE(fix.page.labels.empty());
    const formats::SetStyle original = formats::decodeSetStyle(*fix.jazz());
    answer = formats::SoundAddress{121, 0, 90};
    ASSERT_NE(original.elements[0].tracks.at(3).sound, *answer);
    tracks.chooseTrackSound(3);
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0].title, "Tingulli i ACC1");
    EXPECT_EQ(fix.page.labels, (std::vector<std::string>{"Tingulli i {t}"}));
    EXPECT_EQ(asked[1].title, "Tingulli i ACC1");
    const formats::SetStyle edited = formats::decodeSetStyle(*fix.page.style);
    EXPECT_EQ(edited.elements[0].tracks.at(3).sound, *answer);
    EXPECT_EQ(edited.elements[0].tracks.at(2).sound, original.elements[0].tracks.at(2).sound);
}

} // namespace
} // namespace brovane::style_editor::test
