// Every page of the home screen in English, as the program registers them: each page is shown at 1280 x 720 and
// grabbed (screenshots/<page>-en-1280x720.png), and every text it shows to the user (labels, buttons and their
// menus, tooltips, combo-box items, tab and group titles, table headers, placeholders, read-only text) must be an
// English text of the table. A text fails when it is an Albanian source text, or when it is no text of the table
// at all (a message glued from pieces, a text that never went through translate). What reads the same in every
// language passes: texts without letters (numbers, symbols), a number with its unit ("300 ms"), note names ("C#",
// "C4"), the keyboard's folder names in capitals ("STYLE", "MULTISMP"), the languages' own names, the names of
// scales and keyboard models below, and a text of the table followed by a count in brackets ("Samples (3)").
#include "app/shell/settings_page_state.h"
#include "app/shell/translate.h"
#include "app/style_editor/event_list.h"
#include "app/style_editor/sound_picker.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/tests/english_texts.h"
#include "app/tests/english_walk_home.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace brovane {
namespace {

using test::drawnText;
using test::EnglishTexts;
using test::ShownText;
using test::textsShown;
using test::Walk;

TEST(EnglishWalk, EveryPageShowsOnlyEnglishTextsOfTheTable)
{
    const EnglishTexts english;
    Walk walk;
    ASSERT_EQ(walk.fx.translator.language(), "en");
    std::set<std::string> pagesSeen;
    for (const shell::PageEntry& page : walk.home->state().pages()) {
        SCOPED_TRACE(page.key);
        ASSERT_TRUE(walk.home->state().showPage(page.key).ok());
        walk.settle();
        QWidget* widget = walk.home->pageWidget(page.key);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(testing::saveScreenshot(*walk.home, page.key, "en-1280x720").has_value());
        pagesSeen.insert(page.key);
        // The home screen around the page (its bar, its entries) and the page itself.
        for (const ShownText& shown : textsShown(*walk.home)) {
            const std::string fault = english.fault(shown.text);
            EXPECT_TRUE(fault.empty()) << shown.where << ": \"" << shown.text.toStdString() << "\": " << fault;
        }
    }
    // The walk reached the pages the program has, not a bar left empty.
    for (const char* key :
         {"mergePa4x", "mergePa5x", "styleEditor", "converter", "sounds", "healthCheck", "styles", "kstBrowser",
          "library", "stems", "synth", "mergeSynth", "sampler", "riduZadav", "settings"})
        EXPECT_TRUE(pagesSeen.contains(key)) << key;
}

// The rule of the walk itself: what it lets through and what it stops.
TEST(EnglishWalk, TheTextRuleTellsEnglishFromAlbanianAndGluedTexts)
{
    const EnglishTexts english;
    const struct {
        const char* text;
        bool passes;
    } cases[] = {
        {"Language", true},         // an English row
        {"Found: 3 (Pad 1)", true}, // an English row with its placeholders filled
        {"12:04 · 3/4", true},      // no letters
        {"Gjuha", false},           // the Albanian source of "Language"
        {"Found: 3", false},        // a row cut short
        {"Language: Gjuha", false}, // glued from pieces
        {"Language\nYou have unsaved work", true},
        {"Language\nGjuha", false},
        {"1 bank \u00b7 1 element \u00b7 page 1 / 1", true}, // a row with plural forms
        {"300 ms", true},
        {"C#4", true},
        {"STYLE", true},
        {"Samples (3)", true},
        {"Gjuha (3)", false},
        {"English", true}, // a language's own name
    };
    for (const auto& c : cases)
        EXPECT_EQ(english.fault(QString::fromUtf8(c.text)).empty(), c.passes) << c.text;
}

// A source text given twice would keep only its first English: the second row would never be read.
TEST(EnglishWalk, EverySourceTextHasOneRow)
{
    std::map<std::string_view, int> rows;
    for (const auto& [source, english] : shell::englishTable())
        ++rows[source];
    for (const auto& [source, count] : rows)
        EXPECT_EQ(count, 1) << source;
}

// The synth's live buttons and folder chips set a count, a note or a lamp apart from their name by a wide gap or a
// symbol, and a part from its sound by " · " ("Favourites  3", "THIRD  C", "◉ ISO", "Upper 1 · Piano"): each piece
// must pass on its own, whole or split at " · " (a name that holds one: "Base · Keys  5").
// `shownAsWritten` passes a piece that is shown as it stands in every language.
std::string synthFault(const EnglishTexts& english, const QString& text,
                       const std::function<bool(const QString&)>& shownAsWritten = {})
{
    std::string fault = english.fault(text);
    if (fault.empty())
        return fault;
    static const QRegularExpression gap(QStringLiteral("\\n|\\s{2,}"));
    static const QRegularExpression dot(QStringLiteral("\\s\u00b7\\s"));
    static const QRegularExpression symbols(QStringLiteral("^[^\\p{L}\\p{N}]+\\s"));
    const auto passes = [&](QString piece) {
        piece = piece.trimmed().remove(symbols);
        return english.fault(piece).empty() || (shownAsWritten && shownAsWritten(piece));
    };
    for (const QString& piece : text.trimmed().split(gap, Qt::SkipEmptyParts)) {
        if (passes(piece))
            continue;
        const QStringList parts = piece.split(dot, Qt::SkipEmptyParts);
        if (parts.size() < 2 || !std::all_of(parts.begin(), parts.end(), passes))
            return fault;
    }
    return {};
}

// Every text `root` shows must be English: what fails is listed with where it stands.
void expectSynthEnglish(const EnglishTexts& english, QWidget& root, const std::string& state,
                        const std::function<bool(const QString&)>& shownAsWritten = {})
{
    SCOPED_TRACE(state);
    for (const ShownText& shown : textsShown(root)) {
        const std::string fault = synthFault(english, shown.text, shownAsWritten);
        EXPECT_TRUE(fault.empty()) << shown.where << ": \"" << shown.text.toStdString() << "\": " << fault;
    }
}

// A modal dialog that `open` brings up, checked and grabbed, then closed.
void expectSynthEnglishDialog(const EnglishTexts& english, Walk& walk, const char* name,
                              const std::function<void()>& open)
{
    bool shown = false;
    testing::onNextDialog(name, [&](QDialog& dialog) {
        shown = true;
        // At the size it opens with, which must fit the 1280 x 720 screen.
        EXPECT_LE(dialog.width(), 1280) << name;
        EXPECT_LE(dialog.height(), 720) << name;
        ASSERT_TRUE(testing::saveScreenshot(dialog, std::string("synth-") + name, "en-1280x720").has_value());
        expectSynthEnglish(english, dialog, name);
        dialog.reject();
    });
    open();
    walk.settle();
    EXPECT_TRUE(shown) << name;
}

// The synth page shown on the walk's home screen; null when it did not open.
synth_screen::SynthPage* openSynthPage(Walk& walk)
{
    if (!walk.home->state().showPage("synth").ok())
        return nullptr;
    walk.settle();
    return dynamic_cast<synth_screen::SynthPage*>(walk.home->pageWidget("synth"));
}

// The synth page beyond its first look: parts with sounds, a strip's effects row open, the mixer window on both of
// its tabs, the part's ADSR and tuning dialogs, the harmony dialog and the settings popup.
TEST(EnglishWalk, TheSynthPageItsWindowsAndDialogsShowOnlyEnglish)
{
    const EnglishTexts english;
    Walk walk;
    auto* page = openSynthPage(walk);
    ASSERT_NE(page, nullptr);
    auto& s = page->state();
    s.keyboard().setUppersInUse(3);
    for (int part : {0, 1}) {
        auto sound = std::make_shared<synth_engine::SynthSound>();
        sound->name = "Sine";
        s.partActions().setPartSound(part, sound);
        s.partActions().setPartOn(part, true);
    }
    s.partStrips().toggleExpanded(0);
    walk.settle();
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-parts", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "parts with sounds");

    const auto click = [&](QWidget& in, const char* key) {
        auto* button = in.findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        walk.settle();
    };
    click(*walk.home, "synthFx");
    auto* mixer = page->findChild<QDialog*>("synthMixer");
    ASSERT_NE(mixer, nullptr);
    mixer->resize(1280, 720);
    walk.settle();
    ASSERT_TRUE(testing::saveScreenshot(*mixer, "synth-mixer", "en-1280x720").has_value());
    expectSynthEnglish(english, *mixer, "mixer, effects");
    click(*mixer, "mixTab_bus");
    ASSERT_TRUE(testing::saveScreenshot(*mixer, "synth-mixer-bus", "en-1280x720").has_value());
    expectSynthEnglish(english, *mixer, "mixer, master bus");
    mixer->close();
    walk.settle();

    expectSynthEnglishDialog(english, walk, "synthAdsrDialog", [&] { click(*walk.home, "synthPartAdsr0"); });
    expectSynthEnglishDialog(english, walk, "synthTuneDialog", [&] { click(*walk.home, "synthPartTune0"); });
    expectSynthEnglishDialog(english, walk, "harmonyDialog", [&] { click(*walk.home, "synthHarmonyEdit"); });
    expectSynthEnglishDialog(english, walk, "synthSettingsPopup", [&] { click(*walk.home, "synthSettings"); });
    expectSynthEnglishDialog(english, walk, "synthMasterDialog", [&] { click(*walk.home, "synthMasterPotButton"); });
    expectSynthEnglishDialog(english, walk, "microTunerDialog", [&] { s.liveControls().openMicroTuner(); });
    expectSynthEnglishDialog(english, walk, "synthVoiceDialog", [&] { click(*walk.home, "synthPartVoice0"); });

    // The performances in the centre, then the live view with its side column and shortcut bar.
    click(*walk.home, "synthCenterPerformances");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-performances", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "performances");
    click(*walk.home, "synthLive");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-live", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "live view");
    expectSynthEnglishDialog(english, walk, "isoPadsDialog", [&] { click(*walk.home, "liveIsoPads"); });
}

// The two ready-made sets opened on the synth page with the program's own library missing: their performances and
// the LIVE folders they file them in are the program's names, shown in English while the set keeps them as written,
// and the families of the designed tones they play read English. The factory tones' own names are shown as they
// stand in every language.
TEST(EnglishWalk, TheReadyMadeSetsShowTheirNamesInEnglish)
{
    const EnglishTexts english;
    Walk walk;
    auto* page = openSynthPage(walk);
    ASSERT_NE(page, nullptr);
    const auto click = [&](const QString& key) {
        walk.settle();
        auto* button = walk.home->findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        walk.settle();
    };
    const auto waitIdle = [&] {
        for (int i = 0; i < 500 && page->state().window().busy(); ++i) {
            QTest::qWait(10);
            walk.settle();
        }
        ASSERT_FALSE(page->state().window().busy());
    };
    const auto factoryTone = [](const QString& piece) {
        return synth_model::findFactoryTone(piece.toStdString()) != nullptr;
    };
    const auto buttonText = [&](const QString& key) {
        walk.settle();
        auto* button = walk.home->findChild<QAbstractButton*>(key);
        return button != nullptr ? button->text().trimmed().toStdString() : std::string("(none)");
    };
    click("synthCenterPerformances");
    click("synthBaseSet");
    waitIdle();
    // The report names the program's own archive in English too.
    const std::string opened = page->state().statusLine();
    EXPECT_NE(opened.find("\"Vex Synth Base.vexsynth\""), std::string::npos) << opened;
    click("synthFactorySet");
    waitIdle();
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-ready-made", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "ready-made performances", factoryTone);
    // Shown in English, kept as the set has them.
    const std::vector<std::string> stored = page->state().performances().names();
    EXPECT_NE(std::find(stored.begin(), stored.end(), "Bazë · Bandoneon"), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), "Factory · Klarinet Dasme"), stored.end());
    EXPECT_EQ(buttonText(QString::fromUtf8("synthPreset_Bazë · Bandoneon")), "Base · Bandoneon");
    EXPECT_EQ(buttonText(QString::fromUtf8("synthPreset_Factory · Klarinet Dasme")), "Factory · Wedding Clarinet");
    EXPECT_TRUE(buttonText(QString::fromUtf8("perfFolder_Bazë · Tastierë")).starts_with("Base · Keys"));
    // A name with an ampersand shows it, rather than underlining the letter after it as a shortcut.
    const struct {
        const char* key;
        const char* drawn;
    } ampersands[] = {
        {"perfFolder_Bazë · Etno & Frymë", "Base · Ethno & Winds"},
        {"perfFolder_Bazë · Bas & Bateri", "Base · Bass & Drums"},
    };
    for (const auto& c : ampersands) {
        walk.settle();
        auto* chip = walk.home->findChild<QAbstractButton*>(QString::fromUtf8(c.key));
        ASSERT_NE(chip, nullptr) << c.key;
        EXPECT_TRUE(QKeySequence::mnemonic(chip->text()).isEmpty()) << chip->text().toStdString();
        EXPECT_TRUE(drawnText(chip->text()).startsWith(QString::fromUtf8(c.drawn))) << chip->text().toStdString();
    }
    // A ready-made performance loaded: the status line names it as its button does.
    click(QString::fromUtf8("synthPreset_Bazë · Piano i Madh"));
    const std::string loaded = page->state().statusLine();
    EXPECT_TRUE(loaded.starts_with("Performance \"Base · Grand Piano\" was loaded")) << loaded;
    // Saving it: the LIVE folders and the proposed name read English, an ampersand drawn as itself, and the name
    // as shown stands for the stored one, which saving would overwrite.
    // (With a sound on Upper 1 whether or not the library the performance plays was found, the performance the
    // LIVE view has selected.)
    auto sine = std::make_shared<synth_engine::SynthSound>();
    sine->name = "Sine";
    page->state().partActions().setPartSound(0, sine);
    page->state().setLiveSelected("p:" + std::string("Bazë · Piano i Madh"));
    bool asked = false;
    testing::onNextDialog("synthSaveDialog", [&](QDialog& dialog) {
        asked = true;
        ASSERT_TRUE(testing::saveScreenshot(dialog, "synth-save-performance", "en-1280x720").has_value());
        expectSynthEnglish(english, dialog, "save the performance");
        auto* name = dialog.findChild<QLineEdit*>("synthAskText");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Base · Grand Piano");
        EXPECT_NE(dialog.findChild<QWidget*>("synthSaveExists"), nullptr);
        auto* chip = dialog.findChild<QAbstractButton*>(QString::fromUtf8("synthSaveFolder_Bazë · Etno & Frymë"));
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(QKeySequence::mnemonic(chip->text()).isEmpty()) << chip->text().toStdString();
        EXPECT_EQ(drawnText(chip->text()), "Base · Ethno & Winds");
        dialog.reject();
    });
    click("synthPresetSave");
    EXPECT_TRUE(asked);

    // Merge Synth over this computer's synth lists the ready-made performances in English, and finds them so.
    ASSERT_TRUE(walk.home->state().showPage("mergeSynth").ok());
    walk.settle();
    QWidget* merge = walk.home->pageWidget("mergeSynth");
    ASSERT_NE(merge, nullptr);
    auto* local = merge->findChild<QAbstractButton*>("srcLocalSynth");
    ASSERT_NE(local, nullptr);
    QTest::mouseClick(local, Qt::LeftButton);
    for (int i = 0; i < 300 && (merge->findChild<QListWidget*>("srcList") == nullptr ||
                                merge->findChild<QListWidget*>("srcList")->count() == 0);
         ++i) {
        QTest::qWait(10);
        walk.settle();
    }
    auto* list = merge->findChild<QListWidget*>("srcList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "mergeSynth-ready-made", "en-1280x720").has_value());
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->item(i)->text().section('\n', 0, 0));
    EXPECT_TRUE(names.contains("Base · Grand Piano")) << names.join(" | ").toStdString();
    for (const QString& shownName : names)
        EXPECT_TRUE(english.faultWithData(shownName).empty()) << shownName.toStdString();
    if (auto* search = merge->findChild<QLineEdit*>("srcSearch")) {
        QTest::keyClicks(search, "grand piano");
        walk.settle();
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QString::fromUtf8("Bazë · Piano i Madh"));
    }
    else
        ADD_FAILURE() << "no search on Merge Synth";
    ASSERT_TRUE(walk.home->state().showPage("synth").ok());
    walk.settle();

    click("synthCenterSounds");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-ready-made-sounds", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "ready-made sounds", factoryTone);
    click("synthLive");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-ready-made-live", "en-1280x720").has_value());
    expectSynthEnglish(english, *walk.home, "ready-made live view", factoryTone);
    EXPECT_TRUE(buttonText(QString::fromUtf8("liveFolder_Bazë · Tastierë")).starts_with("Base · Keys"));
    // A factory harmony preset in a tile's summary is named in English too.
    const std::string summary =
        page->state().liveGrid().liveItemSummary(synth_model::performanceItemId("Factory · Klarinet Dasme"));
    EXPECT_NE(summary.find("Harmony: Balkan: harmonic minor"), std::string::npos) << summary;
    // A performance of the user's own that reads like a text of the program keeps its name.
    EXPECT_EQ(synth_model::shownPerformanceName("Mbyll", walk.fx.translator), "Mbyll");
    EXPECT_EQ(synth_model::shownPerformanceName("Bazë · Kor", walk.fx.translator), "Base · Choir");
}

// A language chosen while the synth page is open reaches all of it at once: the sound browser's search and filters,
// the library column, the parts and the harmony bar read Albanian after the switch to Albanian, English after the
// switch back, with no restart.
TEST(EnglishWalk, TheSynthPageFollowsALanguageSwitchAtOnce)
{
    const EnglishTexts english;
    Walk walk;
    ASSERT_TRUE(walk.home->state().showPage("synth").ok());
    walk.settle();
    QWidget* page = walk.home->pageWidget("synth");
    ASSERT_NE(page, nullptr);
    auto* search = page->findChild<QLineEdit*>("synthSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), "Search sound...");

    walk.fx.translator.setLanguage("sq");
    walk.settle();
    EXPECT_EQ(search->placeholderText(), QString::fromUtf8("Kërko tingull..."));
    // Nothing English is left behind on the page (a text that reads the same in both languages aside).
    std::set<QString> albanianReads; // the English of the table, which an Albanian page must not show
    std::set<QString> sources;
    for (const auto& [source, target] : shell::englishTable()) {
        sources.insert(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())));
        if (source != target)
            albanianReads.insert(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())));
    }
    // An English text that is an Albanian source text too ("Piano") reads right in both.
    for (const QString& source : sources)
        albanianReads.erase(source);
    albanianReads.erase("Hijaz"); // the maqam's name, which the scale list shows in both languages
    for (const ShownText& shown : textsShown(*page))
        EXPECT_FALSE(albanianReads.contains(shown.text.trimmed()))
            << shown.where << ": \"" << shown.text.toStdString() << "\" stayed English";

    walk.fx.translator.setLanguage("en");
    walk.settle();
    EXPECT_EQ(search->placeholderText(), "Search sound...");
    expectSynthEnglish(english, *walk.home, "after the switch back");
}

// The synth's counts read in the number's own form in English: one sound, two sounds. The Albanian texts stay as
// they are written.
TEST(EnglishWalk, TheSynthsCountsTakeTheFormOfTheirNumber)
{
    const struct {
        const char* source;
        std::vector<std::string> counts; // the places that take the count
        shell::TextParams fixed;
        const char* one;
        const char* two;
    } cases[] = {
        {"{n} tinguj", {"n"}, {}, "1 sound", "2 sounds"},
        {"{n} tinguj \u00b7 klikimi e v\u00eb tingullin te {p}",
         {"n"},
         {{"p", "Upper 1"}},
         "1 sound \u00b7 a click puts the sound on Upper 1",
         "2 sounds \u00b7 a click puts the sound on Upper 1"},
        {"{n} pjes\u00eb", {"n"}, {}, "1 part", "2 parts"},
        {"{n} nd\u00ebrprerje", {"n"}, {}, "1 dropout", "2 dropouts"},
        {"{n} ndryshime n\u00eb pritje te destinacioni: ruaji me Save Set As ose d\u00ebrgoji te Vex Synth.",
         {"n"},
         {},
         "1 change pending in the destination: save them with Save Set As or send them to Vex Synth.",
         "2 changes pending in the destination: save them with Save Set As or send them to Vex Synth."},
        {"Regjistrimi \"{n}\" u ngarkua, por {x} tinguj s'gjenden m\u00eb te libraria. Shto: {l}.",
         {"x"},
         {{"n", "P"}, {"l", "A.sf2"}},
         "Performance \"P\" was loaded, but 1 sound is not in the library. Add: A.sf2.",
         "Performance \"P\" was loaded, but 2 sounds are not in the library. Add: A.sf2."},
        {"Seti \"{n}\" u ruajt: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.",
         {"p", "t", "l"},
         {{"n", "P"}},
         "The set \"P\" was saved: 1 performance, 1 Tone Generator sound, 1 library.",
         "The set \"P\" was saved: 2 performances, 2 Tone Generator sounds, 2 libraries."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto filled = [&c](const char* count) {
            shell::TextParams params = c.fixed;
            for (const std::string& name : c.counts)
                params.emplace_back(name, count);
            return shell::translateTo("en", c.source, params);
        };
        EXPECT_EQ(filled("1"), c.one);
        EXPECT_EQ(filled("2"), c.two);
    }
    // The Albanian reads as written, whatever the count.
    EXPECT_EQ(shell::translateTo("sq", "{n} tinguj", {{"n", "1"}}), "1 tinguj");
}

// Texts that stayed Albanian in English: the style player's pause, the event list's notes, the track sound picker's
// place of a sound, the editor's hint that names the button by its English label, the diagnostics file's name.
TEST(EnglishWalk, TheEditorsAndPlayersLeftoversReadInEnglish)
{
    shell::setCurrentLanguage("en");
    formats::NoteClip clip;
    clip.notes = {{0, 96, 60, 100, 64}};
    const std::vector<style_editor::EventListEntry> events = style_editor::eventListEntries(clip, {});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().title, "Note C4");
    EXPECT_EQ(style_editor::soundNumberLabel(9, false), "page 2 · no. 10");
    EXPECT_EQ(style_editor::soundNumberLabel(7, true), "no. 8");
    shell::setCurrentLanguage("sq");
    EXPECT_EQ(style_editor::soundNumberLabel(9, false), "faqja 2 · nr. 10");

    EXPECT_EQ(shell::translateTo("en", "Pauzë"), "Pause");
    for (const char* source :
         {"Shtyp \"Hape për redaktim\" për ta ndryshuar", "Seti në të djathtë te Merge ka punë të paruajtur. Ruaje ose "
                                                          "shtyp \"Hape për redaktim\" për ta zëvendësuar."}) {
        const std::string english = shell::translateTo("en", source);
        EXPECT_NE(english.find("\"" + shell::translateTo("en", "Hape për redaktim") + "\""), std::string::npos)
            << english;
    }
    shell::Translator english;
    english.setLanguage("en");
    EXPECT_TRUE(shell::diagnosticsFileName(english).starts_with("brovane-diagnostics-"));
    EXPECT_EQ(english("Gjuha u ndërrua në: {l}", {{"l", "en"}}), "Language changed to en");
}

// Counts of the other rooms as the users met them: one of a thing, then two.
TEST(EnglishWalk, CountsOfStylesFilesItemsAndSoundsTakeTheFormOfTheirNumber)
{
    const struct {
        const char* source;
        std::vector<std::string> counts;
        shell::TextParams fixed;
        const char* one;
        const char* two;
    } cases[] = {
        {"{n} stile", {"n"}, {}, "1 style", "2 styles"},
        {"U kopjuan {n} elementë.", {"n"}, {}, "1 item was copied.", "2 items were copied."},
        {"U ruajtën {n} skedarë te {d}", {"n"}, {{"d", "/tmp"}}, "1 file saved in /tmp", "2 files saved in /tmp"},
        {"Seti u enkriptua te {f}: {n} skedarë.",
         {"n"},
         {{"f", "A"}},
         "The set was encrypted to A: 1 file.",
         "The set was encrypted to A: 2 files."},
        {"{n} zëra të ruajtur dy ose më shumë herë",
         {"n"},
         {},
         "1 sound stored two or more times",
         "2 sounds stored two or more times"},
        {"U hap {n}: {s} stile, {u} Sounds, {m} samples.",
         {"s", "u", "m"},
         {{"n", "A.SET"}},
         "Opened A.SET: 1 style, 1 Sound, 1 sample.",
         "Opened A.SET: 2 styles, 2 Sounds, 2 samples."},
        {"{c} nga {n} samples u konvertuan: {p}.",
         {"c", "n"},
         {{"p", "x"}},
         "1 of 1 sample was converted: x.",
         "2 of 2 samples were converted: x."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto filled = [&c](const char* count) {
            shell::TextParams params = c.fixed;
            for (const std::string& name : c.counts)
                params.emplace_back(name, count);
            return shell::translateTo("en", c.source, params);
        };
        EXPECT_EQ(filled("1"), c.one);
        EXPECT_EQ(filled("2"), c.two);
    }
    // Over every row: a count of one is never followed by a plural noun.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    static const QRegularExpression pluralAfterOne(
        QStringLiteral("(^|[^0-9.,])1 (styles|files|items|sounds|Sounds|samples|multisamples|notes|pads|Pads|elements|"
                       "performances|libraries|banks|tracks|folders|Drum Kits)\\b"));
    for (const auto& [source, english] : shell::englishTable()) {
        shell::TextParams ones;
        auto names = placeholder.globalMatch(QString::fromUtf8(english.data(), static_cast<int>(english.size())));
        while (names.hasNext())
            ones.emplace_back(names.next().captured(1).toStdString(), "1");
        const std::string shown = shell::translateTo("en", source, ones);
        EXPECT_FALSE(QString::fromStdString(shown).contains(pluralAfterOne)) << source << "\n  reads: " << shown;
    }
}

} // namespace
} // namespace brovane
