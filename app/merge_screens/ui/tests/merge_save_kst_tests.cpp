// The Merge pages' "Save Set As..." of a KST with copies queued, the line of what the save adds, and the compressed
// copy of SET A, driven through their controls with a screenshot of each state.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge_screens/set_sample_copy.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"
#include "app/shell/ui/qt_interaction.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

TEST(MergeSaveKst, QueuedCopiesShowWhatTheSaveAddsAndTheSaveWritesANewKst)
{
    test::ScreenFixture f(MergePageKind::pa5x, {1500, 900}, "merge-pa5x-save");
    const fs::path b = test::writePianoKst(f.context.folder / "B.KST", {"Song", "Ballad", "Waltz"});
    const fs::path a = test::writePianoKst(f.context.folder / "A.KST", {"Home"}, {.resources = false});
    f.open("srcOpen", b);
    f.open("dstOpen", a);
    f.click("srcCopyBank");
    f.context.uiThread.runPending();
    EXPECT_TRUE(f.find<QLabel>("resourceAccounting")->isVisible());
    EXPECT_TRUE(f.text("resourceAccounting")
                    .startsWith("Me Save Set As shtohen edhe: 1 Sounds, 1 Multisamples, 2 "
                                "samples PCM ("))
        << f.text("resourceAccounting").toStdString();
    f.click("cat_sound");
    f.shoot("queued-sounds");
    f.click("cat_style");
    f.shoot("queued");

    const fs::path out = f.context.folder / "out";
    fs::create_directories(out);
    f.context.fileDialogs.answerNext(out.string());
    // The new KST's name dialog, taken as proposed.
    bool named = false;
    QTimer::singleShot(0, [&named, &f] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("setName")->text(), "A_Brovane");
        const auto labels = dialog->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == ".KST"; }));
        EXPECT_TRUE(bt::saveScreenshot(*dialog, "merge-pa5x-save", "name-dialog"));
        named = true;
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("save"), Qt::LeftButton);
    });
    f.click("dstSave");
    EXPECT_TRUE(named);
    const fs::path saved = out / "A_Brovane.KST";
    EXPECT_TRUE(f.text("studioMessage").startsWith(QString::fromStdString("U ruajt " + saved.string() + ": 4 stile.")))
        << f.text("studioMessage").toStdString();
    EXPECT_FALSE(f.find<QLabel>("resourceAccounting")->isVisible());
    EXPECT_EQ(formats::readKstDocument(saved).styles.size(), 4u);
    f.shoot("saved");

    // The long status reads whole within its four lines, or ends in "…" at a word within them with the whole text as
    // its tooltip: never a line cut off by the label's height, at the window's width and at a narrower one.
    const QString whole = f.text("studioMessage");
    for (const int width : {1500, 900}) {
        SCOPED_TRACE(width);
        f.screen.resize(width, 900);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        auto* status = f.find<QLabel>("studioMessage");
        const QString shown = status->text();
        const int wrapped =
            status->fontMetrics()
                .boundingRect(QRect(0, 0, status->contentsRect().width(), 100000), Qt::TextWordWrap, shown)
                .height();
        EXPECT_LE(wrapped, status->maximumHeight()) << shown.toStdString();
        // The whole text is the tooltip; where the label elides it, what shows is its start and "…".
        ASSERT_FALSE(status->toolTip().isEmpty());
        if (shown != status->toolTip().simplified()) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(status->toolTip().simplified().startsWith(shown.chopped(1).trimmed()))
                << shown.toStdString() << " | " << status->toolTip().toStdString();
        }
    }
    EXPECT_TRUE(whole.startsWith("U ruajt "));
    f.shoot("saved-narrow");
}

TEST(MergeSaveKst, ACompressedCopyOfSetAEndsWithItsSummary)
{
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge-pa4x-samples");
    const fs::path a = test::writeSoundSet(f.context.folder / "A.SET");
    f.open("dstOpen", a);
    const fs::path out = f.context.folder / "out";
    fs::create_directories(out);
    f.context.interaction.answerNext("samplesCompress");
    f.context.fileDialogs.answerNext(out.string());
    f.click("dstSamples");
    const QString status = f.text("studioMessage");
    EXPECT_TRUE(status.startsWith(QString::fromStdString("U ruajt " + (out / "A COMP.SET").string() + ".")))
        << status.toStdString();
    EXPECT_TRUE(status.contains("Hape me Open Set për ta kontrolluar.")) << status.toStdString();
    EXPECT_FALSE(formats::readSetDocument(out / "A COMP.SET").banks.empty());
    f.shoot("compressed");

    const std::unique_ptr<QDialog> mode =
        shell::buildQuestionDialog(sampleConversionModeQuestion(), f.context.translator, &f.screen);
    ASSERT_NE(mode->findChild<QWidget*>("samplesCompress"), nullptr);
    ASSERT_NE(mode->findChild<QWidget*>("samplesDecompress"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(*mode, "merge-pa4x-samples", "mode-dialog"));
}

} // namespace
} // namespace brovane::merge_screens
