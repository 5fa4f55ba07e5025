// Sets that do not read whole and folders that are no set, opened on both Merge pages: the status line names each
// file that did not read and why, a message says it the first time, and a folder with nothing of a set is refused
// with the sides as they were.
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/damaged_kst.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;
using test::Pages;
using test::truncateSecondBank;

std::size_t toldWithKey(const Pages& p, const std::string& key)
{
    const auto& told = p.context.interaction.told();
    return static_cast<std::size_t>(
        std::count_if(told.begin(), told.end(), [&](const shell::Message& m) { return m.key == key; }));
}

TEST(MergePageDamagedInput, ATruncatedBankIsNamedWithItsReasonOnEitherSideAndToldOnce)
{
    Pages p;
    const fs::path set = p.set("Cut.SET", 2, 3);
    const std::string bank = truncateSecondBank(set);
    for (const bool leftSide : {true, false}) {
        p.open(*p.pa4x, leftSide, set);
        const auto& opened = leftSide ? p.workspace.setB() : p.workspace.setA();
        ASSERT_TRUE(opened.document) << "the bank that reads opens";
        EXPECT_EQ(opened.document->styleCount(), 3);
        ASSERT_TRUE(p.pa4x->status().has_value());
        EXPECT_EQ(p.pa4x->status()->rfind("U ngarkua Cut.SET: 3 stile në 1 bankë. 1 skedar nuk u lexua: " + bank +
                                              " (skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti ",
                                          0),
                  0U)
            << *p.pa4x->status();
    }
    ASSERT_EQ(toldWithKey(p, "unreadFiles"), 1U) << "the message comes the first time only";
    const shell::Message& told = p.context.interaction.told().front();
    EXPECT_EQ(told.kind, shell::MessageKind::warning);
    EXPECT_NE(told.params.at(2).second.find(bank), std::string::npos);

    // In English the reason is English too.
    p.context.translator.setLanguage("en");
    p.open(*p.pa4x, true, set);
    EXPECT_EQ(p.pa4x->status()->rfind("Loaded Cut.SET: 3 styles in 1 bank. 1 file did not read: " + bank +
                                          " (the file ends too early (cut short or damaged), at byte ",
                                      0),
              0U)
        << *p.pa4x->status();
}

TEST(MergePageDamagedInput, AFolderWithNothingOfASetIsRefusedAtOnceOnBothPages)
{
    Pages p;
    p.open(*p.pa4x, false, p.set("A.SET"));
    p.open(*p.pa5x, false, p.kst("A.KST"));
    const auto setA = p.workspace.setA().document;
    const auto kstA = p.pa5x->ksts().a();
    const fs::path notes = p.context.folder / "notaset";
    fs::create_directories(notes);
    std::ofstream(notes / "readme.txt") << "notes";

    struct Case {
        MergeScreenState* page;
        bool leftSide;
        std::string status;
    };
    const std::string pa4xText = "Kjo dosje s'është set Korg PA4X: s'ka asnjë bankë stilesh (.STY) as skedar tjetër "
                                 "të tastierës. Zgjidh dosjen .SET të setit.";
    const std::string pa5xText = "Kjo dosje s'është set Korg: zgjidh dosjen .KST (Pa5X) ose .SET (Pa4X).";
    const std::vector<Case> cases = {
        {p.pa4x.get(), false, pa4xText}, {p.pa4x.get(), true, pa4xText}, {p.pa5x.get(), false, pa5xText}};
    for (const Case& c : cases) {
        const std::size_t before = toldWithKey(p, "notASet");
        p.open(*c.page, c.leftSide, notes);
        EXPECT_EQ(c.page->status(), c.status);
        EXPECT_EQ(toldWithKey(p, "notASet"), before + 1) << "a message, not the status line alone";
        EXPECT_FALSE(c.page->busy());
    }
    EXPECT_EQ(p.workspace.setA().document, setA);
    EXPECT_FALSE(p.workspace.setB().document) << "nothing opened on the left";
    EXPECT_EQ(p.pa5x->ksts().a(), kstA);
    EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 1) << "nothing written";
}

TEST(MergePageDamagedInput, AKstWithADamagedStyleNamesItOnOpening)
{
    Pages p;
    const fs::path kst = p.kst("Hurt.KST", 3);
    const std::string damaged = test::damageSecondStyle(kst);

    p.open(*p.pa5x, true, kst);
    ASSERT_TRUE(p.pa5x->status().has_value());
    EXPECT_NE(p.pa5x->status()->find("1 skedar nuk u lexua: " + damaged + " ("), std::string::npos)
        << *p.pa5x->status();
    EXPECT_EQ(toldWithKey(p, "unreadFiles"), 1U);

    // Queued with the rest of its folder, the damaged style stays out and the status names it.
    p.open(*p.pa5x, false, p.kst("A.KST", 1));
    p.pa5x->panes().selectKind(SetElementKind::style);
    const std::vector<ElementListItem> rows = p.pa5x->elementsOfKind(true).front().items;
    ASSERT_EQ(rows.size(), 3U);
    const auto hurt = std::find_if(rows.begin(), rows.end(),
                                   [](const ElementListItem& row) { return row.kstStyle && row.kstStyle->error; });
    ASSERT_NE(hurt, rows.end());
    p.pa5x->queue().queueElementsForCopy(kst, SetElementKind::style, rows, std::nullopt, std::nullopt);
    EXPECT_EQ(p.pa5x->pendingEdits().changeCount(), 2);
    EXPECT_NE(p.pa5x->status().value_or("").find("1 stile të dëmtuara s'u shtuan: " + hurt->name + "."),
              std::string::npos)
        << p.pa5x->status().value_or("");

    // Alone, it queues nothing.
    p.pa5x->queue().queueElementsForCopy(kst, SetElementKind::style, {*hurt}, std::nullopt, std::nullopt);
    EXPECT_EQ(p.pa5x->pendingEdits().changeCount(), 2);
    EXPECT_EQ(p.pa5x->status(), "1 stile të dëmtuara s'u shtuan: " + hurt->name + ".");
}

TEST(MergePageDamagedInput, AQueuedCopyHoldingADamagedStyleNamesItAndOffersToTakeItOut)
{
    Pages p;
    const fs::path kst = p.kst("Hurt.KST", 3);
    test::damageSecondStyle(kst);
    p.open(*p.pa5x, true, kst);
    p.open(*p.pa5x, false, p.kst("A.KST", 1));
    const auto damagedQueued = [&] {
        std::vector<std::string> names;
        for (const PendingElementCopy& copy : p.pa5x->pendingEdits().pending().pendingCopies)
            if (copy.row.kstStyle && copy.row.kstStyle->error)
                names.push_back(copy.row.name);
        return names;
    };
    const auto lastQuestion = [&]() -> const shell::Question& { return p.context.interaction.asked().back(); };

    // The whole set takes its rows as they are: the page names the damaged style and the user keeps it.
    p.context.interaction.answerNext("keep");
    p.pa5x->copies().copyWholeSet();
    ASSERT_EQ(damagedQueued().size(), 1U);
    const std::string name = damagedQueued().front();
    ASSERT_EQ(p.context.interaction.askedKeys(), std::vector<std::string>{"damagedQueued"});
    EXPECT_EQ(lastQuestion().params, (shell::TextParams{{"n", "1"}, {"l", name}}));

    // The save asks again; kept, nothing is picked or written and the status says why.
    const auto before = p.pa5x->pendingEdits().pending().pendingCopies.size();
    p.context.interaction.answerNext("keep");
    p.pa5x->saving().saveSetAs(nullptr);
    EXPECT_EQ(p.context.interaction.askedKeys().size(), 2U);
    EXPECT_EQ(p.pa5x->pendingEdits().pending().pendingCopies.size(), before);
    EXPECT_NE(p.pa5x->status().value_or("").find("Ruajtja nuk u bë"), std::string::npos);

    // Taken out: only the damaged style leaves, named in the status, and one undo brings it back.
    p.context.interaction.answerNext("takeOut");
    p.context.fileDialogs.answerNext(std::nullopt); // the save goes on to its folder picker, cancelled here
    p.pa5x->saving().saveSetAs(nullptr);
    EXPECT_TRUE(damagedQueued().empty());
    EXPECT_EQ(p.pa5x->pendingEdits().pending().pendingCopies.size(), before - 1);
    EXPECT_EQ(p.pa5x->status(), "1 stile të dëmtuara u hoqën nga kopja: " + name + ".");
    p.pa5x->undo();
    EXPECT_EQ(damagedQueued(), std::vector<std::string>{name});

    // A queue without damaged styles asks nothing.
    p.pa5x->undo();
    EXPECT_TRUE(p.pa5x->pendingEdits().pending().pendingCopies.empty());
    EXPECT_TRUE(p.pa5x->queue().offerDamagedQueuedOut());
    EXPECT_EQ(p.context.interaction.askedKeys().size(), 3U);
}

} // namespace
} // namespace brovane::merge_screens
