// The Merge SET window driven through its controls' keys, with scripted pickers, a scripted copy preview and a
// recording MIDI port: both sets opened, styles selected in two banks, copied, a SET B row dropped on a SET A slot,
// undo, redo, rename, remove and play from the keyboard; a screenshot of each state.
#include "app/merge_screens/ui/log_panel.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/merge_set_window.h"
#include "app/merge_screens/ui/set_panel.h"

#include "app/formats/bytes.h"
#include "app/formats/midi_file.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"

#include "testing/list_midi_port.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "app/players/ui/style_player_dialog.h"
#include "app/players/ui/virtual_arranger_screen.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"

#include <gtest/gtest.h>

#include <functional>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using devices::MidiMessage;
using namespace std::chrono_literals;

// Lets the event loop run until the condition holds, for at most five seconds.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500 && !condition(); ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
    return condition();
}

// Runs `check` on the modal dialog once it is open, then lets the test go on when the dialog has closed.
void whenDialogOpens(std::function<void(QDialog&)> check)
{
    QTimer::singleShot(0, [check = std::move(check)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no dialog opened";
        check(*dialog);
    });
}

struct WindowFixture {
    WindowFixture()
        : workspace(std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false)), page(nullptr)
    {
        page.resize(1500, 900);
        MergeSetWindowServices services;
        services.dialogs = dialogs;
        services.openPlayerPort = [this] { return std::make_unique<bt::ListMidiPort>(sent); };
        services.listPlayerOutputs = [] { return std::vector<std::string>{"Pa4X MIDI OUT"}; };
        services.openPlayerOutput = [this](std::size_t) { return std::make_unique<bt::LeaseListMidiPort>(sent, held); };
        services.playerDevices = [this](players::StylePlayerDevices& devices) {
            devices.listInputs = [] { return std::vector<std::string>{"Pa4X MIDI IN"}; };
            devices.listen = [this](int, devices::MidiListener listener) {
                keyboard = std::move(listener);
                return std::function<void()>([this] { keyboard = nullptr; });
            };
            devices.inputDelayMs = [] { return 2LL; };
            devices.openAudioMidiSettings = nullptr;
        };
        window = new MergeSetWindow(workspace, context.context, &page, services);
        page.show();
        window->show();
    }
    template <class T = QWidget> T* find(const QString& name, QWidget* in = nullptr)
    {
        auto* widget = (in ? in : static_cast<QWidget*>(window))->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QWidget* row(bool source, int slot)
    {
        auto* panel = find<SetPanel>(source ? "setPanelB" : "setPanelA");
        return panel ? panel->slotRowWidget(slot) : nullptr;
    }
    void tapRow(bool source, int slot)
    {
        QWidget* widget = row(source, slot);
        ASSERT_NE(widget, nullptr) << slot;
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    }
    void chooseBank(bool source, int index)
    {
        auto* banks = find<QComboBox>("bankList", find(source ? "setPanelB" : "setPanelA"));
        ASSERT_NE(banks, nullptr);
        banks->setCurrentIndex(index);
        banks->activated(index);
    }
    void openBoth()
    {
        const fs::path a = context.folder / "A.SET";
        const fs::path b = context.folder / "B.SET";
        bt::writeCopyPair(a, b, {.opaqueStylesInB = 3});
        context.fileDialogs.answerNext(a.string());
        click("openSetA");
        context.fileDialogs.answerNext(b.string());
        click("openSetB");
    }
    std::string nameInA(int slot) const
    {
        const auto* item = workspace->setA().document->banks.at(0).file.itemAtSlot(slot);
        return item ? merge::styleName(*item) : "";
    }
    // The next copy preview: `choose` may answer overwrite rows, then "Zbato".
    void applyNextPreview(std::function<void(CopyPreviewDialogState&)> choose = {})
    {
        dialogs->previews.push_back([this, choose](CopyPreviewDialogState& preview) {
            std::vector<merge::StyleCopyRequest> opened;
            for (const CopyPreviewEntry& entry : preview.preview().entries)
                opened.push_back(entry.request);
            previews.push_back(opened);
            if (choose)
                choose(preview);
            return std::optional(preview.acceptedRequests());
        });
    }
    std::string newestLine() const { return workspace->logLines().empty() ? "" : workspace->logLines().front(); }
    void shoot(const std::string& state) { EXPECT_TRUE(bt::saveScreenshot(page, "merge-set-window", state)); }

    bt::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    QWidget page;
    MergeSetWindow* window = nullptr;
    std::shared_ptr<test::ScriptedMergeDialogs> dialogs = std::make_shared<test::ScriptedMergeDialogs>();
    std::vector<std::vector<merge::StyleCopyRequest>> previews; // what each preview was opened with
    std::vector<MidiMessage> sent;
    std::vector<bool> held; // one per Style Player port: still open
    devices::MidiListener keyboard;
};

TEST(MergeSetWindow, TheRoadThroughTheWindow)
{
    WindowFixture f;
    EXPECT_EQ(f.find<QLabel>("windowTitle")->text(), "Brovane  ·  Merge SET  ·  Pa4X");
    EXPECT_TRUE(f.find<QLabel>("steps")->isVisible());
    EXPECT_EQ(f.find<QAbstractButton>("copySelected")->text(), "Kopjo (0)");
    EXPECT_FALSE(f.find<QAbstractButton>("copySelected")->isEnabled());
    EXPECT_FALSE(f.find<QAbstractButton>("saveSetA")->isEnabled()); // no save wired in here
    EXPECT_EQ(f.find<QLabel>("noSet", f.find("setPanelA"))->text(), "Asnjë SET i hapur");
    f.shoot("empty");

    f.openBoth();
    EXPECT_FALSE(f.find<QLabel>("steps")->isVisible());
    f.shoot("both-open");

    // Two styles of USER01.STY and one of USER02.STY.
    f.tapRow(true, 0);
    f.tapRow(true, 2);
    f.chooseBank(true, 1);
    f.tapRow(true, 1);
    f.chooseBank(true, 0);
    EXPECT_EQ(f.find<QLabel>("otherSelections")->text(), "+1 të zgjedhura në banka të tjera");
    EXPECT_EQ(f.find<QAbstractButton>("copySelected")->text(), "Kopjo (3)");
    EXPECT_FALSE(f.find<QAbstractButton>("player")->isEnabled());
    f.shoot("selected-two-banks");

    f.applyNextPreview();
    f.click("copySelected");
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_EQ(f.previews[0].size(), 2u);
    EXPECT_EQ(f.nameInA(1), "Copy 1");
    EXPECT_EQ(f.nameInA(3), "B2S2");
    EXPECT_EQ(f.find<QAbstractButton>("copySelected")->text(), "Kopjo (0)");
    EXPECT_NE(f.find<QLabel>("logLines")->text().indexOf("\"B2S2\" → USER01.STY/4"), -1);
    f.shoot("copied");

    // Two selected SET B rows dragged onto SET A's slot 3, where both would overwrite: one goes to a free slot, the
    // other is left out, in the preview.
    f.tapRow(true, 1);
    f.tapRow(true, 2);
    QMimeData mime;
    mime.setData(kStyleDragMime, encodeStyleDrag(f.window->state().sourceDragData(1)));
    QWidget* target = f.row(false, 2);
    ASSERT_NE(target, nullptr);
    f.applyNextPreview([](CopyPreviewDialogState& preview) {
        EXPECT_EQ(preview.counts().overwrites, 2);
        preview.choose("USER01.STY", 1, OverwriteChoice::freeSlot);
        preview.choose("USER01.STY", 2, OverwriteChoice::skip);
        EXPECT_EQ(preview.writtenCount(), 1);
        EXPECT_EQ(preview.counts().skipped, 1);
    });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(eventually([&] { return f.nameInA(4) == "Copy 2"; }));
    EXPECT_EQ(f.previews.back()[0].slots, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.previews.back()[0].startSlot, 2);
    EXPECT_EQ(f.nameInA(2), "Copy 3"); // kept, not overwritten
    EXPECT_EQ(f.nameInA(3), "B2S2");
    EXPECT_EQ(f.window->state().selectedCount(), 0);
    f.shoot("dropped");

    // Undo and redo from the keyboard, with exactly their modifiers.
    QTest::keyClick(f.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.nameInA(4), "Copy 2");
    QTest::keyClick(f.window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.nameInA(4), "");
    EXPECT_EQ(f.newestLine(), "Zhbëj: Kopjim 1 stilesh");
    EXPECT_TRUE(f.find<QAbstractButton>("windowRedo")->isEnabled());
    EXPECT_EQ(f.find<QAbstractButton>("windowRedo")->toolTip(), "Ribëj: Kopjim 1 stilesh  (Ctrl+Y)");
    f.shoot("undone");
    QTest::keyClick(f.window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(f.nameInA(4), "Copy 2");
    EXPECT_EQ(f.newestLine(), "Ribëj: Kopjim 1 stilesh");

    // F2 on SET A's chosen style: a name of 17 characters is refused in the dialog, 16 pass.
    f.tapRow(false, 0);
    whenDialogOpens([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "styleRename");
        auto* field = dialog.findChild<QLineEdit*>("styleName");
        auto* ok = dialog.findChild<QPushButton*>("renameOk");
        EXPECT_EQ(field->text(), "Own");
        field->setText(QString(17, 'R'));
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_EQ(dialog.findChild<QLabel*>("styleNameError")->text(), "Te Pa4X emri mund të ketë deri 16 shkronja");
        QTest::keyClick(field, Qt::Key_Return); // only checks again
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-set-window", "rename-refused"));
        field->setText(QString(16, 'R'));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::keyClick(f.window, Qt::Key_F2);
    EXPECT_EQ(f.nameInA(0), std::string(16, 'R'));

    // Delete removes it; the chosen slot stays, now empty.
    QTest::keyClick(f.window, Qt::Key_Delete);
    EXPECT_EQ(f.nameInA(0), "");
    EXPECT_EQ(f.newestLine(), "U hoq USER01/1 \"" + std::string(16, 'R') + "\"");
    EXPECT_FALSE(f.find<QAbstractButton>("removeStyle")->isEnabled());
    f.shoot("removed");

    // Space opens the Style Player on the focused SET B style; closing it while playing lets its output go.
    f.tapRow(false, 0); // no A slot chosen any more
    f.tapRow(true, 0);
    ASSERT_TRUE(f.find<QAbstractButton>("player")->isEnabled());
    whenDialogOpens([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "stylePlayerDialog");
        EXPECT_EQ(dialog.findChild<QLabel*>("spTitle")->text(), "Style Player · Copy 1");
        QTest::mouseClick(dialog.findChild<QPushButton*>("spStart"), Qt::LeftButton);
        EXPECT_EQ(f.held, (std::vector<bool>{true}));
        EXPECT_FALSE(f.sent.empty());
        QTest::mouseClick(dialog.findChild<QPushButton*>("spClose"), Qt::LeftButton);
    });
    QTest::keyClick(f.window, Qt::Key_Space);
    EXPECT_EQ(f.held, (std::vector<bool>{false}));
    f.held.clear();

    // An undecodable style is not played: its line says why.
    f.tapRow(true, 0);
    f.chooseBank(true, 1);
    f.tapRow(true, 0);
    QTest::keyClick(f.window, Qt::Key_Space);
    EXPECT_EQ(f.newestLine().rfind("\"B2S1\" nuk lexohet: ", 0), 0u) << f.newestLine();
    f.shoot("unreadable");

    // "Eksporto MIDI": an undecodable style asks nothing; a decodable one is written and read back.
    EXPECT_TRUE(f.find<QAbstractButton>("exportMidi")->isEnabled());
    f.click("exportMidi");
    EXPECT_EQ(f.newestLine().rfind("\"B2S1\" nuk lexohet: ", 0), 0u);
    f.tapRow(true, 0);
    f.chooseBank(true, 0);
    f.tapRow(true, 0); // "Copy 1"
    f.dialogs->exports.push_back(ExportMidiChoice{0, 0});
    const fs::path midi = f.context.folder / "Copy_1_E1_CV1.mid";
    f.context.fileDialogs.answerNext(midi.string());
    f.click("exportMidi");
    EXPECT_EQ(f.dialogs->asked.back(), "export:Copy 1");
    EXPECT_EQ(f.newestLine().rfind("MIDI u eksportua dhe u rilexua: " + midi.string(), 0), 0u) << f.newestLine();
    const formats::MidiFile reread = formats::readMidiFile(formats::readFileBytes(midi).view());
    EXPECT_EQ(reread.tracks.size(), 9u);
    EXPECT_FALSE(f.window->state().busyText());

    // The integrity lines of both sets.
    f.click("checkIntegrity");
    const auto& checked = f.workspace->logLines();
    const auto lineOf = [&](const std::string& start) {
        return std::find_if(checked.begin(), checked.end(),
                            [&](const std::string& line) { return line.rfind(start, 0) == 0; }) != checked.end();
    };
    EXPECT_TRUE(lineOf("Kontrolli i integritetit A.SET: "));
    EXPECT_TRUE(lineOf("Kontrolli i integritetit B.SET: "));
    EXPECT_FALSE(f.window->state().busyText());
    f.shoot("checked");

    f.click("setReport");
    ASSERT_EQ(f.dialogs->reports.size(), 1u);
    EXPECT_EQ(f.dialogs->reports[0].first, "Raporti");
    EXPECT_EQ(f.dialogs->reports[0].second.rfind("Brovane — raporti i operacionit\n", 0), 0u);

    // "Ruaj SET A si..." through the warning about copied resources; first into SET B's own place, which is refused.
    f.context.interaction.answerNext("continue");
    f.context.fileDialogs.answerNext(f.context.folder.path().string());
    f.dialogs->names.push_back("B");
    f.click("saveSetA");
    EXPECT_EQ(f.newestLine(),
              "Gabim gjatë ruajtjes: Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
    f.context.interaction.answerNext("continue");
    f.context.fileDialogs.answerNext(f.context.folder.path().string());
    f.dialogs->names.push_back("  Merged ");
    QTest::keyClick(f.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(f.context.folder / "Merged.SET" / "STYLE" / "USER01.STY"));
    EXPECT_TRUE(fs::exists(f.context.folder / "Merged.SET.brovane-raport.txt"));
    const auto& lines = f.workspace->logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Verifikimi OK: SET-i u rihap dhe çdo stil përputhet"),
              lines.end());
    EXPECT_FALSE(f.window->state().busyText());
    EXPECT_EQ(f.context.interaction.askedKeys(),
              (std::vector<std::string>{"untestedEditsWarning", "untestedEditsWarning"}));
    f.shoot("saved");
}

// In English the undo and redo lines, tooltips and the report read whole in English: the step's own label too.
TEST(MergeSetWindow, InEnglishTheUndoAndRedoLinesSayTheStepInEnglish)
{
    struct Case {
        std::string name;
        std::function<void(merge::MergeWorkspace&)> step;
        std::string english;
    };
    const std::vector<Case> cases = {
        {"rename", [](merge::MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, "Mine"); },
         "Rename \"Own\" → \"Mine\" (USER01.STY/1)"},
        {"remove", [](merge::MergeWorkspace& w) { w.removeStyle("USER01.STY", 0); },
         "Remove \"Own\" from USER01.STY/1"},
        {"move",
         [](merge::MergeWorkspace& w) {
             w.moveStyles({{"USER01.STY", 0}}, "USER02.STY", 4);
         },
         "Move \"Own\" USER01.STY/1 → USER02.STY/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.context.context.translator.setLanguage("en");
        f.openBoth();
        ASSERT_TRUE(eventually([&] { return f.workspace->setA().document != nullptr; }));
        c.step(*f.workspace);
        QApplication::processEvents();
        EXPECT_EQ(f.find<QAbstractButton>("windowUndo")->toolTip().toStdString(), "Undo: " + c.english + "  (Ctrl+Z)");
        QTest::keyClick(f.window, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.newestLine(), "Undo: " + c.english);
        EXPECT_EQ(f.find<QAbstractButton>("windowRedo")->toolTip().toStdString(), "Redo: " + c.english + "  (Ctrl+Y)");
        QTest::keyClick(f.window, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(f.newestLine(), "Redo: " + c.english);
        // The report written beside a saved set follows the program-wide language.
        shell::setCurrentLanguage("en");
        const std::string report = f.workspace->undoJournal()->operationReport();
        shell::setCurrentLanguage("sq");
        EXPECT_NE(report.find("  Undo: " + c.english + "\n"), std::string::npos) << report;
        EXPECT_NE(report.find("  Redo: " + c.english + "\n"), std::string::npos) << report;
        EXPECT_EQ(report.find("Zhbëj"), std::string::npos) << report;
    }
}

TEST(MergeSetWindow, RowMenusActOnTheirRow)
{
    WindowFixture f;
    f.openBoth();
    // "Hiq nga A" from SET A's row menu: the row becomes the chosen slot and its style goes.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "rowMenuA");
        QAction* remove = menu->findChild<QAction*>("menuRemove");
        ASSERT_NE(remove, nullptr);
        remove->trigger();
        menu->close();
    });
    QContextMenuEvent menuA(QContextMenuEvent::Mouse, QPoint(10, 5), f.row(false, 0)->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(f.row(false, 0), &menuA);
    EXPECT_TRUE(eventually([&] { return f.nameInA(0).empty(); }));
    EXPECT_EQ(f.newestLine(), "U hoq USER01/1 \"Own\"");

    // "Kopjo te A" from SET B's row menu copies the row with what else is selected.
    f.tapRow(true, 2);
    f.applyNextPreview();
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>("menuCopy")->trigger();
        menu->close();
    });
    QContextMenuEvent menuB(QContextMenuEvent::Mouse, QPoint(10, 5), f.row(true, 0)->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(f.row(true, 0), &menuB);
    EXPECT_TRUE(eventually([&] { return f.nameInA(1) == "Copy 3"; }));
    EXPECT_EQ(f.nameInA(0), "Copy 1");
    EXPECT_EQ(f.previews.back()[0].slots, (std::vector<int>{0, 2}));
}

TEST(LogPanel, FoldsToTheNewestLine)
{
    shell::Translator translate;
    LogPanel panel(translate);
    panel.resize(700, 200);
    panel.show();
    panel.setExpanded(false);
    EXPECT_FALSE(panel.findChild<QLabel*>("logNewest")->isVisible());
    EXPECT_EQ(panel.findChild<QAbstractButton*>("logToggle")->text(), "Hap historinë");
    panel.setLines({"U ngarkua B.SET: 6 stile në 2 banka", "U ngarkua A.SET: 1 stile në 1 banka"});
    EXPECT_TRUE(panel.findChild<QLabel*>("logNewest")->isVisible());
    EXPECT_EQ(panel.findChild<QLabel*>("logNewest")->toolTip(), "U ngarkua B.SET: 6 stile në 2 banka");
    EXPECT_TRUE(bt::saveScreenshot(panel, "log-panel", "folded"));
    QTest::mouseClick(panel.findChild<QAbstractButton*>("logToggle"), Qt::LeftButton);
    EXPECT_TRUE(panel.expanded());
    EXPECT_EQ(panel.findChild<QLabel*>("logLines")->text(),
              "U ngarkua B.SET: 6 stile në 2 banka\nU ngarkua A.SET: 1 stile në 1 banka");
}

TEST(MergeSetWindow, OpenedFromTheMergePageAndClosedByItsBackControl)
{
    bt::PageContextFixture context;
    auto workspace = std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false);
    MergeScreen screen(MergePageKind::pa4x, workspace, context.context);
    screen.resize(1400, 860);
    screen.show();
    auto* open = screen.findChild<QAbstractButton*>("detailedMerge");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    QPointer<QWidget> window = screen.detailedMerge();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), screen.rect());
    EXPECT_TRUE(bt::saveScreenshot(screen, "merge-set-window", "over-merge-page"));
    screen.resize(1200, 800);
    EXPECT_EQ(window->size(), QSize(1200, 800));
    QTest::mouseClick(window->findChild<QAbstractButton*>("backButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(eventually([&] { return window.isNull(); }));
}

// The road from the home screen: Merge Pa4X, the SET window with the copy pair open, SET B's first style tapped.
QWidget* setWindowFromHome(bt::PageContextFixture& context, shell::HomeScreen& home, const RowActionHooks& hooks)
{
    home.resize(1400, 860);
    home.show();
    registerMergePages(home, std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false), hooks);
    EXPECT_TRUE(home.state().showPage("mergePa4x").ok());
    auto* screen = dynamic_cast<MergeScreen*>(home.pageWidget("mergePa4x"));
    if (!screen)
        return nullptr;
    QTest::mouseClick(screen->findChild<QAbstractButton*>("detailedMerge"), Qt::LeftButton);
    QWidget* window = screen->detailedMerge();
    if (!window)
        return nullptr;
    bt::writeCopyPair(context.folder / "A.SET", context.folder / "B.SET");
    for (const auto& [button, folder] : {std::pair{"openSetA", "A.SET"}, std::pair{"openSetB", "B.SET"}}) {
        context.fileDialogs.answerNext((context.folder / folder).string());
        QTest::mouseClick(window->findChild<QAbstractButton*>(button), Qt::LeftButton);
    }
    auto* panel = window->findChild<SetPanel*>("setPanelB");
    if (!panel)
        return nullptr;
    QTest::mouseClick(panel->slotRowWidget(0), Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    return window;
}

TEST(MergeSetWindow, FromTheHomeScreenTheVirtualOrganActionPushesTheArranger)
{
    bt::PageContextFixture context;
    shell::HomeScreen home(context.context);
    QWidget* window = setWindowFromHome(context, home, {});
    ASSERT_NE(window, nullptr);
    auto* organ = window->findChild<QAbstractButton*>("virtualOrgan");
    ASSERT_NE(organ, nullptr);
    ASSERT_TRUE(organ->isEnabled());
    QTest::mouseClick(organ, Qt::LeftButton);
    auto* arranger = window->findChild<players::VirtualArrangerScreen*>("virtualArranger");
    ASSERT_NE(arranger, nullptr);
    EXPECT_TRUE(arranger->isVisible());
    EXPECT_EQ(arranger->findChild<QLabel*>("arrangerTitle")->text(), "Copy 1");
    EXPECT_FALSE(arranger->state().portOpen()); // nothing opens before it is needed
    QPointer<QWidget> gone(arranger);
    QTest::mouseClick(arranger->findChild<QPushButton*>("arrangerClose"), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return gone.isNull(); }));

    // The player on a computer without MIDI outputs says so and cannot start.
    whenDialogOpens([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "stylePlayerDialog");
        EXPECT_TRUE(dialog.findChild<QLabel*>("spNoOutput")->isVisible());
        EXPECT_FALSE(dialog.findChild<QComboBox*>("spOutput")->isVisible());
        EXPECT_FALSE(dialog.findChild<QPushButton*>("spStart")->isEnabled());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "style-player", "no-output"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("spClose"), Qt::LeftButton);
    });
    QTest::mouseClick(window->findChild<QAbstractButton*>("player"), Qt::LeftButton);
}

TEST(MergeSetWindow, TheStylePlayerFollowsChordKeysAndSavesWhatTheKeyboardPlayed)
{
    WindowFixture f;
    f.openBoth();
    f.tapRow(true, 0);
    const fs::path take = f.context.folder / "Copy 1_regjistrim.mid";
    whenDialogOpens([&](QDialog& dialog) {
        const auto find = [&dialog]<class T = QWidget>(const char* name)
        {
            auto* widget = dialog.findChild<T*>(name);
            EXPECT_NE(widget, nullptr) << name;
            return widget;
        };
        auto* input = find.operator()<QComboBox>("spInput");
        input->setCurrentIndex(1);
        input->activated(1);
        ASSERT_TRUE(f.keyboard);
        EXPECT_TRUE(find.operator()<QLabel>("spDelay")->isVisible());
        EXPECT_FALSE(find.operator()<QPushButton>("spElement6")->isEnabled());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "style-player", "idle"));

        QTest::mouseClick(find.operator()<QPushButton>("spStart"), Qt::LeftButton);
        EXPECT_EQ(f.held, (std::vector<bool>{false, true})); // the preview gave the output to the playback
        QTest::keyClick(&dialog, Qt::Key_D, Qt::ShiftModifier);
        EXPECT_EQ(find.operator()<QComboBox>("spRoot")->currentText(), "E");
        EXPECT_EQ(find.operator()<QComboBox>("spType")->currentText(), "m");
        ASSERT_TRUE(find.operator()<QPushButton>("spElement1")->isEnabled());
        QTest::mouseClick(find.operator()<QPushButton>("spElement1"), Qt::LeftButton);
        EXPECT_TRUE(find.operator()<QPushButton>("spPause")->isVisible());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "style-player", "playing"));
        QTest::mouseClick(find.operator()<QPushButton>("spStop"), Qt::LeftButton);
        EXPECT_EQ(f.held, (std::vector<bool>{false, false, true}));

        auto* record = find.operator()<QPushButton>("spKeyboardRecord");
        QTest::mouseClick(record, Qt::LeftButton);
        EXPECT_EQ(record->text(), "Ndal regjistrimin");
        f.keyboard({0x90, 67, 90});
        f.keyboard({0x80, 67, 0});
        f.context.fileDialogs.answerNext(take.string());
        QTest::mouseClick(record, Qt::LeftButton);
        EXPECT_EQ(find.operator()<QLabel>("spStatus")->text().toStdString(),
                  "Regjistrimi MIDI u ruajt dhe u rilexua: " + take.string());
        QTest::mouseClick(find.operator()<QPushButton>("spClose"), Qt::LeftButton);
    });
    f.click("player");
    EXPECT_EQ(f.held, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f.newestLine(), "Regjistrimi MIDI u ruajt dhe u rilexua: " + take.string());
    const formats::MidiFile file = formats::readMidiFile(formats::readFileBytes(take).view());
    EXPECT_EQ(file.division, 480);
    ASSERT_EQ(file.tracks.size(), 1u);
    std::vector<int> statuses;
    for (const formats::MidiEvent& e : file.tracks[0].events)
        statuses.push_back(e.status);
    EXPECT_EQ(statuses, (std::vector<int>{0xFF, 0xCF, 0x9F, 0x8F, 0xFF}));
}

TEST(MergeSetWindow, FromTheHomeScreenTheStylePlayerComparesTheStyleByEarWithASetOpenedThere)
{
    bt::PageContextFixture context;
    shell::HomeScreen home(context.context);
    std::vector<MidiMessage> sent;
    std::vector<bool> held;
    RowActionHooks hooks;
    hooks.earCompareDevices = [&](players::EarCompareDevices& devices) {
        devices.acquireOutput = [&]() -> std::unique_ptr<devices::MidiOutPort> {
            return std::make_unique<bt::LeaseListMidiPort>(sent, held);
        };
        devices.listInputs = [] { return std::vector<std::string>{"Pa4X MIDI IN"}; };
    };
    QWidget* window = setWindowFromHome(context, home, hooks);
    ASSERT_NE(window, nullptr);

    bool compared = false;
    whenDialogOpens([&](QDialog& player) {
        ASSERT_EQ(player.objectName(), "stylePlayerDialog");
        auto* open = player.findChild<QPushButton*>("spEarCompare");
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isVisible());
        whenDialogOpens([&](QDialog& dialog) {
            ASSERT_EQ(dialog.objectName(), "earCompareDialog");
            const auto find = [&dialog]<class T = QWidget>(const char* name)
            {
                auto* widget = dialog.findChild<T*>(name);
                EXPECT_NE(widget, nullptr) << name;
                return widget;
            };
            // The Style Player's one style and no set B: nothing to play yet.
            auto* pairs = find.operator()<QComboBox>("abPair");
            EXPECT_EQ(pairs->placeholderText(), "Hap të dy setet");
            EXPECT_EQ(find.operator()<QLabel>("abStyleB")->text(), "Pa stil");
            EXPECT_EQ(find.operator()<QLabel>("abSetB")->text(), "Asnjë set");
            EXPECT_EQ(dialog.findChild<QPushButton*>("abStart"), nullptr);
            EXPECT_TRUE(bt::saveScreenshot(dialog, "ear-compare", "no-sets"));

            context.fileDialogs.answerNext((context.folder / "B.SET").string());
            QTest::mouseClick(find.operator()<QPushButton>("abOpenB"), Qt::LeftButton);
            EXPECT_EQ(pairs->currentText(), "Copy 1   ·   sipas emrit");
            EXPECT_EQ(find.operator()<QLabel>("abStyleB")->text(), "Copy 1");
            auto* start = find.operator()<QPushButton>("abStart");
            ASSERT_NE(start, nullptr);
            EXPECT_TRUE(bt::saveScreenshot(dialog, "ear-compare", "pair"));

            QTest::mouseClick(start, Qt::LeftButton);
            EXPECT_EQ(held, std::vector<bool>{true});
            EXPECT_FALSE(pairs->isEnabled());
            EXPECT_FALSE(find.operator()<QPushButton>("abOpenA")->isEnabled());
            context.uiThread.advance(400ms);
            QTest::keyClick(&dialog, Qt::Key_Tab);
            auto* pending = find.operator()<QLabel>("abPendingB");
            EXPECT_TRUE(pending->isVisible());
            EXPECT_EQ(pending->text(), "Kalon te takti tjetër");
            EXPECT_TRUE(bt::saveScreenshot(dialog, "ear-compare", "switching"));
            for (int i = 0; i < 1000 && pending->isVisible(); ++i)
                context.uiThread.advance(4ms);
            EXPECT_FALSE(pending->isVisible()); // B plays from the next bar on
            QTest::mouseClick(find.operator()<QWidget>("abCardA"), Qt::LeftButton);
            EXPECT_EQ(find.operator()<QLabel>("abPendingA")->text(), "Kalon te takti tjetër");

            QTest::keyClick(&dialog, Qt::Key_Return);
            EXPECT_EQ(held, std::vector<bool>{false});
            EXPECT_EQ(find.operator()<QPushButton>("abStart")->text(), "Start");
            compared = true;
            QTest::mouseClick(find.operator()<QAbstractButton>("abClose"), Qt::LeftButton);
        });
        QTest::mouseClick(open, Qt::LeftButton);
        QTest::mouseClick(player.findChild<QPushButton*>("spClose"), Qt::LeftButton);
    });
    QTest::mouseClick(window->findChild<QAbstractButton*>("player"), Qt::LeftButton);
    EXPECT_TRUE(compared);
    EXPECT_FALSE(sent.empty());
}

} // namespace
} // namespace brovane::merge_screens
