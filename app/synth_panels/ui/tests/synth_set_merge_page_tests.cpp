// The "Merge Synth" page from the home screen: a set folder and an archive opened, a new destination, copies with
// the copy dialog (a clash kept under a new name), rename, delete with the users' warning, undo and redo, the set
// saved as a folder and read back, and the set sent to the synth page.
#include "app/synth_panels/ui/synth_set_merge_page.h"

#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_folder.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_panels {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using S = SynthSetSection;

const fs::path timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

Json setMap(const std::string& dasmaVolume)
{
    const std::string tone = std::to_string(synth_model::patchKeyNumber("Zurna"));
    return Json::parse(R"({
        "performances": {"Dasma": {"vol": )" +
                       dasmaVolume + R"(, "parts": [{"id": "TimGM6mb.sf2|0|1"},
                                                               {"id": "Vex Patches|0|)" +
                       tone + R"("}]},
                         "Vals": {"parts": [{"id": "korg|0|1"}]}},
        "patches": {"Zurna": {"name": "Zurna", "cat": "Fryme"}},
        "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma"]}]}
    })");
}

void clickRow(QListWidget* list, const QString& name)
{
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == name) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no row " << name.toStdString();
}

TEST(SynthSetMergePage, SetsAreOpenedCopiedEditedSavedAndSentFromTheHomeScreen)
{
    bt::PageContextFixture fx;
    const fs::path folder = fx.folder.path() / "Dasma.VEXSYNTH";
    synth_model::writeSynthSetFolder(folder, setMap("90"), {{"TimGM6mb.sf2", timGm}});
    const fs::path archive = fx.folder.path() / "Tjeter.vexsynth";
    {
        const auto bytes = synth_model::encodeVexSynthArchive(setMap("70"), {});
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    shell::HomeScreen home(fx.context);
    std::vector<std::string> opened;
    home.state().setPerformanceOpener([&](const std::string& path) { opened.push_back(path); });
    home.registerPage("synth", "Vex Synth", [](shell::PageContext&, QWidget* parent) { return new QWidget(parent); });
    SynthSetMergePage* page = nullptr;
    int copies = 0;
    SynthSetMergeDialogs dialogs;
    dialogs.confirmCopy = [&](const SynthSetCopyPreview& preview) -> std::optional<SynthSetClashPolicy> {
        SynthSetCopyDialog dialog(fx.context, preview, *page->state().pane(SynthSetPaneSide::destination).model, page);
        dialog.choose(SynthSetClashPolicy::rename);
        if (++copies == 2)
            bt::saveScreenshot(dialog, "merge-synth", "copy-dialog");
        return dialog.policy();
    };
    dialogs.askRename = [&](const std::string& initial) -> std::optional<std::string> {
        SynthSetRenameDialog dialog(fx.context, initial, page);
        EXPECT_EQ(dialog.text(), "Dasma (2)");
        return "Nuse";
    };
    dialogs.confirmDelete = [&](const SynthSetDeletePreview& preview) {
        SynthSetDeleteDialog dialog(fx.context, preview, page);
        bt::saveScreenshot(dialog, "merge-synth", "delete-users");
        EXPECT_EQ(preview.users.size(), 2U); // both performances play the tone
        return true;
    };
    home.registerPage("mergeSynth", "Merge Synth", [&](shell::PageContext& context, QWidget* parent) {
        page = new SynthSetMergePage(
            context, [&home](const std::string& path) { home.state().openPerformanceInSynth(path); }, parent, dialogs);
        return page;
    });
    home.resize(1280, 760);
    home.show();
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:mergeSynth"), Qt::LeftButton);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(home.pageWidget("mergeSynth"), page);
    const auto label = [page](const char* key) { return page->findChild<QLabel*>(key)->text().toStdString(); };
    const auto button = [page](const char* key) { return page->findChild<QAbstractButton*>(key); };
    EXPECT_EQ(label("srcEmpty"), "Hap një .vexsynth ose Vex Synth i këtij kompjuteri.");
    EXPECT_FALSE(button("dstSaveSetAs")->isEnabled());
    bt::saveScreenshot(*page, "merge-synth", "empty");

    fx.fileDialogs.answerNext(folder.string());
    button("srcOpenSet")->click();
    QApplication::processEvents();
    EXPECT_EQ(label("mergeSynthMessage"),
              "U hap \"Dasma.VEXSYNTH\": 2 performanca, 1 tinguj Tone Generator, 1 biblioteka.");
    button("dstNewSet")->click();
    auto* sourceList = page->findChild<QListWidget*>("srcList");
    clickRow(sourceList, "Dasma");
    EXPECT_EQ(button("srcCopy")->text(), "Copy (1)");
    ASSERT_TRUE(button("srcCopy")->isEnabled());
    bt::saveScreenshot(*page, "merge-synth", "two-sets");
    button("srcCopy")->click();
    EXPECT_EQ(label("mergeSynthMessage"), "U kopjuan 3 elementë.");

    // Another source whose Dasma differs: the clash is kept under a new name.
    fx.fileDialogs.answerNext(archive.string());
    button("srcOpenArchive")->click();
    clickRow(sourceList, "Dasma");
    button("srcCopy")->click();
    EXPECT_EQ(label("mergeSynthMessage"), "U kopjuan 1 elementë. Me emër të ri: Dasma → Dasma (2). 1 ishin njësoj.");
    EXPECT_EQ(label("mergeSynthPending"),
              "2 ndryshime në pritje te destinacioni: ruaji me Save Set As ose dërgoji te Vex Synth.");
    EXPECT_EQ(label("dstTag"), "I PARUAJTUR");
    bt::saveScreenshot(*page, "merge-synth", "pending");

    auto* destList = page->findChild<QListWidget*>("dstList");
    clickRow(destList, "Dasma (2)");
    button("dstRename")->click();
    EXPECT_EQ(label("mergeSynthMessage"),
              "\"Dasma (2)\" u riemërtua \"Nuse\"; u përditësuan edhe performancat dhe dosjet që e përdorin.");
    button("section:patches")->click();
    QApplication::processEvents();
    destList = page->findChild<QListWidget*>("dstList");
    clickRow(destList, "Zurna");
    button("dstDelete")->click();
    EXPECT_EQ(label("mergeSynthMessage"), "U fshinë 1 elementë.");
    const auto& dest = *page->state().pane(SynthSetPaneSide::destination).model;
    EXPECT_FALSE(dest.contains(S::patches, "Zurna"));
    button("mergeSynthUndo")->click();
    EXPECT_TRUE(dest.contains(S::patches, "Zurna"));
    button("mergeSynthRedo")->click();
    EXPECT_FALSE(dest.contains(S::patches, "Zurna"));
    button("mergeSynthUndo")->click();
    EXPECT_EQ(label("mergeSynthPending"),
              "3 ndryshime në pritje te destinacioni: ruaji me Save Set As ose dërgoji te Vex Synth.");

    const fs::path saved = fx.folder.path() / "Gala.VEXSYNTH";
    fx.fileDialogs.answerNext((fx.folder.path() / "Gala.vexsynth").string());
    button("dstSaveSetAs")->click();
    EXPECT_TRUE(label("mergeSynthMessage").starts_with("U ruajt Gala.VEXSYNTH: 2 performanca, 1 tinguj"))
        << label("mergeSynthMessage");
    EXPECT_FALSE(page->findChild<QLabel*>("mergeSynthPending")->isVisible());
    const auto read = synth_model::readSynthSetFolder(saved);
    EXPECT_EQ(read.set.at("performances"), dest.items(S::performances));
    EXPECT_EQ(read.set.at("patches"), dest.items(S::patches));
    EXPECT_EQ(read.set.at("live"), dest.toSetJson().at("live"));
    EXPECT_EQ(fs::file_size(read.libraries.at("TimGM6mb.sf2")), fs::file_size(timGm));

    button("dstSendToSynth")->click();
    EXPECT_EQ(home.state().currentPage(), "synth");
    ASSERT_EQ(opened.size(), 1U);
    std::ifstream in(opened[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto sent = SynthSetDocument::fromArchiveBytes(bytes, "Gala");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->names(S::performances), (std::vector<std::string>{"Dasma", "Nuse"}));
    EXPECT_EQ(sent->countOf(S::libraries), 1U);
}

TEST(SynthSetMergePage, ALongMessageKeepsToFourLinesEndingInAnEllipsis)
{
    bt::PageContextFixture fx;
    SynthSetMergePage page(fx.context, {});
    page.resize(700, 500);
    page.show();
    const std::string part(200, 'x');
    const std::string missing = (fx.folder.path() / part / part / part / part).string() + ".vexsynth";
    page.state().openPicked(SynthSetPaneSide::source, missing, true);
    QApplication::processEvents();
    const QString shown = page.findChild<QLabel*>("mergeSynthMessage")->text();
    EXPECT_TRUE(shown.startsWith("Gabim: ")) << shown.toStdString();
    EXPECT_LE(shown.count('\n'), 3);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
}

} // namespace
} // namespace brovane::synth_panels
