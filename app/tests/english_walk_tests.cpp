// Every page of the home screen in English, as the program registers them: each page is shown at 1280 x 720 and
// grabbed (screenshots/<page>-en-1280x720.png), and every text it shows to the user (labels, buttons and their
// menus, tooltips, combo-box items, tab and group titles, table headers, placeholders, read-only text) must be an
// English text of the table. A text fails when it is an Albanian source text, or when it is no text of the table
// at all (a message glued from pieces, a text that never went through translate). What reads the same in every
// language passes: texts without letters (numbers, symbols), a number with its unit ("300 ms"), note names ("C#",
// "C4"), the keyboard's folder names in capitals ("STYLE", "MULTISMP"), the languages' own names, the names of
// scales and keyboard models below, and a text of the table followed by a count in brackets ("Samples (3)").
#include "app/shell/translate.h"
#include "app/tests/english_texts.h"
#include "app/tests/english_walk_home.h"
#include "testing/qt/screenshots.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brovane {
namespace {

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

} // namespace
} // namespace brovane
