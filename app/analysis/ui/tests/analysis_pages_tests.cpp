// The Health Check, A/B comparison and style catalogue pages reached from the home screen: a check with errors and
// the clean-up, the comparison's chips and listen buttons, the catalogue's star, tags, a refused rename and the CSV
// export, and each page with nothing open.
#include "app/analysis/ui/analysis_pages.h"

#include "app/formats/set_folder.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/lazy_row_list.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"
#include "testing/style_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::KorfItem;

// Lets the pages rebuild and the widgets they replaced go.
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool shoot(QWidget& widget, const char* page, const char* state)
{
    settle();
    const auto image = bt::saveScreenshot(widget, page, state);
    return image && bt::distinctColours(*image) > 2;
}

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

bool says(QWidget& root, const QString& text)
{
    for (auto* label : root.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

KorfItem styleOf(int content, const std::string& name, int slot)
{
    bt::StyleFixture fixture;
    fixture.tempo = 60 + content;
    return fixture.itemNamed(name, slot);
}

formats::SetDocument setOf(const std::string& name, std::vector<KorfItem> styles)
{
    return bt::memoryStyleSet(name, {{"USER01.STY", std::move(styles)}});
}

struct PagesFixture {
    explicit PagesFixture(EarComparisonHook ear = {})
        : workspace(std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", true))
    {
        registerAnalysisPages(home, workspace, std::move(ear));
        home.resize(1100, 720);
        home.show();
    }
    template <class Page> Page* open(const char* key)
    {
        auto* button = home.findChild<QAbstractButton*>(QString("page:") + key);
        EXPECT_NE(button, nullptr) << key;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        settle();
        auto* page = dynamic_cast<Page*>(home.pageWidget(key));
        EXPECT_NE(page, nullptr) << key;
        return page;
    }
    void openFolderAsA(const bt::FileTree& files)
    {
        bt::writeTree(fx.folder.path() / "A.SET", files);
        const auto ticket = workspace->openSetA(formats::readSetDocument(fx.folder.path() / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
    }
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    shell::HomeScreen home{fx.context};
};

TEST(AnalysisPages, WithNothingOpenEachPageSaysWhatToDo)
{
    PagesFixture p;
    auto* health = p.open<HealthCheckPage>("healthCheck");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(child<QLabel>(*health, "hcEmpty")->text(), "Hap një SET te Merge Pa4X, pastaj kthehu këtu.");
    EXPECT_FALSE(child<QPushButton>(*health, "hcRun")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*health, "cleanSet")->isEnabled());
    EXPECT_TRUE(shoot(p.home, "health-check", "nothing-open"));

    auto* styles = p.open<StyleCataloguePage>("styles");
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(child<QLabel>(*styles, "catCount")->text(), "Hap një SET te faqja Merge Pa4X.");
    EXPECT_FALSE(child<QPushButton>(*styles, "catExportCsv")->isEnabled());
    EXPECT_TRUE(shoot(p.home, "styles", "no-set"));
}

TEST(AnalysisPages, HealthCheckFindsTheFaultsAndCleansSetA)
{
    PagesFixture p;
    p.openFolderAsA(bt::usageSetWithStraySamples({.unreadableStyle = true}));
    p.workspace->addStyle("USER01.STY", 20, styleOf(5, "Twin", 20), "Shto");
    p.workspace->addStyle("USER01.STY", 21, styleOf(5, "Twin 2", 21), "Shto");
    auto* page = p.open<HealthCheckPage>("healthCheck");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(*page, "hcEmpty")->text(), "Zgjidh SET-in dhe shtyp \"Kontrollo\".");
    QTest::mouseClick(child<QPushButton>(*page, "hcRun"), Qt::LeftButton);
    settle();
    auto* summary = child<QLabel>(*page, "hcSummaryTitle");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().endsWith("zgjidhur para ngarkimit në tastierë")) << summary->text().toStdString();
    auto* more = page->findChild<QToolButton*>("hcDetails");
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    settle();
    EXPECT_TRUE(shoot(p.home, "health-check", "report-with-errors"));

    bool shown = false;
    page->setCleanUpDialogHook([&](QDialog& dialog) {
        shown = true;
        EXPECT_EQ(dialog.windowTitle(), "Pastro SET A");
        EXPECT_TRUE(says(dialog, "Stile identike të dyfishta (1)"));
        auto* samples = child<QCheckBox>(dialog, "hcSamples");
        EXPECT_TRUE(samples && samples->isChecked() && samples->isEnabled());
        auto* duplicate = child<QCheckBox>(dialog, "hcDup0");
        EXPECT_TRUE(duplicate && duplicate->isChecked());
        EXPECT_TRUE(shoot(dialog, "health-check", "clean-up-dialog"));
        duplicate->setChecked(false);
        samples->setChecked(false);
        EXPECT_FALSE(child<QPushButton>(dialog, "hcClean")->isEnabled()) << "nothing ticked";
        duplicate->setChecked(true);
        QTimer::singleShot(0, child<QPushButton>(dialog, "hcClean"), &QPushButton::click);
    });
    const int styles = p.workspace->setA().document->styleCount();
    QTest::mouseClick(child<QPushButton>(*page, "cleanSet"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(p.workspace->setA().document->styleCount(), styles - 1);
    const auto& lines = p.workspace->logLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Pastrimi: 1 stile të dyfishta dhe 0 samples u hoqën (pa ruajtur ende)."),
        lines.end());
    EXPECT_EQ(lines.front().rfind("Kontrolli i SET-it A.SET: ", 0), 0u) << "the check runs again";
    EXPECT_NE(page->findChild<QLabel*>("hcSummaryTitle"), nullptr);

    // SET B is not open: its side offers neither a check nor the clean-up.
    QTest::mouseClick(child<QPushButton>(*page, "hcSideB"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(child<QPushButton>(*page, "hcRun")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*page, "cleanSet")->isVisible());
}

// One report, shown in either language: each fault's technical detail is translated whole as the page shows it,
// so a change of language rewrites it without checking the set again.
TEST(AnalysisPages, HealthCheckShowsTheResourceFaultsInTheChosenLanguage)
{
    PagesFixture p;
    p.openFolderAsA(bt::userResourceFaultSet());
    auto* page = p.open<HealthCheckPage>("healthCheck");
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(child<QPushButton>(*page, "hcRun"), Qt::LeftButton);
    settle();
    const auto details = [&] {
        for (auto* more : page->findChildren<QToolButton*>("hcDetails"))
            if (!more->isChecked())
                QTest::mouseClick(more, Qt::LeftButton);
        settle();
        QStringList texts;
        for (auto* label : page->findChildren<QLabel*>("hcDetail"))
            if (label->isVisible())
                texts.push_back(label->text());
        return texts;
    };
    const struct {
        const char* language;
        const char* state;
        const char* lines[3];
    } cases[] = {
        {"sq",
         "resource-faults-sq",
         {"Detaje teknike: [error] SOUND/BROKEN.PCG: Not a KORF bank; u anashkalua",
          "Detaje teknike: [error] Sound \"One\": 1 multisample mungon",
          "Detaje teknike: [error] PCM/RAM04.PCM: sample \"Unused\" në të njëjtin vend me \"Kick\""}},
        {"en",
         "resource-faults-en",
         {"Technical details: [error] SOUND/BROKEN.PCG: Not a KORF bank; left out",
          "Technical details: [error] Sound \"One\": 1 multisample is missing",
          "Technical details: [error] PCM/RAM04.PCM: sample \"Unused\" at the same place as \"Kick\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        p.fx.translator.setLanguage(c.language);
        settle();
        const QStringList shown = details();
        for (const char* line : c.lines)
            EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line << "\n" << shown.join("\n").toStdString();
        EXPECT_TRUE(shoot(p.home, "health-check", c.state));
    }
    const auto& lines = p.workspace->logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Kontrolli i SET-it "); }),
              1)
        << "the set was checked once";
}

// The rows the list shows now (a rebuilt list's old rows may wait to be deleted).
std::vector<QWidget*> shownRows(QWidget& page, const char* list)
{
    auto* rows = child<shell::LazyRowList>(page, list);
    std::vector<QWidget*> widgets;
    for (int i = 0; rows && i < rows->count(); ++i)
        if (QWidget* row = rows->itemWidget(rows->item(i)))
            widgets.push_back(row);
    return widgets;
}

std::vector<std::string> rowTitles(QWidget& page, const char* list, const char* title)
{
    std::vector<std::string> titles;
    for (QWidget* row : shownRows(page, list))
        titles.push_back(row->findChild<QLabel*>(title)->text().toStdString());
    return titles;
}

QWidget* shownRow(QWidget& page, const QString& name)
{
    for (QWidget* row : shownRows(page, "catList"))
        if (row->objectName() == name)
            return row;
    ADD_FAILURE() << name.toStdString();
    return nullptr;
}

TEST(AnalysisPages, TheComparisonFiltersByChipAndListensThroughTheEarComparison)
{
    std::vector<std::optional<std::string>> listened;
    PagesFixture p(
        [&listened](shell::PageContext&, const std::optional<std::string>& style) { listened.push_back(style); });
    p.workspace->openSetA(setOf(
        "A.SET", {styleOf(1, "Same", 0), styleOf(1, "Same copy", 1), styleOf(2, "Pop", 2), styleOf(3, "Mine", 3)}));
    auto* page = p.open<SetComparePage>("compare");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(says(*page, "Hap SET A dhe SET B te faqja Merge Pa4X."));
    EXPECT_TRUE(shoot(p.home, "compare", "one-side-only"));
    QTest::mouseClick(child<QPushButton>(*page, "compareListenEmpty"), Qt::LeftButton);
    ASSERT_EQ(listened.size(), 1u);
    EXPECT_EQ(listened[0], std::nullopt);

    p.workspace->openSetB(setOf("B.SET", {styleOf(1, "Same", 5), styleOf(4, "pop", 6), styleOf(5, "Theirs", 7)}));
    settle();
    EXPECT_EQ(child<QPushButton>(*page, "compareChipAll")->text(), "Të gjitha (4)");
    EXPECT_EQ(child<QPushButton>(*page, "compareChip3")->text(), "I njëjti emër, përmbajtje tjetër (1)");
    EXPECT_EQ(rowTitles(*page, "compareList", "compareRowTitle"),
              (std::vector<std::string>{"Same", "Mine", "Theirs", "pop"}));
    auto* subtitle = page->findChild<QLabel*>("compareRowSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), "Identike te të dy   ·   A: USER01.STY/1, USER01.STY/2 ♩61   ·   B: USER01.STY/6 ♩61");
    EXPECT_EQ(page->findChild<QPushButton*>("compareListenMine"), nullptr) << "only one side: nothing to listen to";
    EXPECT_TRUE(shoot(p.home, "compare", "all"));

    QTest::mouseClick(child<QPushButton>(*page, "compareChip3"), Qt::LeftButton);
    settle();
    EXPECT_EQ(rowTitles(*page, "compareList", "compareRowTitle"), (std::vector<std::string>{"pop"}));
    EXPECT_EQ(child<QPushButton>(*page, "compareChipAll")->text(), "Të gjitha (4)");
    EXPECT_TRUE(shoot(p.home, "compare", "same-name"));
    QTest::mouseClick(child<QPushButton>(*page, "compareListenpop"), Qt::LeftButton);
    ASSERT_EQ(listened.size(), 2u);
    EXPECT_EQ(listened[1], "pop");
}

TEST(AnalysisPages, TheCatalogueMarksTagsRenamesAndExports)
{
    PagesFixture p;
    p.workspace->openSetA(
        setOf("A.SET", {styleOf(1, "Ballad", 0), styleOf(2, "Pop Shuffle", 1), styleOf(1, "Twin", 4)}));
    auto* page = p.open<StyleCataloguePage>("styles");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(*page, "catCount")->text(), "3 nga 3 stile");
    EXPECT_EQ(rowTitles(*page, "catList", "catRowTitle"),
              (std::vector<std::string>{"USER01/01  Ballad", "USER01/02  Pop Shuffle", "USER01/05  Twin"}));

    auto* first = shownRow(*page, "catRowUSER01.STY#0");
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(child<QToolButton>(*first, "catStar"), Qt::LeftButton);
    settle();
    EXPECT_EQ(child<QToolButton>(*shownRow(*page, "catRowUSER01.STY#4"), "catStar")->toolTip(), "Hiq nga favoritët")
        << "the same content shares the mark";

    page->setTextDialogHook([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Shto etiketë");
        child<QLineEdit>(dialog, "catText")->setText("  dasma ");
        QTimer::singleShot(0, child<QPushButton>(dialog, "catTagOk"), &QPushButton::click);
    });
    QTest::mouseClick(child<QToolButton>(*shownRow(*page, "catRowUSER01.STY#1"), "catAddTag"), Qt::LeftButton);
    settle();
    EXPECT_NE(page->findChild<QToolButton*>("catTagdasma"), nullptr);
    EXPECT_TRUE(shoot(p.home, "styles", "tags"));

    QTest::keyClicks(child<QLineEdit>(*page, "catSearch"), "DASMA");
    settle();
    EXPECT_EQ(child<QLabel>(*page, "catCount")->text(), "1 nga 3 stile");
    EXPECT_TRUE(shoot(p.home, "styles", "filtered"));
    child<QLineEdit>(*page, "catSearch")->clear();
    QTest::keyClicks(child<QLineEdit>(*page, "catSearch"), " ");

    page->setTextDialogHook([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Riemërto stilin");
        auto* field = child<QLineEdit>(dialog, "catText");
        EXPECT_EQ(field->text(), "Ballad");
        EXPECT_EQ(field->maxLength(), 28);
        field->setText("A name of twenty chars");
        QTimer::singleShot(0, child<QPushButton>(dialog, "catRenameOk"), &QPushButton::click);
    });
    QTest::mouseClick(child<QToolButton>(*shownRow(*page, "catRowUSER01.STY#0"), "catRename"), Qt::LeftButton);
    settle();
    EXPECT_EQ(p.workspace->logLines().front(), "Te Pa4X emri mund të ketë deri 16 shkronja");

    const fs::path file = p.fx.folder.path() / "katalog.csv";
    p.fx.fileDialogs.answerNext(file.string());
    QTest::mouseClick(child<QPushButton>(*page, "catExportCsv"), Qt::LeftButton);
    EXPECT_EQ(p.fx.fileDialogs.requests().back().suggestedName, "A_katalog.csv");
    EXPECT_EQ(p.workspace->logLines().front(), "Katalogu u ruajt: " + file.string() + " (3 stile)");
    std::ifstream in(file, std::ios::binary);
    std::string head;
    std::getline(in, head);
    EXPECT_EQ(head, "\xEF\xBB\xBF"
                    "Banka;Slot;Emri;Tempo;Tinguj USER;Favorit;Etiketa\r");
}

} // namespace
} // namespace brovane::analysis
