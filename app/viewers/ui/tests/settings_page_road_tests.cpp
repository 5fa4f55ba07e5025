// The settings page reached from the home screen: the keyboard model and its sample memory as the Sounds page's
// capacity chip then shows them, the merge switches, the language and the diagnostics file, in both languages.
#include "app/formats/set_folder.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/shell/safe_write.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/settings_page.h"
#include "app/viewers/set_listings.h"
#include "app/viewers/ui/sounds_panel.h"

#include "testing/qt/screenshots.h"
#include "testing/scoped_environment.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

template <class T = QWidget> T* child(QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

struct SettingsRoad {
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", true);
    shell::HomeScreen home{fx.context};

    SettingsRoad()
    {
        bt::writeTree(fx.folder / "A.SET", bt::usageSetFiles());
        const auto ticket = workspace->openSetA(formats::readSetDocument(fx.folder / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
        merge_screens::registerMergePages(home, workspace);
        registerSoundsPage(home, workspace);
        shell::SettingsPageServices services;
        services.models = keyboardModelChoices();
        services.version = "9.9.9";
        services.devices = [] { return std::vector<std::string>{"MIDI in: Test keyboard"}; };
        shell::registerSettingsPage(home, services);
        home.resize(1180, 760);
        home.show();
    }
    QWidget* show(const char* key)
    {
        auto* button = home.findChild<QAbstractButton*>(QString("page:") + key);
        EXPECT_NE(button, nullptr) << key;
        if (button == nullptr)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        return home.pageWidget(key);
    }
    // The memory line of SET A on the Merge Pa4X page.
    QString mergeMemory()
    {
        QWidget* merge = show("mergePa4x");
        auto* line = merge ? merge->findChild<QLabel*>("dstMemory") : nullptr;
        return line ? line->text() : QString("(no memory line)");
    }
    QString capacity()
    {
        QWidget* sounds = show("sounds");
        return sounds ? child<QLabel>(*sounds, "sndCapacityText")->text() : QString();
    }
};

void chooseModel(QWidget& page, const char* id)
{
    auto* model = child<QComboBox>(page, "settingsModel");
    const int at = model->findData(QString(id));
    ASSERT_GE(at, 0) << id;
    model->setCurrentIndex(at);
}

TEST(SettingsPageRoad, TheModelAndItsMemoryReachTheCapacityChip)
{
    SettingsRoad road;
    EXPECT_TRUE(road.capacity().contains("/ 1536")) << road.capacity().toStdString();
    EXPECT_TRUE(road.mergeMemory().contains("Gjithsej: 1536 MB")) << road.mergeMemory().toStdString();

    QWidget* page = road.show("settings");
    ASSERT_NE(page, nullptr);
    auto* memory = child<QSpinBox>(*page, "settingsSampleMb");
    EXPECT_FALSE(memory->isEnabled()) << "the Pa4X has a size of its own";
    EXPECT_EQ(memory->value(), 1536);
    EXPECT_TRUE(bt::saveScreenshot(road.home, "settings", "sq-pa4x").has_value());

    // A model whose size the program does not know asks for it, and the chip asks with it.
    chooseModel(*page, "pa3x");
    EXPECT_TRUE(memory->isEnabled());
    EXPECT_EQ(memory->text(), "e panjohur");
    EXPECT_EQ(road.capacity().toStdString(), "Kapaciteti i Pa3X: vendose te Cilësimet");
    page = road.show("settings");
    memory->setValue(600);
    EXPECT_EQ(child<QLabel>(*page, "settingsStatus")->text(), "Kujtesa për samples: 600 MB");
    EXPECT_TRUE(bt::saveScreenshot(road.home, "settings", "sq-pa3x-600").has_value());
    // Stepping below the least size stores nothing and shows the stored size again.
    memory->setValue(0);
    EXPECT_EQ(memory->value(), 600);
    EXPECT_EQ(road.fx.settings.getInt("customSampleMb"), 600);
    const QString chip = road.capacity();
    EXPECT_TRUE(chip.startsWith("Pa3X: ") && chip.contains("/ 600")) << chip.toStdString();

    // A model with its own size: the stored size stays, but the model's is what counts.
    page = road.show("settings");
    chooseModel(*page, "pa1000");
    EXPECT_FALSE(memory->isEnabled());
    EXPECT_EQ(memory->value(), 480);
    EXPECT_TRUE(road.capacity().contains("/ 480")) << road.capacity().toStdString();
    EXPECT_EQ(road.fx.settings.getInt("customSampleMb"), 600);
    // The Merge page, built before the change, shows the new model's memory when it is shown again.
    EXPECT_TRUE(road.mergeMemory().contains("Gjithsej: 480 MB")) << road.mergeMemory().toStdString();

    // The next start finds them.
    const shell::AppSettings stored = shell::AppSettings::load(road.fx.settings.file());
    EXPECT_EQ(stored.targetModel(), "pa1000");
    EXPECT_EQ(stored.getInt("customSampleMb"), 600);
}

TEST(SettingsPageRoad, SwitchesLanguageDataFolderAndDiagnosticsInBothLanguages)
{
    SettingsRoad road;
    const std::string home = road.fx.folder.path().string();
    bt::ScopedEnvironment fakeHome("HOME", home);
    bt::ScopedEnvironment noProfile("USERPROFILE");
    noProfile.set(std::nullopt);
    QWidget* page = road.show("settings");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(*page, "settingsDataFolder")->text().toStdString(), "Dosja e të dhënave: " + home);

    child<QCheckBox>(*page, "settingsPlayedOnly")->click();
    EXPECT_TRUE(road.fx.settings.getBool("mergePlayedOnly"));
    EXPECT_FALSE(road.fx.settings.getBool("mergeUsedDrumSamplesOnly"));
    child<QCheckBox>(*page, "settingsUsedDrumSamplesOnly")->click();
    EXPECT_TRUE(road.fx.settings.getBool("mergeUsedDrumSamplesOnly"));

    shell::writeFileSafely(road.fx.folder / "logs" / "brovane-20261228.log",
                           "2026-12-28 10:00:00  U hap SET A: " + home + "/A.SET\n");
    const fs::path target = road.fx.folder / "diagnostika.txt";
    road.fx.fileDialogs.answerNext(target.string());
    child<QPushButton>(*page, "settingsDiagnostics")->click();
    QApplication::processEvents();
    EXPECT_EQ(child<QLabel>(*page, "settingsStatus")->text().toStdString(),
              "U shkrua skedari i diagnozës: " + target.string());
    const std::string text = shell::readWholeFile(target);
    EXPECT_EQ(text.find(home), std::string::npos) << text;
    EXPECT_NE(text.find("U hap SET A: ~/A.SET"), std::string::npos) << text;
    EXPECT_NE(text.find("MIDI in: Test keyboard"), std::string::npos) << text;
    EXPECT_NE(text.find("mergePlayedOnly: true"), std::string::npos) << text;
    EXPECT_TRUE(bt::saveScreenshot(road.home, "settings", "sq-diagnostics").has_value());

    // The page's language choice is the program's: the home screen's bar follows, and so does the page.
    auto* language = child<QComboBox>(*page, "settingsLanguage");
    language->setCurrentIndex(language->findData(QString("en")));
    QApplication::processEvents();
    EXPECT_EQ(road.fx.translator.language(), "en");
    EXPECT_EQ(road.fx.settings.language(), "en");
    EXPECT_EQ(child<QAbstractButton>(road.home, "page:settings")->text(), "Settings");
    EXPECT_EQ(child<QLabel>(*page, "settingsTitle")->text(), "Settings");
    EXPECT_EQ(child<QCheckBox>(*page, "settingsPlayedOnly")->text(), "Do not copy the unused");
    EXPECT_EQ(child<QComboBox>(road.home, "language")->currentData().toString(), "en");
    EXPECT_TRUE(bt::saveScreenshot(road.home, "settings", "en").has_value());
    chooseModel(*page, "pa1000old");
    EXPECT_EQ(child<QComboBox>(*page, "settingsModel")->currentText(), "Pa1000 (OS before 1.5.1)");
    EXPECT_TRUE(road.capacity().startsWith("Pa1000 (OS before 1.5.1): ")) << road.capacity().toStdString();
    page = road.show("settings");
    chooseModel(*page, "pa3x");
    EXPECT_EQ(child<QSpinBox>(*page, "settingsSampleMb")->text(), "unknown");
    EXPECT_TRUE(bt::saveScreenshot(road.home, "settings", "en-pa3x").has_value());
}

} // namespace
} // namespace brovane::viewers
