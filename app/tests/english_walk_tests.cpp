// Every page of the home screen in English, as the program registers them: each page is shown at 1280 x 720 and
// grabbed (screenshots/<page>-en-1280x720.png), and every text it shows to the user (labels, buttons and their
// menus, tooltips, combo-box items, tab and group titles, table headers, placeholders, read-only text) must be an
// English text of the table. A text fails when it is an Albanian source text, or when it is no text of the table
// at all (a message glued from pieces, a text that never went through translate). What reads the same in every
// language passes: texts without letters (numbers, symbols), a number with its unit ("300 ms"), note names ("C#",
// "C4"), the keyboard's folder names in capitals ("STYLE", "MULTISMP"), the languages' own names, the names of
// scales and keyboard models below, and a text of the table followed by a count in brackets ("Samples (3)").
#include "app/analysis/ui/analysis_pages.h"
#include "app/convert/ui/converter_page.h"
#include "app/devices/audio_output.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/ui/ridu_zadav_page.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/stems/ui/stems_page.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/synth_panels/ui/synth_set_merge_page.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/viewers/ui/kst_browser_page.h"
#include "app/viewers/ui/set_library_page.h"
#include "app/viewers/ui/sounds_panel.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brovane {
namespace {

// What the English table allows a screen to show.
class EnglishTexts {
  public:
    EnglishTexts()
    {
        for (const auto& [source, english] : shell::englishTable()) {
            const QString value = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
            values_.insert(value);
            if (source != english)
                albanian_.insert(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())));
            // A row of placeholders alone ("{a} · {b}") would let any glued text through.
            if (value.contains('{') && templateOf(value).hasWords)
                templates_.push_back(templateOf(value));
        }
    }

    // Names that no language translates: the scales of the tuning presets and the keyboards' own lines.
    static bool isName(const QString& text)
    {
        static const std::set<QString> names = {
            "Ushak",
            "Sikah",
            "Saba",
            "Rast",
            "Nikriz",
            "Nahawand",
            "Kurd",
            "Huzam",
            "Hijazkar",
            "Bayati",
            "Ajam (Major)",
            "Minor",
            "Melodic minor",
            "Equal",
            "KORG Pa4X \u00b7 SET",
            "KORG Pa5X \u00b7 KST",
        };
        static const QRegularExpression note(QStringLiteral("^[A-G](#|b)?(-?[0-9])?$"));
        static const QRegularExpression unit(
            QStringLiteral("^-?[0-9]+([.,][0-9]+)?\\s?(ms|s|Hz|kHz|k|dB|BPM|MB|%|ct|cent)$"));
        static const QRegularExpression capitals(QStringLiteral("^[A-Z][A-Z0-9]+$"));
        if (names.contains(text) || note.match(text).hasMatch() || unit.match(text).hasMatch() ||
            capitals.match(text).hasMatch())
            return true;
        for (const auto& language : shell::uiLanguages())
            if (text == QString::fromStdString(language.name))
                return true;
        return false;
    }

    // Empty when the text may be shown in English; otherwise why not.
    std::string fault(const QString& shownText) const
    {
        const QString text = shownText.trimmed();
        if (passes(text))
            return {};
        // A text of several lines may hold one text of the table on each.
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        if (lines.size() > 1 &&
            std::all_of(lines.begin(), lines.end(), [&](const QString& l) { return passes(l.trimmed()); }))
            return {};
        if (albanian_.contains(text))
            return "an Albanian text with an English row that is not used";
        return "no English text of the table";
    }

  private:
    bool passes(const QString& text) const
    {
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        if (text.isEmpty() || !text.contains(letter) || values_.contains(text) || isName(text))
            return true;
        static const QRegularExpression counted(QStringLiteral("^(.+) \\([0-9]+\\)$"));
        if (const auto m = counted.match(text); m.hasMatch() && values_.contains(m.captured(1)))
            return true;
        // Keyboard shortcuts read the same in every language.
        if (QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::PortableText) == text &&
            !QKeySequence(text, QKeySequence::PortableText).isEmpty() && text.contains('+'))
            return true;
        for (const auto& t : templates_)
            if (text.startsWith(t.prefix) && text.endsWith(t.suffix) && t.pattern.match(text).hasMatch())
                return true;
        // An elided text is the start of a whole one (which its tooltip holds).
        if (text.endsWith(QChar(0x2026))) {
            const QString start = text.chopped(1);
            for (const QString& value : values_)
                if (value.startsWith(start))
                    return true;
            for (const auto& t : templates_)
                if (!t.prefix.isEmpty() && (t.prefix.startsWith(start) || start.startsWith(t.prefix)))
                    return true;
        }
        return false;
    }

    struct Template {
        QString prefix;
        QString suffix;
        QRegularExpression pattern;
        bool hasWords = false;
    };

    static Template templateOf(const QString& value)
    {
        static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+(\\|[^{}|]*\\|[^{}|]*)?\\}"));
        Template t;
        QString pattern = QStringLiteral("^");
        qsizetype at = 0;
        bool first = true;
        for (auto it = placeholder.globalMatch(value); it.hasNext();) {
            const auto m = it.next();
            const QString literal = value.mid(at, m.capturedStart() - at);
            t.hasWords = t.hasWords || literal.contains(QRegularExpression(QStringLiteral("\\p{L}")));
            if (first)
                t.prefix = literal;
            first = false;
            pattern += QRegularExpression::escape(literal);
            // "{n|one|other}" reads as one of its two forms.
            const QStringList forms = m.captured(0).mid(1, m.capturedLength() - 2).split('|');
            // The words of a count's forms are words of the row ("{n} {n|sound|sounds}").
            if (forms.size() == 3)
                t.hasWords = t.hasWords || forms[1].contains(QRegularExpression(QStringLiteral("\\p{L}"))) ||
                             forms[2].contains(QRegularExpression(QStringLiteral("\\p{L}")));
            pattern += forms.size() == 3 ? "(" + QRegularExpression::escape(forms[1]) + "|" +
                                               QRegularExpression::escape(forms[2]) + ")"
                                         : QStringLiteral("(.*?)");
            at = m.capturedEnd();
        }
        t.suffix = value.mid(at);
        t.hasWords = t.hasWords || t.suffix.contains(QRegularExpression(QStringLiteral("\\p{L}")));
        if (first)
            t.prefix = value;
        pattern += QRegularExpression::escape(t.suffix) + QStringLiteral("$");
        t.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        return t;
    }

    std::set<QString> values_;
    std::set<QString> albanian_;
    std::vector<Template> templates_;
};

struct ShownText {
    std::string where;
    QString text;
};

QString plainOf(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

void collectMenu(const QMenu& menu, const std::string& where, std::vector<ShownText>& out)
{
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        out.push_back({where + " menu", action->text()});
        if (action->toolTip() != action->text())
            out.push_back({where + " menu tooltip", action->toolTip()});
        if (action->menu())
            collectMenu(*action->menu(), where, out);
    }
}

// Every text `root` shows to the user; widgets hidden inside it are passed over.
std::vector<ShownText> textsShown(QWidget& root)
{
    std::vector<ShownText> out;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (widget != &root && !widget->isVisibleTo(&root))
            continue;
        if (qobject_cast<QMenu*>(widget))
            continue; // read through the button or action that opens it
        const std::string where =
            widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName().toStdString();
        const auto add = [&](const QString& text) { out.push_back({where, plainOf(text)}); };
        add(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button->text());
            if (auto* push = qobject_cast<QPushButton*>(widget); push && push->menu())
                collectMenu(*push->menu(), where, out);
            if (auto* tool = qobject_cast<QToolButton*>(widget); tool && tool->menu())
                collectMenu(*tool->menu(), where, out);
        }
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            add(edit->placeholderText());
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        }
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            add(group->title());
        else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs->tabText(i));
                add(tabs->tabToolTip(i));
            }
        }
        else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->model() != nullptr)
                for (int i = 0; i < header->count(); ++i)
                    if (!header->isSectionHidden(i))
                        add(header->model()->headerData(i, header->orientation()).toString());
        }
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (plain->isReadOnly())
                add(plain->toPlainText());
        }
        else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
            if (rich->isReadOnly())
                add(rich->toPlainText());
        }
        else if (auto* bar = qobject_cast<QToolBar*>(widget)) {
            for (QAction* action : bar->actions())
                if (!action->isSeparator() && action->isVisible() && bar->widgetForAction(action) == nullptr)
                    out.push_back({where, action->text()});
        }
    }
    return out;
}

struct Walk {
    devices::test::AudioMidiFixture devices;
    testing::PageContextFixture& fx = devices.page;
    devices::test::FakeWaveOut wave;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    std::unique_ptr<shell::HomeScreen> home;

    Walk()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        fx.settings.set("language", "en");
        home = std::make_unique<shell::HomeScreen>(fx.context);
        // The pages in the order the program registers them.
        merge_screens::registerMergePages(*home, workspace);
        style_editor::registerStyleEditorPage(*home, workspace);
        convert::registerConverterPage(*home, workspace);
        viewers::registerSoundsPage(*home, workspace);
        analysis::registerAnalysisPages(*home, workspace);
        viewers::registerKstBrowserPage(*home, workspace);
        viewers::registerSetLibraryPage(*home, workspace);
        stems_app::registerStemsPage(*home, workspace);
        synth_screen::registerSynthPage(*home, [] {
            synth_screen::SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{}; };
            return s;
        });
        synth_panels::registerMergeSynthPage(*home);
        sampler::registerSamplerPage(*home, workspace);
        devices::registerRiduZadavPage(*home, {devices.in, devices.outputs});
        devices::addAudioMidiEntry(*home, home.get(), devices.devices());
        home->resize(1280, 720);
        home->show();
        settle();
    }
    ~Walk()
    {
        home.reset();
        devices::setAudioEnvironment({});
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
};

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
    for (const char* key : {"mergePa4x", "mergePa5x", "styleEditor", "converter", "sounds", "healthCheck", "styles",
                            "kstBrowser", "library", "stems", "synth", "mergeSynth", "sampler", "riduZadav"})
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
// must pass on its own.
std::string synthFault(const EnglishTexts& english, const QString& text)
{
    std::string fault = english.fault(text);
    if (fault.empty())
        return fault;
    static const QRegularExpression gap(QStringLiteral("\\n|\\s{2,}|\\s\u00b7\\s"));
    static const QRegularExpression symbols(QStringLiteral("^[^\\p{L}\\p{N}]+\\s"));
    const QStringList pieces = text.trimmed().split(gap, Qt::SkipEmptyParts);
    for (QString piece : pieces) {
        piece = piece.trimmed().remove(symbols);
        if (!english.fault(piece).empty())
            return fault;
    }
    return {};
}

// Every text `root` shows must be English: what fails is listed with where it stands.
void expectEnglish(const EnglishTexts& english, QWidget& root, const std::string& state)
{
    SCOPED_TRACE(state);
    for (const ShownText& shown : textsShown(root)) {
        const std::string fault = synthFault(english, shown.text);
        EXPECT_TRUE(fault.empty()) << shown.where << ": \"" << shown.text.toStdString() << "\": " << fault;
    }
}

// A modal dialog that `open` brings up, checked and grabbed, then closed.
void expectEnglishDialog(const EnglishTexts& english, Walk& walk, const char* name, const std::function<void()>& open)
{
    bool shown = false;
    testing::onNextDialog(name, [&](QDialog& dialog) {
        shown = true;
        // At the size it opens with, which must fit the 1280 x 720 screen.
        EXPECT_LE(dialog.width(), 1280) << name;
        EXPECT_LE(dialog.height(), 720) << name;
        ASSERT_TRUE(testing::saveScreenshot(dialog, std::string("synth-") + name, "en-1280x720").has_value());
        expectEnglish(english, dialog, name);
        dialog.reject();
    });
    open();
    walk.settle();
    EXPECT_TRUE(shown) << name;
}

// The synth page beyond its first look: parts with sounds, a strip's effects row open, the mixer window on both of
// its tabs, the part's ADSR and tuning dialogs, the harmony dialog and the settings popup.
TEST(EnglishWalk, TheSynthPageItsWindowsAndDialogsShowOnlyEnglish)
{
    const EnglishTexts english;
    Walk walk;
    ASSERT_TRUE(walk.home->state().showPage("synth").ok());
    walk.settle();
    auto* page = dynamic_cast<synth_screen::SynthPage*>(walk.home->pageWidget("synth"));
    ASSERT_NE(page, nullptr);
    auto& s = page->state();
    s.setUppersInUse(3);
    for (int part : {0, 1}) {
        auto sound = std::make_shared<synth_engine::SynthSound>();
        sound->name = "Sine";
        s.setPartSound(part, sound);
        s.setPartOn(part, true);
    }
    s.toggleExpandedStrip(0);
    walk.settle();
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-parts", "en-1280x720").has_value());
    expectEnglish(english, *walk.home, "parts with sounds");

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
    expectEnglish(english, *mixer, "mixer, effects");
    click(*mixer, "mixTab_bus");
    ASSERT_TRUE(testing::saveScreenshot(*mixer, "synth-mixer-bus", "en-1280x720").has_value());
    expectEnglish(english, *mixer, "mixer, master bus");
    mixer->close();
    walk.settle();

    expectEnglishDialog(english, walk, "synthAdsrDialog", [&] { click(*walk.home, "synthPartAdsr0"); });
    expectEnglishDialog(english, walk, "synthTuneDialog", [&] { click(*walk.home, "synthPartTune0"); });
    expectEnglishDialog(english, walk, "harmonyDialog", [&] { click(*walk.home, "synthHarmonyEdit"); });
    expectEnglishDialog(english, walk, "synthSettingsPopup", [&] { click(*walk.home, "synthSettings"); });
    expectEnglishDialog(english, walk, "synthMasterDialog", [&] { click(*walk.home, "synthMasterPotButton"); });
    expectEnglishDialog(english, walk, "microTunerDialog", [&] { s.openMicroTuner(); });
    expectEnglishDialog(english, walk, "synthVoiceDialog", [&] { click(*walk.home, "synthPartVoice0"); });

    // The performances in the centre, then the live view with its side column and shortcut bar.
    click(*walk.home, "synthCenterPerformances");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-performances", "en-1280x720").has_value());
    expectEnglish(english, *walk.home, "performances");
    click(*walk.home, "synthLive");
    ASSERT_TRUE(testing::saveScreenshot(*walk.home, "synth-live", "en-1280x720").has_value());
    expectEnglish(english, *walk.home, "live view");
    expectEnglishDialog(english, walk, "isoPadsDialog", [&] { click(*walk.home, "liveIsoPads"); });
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
    expectEnglish(english, *walk.home, "after the switch back");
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

} // namespace
} // namespace brovane
