// The Merge Pa4X page's copy of chosen rows of SET B into SET A: the checks in their order, styles in one request per
// source bank through the preview, and Keyboard Sets whose USER Sounds land at other numbers in SET A.
#include "app/merge_screens/file_copy_action.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/journal_op_names.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/merge/session_store.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::SoundAddress;
using K = SetElementKind;

const SoundAddress kFactory{2, 0, 1};

// SET B: `banksB` style banks (two unless told) of three styles, the USER Sounds "Piano" (USER01 slot 0) and "Kit"
// (USERDK01 slot 0) with their samples, and KEYBOARDSET/USER01.PRF holding "Live" (chunk form: Piano, factory, factory,
// Kit) and "Old" (the marker form: factory, factory, Piano, factory). SET A: one bank of one style and whatever
// `extraA` adds.
struct CopyPage {
    explicit CopyPage(const bt::FileTree& extraA = {}, std::vector<bt::FixtureKeyboardSet> keyboardSets = {},
                      int banksB = 2)
        : workspace(context.folder / "data" / "sesioni.json"),
          page(std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context))
    {
        bt::ResourceSetSpec spec;
        spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
        const auto& r = spec.resources;
        spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}}, {"Kit", 11, 0, {r.drumSamples[0].id}}};
        bt::FileTree filesB = bt::resourceSetFiles(spec);
        if (keyboardSets.empty())
            keyboardSets = {{"Live", 0, {piano(), kFactory, kFactory, kit()}, bt::KeyboardSetForm::chunks, true},
                            {"Old", 1, {kFactory, kFactory, piano(), kFactory}, bt::KeyboardSetForm::markers}};
        filesB["KEYBOARDSET/USER01.PRF"] = bt::pa4xKeyboardSetBank(keyboardSets);
        bt::writeMergeFixtureSet(context.folder / "A.SET", 1, 1);
        // An empty USER01 Sound bank in place of the fixture's opaque one, unless the case brings its own.
        bt::writeTree(context.folder / "A.SET", {{"SOUND/USER01.PCG", bt::pcgBank({})}});
        bt::writeTree(context.folder / "A.SET", extraA);
        bt::writeMergeFixtureSet(context.folder / "B.SET", banksB, 3);
        bt::writeTree(context.folder / "B.SET", filesB);
        const auto ticketA = workspace.openSetA(formats::readSetDocument(context.folder / "A.SET"));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        const auto ticketB = workspace.openSetB(formats::readSetDocument(context.folder / "B.SET"));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    }
    static SoundAddress piano() { return *formats::userSoundAddress(9, 0); }
    static SoundAddress kit() { return *formats::userSoundAddress(11, 0); }

    std::vector<ElementListItem> rows(K kind, const std::string& group)
    {
        for (const SoundListItem& bank : page->listElements(kind, true))
            if (bank.label == group)
                return bank.items;
        throw std::logic_error("no group " + group);
    }
    // The address the Sound of that name answers at in SET A now.
    std::optional<SoundAddress> addressInA(const std::string& name) const
    {
        for (const auto& [address, sound] : workspace.setA().index->userSoundsByAddress())
            if (sound->name() == name)
                return address;
        return std::nullopt;
    }
    // The four part calls of the Keyboard Set at a slot of SET A's staged USER01.PRF.
    std::array<SoundAddress, 4> keyboardSetInA(int slot) const
    {
        const auto& staged = workspace.setA().document->fileBytes;
        const auto file = staged.find("KEYBOARDSET/USER01.PRF");
        if (file == staged.end())
            throw std::logic_error("no staged Keyboard Set bank");
        const formats::KorfContainer bank = formats::readKorfContainer(file->second);
        const formats::KorfItem* item = bank.itemAtSlot(slot);
        if (item == nullptr)
            throw std::logic_error("no Keyboard Set in that slot");
        return convert::keyboardSetSounds(formats::chunkPayload(item->entries.front()));
    }
    std::vector<std::string> opNames() const { return journalOpNames(context.folder / "data" / "sesioni.json"); }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<MergeScreenState> page;
};

TEST(PageCopyEntries, ChecksComeInOrderAndStopTheCopy)
{
    CopyPage p;
    const auto styles = p.rows(K::style, "USER01.STY");
    p.page->copies().copyEntries(K::style, {});
    EXPECT_FALSE(p.page->status().has_value()) << "no rows: nothing happens";

    p.page->copies().copyEntries(K::multisample, styles);
    EXPECT_EQ(p.page->status(), "Multisamples dhe samples kopjohen vetë kur kopjon tingullin ose stilin që i përdor.");

    // SET B's index still being built comes before the kind.
    p.workspace.openSetB(formats::readSetDocument(p.context.folder / "B.SET"));
    p.page->copies().copyEntries(K::multisample, styles);
    EXPECT_EQ(p.page->status(), "Prit pak: tingujt dhe samples e setit majtas ende po lexohen.");

    // No set on the right comes first of all.
    merge::MergeWorkspace empty(p.context.folder / "other.json", false);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, empty, p.context.context);
    page->copies().copyEntries(K::multisample, styles);
    EXPECT_EQ(page->status(), "Hap ose krijo setin në të djathtë.");
    EXPECT_EQ(p.workspace.revision(), 0);

    // The Merge Pa5X page refuses while pending edits touch the Sounds or samples of its new KST.
    auto pa5x = std::make_shared<MergeScreenState>(MergePageKind::pa5x, empty, p.context.context);
    pa5x->newRightSet(false);
    pa5x->pendingEdits().edit().removedNames.insert("SOUND/USER01.PCG");
    pa5x->copies().copyEntries(K::style, styles);
    EXPECT_EQ(pa5x->status(), "Ruaj fillimisht setin pas fshirjes (Save Set As), pastaj kopjo elementë të rinj.");
}

// SET A's style banks and staged files as bytes: what "nothing changed" has to mean.
std::vector<std::pair<std::string, formats::ByteVector>> setABytes(const merge::MergeWorkspace& workspace)
{
    std::vector<std::pair<std::string, formats::ByteVector>> out;
    for (const formats::StyleBank& bank : workspace.setA().document->banks)
        out.emplace_back(bank.key, bank.file.encode());
    for (const auto& [path, bytes] : workspace.setA().document->fileBytes)
        out.emplace_back(path, bytes.toVector());
    return out;
}

TEST(PageCopyEntries, StylesOfSeveralBanksAreOneRequestEachAndLandWholeOrNotAtAll)
{
    struct Case {
        std::string name;
        bool emptyLastRow; // the third bank's row names an empty slot of SET B
        std::string status;
    };
    const std::vector<Case> cases{
        {"stop at the third bank", true,
         "Kopjimi u ndal, asgjë s'ndryshoi (1 probleme): USER03.STY → USER01.STY: B USER03.STY/6 është bosh"},
        {"all three banks", false,
         "Stile të kopjuara: 4. Kaluan edhe: 0 Sounds/Drum Kits, 0 drum samples, 0 multisamples, 0 samples."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyPage p({}, {}, 3);
        std::vector<std::vector<merge::StyleCopyRequest>> previewed;
        p.page->services().stylePreview = [&previewed](const std::vector<merge::StyleCopyRequest>& requests) {
            previewed.push_back(requests);
            return std::optional(requests);
        };
        // All of USER01.STY (B1S1 is in SET A already and is skipped), the first of USER02.STY, one row of
        // USER03.STY.
        std::vector<ElementListItem> rows = p.rows(K::style, "USER01.STY");
        rows.push_back(p.rows(K::style, "USER02.STY").front());
        rows.push_back(p.rows(K::style, "USER03.STY").front());
        if (c.emptyLastRow)
            rows.back().slot = 5;
        const auto before = setABytes(p.workspace);
        const std::vector<std::string> opsBefore = p.opNames();
        p.page->selectAllInBank(true);
        p.page->copies().copyEntries(K::style, rows, "USER01.STY");
        // The fingerprints of both sets were made on the task runner, before the preview.
        EXPECT_EQ(p.context.tasks.started(), 1);
        ASSERT_EQ(previewed.size(), 1U);
        ASSERT_EQ(previewed[0].size(), 3U);
        EXPECT_EQ(previewed[0][0].sourceBank, "USER01.STY");
        EXPECT_EQ(previewed[0][0].slots, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(previewed[0][2].sourceBank, "USER03.STY");
        EXPECT_EQ(p.page->status(), c.status);
        EXPECT_FALSE(p.page->busy());
        EXPECT_TRUE(p.page->panes().pane(true).selection.empty());
        if (c.emptyLastRow) {
            EXPECT_EQ(setABytes(p.workspace), before);
            EXPECT_EQ(p.workspace.revision(), 0);
            EXPECT_EQ(p.opNames(), opsBefore);
            continue;
        }
        // One undo step and one journal op for the three banks; undo takes all of it back.
        EXPECT_EQ(p.workspace.setA().document->styleCount(), 5);
        EXPECT_EQ(p.workspace.revision(), 1);
        std::vector<std::string> opsAfter = opsBefore;
        opsAfter.push_back("crossCopy");
        EXPECT_EQ(p.opNames(), opsAfter);
        p.workspace.undo();
        EXPECT_EQ(setABytes(p.workspace), before);
        EXPECT_EQ(p.workspace.setA().document->styleCount(), 1);
    }

    // A dismissed preview ends the copy silently.
    CopyPage p;
    p.page->services().stylePreview = [](const std::vector<merge::StyleCopyRequest>&) { return std::nullopt; };
    p.page->copies().copyEntries(K::style, p.rows(K::style, "USER01.STY"));
    EXPECT_FALSE(p.page->status().has_value());
    EXPECT_EQ(p.workspace.setA().document->styleCount(), 1);
}

TEST(PageCopyEntries, AnEmptyRightSideTakesStylesIntoUser01)
{
    CopyPage p;
    const std::uint64_t ticket = p.workspace.openSetA(formats::newEmptySetDocument());
    p.workspace.finishIndexA(ticket, p.workspace.loadResourceIndex(*p.workspace.setA().document));
    p.page->copies().copyEntries(K::style, p.rows(K::style, "USER02.STY"));
    EXPECT_EQ(p.page->status(), "Stile të kopjuara: 3. Kaluan edhe: 0 Sounds/Drum Kits, 0 drum samples, 0 "
                                "multisamples, 0 samples.");
    const auto& banks = p.workspace.setA().document->banks;
    ASSERT_EQ(banks.size(), 1U);
    EXPECT_EQ(banks[0].key, "USER01.STY");
    EXPECT_EQ(banks[0].file.items.size(), 3U);
}

TEST(PageCopyEntries, AKeyboardSetCallsTheNewNumbersOfItsMovedSounds)
{
    // SET A's USER01 slot 0 holds a Sound of its own: SET B's Piano must go elsewhere.
    CopyPage p({{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}});
    p.page->copies().copyEntries(K::keyboardSet, p.rows(K::keyboardSet, "USER01.PRF"));
    EXPECT_EQ(p.page->status(), "U kopjua skedari i plotë i bankës te seti në të djathtë.");
    const auto piano = p.addressInA("Piano");
    ASSERT_TRUE(piano);
    EXPECT_NE(*piano, CopyPage::piano());
    EXPECT_EQ(p.addressInA("Mine"), CopyPage::piano());
    EXPECT_EQ(p.keyboardSetInA(0), (std::array<SoundAddress, 4>{*piano, kFactory, kFactory, CopyPage::kit()}));
    EXPECT_EQ(p.keyboardSetInA(1), (std::array<SoundAddress, 4>{kFactory, kFactory, *piano, kFactory}));
    // The files journalled with their bytes, then the Sounds: two steps.
    EXPECT_EQ(p.opNames(), (std::vector<std::string>{"openA", "openB", "files", "sounds"}));
    ASSERT_TRUE(p.workspace.undo());
    EXPECT_FALSE(p.addressInA("Piano"));
    EXPECT_EQ(p.keyboardSetInA(0)[0], *piano);
    ASSERT_TRUE(p.workspace.undo());
    EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());
    ASSERT_TRUE(p.workspace.redo());
    ASSERT_TRUE(p.workspace.redo());
    EXPECT_EQ(p.addressInA("Piano"), piano);
}

TEST(PageCopyEntries, AKeyboardSetBankOfTheSameNameIsReplacedWholeAndUndoRestoresIt)
{
    const bt::Bytes own = bt::pa4xKeyboardSetBank({{"Mine KS", 4, {kFactory, kFactory, kFactory, kFactory}}});
    CopyPage p({{"KEYBOARDSET/USER01.PRF", own}});
    p.page->copies().copyEntries(K::keyboardSet, p.rows(K::keyboardSet, "USER01.PRF"));
    EXPECT_EQ(p.page->status(), "U kopjua skedari i plotë dhe zëvendësoi bankën me të njëjtin emër te seti në të "
                                "djathtë. Zhbëj me Undo.");
    // Nothing moved: the file is copied as it is, then its Sounds.
    EXPECT_EQ(p.keyboardSetInA(0)[0], CopyPage::piano());
    EXPECT_EQ(p.opNames(), (std::vector<std::string>{"openA", "openB", "file", "sounds"}));
    ASSERT_TRUE(p.workspace.undo());
    ASSERT_TRUE(p.workspace.undo());
    const auto& listing = p.page->listElements(K::keyboardSet, false);
    ASSERT_EQ(listing.size(), 1U);
    ASSERT_EQ(listing[0].items.size(), 1U);
    EXPECT_EQ(listing[0].items[0].name, "Mine KS");
}

TEST(PageCopyEntries, AKeyboardSetThatCannotBeRewrittenStopsTheCopyUnchanged)
{
    const std::vector<bt::FixtureKeyboardSet> sets = {
        {"Live", 0, {CopyPage::piano(), kFactory, kFactory, kFactory}},
        {"Three", 2, {kFactory, kFactory, kFactory}, bt::KeyboardSetForm::markers},
    };
    {
        CopyPage p({{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}}, sets);
        p.page->copies().copyEntries(K::keyboardSet, p.rows(K::keyboardSet, "USER01.PRF"));
        EXPECT_EQ(p.page->status(), "Gabim: USER01.PRF/3: Keyboard Set-i s'ka 4 pjesë tastiere");
        EXPECT_EQ(p.workspace.revision(), 0);
        EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());
    }
    {
        // With no Sound moving nothing needs rewriting: the set of three parts is only passed over.
        CopyPage p({}, sets);
        p.page->copies().copyEntries(K::keyboardSet, p.rows(K::keyboardSet, "USER01.PRF"));
        EXPECT_EQ(p.page->status(), "U kopjua skedari i plotë i bankës te seti në të djathtë.");
        EXPECT_EQ(p.addressInA("Piano"), CopyPage::piano());
        EXPECT_FALSE(p.addressInA("Kit")) << "only the Sounds the Keyboard Sets call come along";
    }
}

TEST(PageCopyEntries, KeyboardSetsWhoseSoundsCannotComeAreCopiedWithTheReason)
{
    CopyPage p;
    // SET A opened again while its Sounds were never read: the Keyboard Sets come, their Sounds cannot.
    p.workspace.openSetA(formats::readSetDocument(p.context.folder / "A.SET"));
    p.page->copies().copyEntries(K::keyboardSet, p.rows(K::keyboardSet, "USER01.PRF"));
    EXPECT_EQ(p.page->status(), "Tingujt dhe samples e setit në të djathtë s'u lexuan. Rihape setin.");
    EXPECT_EQ(p.workspace.revision(), 1);
    EXPECT_EQ(p.keyboardSetInA(0)[0], CopyPage::piano());
}

TEST(PageCopyEntries, PadsAndOtherFilesByTheirOwnRoads)
{
    CopyPage p({}, {});
    bt::writeTree(p.context.folder / "B.SET", {{"SONGBOOK/LISTDB.SBL", {1, 2, 3}}});
    const auto ticketB = p.workspace.openSetB(formats::readSetDocument(p.context.folder / "B.SET"));
    p.workspace.finishIndexB(ticketB, p.workspace.loadResourceIndex(*p.workspace.setB().document));
    auto rows = p.rows(K::songBook, "SONGBOOK");
    ASSERT_EQ(rows.size(), 1U);
    p.page->copies().copyEntries(K::songBook, rows);
    EXPECT_EQ(p.page->status(), "U kopjua skedari i plotë i bankës te seti në të djathtë.");
    EXPECT_EQ(p.workspace.setA().document->fileBytes.count("SONGBOOK/LISTDB.SBL"), 1U);
    EXPECT_EQ(p.opNames().back(), "file");
}

} // namespace
} // namespace brovane::merge_screens
