// What a user meets first on the Merge pages, through the keys: a set with a bank cut short, a folder that is no
// set, and Ctrl+Z / Ctrl+Y after a copy with the status line naming the step.
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/tests/damaged_kst.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/tests/screen_fixture.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/viewers/global_search.h"

#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/albanian_texts.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct UsabilityScreen : test::ScreenFixture {
    explicit UsabilityScreen(MergePageKind kind) : ScreenFixture(kind, {1500, 900}, "merge-usability") {}
    std::string status() { return find<QLabel>("studioMessage")->toolTip().toStdString(); }
    std::vector<std::string> toldKeys() const
    {
        std::vector<std::string> keys;
        for (const shell::Message& message : context.interaction.told())
            keys.push_back(message.key);
        return keys;
    }
};

TEST(MergeUsability, ABankCutShortAndAFolderThatIsNoSetAreSaidAloud)
{
    UsabilityScreen f(MergePageKind::pa4x);
    const fs::path set = f.context.folder / "Cut.SET";
    bt::writeMergeFixtureSet(set, 2, 3);
    const fs::path bank = set / "STYLE" / "USER02.STY";
    fs::resize_file(bank, fs::file_size(bank) / 2);
    f.open("dstOpen", set);
    EXPECT_EQ(f.status().rfind("U ngarkua Cut.SET: 3 stile në 1 bankë. 1 skedar nuk u lexua: STYLE/USER02.STY "
                               "(skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti ",
                               0),
              0U)
        << f.status();
    EXPECT_EQ(f.toldKeys(), std::vector<std::string>{"unreadFiles"});
    // The bank stays named in the pane's own list, with its reason, after the message is gone.
    const QList<QLabel*> unread = f.screen.findChildren<QLabel*>("dstUnreadFile");
    ASSERT_EQ(unread.size(), 1);
    EXPECT_TRUE(unread.front()->toolTip().startsWith(
        "STYLE/USER02.STY: s'u lexua (skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti "))
        << unread.front()->toolTip().toStdString();
    EXPECT_FALSE(unread.front()->isHidden());
    f.shoot("pa4x-bank-cut-short");

    const fs::path notes = f.context.folder / "notaset";
    fs::create_directories(notes);
    std::ofstream(notes / "readme.txt") << "notes";
    const auto setA = f.workspace->setA().document;
    f.open("dstOpen", notes);
    EXPECT_EQ(f.workspace->setA().document, setA) << "the set stays open";
    EXPECT_EQ(f.toldKeys(), (std::vector<std::string>{"unreadFiles", "notASet"}));
    EXPECT_EQ(f.status().rfind("Kjo dosje s'është set Korg PA4X", 0), 0U) << f.status();
    f.shoot("pa4x-folder-no-set");
}

TEST(MergeUsability, CtrlZAndCtrlYUndoAndRedoACopyAndTheStatusNamesTheStep)
{
    UsabilityScreen f(MergePageKind::pa4x);
    bt::writeMergeFixtureSet(f.context.folder / "B.SET", 3, 4);
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.click("srcBank_USER03.STY");
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("mergeOk"), Qt::LeftButton);
    });
    f.click("srcCopyBank");
    const auto items = [&] {
        const auto* bank = merge::findBank(*f.workspace->setA().document, "USER03.STY");
        return bank ? static_cast<int>(bank->file.items.size()) : -1;
    };
    ASSERT_EQ(items(), 4);
    const std::string copyStep = *f.workspace->undoJournal()->undoLabel();

    QTest::keyClick(&f.screen, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(f.status(), "U zhbë: " + copyStep);
    f.shoot("pa4x-undo-status");
    QTest::keyClick(&f.screen, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(), 4);
    EXPECT_EQ(f.status(), "U ribë: " + copyStep);
    QTest::keyClick(&f.screen, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(), 4) << "nothing left to redo: the key does nothing";
}

// The keys go where a user's keyboard sends them: to the control with the focus, or to the window.
TEST(MergeUsability, CtrlZAndCtrlYReachTheSetWhereverAClickLeftTheFocus)
{
    UsabilityScreen f(MergePageKind::pa4x);
    bt::writeMergeFixtureSet(f.context.folder / "B.SET", 3, 4);
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.screen));
    const auto press = [&](Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : f.screen.window(), key, Qt::ControlModifier);
    };
    const auto items = [&] {
        const auto* bank = merge::findBank(*f.workspace->setA().document, "USER03.STY");
        return bank ? static_cast<int>(bank->file.items.size()) : -1;
    };
    // The left side's search box ("searchS" and the kind on show).
    QLineEdit* search = nullptr;
    for (auto* edit : f.screen.findChildren<QLineEdit*>())
        if (edit->objectName().startsWith("searchS"))
            search = edit;
    ASSERT_NE(search, nullptr);
    search->setFocus();
    // A click on a tile takes the focus from the search box.
    QTest::mouseClick(f.find<QAbstractButton>("srcBank_USER03.STY"), Qt::LeftButton);
    EXPECT_FALSE(search->hasFocus());
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("mergeOk"), Qt::LeftButton);
    });
    f.click("srcCopyBank");
    ASSERT_EQ(items(), 4);

    // After the copy (its button replaced by the page's next render), after the Undo button, and with the focus
    // back in the search box where nothing was typed: the keys undo and redo the set.
    press(Qt::Key_Z);
    EXPECT_EQ(items(), 0);
    press(Qt::Key_Y);
    EXPECT_EQ(items(), 4);
    f.click("undo");
    EXPECT_EQ(items(), 0);
    press(Qt::Key_Y);
    EXPECT_EQ(items(), 4);
    search->setFocus();
    press(Qt::Key_Z);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(search->text(), "");

    // Once something is typed there, Ctrl+Z is the search box's own, and the set stays as it is.
    press(Qt::Key_Y);
    ASSERT_EQ(items(), 4);
    QTest::keyClicks(search, "zz");
    ASSERT_EQ(search->text(), "zz");
    QTest::keyClick(search, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(search->text(), "zz");
    EXPECT_EQ(items(), 4);
}

// In a window with other controls before the page, as in the program: a render while a dialog is up replaces the
// button the window would give the focus back to, and the keys still reach the set once the dialog closes.
TEST(MergeUsability, CtrlZAndCtrlYReachTheSetAfterTheUndoButtonAndAClosedDialog)
{
    UsabilityScreen f(MergePageKind::pa4x);
    bt::writeMergeFixtureSet(f.context.folder / "B.SET", 3, 4);
    bt::writeMergeFixtureSet(f.context.folder / "A.SET", 1, 2);
    QWidget host;
    auto* elsewhere = new QLineEdit(&host);
    elsewhere->setObjectName("elsewhere");
    auto* column = new QVBoxLayout(&host);
    column->addWidget(elsewhere);
    column->addWidget(&f.screen);
    // The page belongs to the fixture: it leaves the host before the host goes.
    struct Release {
        QWidget& page;
        ~Release() { page.setParent(nullptr); }
    } release{f.screen};
    host.resize(1500, 960);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    const auto items = [&] {
        const auto* bank = merge::findBank(*f.workspace->setA().document, "USER03.STY");
        return bank ? static_cast<int>(bank->file.items.size()) : -1;
    };
    // Where the keys go: the focused control, else the control the window gives the focus to when it is activated.
    const auto press = [&](Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : host.focusWidget();
        QTest::keyClick(target ? target : &host, key, Qt::ControlModifier);
    };
    f.click("srcBank_USER03.STY");
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("mergeOk"), Qt::LeftButton);
    });
    f.click("srcCopyBank");
    ASSERT_EQ(items(), 4);
    // The window manager gives the window back its activation when a dialog closes.
    const auto backToWindow = [&] {
        host.activateWindow();
        return QTest::qWaitForWindowActive(&host);
    };
    ASSERT_TRUE(backToWindow());

    f.click("undo");
    ASSERT_EQ(items(), 0);
    press(Qt::Key_Y);
    EXPECT_EQ(items(), 4) << "right after the Undo button";

    // The Undo button holds the focus when a dialog opens; the set changes under the dialog and the page renders.
    // The dialog's own button takes the application's focus as it does on a desktop, so that the page's window
    // keeps only its focus child: the control that goes in the render.
    auto* const undoButton = f.find<QAbstractButton>("undo");
    undoButton->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == undoButton; }));
    QDialog notes(&host);
    auto* const closeButton = new QPushButton("Mbyll", &notes);
    QTimer::singleShot(0, [&] {
        notes.activateWindow();
        closeButton->setFocus();
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == closeButton; })) {
            ADD_FAILURE() << "the dialog never took the focus";
            notes.reject();
            return;
        }
        ASSERT_EQ(host.focusWidget(), undoButton);
        f.workspace->undo();
        notes.accept();
    });
    notes.exec();
    ASSERT_EQ(items(), 0);
    ASSERT_TRUE(backToWindow());
    press(Qt::Key_Y);
    EXPECT_EQ(items(), 4) << "after the dialog closed";
    press(Qt::Key_Z);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(elsewhere->text(), "");
}

// The home screen's search finds a style of the right-hand KST from another page: choosing the hit opens the Merge
// Pa5X page on the styles, in that style's folder and page, with the style chosen.
TEST(MergeUsability, AHomeSearchHitOfAPa5xStyleOpensThePageWithThatStyleChosen)
{
    testing::PageContextFixture fx;
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    shell::HomeScreen home(fx.context);
    registerMergePages(home, workspace);
    home.state().setSearchSource(std::make_shared<viewers::GlobalSearch>(workspace, home.state().context()));
    home.resize(1280, 720);
    home.show();
    const fs::path kst = fx.folder / "Live.KST";
    testing::KstFolderSpec spec;
    for (int i = 0; i < 14; ++i)
        spec.styles.push_back(testing::typicalKstStyle("Style " + std::to_string(i), i));
    spec.styles.push_back(testing::typicalKstStyle("Çifteli", 20));
    testing::writeKstFolder(kst, spec);
    ASSERT_TRUE(home.state().showPage("mergePa5x").ok());
    auto* page = qobject_cast<MergeScreen*>(home.pageWidget("mergePa5x"));
    ASSERT_NE(page, nullptr);
    fx.fileDialogs.answerNext(kst.string());
    QTest::mouseClick(page->findChild<QAbstractButton*>("dstOpen"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        fx.uiThread.runPending();
        return workspace->kstA().document != nullptr && !page->state().busy();
    }));
    // The page shows something else when the user goes searching from another page.
    page->state().panes().selectKind(SetElementKind::sound);
    ASSERT_TRUE(home.state().showPage("mergePa4x").ok());

    auto* field = home.findChild<QLineEdit*>("globalSearch");
    auto* hits = home.findChild<QListWidget*>("globalSearchHits");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(hits, nullptr);
    QTest::keyClicks(field, "cifteli");
    QApplication::processEvents();
    const QList<QListWidgetItem*> found = hits->findItems("Çifteli  ·  Stil Pa5X  ·  KST A", Qt::MatchStartsWith);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualItemRect(found.front()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.state().currentPage() == "mergePa5x"; }));
    QApplication::processEvents();

    const MergeScreenState& state = page->state();
    EXPECT_EQ(state.panes().kind(), SetElementKind::style);
    ASSERT_EQ(state.panes().pane(false).selection.size(), 1U);
    // The chosen cell is on screen, once the page has drawn itself anew, and names the style.
    std::vector<std::string> chosen;
    const bool drawn = QTest::qWaitFor([&] {
        chosen.clear();
        for (QWidget* cell : page->findChildren<QWidget*>())
            if (cell->property("chosen").toBool() && cell->isVisible())
                for (QLabel* name : cell->findChildren<QLabel*>("slotName"))
                    chosen.push_back(name->text().toStdString());
        return !chosen.empty();
    });
    EXPECT_TRUE(drawn);
    EXPECT_EQ(chosen, std::vector<std::string>{"Çifteli"});
    EXPECT_TRUE(testing::saveScreenshot(home, "merge-usability", "pa5x-search-hit-chosen").has_value());
}

TEST(MergeUsability, ADamagedPa5xStyleIsMarkedInTheListWithItsReason)
{
    UsabilityScreen f(MergePageKind::pa5x);
    const fs::path kst = f.context.folder / "Hurt.KST";
    testing::KstFolderSpec spec;
    for (int i = 0; i < 3; ++i)
        spec.styles.push_back(testing::typicalKstStyle("Style " + std::to_string(i), i));
    testing::writeKstFolder(kst, spec);
    test::damageSecondStyle(kst);
    f.open("srcOpen", kst);
    std::vector<QLabel*> marked;
    for (QLabel* name : f.screen.findChildren<QLabel*>("slotName"))
        if (name->text().startsWith(QChar(0x26A0)))
            marked.push_back(name);
    std::vector<std::string> names;
    for (QLabel* name : f.screen.findChildren<QLabel*>("slotName"))
        names.push_back(name->text().toStdString());
    ASSERT_EQ(marked.size(), 1U) << ::testing::PrintToString(names);
    EXPECT_TRUE(marked[0]->text().endsWith(QString::fromUtf8("· i dëmtuar"))) << marked[0]->text().toStdString();
    EXPECT_TRUE(marked[0]->toolTip().startsWith("Stil i dëmtuar: ")) << marked[0]->toolTip().toStdString();
    f.shoot("pa5x-damaged-style");
}

// Both pages in English, a damaged set open on each: the page, its status and its first-time message read English.
TEST(MergeUsability, InEnglishBothPagesWithDamagedInputReadEnglish)
{
    struct Case {
        MergePageKind kind;
        const char* button;
        const char* shot;
    };
    for (const Case& c : {Case{MergePageKind::pa4x, "dstOpen", "pa4x-english-bank-cut-short"},
                          Case{MergePageKind::pa5x, "srcOpen", "pa5x-english-damaged-style"}}) {
        SCOPED_TRACE(c.shot);
        UsabilityScreen f(c.kind);
        f.context.translator.setLanguage("en");
        shell::setCurrentLanguage("en"); // as the app keeps it with the page's language
        fs::path set;
        if (c.kind == MergePageKind::pa4x) {
            set = f.context.folder / "Cut.SET";
            bt::writeMergeFixtureSet(set, 2, 3);
            fs::resize_file(set / "STYLE" / "USER02.STY", fs::file_size(set / "STYLE" / "USER02.STY") / 2);
        }
        else {
            set = f.context.folder / "Hurt.KST";
            testing::KstFolderSpec spec;
            for (int i = 0; i < 3; ++i)
                spec.styles.push_back(testing::typicalKstStyle("Style " + std::to_string(i), i));
            testing::writeKstFolder(set, spec);
            test::damageSecondStyle(set);
        }
        f.open(c.button, set);
        const std::vector<std::string> albanian = bt::albanianTextsShown(f.screen);
        EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
        EXPECT_FALSE(bt::looksAlbanian(QString::fromStdString(f.status()))) << f.status();
        for (const shell::Message& told : f.context.interaction.told())
            EXPECT_FALSE(bt::looksAlbanian(QString::fromStdString(f.context.translator(told.title)) +
                                           QString::fromStdString(f.context.translator(told.text, told.params))))
                << told.key;
        f.shoot(c.shot);
        shell::setCurrentLanguage("sq");
    }
}

// The set's banks renamed to the keyboard's own names and one name longer than any the keyboard writes.
void renameBanks(const fs::path& set)
{
    fs::rename(set / "STYLE" / "USER01.STY", set / "STYLE" / "FAVORITE01.STY");
    fs::rename(set / "STYLE" / "USER02.STY", set / "STYLE" / "FAVORITE_SUMMER_PARTY_2024.STY");
}

TEST(MergeUsability, At1280x720BankNamesShowWholeAndALongerOneIsCutInTheMiddle)
{
    UsabilityScreen f(MergePageKind::pa4x);
    f.screen.resize(1280, 720);
    const fs::path set = f.context.folder / "Fav.SET";
    bt::writeMergeFixtureSet(set, 2, 3);
    renameBanks(set);
    f.open("dstOpen", set);
    auto* favourite = f.find<QAbstractButton>("dstBank_FAVORITE01.STY");
    auto* longer = f.find<QAbstractButton>("dstBank_FAVORITE_SUMMER_PARTY_2024.STY");
    ASSERT_TRUE(favourite && longer);
    EXPECT_EQ(favourite->text(), "FAVORITE01.STY");
    const QString cut = longer->text();
    EXPECT_TRUE(cut.startsWith("FAVORI") && cut.endsWith(".STY") && cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(longer->toolTip(), "FAVORITE_SUMMER_PARTY_2024.STY");
    for (QAbstractButton* tile : {favourite, longer})
        EXPECT_LE(tile->fontMetrics().horizontalAdvance(tile->text()), tile->contentsRect().width())
            << tile->objectName().toStdString();
    f.shoot("pa4x-1280x720-bank-names");
}

// A control in a scroll area is reached by scrolling; every other one must lie on the page.
bool insideScrollArea(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr)
            return true;
    return false;
}

TEST(MergeUsability, At1024x640EveryControlOfBothSidesIsOnScreen)
{
    for (MergePageKind kind : {MergePageKind::pa4x, MergePageKind::pa5x}) {
        UsabilityScreen f(kind);
        f.screen.resize(1024, 640);
        if (kind == MergePageKind::pa4x) {
            bt::writeMergeFixtureSet(f.context.folder / "B.SET", 2, 3);
            bt::writeMergeFixtureSet(f.context.folder / "A.SET", 2, 3);
            f.open("srcOpen", f.context.folder / "B.SET");
            f.open("dstOpen", f.context.folder / "A.SET");
        }
        QCoreApplication::sendPostedEvents();
        const QRect screen = f.screen.rect();
        int checked = 0;
        for (QAbstractButton* button : f.screen.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&f.screen) || button->objectName().isEmpty() || insideScrollArea(button))
                continue;
            const QRect place(button->mapTo(&f.screen, QPoint(0, 0)), button->size());
            EXPECT_TRUE(screen.contains(place)) << button->objectName().toStdString() << " lies outside the page";
            ++checked;
        }
        EXPECT_GT(checked, 10);
        f.shoot(kind == MergePageKind::pa4x ? "pa4x-1024x640" : "pa5x-1024x640");
    }
}

} // namespace
} // namespace brovane::merge_screens
