// The sounds page reached from the home screen: its tabs over a set with styles, Sounds, a Drum Kit, multisamples and
// samples, the sample actions, the Sound details, the identical-samples finder and a side that is not open.
#include "app/viewers/ui/sounds_panel.h"

#include "app/formats/set_folder.h"
#include "app/merge/edit_op.h"
#include "app/shell/ui/home_screen.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"
#include "testing/sound_viewer_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <fstream>
#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

bool shoot(QWidget& widget, const char* state)
{
    QApplication::processEvents();
    const auto image = bt::saveScreenshot(widget, "sounds", state);
    return image && bt::distinctColours(*image) > 2;
}

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// The texts of the labels below a widget, to find what a view says.
std::vector<std::string> labelTexts(QWidget& root)
{
    std::vector<std::string> texts;
    if (auto* self = qobject_cast<QLabel*>(&root))
        texts.push_back(self->text().toStdString());
    for (auto* label : root.findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    return texts;
}

bool says(QWidget& root, const std::string& text)
{
    const auto texts = labelTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void openSide(merge::MergeWorkspace& workspace, const fs::path& folder, bool setA)
{
    auto document = formats::readSetDocument(folder);
    if (setA) {
        const auto ticket = workspace.openSetA(std::move(document));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    else {
        const auto ticket = workspace.openSetB(std::move(document));
        workspace.finishIndexB(ticket, workspace.loadResourceIndex(*workspace.setB().document));
    }
}

// The usage set with two samples in a bank of their own that no multisample file row names.
bt::FileTree withStraySamples()
{
    bt::FileTree files = bt::usageSetFiles();
    bt::FixtureResources stray = bt::usageResources();
    stray.samples.resize(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        stray.samples[i].name = "Stray " + std::to_string(i + 1);
        stray.samples[i].id = bt::fixtureId(0x77, 0x10, 40 + i);
        stray.samples[i].pcmBank = 2;
        stray.samples[i].slot = static_cast<std::uint8_t>(i);
    }
    files["PCM/RAM03.PCM"] = bt::pcmBank(stray, 2).bytes;
    return files;
}

struct SoundsPageFixture {
    explicit SoundsPageFixture(const std::optional<bt::FileTree>& setA = bt::usageSetFiles())
        : workspace(std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", true))
    {
        if (setA) {
            bt::writeTree(fx.folder / "A.SET", *setA);
            openSide(*workspace, fx.folder / "A.SET", true);
        }
        registerSoundsPage(home, workspace);
        home.resize(1180, 760);
        home.show();
        auto* button = home.findChild<QAbstractButton*>("page:sounds");
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        page = dynamic_cast<SoundsPanel*>(home.pageWidget("sounds"));
        EXPECT_NE(page, nullptr);
        if (page) {
            tabs = child<QTabWidget>(*page, "sndTabs");
            page->sampleActionHooks().play = [this](std::span<const std::uint8_t> wav) {
                played.emplace_back(wav.begin(), wav.end());
                return true;
            };
        }
    }
    QWidget& tab(int i)
    {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        return *tabs->currentWidget();
    }
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    shell::HomeScreen home{fx.context};
    SoundsPanel* page = nullptr;
    QTabWidget* tabs = nullptr;
    std::vector<std::vector<std::uint8_t>> played;
};

TEST(SoundsPage, FromTheHomeScreenTheListTabsAndTheSampleActions)
{
    SoundsPageFixture p;
    ASSERT_NE(p.page, nullptr);
    ASSERT_EQ(p.tabs->count(), 7);
    const char* labels[] = {"Sounds (4)",    "Drum Kits (1)", "Multisamples (2)",  "Samples (4)",
                            "Keyboard Sets", "Pads",          "Harta e përdorimit"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(p.tabs->tabText(i).toStdString(), labels[i]);
    EXPECT_EQ(p.tabs->currentIndex(), 0);
    EXPECT_TRUE(child<QLabel>(*p.page, "sndTotalPcm")->text().startsWith("PCM gjithsej: "));
    QWidget& sounds = p.tab(0);
    EXPECT_TRUE(says(sounds, "Piano   ·   121/64/0"));
    EXPECT_TRUE(says(sounds, "1 multisamples  ·  përdoret nga 1 stile  ·  USER01.PCG"));
    EXPECT_TRUE(shoot(p.home, "sounds"));

    auto* search = child<QLineEdit>(*p.page, "sndSearch");
    QTest::keyClicks(search, "pia");
    EXPECT_TRUE(says(p.tab(0), "Piano   ·   121/64/0"));
    EXPECT_FALSE(says(p.tab(0), "Lead   ·   121/64/2"));
    search->setText("zzz");
    EXPECT_TRUE(says(p.tab(0), "Ky SET s'ka Sounds USER."));
    EXPECT_EQ(p.tabs->tabText(0).toStdString(), "Sounds (4)");
    search->clear();

    QWidget& multisamples = p.tab(2);
    auto* list = child<QListWidget>(multisamples, "sndMultisampleList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_NE(multisamples.findChild<QWidget*>("sndKeyStrip"), nullptr);
    EXPECT_TRUE(shoot(p.home, "multisamples-keymap"));
    // Choosing the second multisample survives the rebuild it causes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QApplication::processEvents();
    QWidget& chosen = p.tab(2);
    auto* again = child<QListWidget>(chosen, "sndMultisampleList");
    ASSERT_NE(again->currentItem(), nullptr);
    EXPECT_EQ(again->row(again->currentItem()), 1);

    QWidget& samples = p.tab(3);
    EXPECT_TRUE(shoot(p.home, "samples"));
    const auto plays = samples.findChildren<QPushButton*>("sndPlay");
    ASSERT_FALSE(plays.empty());
    plays.front()->click();
    ASSERT_EQ(p.played.size(), 1u);
    EXPECT_EQ(std::string(p.played[0].begin(), p.played[0].begin() + 4), "RIFF");

    const fs::path wav = p.fx.folder / "out" / "piano.wav";
    fs::create_directories(wav.parent_path());
    p.fx.fileDialogs.answerNext(wav.string());
    samples.findChildren<QPushButton*>("sndSaveWav").front()->click();
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(fs::file_size(wav), p.played[0].size()) << "the saved WAV is the one heard";
    EXPECT_EQ(p.fx.fileDialogs.requests().back().title, "Ruaj WAV");
}

// The ▶ of a Sound or Drum Kit row plays it on the private synth: its address, then one key that is released a
// moment later; it opens no details. A synth that does not open is said in the status line.
TEST(SoundsPage, ARowsPlayButtonPlaysTheSoundAndOpensNothing)
{
    SoundsPageFixture p;
    ASSERT_NE(p.page, nullptr);
    bt::RecordingSynths synths;
    p.page->setAuditionSynthFactory(synths.factory());
    int detailsShown = 0;
    p.page->setDetailsShownHook([&](QDialog& dialog) {
        ++detailsShown;
        QTimer::singleShot(0, &dialog, &QDialog::accept);
    });
    struct Case {
        int tab;
        std::string title; // the row's
        bt::Messages heard;
    };
    const std::vector<Case> cases{
        {0, "Piano   ·   121/64/0", {{0xB0, 0, 121}, {0xB0, 32, 64}, {0xC0, 0}, {0x90, 60, 100}}},
        {1, "Kit   ·   120/64/0", {{0xB0, 0, 120}, {0xB0, 32, 64}, {0xC0, 0}, {0x90, 36, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        synths.messages.clear();
        QWidget& tab = p.tab(c.tab);
        QToolButton* play = nullptr;
        for (QToolButton* button : tab.findChildren<QToolButton*>("sndRowPlay"))
            for (const QLabel* label : button->parentWidget()->findChildren<QLabel*>("sndRowTitle"))
                if (label->text().toStdString() == c.title)
                    play = button;
        ASSERT_NE(play, nullptr);
        QTest::mouseClick(play, Qt::LeftButton);
        ASSERT_EQ(synths.messages, c.heard);
        EXPECT_TRUE(p.page->auditionSounding());
        // The key is released once the moment has passed, and the synth closes.
        QTest::qWait(SoundsPanel::kAuditionMs + 300);
        EXPECT_FALSE(p.page->auditionSounding());
        const bt::Messages after(synths.messages.begin() + static_cast<std::ptrdiff_t>(c.heard.size()),
                                 synths.messages.end());
        EXPECT_NE(std::find(after.begin(), after.end(), devices::MidiMessage{0x80, c.heard.back()[1], 0}), after.end());
    }
    EXPECT_EQ(detailsShown, 0);
    EXPECT_EQ(synths.opened, (std::vector<int>{0, 0}));

    synths.failure = "no audio output";
    p.tab(0).findChildren<QToolButton*>("sndRowPlay").front()->click();
    EXPECT_FALSE(p.page->auditionSounding());
    EXPECT_TRUE(p.page->lastLog().startsWith("Sound-i \"")) << p.page->lastLog().toStdString();
    EXPECT_TRUE(p.page->lastLog().contains("no audio output")) << p.page->lastLog().toStdString();
}

TEST(SoundsPage, DrumKitDetailsAndASideThatIsNotOpen)
{
    SoundsPageFixture p;
    ASSERT_NE(p.page, nullptr);
    std::vector<std::string> shown;
    p.page->setDetailsShownHook([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Drum Kit USER: Kit");
        shown = labelTexts(dialog);
        EXPECT_TRUE(shoot(dialog, "details-drum-kit"));
        QTimer::singleShot(0, &dialog, &QDialog::accept);
    });
    QWidget& kits = p.tab(1);
    auto* info = kits.findChild<QPushButton*>("sndInfo");
    ASSERT_NE(info, nullptr);
    info->click();
    const auto has = [&](const std::string& text) {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    };
    EXPECT_TRUE(has("Adresa (MSB/LSB/PC): 120/64/0"));
    EXPECT_TRUE(has("3 drum samples USER"));
    EXPECT_TRUE(has("   • Kick  →  Kick"));
    EXPECT_TRUE(has("   • USER01/1 \"Alpha\""));

    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideB"), Qt::LeftButton);
    EXPECT_FALSE(p.page->state().showSetA);
    EXPECT_TRUE(says(p.tab(0), "Ky SET s'ka burime USER ose s'është hapur ende. Hape te Merge Pa4X."));
    EXPECT_EQ(p.tabs->tabText(3).toStdString(), "Samples (0)");
    EXPECT_FALSE(child<QWidget>(*p.page, "sndTotalPcm")->isVisible()) << "no totals without the side";
    EXPECT_FALSE(child<QWidget>(*p.page, "sndFindIdentical")->isVisible());
    EXPECT_TRUE(shoot(p.home, "no-set"));
}

// SET B: the first sample again under another name and id, and the shared one's format byte made unknown.
fs::path identicalSet(const fs::path& folder)
{
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::FixtureSample copy = spec.resources.samples[0];
    copy.name = "Twin";
    copy.id = bt::fixtureId(0x55, 0x66, 99);
    spec.resources.samples.push_back(copy);
    bt::writeTree(folder, bt::resourceSetFiles(spec));
    return folder;
}

TEST(SoundsPage, IdenticalSamplesOfSetBAndAnUnknownFormat)
{
    SoundsPageFixture p;
    ASSERT_NE(p.page, nullptr);
    const fs::path b = identicalSet(p.fx.folder / "B.SET");
    openSide(*p.workspace, b, false);
    // The format byte of the last sample of RAM01: 8 bytes of chunk head, then the id and the channel byte.
    const formats::PcmSampleRef& last = p.workspace->setB().index->samples.back();
    {
        std::fstream file(b / last.path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(last.chunkOffset + 8 + last.prefixLength() + 9));
        file.put(static_cast<char>(0x33));
    }
    openSide(*p.workspace, b, false);

    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideB"), Qt::LeftButton);
    auto* find = child<QPushButton>(*p.page, "sndFindIdentical");
    ASSERT_TRUE(find->isVisible());
    find->click();
    EXPECT_FALSE(p.page->state().findingIdentical);
    ASSERT_TRUE(p.page->state().identicalGroups.has_value());
    ASSERT_EQ(p.page->state().identicalGroups->size(), 1u);
    EXPECT_EQ(child<QLabel>(*p.page, "sndIdenticalCount")->text().toStdString(),
              "1 grupe samples identike (verifikuar bajt për bajt)");
    EXPECT_TRUE(find->isEnabled());

    QWidget& tab = p.tab(3);
    const auto marks = tab.findChildren<QLabel*>("sndUnknownFormat");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks.front()->toolTip().toStdString(), "Format i panjohur i sample-it: s'luhet dhe s'eksportohet");
    EXPECT_TRUE(shoot(p.home, "samples-b"));

    // The bank changed on disk after the set was read: the preview says so and plays nothing.
    bt::writeTree(b, {{p.workspace->setB().index->samples.front().path, bt::Bytes(64, 0x5A)}});
    tab.findChildren<QPushButton*>("sndPlay").front()->click();
    EXPECT_TRUE(p.played.empty());
    EXPECT_TRUE(p.page->lastLog().startsWith("Gabim: ")) << p.page->lastLog().toStdString();

    // Back to SET A: the groups belonged to B.
    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideA"), Qt::LeftButton);
    EXPECT_FALSE(p.page->state().identicalGroups.has_value());
    EXPECT_FALSE(child<QLabel>(*p.page, "sndIdenticalCount")->isVisible());
}

TEST(SoundsPage, KeyboardSetsAndTheCapacityOfTheTargetKeyboard)
{
    bt::FileTree files = bt::usageSetFiles();
    files["PERFORM/BROKEN.PRF"] = bt::Bytes(40, 0x11);
    SoundsPageFixture p(files);
    ASSERT_NE(p.page, nullptr);
    QWidget& sets = p.tab(4);
    EXPECT_TRUE(says(sets, "Live"));
    EXPECT_TRUE(says(sets, "USER01.PRF  ·  1"));
    EXPECT_TRUE(says(sets, "Other"));
    EXPECT_TRUE(says(sets, "(skedar i palexueshëm)"));
    EXPECT_TRUE(says(sets, "BROKEN.PRF")) << "no slot for a file that does not read";
    EXPECT_TRUE(shoot(p.home, "keyboard-sets"));
    child<QLineEdit>(*p.page, "sndSearch")->setText("liv");
    EXPECT_TRUE(says(p.tab(4), "Live"));
    EXPECT_FALSE(says(p.tab(4), "Other"));
    child<QLineEdit>(*p.page, "sndSearch")->setText("zzz");
    EXPECT_TRUE(says(p.tab(4), "Ky SET s'ka Keyboard Sets USER."));

    // The default target is the Pa4X with its 1536 MB; a model of unknown size asks for the size.
    auto* capacity = child<QLabel>(*p.page, "sndCapacityText");
    EXPECT_TRUE(capacity->text().startsWith("Pa4X / Pa4X Oriental / Musikant (OS 3.x): 0.0 MB / 1536 MB (0%)"))
        << capacity->text().toStdString();
    EXPECT_EQ(child<QWidget>(*p.page, "sndCapacity")->toolTip().toStdString(), "Kufiri: 1536 MB për samples USER");
    p.fx.settings.set("targetModel", "pa3x");
    child<QLineEdit>(*p.page, "sndSearch")->setText("");
    EXPECT_EQ(capacity->text().toStdString(), "Kapaciteti i Pa3X: vendose te Cilësimet");
    EXPECT_FALSE(child<QWidget>(*p.page, "sndCapacityFill")->isVisible());
}

TEST(SoundsPage, UsageMapCleanUpConfirmedThenUndone)
{
    SoundsPageFixture p(withStraySamples());
    ASSERT_NE(p.page, nullptr);
    const std::size_t samples = p.workspace->setA().index->samples.size();
    QWidget& map = p.tab(6);
    EXPECT_EQ(map.findChildren<QPushButton*>("sndUsageTile").size(), 5u);
    EXPECT_EQ(map.findChildren<QWidget*>("sndUnusedRow").size(), 2u);
    EXPECT_TRUE(says(map, "Samples pa asnjë lidhje (2)"));
    EXPECT_TRUE(says(map, "Sounds dhe Drum Kits që s'i përdor asnjë stil i këtij SET-i (1)"));
    EXPECT_NE(map.findChild<QWidget*>("sndUsageBar"), nullptr);
    EXPECT_TRUE(shoot(p.home, "usage-map"));

    auto* clean = map.findChild<QPushButton*>("sndClean");
    ASSERT_NE(clean, nullptr);
    ASSERT_TRUE(clean->isEnabled());
    p.fx.interaction.answerNext("sndCleanCancel");
    clean->click();
    EXPECT_EQ(p.workspace->setA().index->samples.size(), samples) << "Anulo changes nothing";

    p.fx.interaction.answerNext("sndCleanGo");
    p.tab(6).findChild<QPushButton*>("sndClean")->click();
    EXPECT_EQ(p.workspace->setA().index->samples.size(), samples - 2);
    EXPECT_EQ(p.page->lastLog().toStdString(), "U hoqën 2 samples të papërdorur (0.0 MB). Ruaje SET A si SET i ri.");
    QWidget& cleaned = p.tab(6);
    EXPECT_TRUE(says(cleaned, "Samples pa asnjë lidhje (0)"));
    EXPECT_TRUE(says(cleaned, "Çdo sample përdoret nga një multisample ose Drum Kit."));
    EXPECT_FALSE(cleaned.findChild<QPushButton*>("sndClean")->isEnabled());
    EXPECT_EQ(p.tabs->tabText(3).toStdString(), "Samples (4)");

    ASSERT_TRUE(p.workspace->undo());
    EXPECT_EQ(p.workspace->setA().index->samples.size(), samples);
    EXPECT_EQ(p.tabs->tabText(3).toStdString(), "Samples (6)") << "the page follows the workspace";

    // SET B shows its own unused samples but cleans nothing.
    openSide(*p.workspace, p.fx.folder / "A.SET", false);
    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideB"), Qt::LeftButton);
    QWidget& b = p.tab(6);
    EXPECT_FALSE(b.findChild<QPushButton*>("sndClean")->isEnabled());
    EXPECT_TRUE(says(b, "Pastrimi bëhet te SET A."));
}

// SET B: the usage set's Pad again (identical to SET A's), two new Pads, and a bank in compact form.
bt::FileTree padsOfB()
{
    bt::FileTree files = bt::usageSetFiles();
    bt::FixturePad hit;
    hit.name = "Hit";
    hit.sound = bt::kUsagePiano;
    files["PAD/USER01.PAD"] = bt::pa4xPadBank({hit, {"New", 1}, {"Extra", 2}});
    bt::KorfBankBuilder compact(bt::KorfBankBuilder::Form::Compact);
    compact.add({"Old", 9, 22, 4, 0x0C, 0}, 0x0C00, bt::pa4xPadPayload({"Old", 4}));
    files["PAD/USER03.PAD"] = compact.build();
    return files;
}

std::vector<std::string> padTitles(QWidget& tab)
{
    std::vector<std::string> titles;
    for (QWidget* row : tab.findChildren<QWidget*>("sndPadRow"))
        titles.push_back(row->findChild<QLabel*>("sndRowTitle")->text().toStdString());
    return titles;
}

QCheckBox* tickOf(QWidget& tab, const std::string& title)
{
    for (QWidget* row : tab.findChildren<QWidget*>("sndPadRow"))
        if (row->findChild<QLabel*>("sndRowTitle")->text().toStdString() == title)
            return row->findChild<QCheckBox*>("sndPadTick");
    ADD_FAILURE() << "no Pad " << title;
    return nullptr;
}

QWidget& padsTab(SoundsPageFixture& p)
{
    QApplication::processEvents(); // the list is read on the task runner, then the page builds again
    return p.tab(5);
}

TEST(SoundsPage, PadsOfSetBTickedAndCopiedIntoSetA)
{
    SoundsPageFixture p;
    ASSERT_NE(p.page, nullptr);
    bt::writeTree(p.fx.folder / "B.SET", padsOfB());
    openSide(*p.workspace, p.fx.folder / "B.SET", false);
    EXPECT_EQ(padTitles(padsTab(p)), std::vector<std::string>{"Hit"}) << "SET A's own Pad";

    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideB"), Qt::LeftButton);
    QWidget& b = padsTab(p);
    EXPECT_EQ(padTitles(b), (std::vector<std::string>{"Hit", "New", "Extra"}));
    ASSERT_EQ(b.findChildren<QWidget*>("sndCompactPadRow").size(), 1u);
    EXPECT_TRUE(says(b, "USER03.PAD · 5 · format i ngjeshur: lexohet dhe konvertohet, s'kopjohet"));
    EXPECT_EQ(b.findChild<QWidget*>("sndCompactPadRow")->findChild<QCheckBox*>(), nullptr) << "read-only";
    tickOf(b, "New")->click();
    QApplication::processEvents();
    tickOf(padsTab(p), "Extra")->click();
    QApplication::processEvents();
    QWidget& ticked = padsTab(p);
    auto* copy = child<QPushButton>(ticked, "sndPadsCopy");
    EXPECT_EQ(copy->text().toStdString(), "Kopjo te A (2)");
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(shoot(p.home, "pads-b-ticked"));

    // The search hides a ticked Pad: the count keeps it, and select-all acts on what shows.
    child<QLineEdit>(*p.page, "sndSearch")->setText("new");
    QWidget& searched = padsTab(p);
    EXPECT_EQ(padTitles(searched), std::vector<std::string>{"New"});
    EXPECT_EQ(child<QPushButton>(searched, "sndPadsCopy")->text().toStdString(), "Kopjo te A (2)");
    child<QPushButton>(searched, "sndPadsAll")->click(); // all shown are ticked: untick them
    QApplication::processEvents();
    EXPECT_EQ(child<QPushButton>(padsTab(p), "sndPadsCopy")->text().toStdString(), "Kopjo te A (1)");
    child<QPushButton>(padsTab(p), "sndPadsAll")->click();
    QApplication::processEvents();
    child<QLineEdit>(*p.page, "sndSearch")->setText("");

    std::vector<std::string> dialogSays;
    bool copyEnabled = false;
    p.page->setPadCopyDialogHook([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Kopjo Pads te A");
        dialogSays = labelTexts(dialog);
        auto* go = dialog.findChild<QPushButton*>("sndPadCopyGo");
        copyEnabled = go->isEnabled();
        EXPECT_TRUE(shoot(dialog, "pad-copy-dialog"));
        QTimer::singleShot(0, go->isEnabled() ? go : dialog.findChild<QPushButton*>("sndPadCopyCancel"),
                           &QPushButton::click);
    });
    child<QPushButton>(padsTab(p), "sndPadsCopy")->click();
    QApplication::processEvents();
    ASSERT_FALSE(dialogSays.empty());
    EXPECT_EQ(dialogSays.front(), "2 pads kopjohen, 0 janë identike te A dhe anashkalohen.");
    EXPECT_TRUE(copyEnabled);
    EXPECT_EQ(p.page->lastLog().toStdString(), "U kopjuan 2 pads te A. Ruaje SET A për t'i shkruar në disk.");
    EXPECT_TRUE(p.page->state().selectedPads.empty());
    EXPECT_EQ(p.workspace->setA().document->fileBytes.count("PAD/USER01.PAD"), 1u);

    // Only the Pad A holds identically: nothing to write, "Kopjo" stays disabled.
    tickOf(padsTab(p), "Hit")->click();
    QApplication::processEvents();
    const int revision = p.workspace->revision();
    child<QPushButton>(padsTab(p), "sndPadsCopy")->click();
    QApplication::processEvents();
    ASSERT_FALSE(dialogSays.empty());
    EXPECT_EQ(dialogSays.front(), "0 pads kopjohen, 1 janë identike te A dhe anashkalohen.");
    EXPECT_FALSE(copyEnabled);
    EXPECT_EQ(p.workspace->revision(), revision);
    EXPECT_EQ(p.page->state().selectedPads.size(), 1u) << "a cancelled copy keeps the selection";

    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideA"), Qt::LeftButton);
    QWidget& a = padsTab(p);
    EXPECT_EQ(padTitles(a), (std::vector<std::string>{"Hit", "New", "Extra"}));
    EXPECT_TRUE(says(a, "USER01.PAD · 2 · i pa ruajtur"));

    // A staged bank of A that no longer parses: the tab says why.
    p.workspace->change(
        [](merge::UndoJournal& journal) {
            journal.perform("broken", [](formats::SetDocument& document) {
                document.fileBytes["PAD/USER01.PAD"] = formats::SharedBytes(bt::Bytes{'b', 'a', 'd'});
            });
        },
        merge::ops::file("PAD/USER01.PAD"));
    QWidget& broken = padsTab(p);
    auto* error = qobject_cast<QLabel*>(&broken);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith("Gabim: ")) << error->text().toStdString();
}

TEST(SoundsPage, WithoutSetAThePadCopyIsDisabledWithTheHint)
{
    SoundsPageFixture p(std::nullopt);
    ASSERT_NE(p.page, nullptr);
    bt::writeTree(p.fx.folder / "B.SET", padsOfB());
    openSide(*p.workspace, p.fx.folder / "B.SET", false);
    QTest::mouseClick(child<QPushButton>(*p.page, "sndSideB"), Qt::LeftButton);
    QWidget& b = padsTab(p);
    tickOf(b, "New")->click();
    QApplication::processEvents();
    QWidget& ticked = padsTab(p);
    EXPECT_FALSE(child<QPushButton>(ticked, "sndPadsCopy")->isEnabled());
    EXPECT_TRUE(says(ticked, "Hap ose krijo SET A te Merge Pa4X."));
}

TEST(SoundsPage, WorkStillRunningWhenThePageGoesChangesNothing)
{
    bt::PageContextFixture fx;
    bt::HeldTaskRunner held;
    shell::PageContext context{fx.fileDialogs, fx.interaction,   held,          fx.uiThread, fx.settings,
                               fx.translator,  fx.context.modes, fx.context.log};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    bt::writeTree(fx.folder / "A.SET", bt::usageSetFiles());
    openSide(*workspace, fx.folder / "A.SET", true);
    auto page = std::make_unique<SoundsPanel>(workspace, context);
    page->resize(1100, 700);
    page->show();
    auto* tabs = child<QTabWidget>(*page, "sndTabs");
    tabs->setCurrentIndex(5);
    EXPECT_NE(tabs->currentWidget()->findChild<QWidget*>("sndPadsPending"), nullptr) << "the Pads are still read";
    child<QPushButton>(*page, "sndFindIdentical")->click();
    EXPECT_TRUE(page->state().findingIdentical);
    EXPECT_FALSE(child<QPushButton>(*page, "sndFindIdentical")->isEnabled());
    EXPECT_TRUE(child<QWidget>(*page, "sndBusy")->isVisible());
    EXPECT_TRUE(shoot(*page, "finding"));
    ASSERT_EQ(held.held(), 2u);
    page.reset();
    held.runAll(); // the results find no page: they are dropped
    QApplication::processEvents();
    EXPECT_EQ(workspace->revision(), 0);
}

TEST(SoundsPage, FollowsTheChosenLanguage)
{
    SoundsPageFixture p(withStraySamples());
    ASSERT_NE(p.page, nullptr);
    p.fx.translator.setLanguage("en");
    EXPECT_EQ(child<QLabel>(*p.page, "sndTitle")->text().toStdString(), "Sounds and samples");
    EXPECT_EQ(p.tabs->tabText(6).toStdString(), "Usage map");
    QWidget& map = p.tab(6);
    EXPECT_TRUE(says(map, "Samples not linked to anything (2)"));
    EXPECT_EQ(map.findChild<QPushButton*>("sndClean")->text().toStdString(), "Clean up unused");
    EXPECT_TRUE(shoot(p.home, "usage-map-english"));
}

} // namespace
} // namespace brovane::viewers
