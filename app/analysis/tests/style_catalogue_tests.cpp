// The style catalogue: its filters, favourites and tags kept by content in the settings, the rename through the
// workspace, and the CSV and HTML files.
#include "app/analysis/style_catalogue.h"

#include "app/merge/style_bank_ops.h"

#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::KorfItem;

KorfItem styleOf(int content, const std::string& name, int slot, std::optional<int> tempo = std::nullopt,
                 std::optional<formats::SoundAddress> sound = std::nullopt)
{
    bt::StyleFixture fixture;
    fixture.tempo = tempo.value_or(60 + content);
    fixture.trackVolumes[0] = content; // tells contents apart where the tempo is the same
    if (sound)
        fixture.trackSounds[0] = *sound;
    return fixture.itemNamed(name, slot);
}

formats::SetDocument setOf(const std::string& name, std::vector<KorfItem> styles)
{
    return bt::memoryStyleSet(name, {{"USER01.STY", std::move(styles)}});
}

struct CatalogueFixture {
    CatalogueFixture(std::vector<KorfItem> a, std::optional<std::vector<KorfItem>> b = std::nullopt)
        : workspace(std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false))
    {
        workspace->openSetA(setOf("A.SET", std::move(a)));
        if (b)
            workspace->openSetB(setOf("B.SET", std::move(*b)));
    }
    std::vector<std::string> visibleNames()
    {
        state.rebuild();
        std::vector<std::string> names;
        for (const StyleCatalogueEntry* entry : state.visible)
            names.push_back(entry->name);
        return names;
    }
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    StyleCataloguePageState state{workspace, fx.context};
};

using Names = std::vector<std::string>;

TEST(StyleCatalogue, FiltersByNameOrTagTempoDuplicatesAndTag)
{
    const formats::SoundAddress user{121, 64, 3}; // USER01.PCG
    CatalogueFixture c({styleOf(1, "POP SHUFFLE", 0, 125), styleOf(2, "Ballad", 1, 100, user),
                        styleOf(3, "Waltz", 2, 110), styleOf(2, "Ballad copy", 3, 100, user)},
                       std::vector<KorfItem>{styleOf(3, "Waltz", 0, 110), styleOf(9, "Only B", 1, 90)});
    ASSERT_EQ(c.visibleNames().size(), 4u);
    c.state.addTag(*c.state.visible[2], "pop music");

    c.state.query = "  Pop ";
    EXPECT_EQ(c.visibleNames(), (Names{"POP SHUFFLE", "Waltz"}));
    c.state.query.clear();

    c.state.tempoLow = 100;
    c.state.tempoHigh = 120;
    EXPECT_EQ(c.visibleNames(), (Names{"Ballad", "Waltz", "Ballad copy"}));
    c.state.tempoLow = 30;
    c.state.tempoHigh = 250;

    c.state.userSoundsOnly = true;
    EXPECT_EQ(c.visibleNames(), (Names{"Ballad", "Ballad copy"}));
    c.state.userSoundsOnly = false;

    c.state.duplicatesOnly = true;
    EXPECT_EQ(c.visibleNames(), (Names{"Ballad", "Ballad copy"})) << "A shown: only what A holds twice";
    c.state.showSetA = false;
    EXPECT_EQ(c.visibleNames(), (Names{"Waltz"})) << "B shown: what B holds twice or A also holds";
    EXPECT_TRUE(c.state.visible[0]->inSetA);
    c.state.duplicatesOnly = false;
    c.state.showSetA = true;

    c.state.rebuild();
    EXPECT_EQ(c.state.allTags, (Names{"pop music"}));
    c.state.tagFilter = "pop music";
    EXPECT_EQ(c.visibleNames(), (Names{"Waltz"}));
    // The last style with that tag loses it: the tag leaves the list and the filter falls back to every tag.
    c.state.removeTag(*c.state.visible[0], "pop music");
    EXPECT_EQ(c.visibleNames().size(), 4u);
    EXPECT_FALSE(c.state.tagFilter);
    EXPECT_TRUE(c.state.allTags.empty());
}

TEST(StyleCatalogue, MarksFollowTheContentAndAreSavedAtOnce)
{
    CatalogueFixture c({styleOf(1, "Same", 0), styleOf(1, "Same again", 5), styleOf(2, "Other", 6)});
    c.state.rebuild();
    ASSERT_EQ(c.state.entries.size(), 3u);
    EXPECT_TRUE(c.state.entries[0].duplicateInSet);
    EXPECT_TRUE(c.state.entries[1].duplicateInSet);
    EXPECT_FALSE(c.state.entries[2].duplicateInSet);
    EXPECT_EQ(c.state.entries[1].title(), "USER01/06  Same again");
    c.state.toggleFavourite(c.state.entries[0]);
    EXPECT_TRUE(c.state.isFavourite(c.state.entries[1])) << "one mark key for one content";
    c.state.addTag(c.state.entries[2], " live ");
    c.state.addTag(c.state.entries[2], "live");

    const shell::AppSettings stored = shell::AppSettings::load(c.fx.settings.file());
    EXPECT_EQ(stored.get("favorites"), shell::Json::array({c.state.entries[0].markKey}));
    EXPECT_EQ(stored.get("tags"), (shell::Json{{c.state.entries[2].markKey, {"live"}}}));
    c.state.removeTag(c.state.entries[2], "live");
    EXPECT_EQ(shell::AppSettings::load(c.fx.settings.file()).get("tags"), shell::Json::object());
}

TEST(StyleCatalogue, WrongKindsOfStoredMarksAreDroppedAndThePageWorks)
{
    bt::PageContextFixture fx;
    fx.settings = shell::AppSettings::fromText(fx.settings.file(), R"({"favorites": {"x": 1}, "tags": [1, 2]})");
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false);
    workspace->openSetA(setOf("A.SET", {styleOf(1, "Only", 0)}));
    StyleCataloguePageState state(workspace, fx.context);
    state.rebuild();
    ASSERT_EQ(state.visible.size(), 1u);
    EXPECT_FALSE(state.isFavourite(*state.visible[0]));
    state.toggleFavourite(*state.visible[0]);
    EXPECT_TRUE(state.isFavourite(*state.visible[0]));
}

TEST(StyleCatalogue, MarkKeysAreTheSignedHashInHex)
{
    EXPECT_EQ(styleMarkKey(0), "0");
    EXPECT_EQ(styleMarkKey(255), "ff");
    EXPECT_EQ(styleMarkKey(-1), "-1");
    EXPECT_EQ(styleMarkKey(std::numeric_limits<std::int64_t>::min()), "-8000000000000000");
}

TEST(StyleCatalogue, RenamesRefusedOrDoneThroughTheWorkspaceAndThePendingQueryIsTakenOnce)
{
    CatalogueFixture c({styleOf(1, "Old", 0)});
    c.state.rebuild();
    EXPECT_FALSE(c.state.rename(c.state.entries[0], "Twenty characters!!!"));
    EXPECT_EQ(c.workspace->logLines().front(), "Te Pa4X emri mund të ketë deri 16 shkronja");
    EXPECT_EQ(merge::styleName(c.workspace->setA().document->banks[0].file.items[0]), "Old");
    EXPECT_TRUE(c.state.rename(c.state.entries[0], "New"));
    EXPECT_EQ(merge::styleName(c.workspace->setA().document->banks[0].file.items[0]), "New");
    EXPECT_EQ(c.workspace->logLines().front(), c.workspace->undoJournal()->undoLabel().value_or("?"));

    c.workspace->setPendingCatalogueQuery("ne");
    EXPECT_TRUE(c.state.rebuild());
    EXPECT_EQ(c.state.query, "ne");
    EXPECT_FALSE(c.state.rebuild());
}

StyleCatalogueRow row(std::string name, std::optional<int> tempo, std::vector<std::string> tags, bool user = false,
                      bool favourite = false)
{
    return {"USER01", 3, std::move(name), tempo, user, favourite, std::move(tags)};
}

// The files a user keeps and shares read in the language of the screens; the user's own names stay as written.
TEST(StyleCatalogueFiles, InEnglishHeadersValuesAndTheLanguageOfThePageAreEnglish)
{
    const std::vector<StyleCatalogueRow> one = {row("Këngë", 120, {"dasmë"}, true, true)};
    const std::string csv = styleCatalogueCsv(one, "en");
    EXPECT_EQ(csv, "Bank;Slot;Name;Tempo;USER Sounds;Favourite;Tags\r\nUSER01;3;Këngë;120;yes;yes;dasmë\r\n");
    const std::string html = styleCatalogueHtml("A.SET", one, "en");
    EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"en\">")) << html.substr(0, 60);
    EXPECT_NE(html.find("<h1>A.SET — 1 style</h1>"), std::string::npos);
    EXPECT_NE(html.find("<th>Bank</th><th>Slot</th><th>Name</th><th>Tempo</th>"), std::string::npos);
    EXPECT_TRUE(html.ends_with("Brovane. The tempo is read from the style.</p></body></html>\n"));
    const std::string two = styleCatalogueHtml("A.SET", {one[0], one[0]}, "en");
    EXPECT_NE(two.find("<h1>A.SET — 2 styles</h1>"), std::string::npos);
    // Every language but Albanian reads the English table, and says so in its page.
    EXPECT_TRUE(styleCatalogueHtml("A.SET", one, "tr").starts_with("<!doctype html><html lang=\"en\">"));
    EXPECT_TRUE(styleCatalogueHtml("A.SET", one, "sq").starts_with("<!doctype html><html lang=\"sq\">"));
    // Nothing Albanian is left but the style's own name and tag.
    for (const std::string& text : {csv, html})
        for (const char* word : {"Banka", "Emri", "Etiketa", ";po;", "stile", "lexohet"})
            EXPECT_EQ(text.find(word), std::string::npos) << word;
}

TEST(StyleCatalogueFiles, CsvAndHtmlAsSpreadsheetsAndBrowsersReadThem)
{
    struct Case {
        std::vector<StyleCatalogueRow> rows;
        std::string csvBody;
        std::string htmlRow;
    };
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{row("Pop", 120, {"C", "a", "b"}, true, true)},
         "USER01;3;Pop;120;po;po;C, a, b\r\n",
         "<tr><td>USER01</td><td>3</td><td>Pop</td><td>120</td><td>●</td><td>★</td><td>C, a, b</td></tr>\n"},
        {{row("A;B", std::nullopt, {})},
         "USER01;3;\"A;B\";;;;\r\n",
         "<tr><td>USER01</td><td>3</td><td>A;B</td><td></td><td></td><td></td><td></td></tr>\n"},
        {{row("Say \"hi\"", 90, {})},
         "USER01;3;\"Say \"\"hi\"\"\";90;;;\r\n",
         "<tr><td>USER01</td><td>3</td><td>Say &quot;hi&quot;</td><td>90</td><td></td><td></td><td></td></tr>\n"},
        {{row("=HYPERLINK(1)", 90, {"-x"})},
         "USER01;3;'=HYPERLINK(1);90;;;'-x\r\n",
         "<tr><td>USER01</td><td>3</td><td>=HYPERLINK(1)</td><td>90</td><td></td><td></td><td>-x</td></tr>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(styleCatalogueCsv(c.rows), "Banka;Slot;Emri;Tempo;Tinguj USER;Favorit;Etiketa\r\n" + c.csvBody);
        const std::string html = styleCatalogueHtml("A&B.SET", c.rows);
        EXPECT_NE(html.find("<title>A&amp;B.SET</title>"), std::string::npos);
        EXPECT_NE(html.find("<h1>A&amp;B.SET — " + std::to_string(c.rows.size()) +
                            (c.rows.size() == 1 ? " stil" : " stile") + "</h1>"),
                  std::string::npos);
        if (!c.htmlRow.empty()) {
            EXPECT_NE(html.find(c.htmlRow), std::string::npos) << html;
        }
        EXPECT_TRUE(html.ends_with("Tempo lexohet nga stili.</p></body></html>\n"));
    }
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StyleCatalogueFiles, TheByteOrderMarkGoesByTheFileNameAndAFailedWriteLeavesNothing)
{
    bt::ScratchFolder folder;
    writeCatalogueFile(folder.path() / "a.CSV", "x");
    writeCatalogueFile(folder.path() / "a.html", "x");
    EXPECT_EQ(fileText(folder.path() / "a.CSV"), "\xEF\xBB\xBFx");
    EXPECT_EQ(fileText(folder.path() / "a.html"), "x");

    CatalogueFixture c({styleOf(1, "One", 0), styleOf(2, "Two", 1)});
    c.fx.fileDialogs.answerNext((folder.path() / "missing" / "k.csv").string());
    c.state.saveCatalogue(false);
    EXPECT_EQ(c.workspace->logLines().front().rfind("Gabim: ", 0), 0u) << c.workspace->logLines().front();
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));

    c.state.favouritesOnly = true; // the file holds every style, whatever the page shows
    c.fx.fileDialogs.answerNext((folder.path() / "k.html").string());
    c.state.saveCatalogue(true);
    EXPECT_EQ(c.fx.fileDialogs.requests().back().suggestedName, "A_katalog.html");
    EXPECT_EQ(c.workspace->logLines().front(),
              "Katalogu u ruajt: " + (folder.path() / "k.html").string() + " (2 stile)");
    EXPECT_NE(fileText(folder.path() / "k.html").find("— 2 stile"), std::string::npos);
}

// Python's own csv module (";" as the delimiter, the byte order mark taken off) and html.parser read the files back to
// the rows, cell for cell.
TEST(StyleCatalogueFiles, PythonsCsvAndHtmlReadersGiveBackTheRows)
{
    bt::ScratchFolder folder;
    const std::vector<StyleCatalogueRow> rows = {row("Pop; \"live\"", 120, {"C", "a"}, true, true),
                                                 row("<b>&'x/", std::nullopt, {}), row("Line\nbreak", 70, {"t"})};
    writeCatalogueFile(folder.path() / "k.csv", styleCatalogueCsv(rows));
    writeCatalogueFile(folder.path() / "k.html", styleCatalogueHtml("S.SET", rows));
    std::ofstream(folder.path() / "read.py") << R"(import csv, sys
from html.parser import HTMLParser
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    for r in csv.reader(f, delimiter=';'):
        print('\x1f'.join(r).replace('\n', '\\n'))
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.row = None; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.row = []
        if tag in ('td', 'th'): self.cell = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.row.append(self.cell); self.cell = None
        if tag == 'tr': print('\x1f'.join(self.row).replace('\n', '\\n'))
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
Cells().feed(open(sys.argv[2], encoding='utf-8').read())
)";
    const std::string command = "/usr/bin/python3 " + (folder.path() / "read.py").string() + " " +
                                (folder.path() / "k.csv").string() + " " + (folder.path() / "k.html").string() + " > " +
                                (folder.path() / "out.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string want = "Banka\x1fSlot\x1f"
                       "Emri\x1fTempo\x1fTinguj USER\x1f"
                       "Favorit\x1f"
                       "Etiketa\n";
    for (const std::string line : {"USER01\x1f"
                                   "3\x1fPop; \"live\"\x1f"
                                   "120\x1fpo\x1fpo\x1f"
                                   "C, a\n",
                                   "USER01\x1f"
                                   "3\x1f<b>&'x/\x1f\x1f\x1f\x1f\n",
                                   "USER01\x1f"
                                   "3\x1fLine\\nbreak\x1f"
                                   "70\x1f\x1f\x1ft\n"})
        want += line;
    want += "Banka\x1fSlot\x1f"
            "Emri\x1fTempo\x1fUSER\x1f★\x1f"
            "Etiketa\n";
    for (const std::string line : {"USER01\x1f"
                                   "3\x1fPop; \"live\"\x1f"
                                   "120\x1f●\x1f★\x1f"
                                   "C, a\n",
                                   "USER01\x1f"
                                   "3\x1f<b>&'x/\x1f\x1f\x1f\x1f\n",
                                   "USER01\x1f"
                                   "3\x1fLine\\nbreak\x1f"
                                   "70\x1f\x1f\x1ft\n"})
        want += line;
    EXPECT_EQ(fileText(folder.path() / "out.txt"), want);
}

} // namespace
} // namespace brovane::analysis
