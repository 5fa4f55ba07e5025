// The sales catalogue: WAV names from foreign style names, the page and its escaping, the catalogue folder, the
// SoundFont order, the job's records and files, and the records as the page reads them.
#include "app/analysis/sales_catalogue.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/markup.h"

#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, so the caller's search fails instead of this function throwing.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DemoWavFileName, ForeignNamesStayInsideTheDemoFolderAsPlainFileNames)
{
    // Each forbidden or control character becomes one underscore, so the seven in the third case
    // give seven. Outer blanks and trailing dots go, but a final newline counts as a control
    // character and turns into an underscore. Leading dots may stay because the number stands
    // before them. The last two cases are Windows device names, which are reserved in either case
    // and with an extension too, so an underscore is added.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Pop", "001 Pop.wav"},
        {"a/b:c?d", "001 a_b_c_d.wav"},
        {"\\*\"<>|%", "001 _______.wav"},
        {"  Blanks  ", "001 Blanks.wav"},
        {"Tail. . ", "001 Tail.wav"},
        {"../../etc", "001 .._.._etc.wav"},
        {"Tab\there\n", "001 Tab_here_.wav"},
        {"con", "001 con_.wav"},
        {"LPT1.txt", "001 LPT1.txt_.wav"},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(demoWavFileName(0, name), file);
        // A separator left in the name would add a folder level, and the parent would no longer be
        // the demo folder.
        EXPECT_EQ((fs::path("demo") / demoWavFileName(0, name)).parent_path(), fs::path("demo"));
    }
    // The index counts from 0 and the number from 1, padded to three digits: 41 gives 042, while
    // 1233 gives 1234 and simply grows wider.
    EXPECT_EQ(demoWavFileName(41, "Pop"), "042 Pop.wav");
    EXPECT_EQ(demoWavFileName(1233, "Pop"), "1234 Pop.wav");
}

TEST(CataloguePage, EscapesNamesEncodesPlayersAndListsStylesWithoutDemo)
{
    EXPECT_EQ(platform::escapeMarkup("a&b<c>\"d'/", platform::MarkupKind::html), "a&amp;b&lt;c&gt;&quot;d&#39;&#47;");
    // Blanks are encoded but the marks - _ . ! ~ * ' ( ) stay, the same set that JavaScript's
    // encodeURIComponent leaves alone.
    EXPECT_EQ(percentEncode("001 a_b-c.!~*'().wav"), "001%20a_b-c.!~*'().wav");
    // Encoding works on UTF-8 bytes, so one letter of two bytes gives two groups. The slash is
    // encoded as well, so a name cannot add a path level to the link.
    EXPECT_EQ(percentEncode("ë/"), "%C3%AB%2F");

    CatalogueStyle pop{"Pop <1>", "USER01 1", 120, {"Var1", "Intro1"}, 2, std::nullopt};
    CatalogueStyle ballad{"Ballad", "USER01 2", 72, {}, 0, std::nullopt};
    // The map goes from a style's index to its WAV name, and only index 0 has one. The three
    // numbers after it are megabytes, samples and USER sounds.
    const std::string html =
        buildCatalogueHtml("My & Co.SET", "Pa4X", {pop, ballad}, {{0, "001 Pop _1_.wav"}}, 3, 12, 5);
    EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"sq\"><head><meta charset=\"utf-8\">"));
    EXPECT_NE(html.find("<title>My &amp; Co.SET · Katalogu</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>My &amp; Co.SET <span>· Pa4X</span></h1>"), std::string::npos);
    // The USER total is the 5 passed in, not the sum of the styles' own counts, which is 2.
    EXPECT_NE(html.find("<div><b>2</b> stile</div><div><b>5</b> tinguj USER</div><div><b>12</b> samples · <b>3</b> "
                        "MB</div><div><b>1</b> demo audio</div>"),
              std::string::npos);
    // One name appears in three forms: lower case and escaped in data-n, escaped as the visible
    // name, and in the link as the percent-encoded file name.
    EXPECT_NE(html.find("<div class=\"st\" data-n=\"pop &lt;1&gt;\"><div class=\"n\">1</div><div><div "
                        "class=\"name\">Pop &lt;1&gt;</div><div class=\"meta\">USER01 1 · 120 BPM · 2 elementë · 2 "
                        "tinguj USER</div></div><audio controls preload=\"none\" "
                        "src=\"demo/001%20Pop%20_1_.wav\"></audio></div>\n"),
              std::string::npos);
    // A style absent from the map keeps its row and number but gets a note in place of the player.
    EXPECT_NE(html.find("<div class=\"n\">2</div><div><div class=\"name\">Ballad</div><div class=\"meta\">USER01 2 · "
                        "72 BPM · 0 elementë · 0 tinguj USER</div></div><div class=\"meta\">pa demo</div></div>\n"),
              std::string::npos);
    EXPECT_TRUE(html.ends_with("jo si në organo.</footer></body></html>"));
}

TEST(CataloguePage, InEnglishEveryTextOfThePageAndItsFolderNameIsEnglish)
{
    // Every count except the demos is 1, which brings out the singular forms: style, sound,
    // element.
    CatalogueStyle pop{"Këngë <1>", "USER01 1", 120, {"Var1"}, 1, std::nullopt};
    const std::string html = buildCatalogueHtml("Imi.SET", "Pa4X", {pop}, {}, 3, 1, 1, "en");
    EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"en\"><head>"));
    EXPECT_NE(html.find("<title>Imi.SET · Catalogue</title>"), std::string::npos);
    EXPECT_NE(html.find("<div><b>1</b> style</div><div><b>1</b> USER sound</div><div><b>1</b> samples · <b>3</b> "
                        "MB</div><div><b>0</b> demo audio</div>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<div class=\"meta\">USER01 1 · 120 BPM · 1 element · 1 USER sound</div>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"meta\">no demo</div>"), std::string::npos);
    EXPECT_NE(html.find("placeholder=\"Search for a style...\""), std::string::npos);
    EXPECT_TRUE(html.ends_with("not as on the keyboard.</footer></body></html>"));
    // The style's own name is the only Albanian on the page.
    const std::string withoutName = html.substr(html.find("</div><div class=\"meta\">"));
    EXPECT_EQ(withoutName.find("\u00eb"), std::string::npos);

    bt::ScratchFolder scratch;
    const std::string set = (scratch.path() / "Mine.SET").string();
    EXPECT_EQ(createCatalogueFolder(scratch.path() / "out", set, "en"), scratch.path() / "out" / "Mine Catalogue");
    // The first call has created its folder, so the same arguments now lead to the next free
    // number.
    EXPECT_EQ(createCatalogueFolder(scratch.path() / "out", set, "en"), scratch.path() / "out" / "Mine Catalogue 2");
    // The job hands its language to the page it writes.
    CatalogueJobArguments arguments{set, "/out", {}, {1}, "", "en"};
    EXPECT_EQ(parseCatalogueJobArguments(catalogueJobArgumentsJson(arguments)).language, "en");
    arguments.language = "sq";
    // Both languages make the round trip, so a parser that fell back to one fixed language would
    // fail one of the two checks.
    EXPECT_EQ(parseCatalogueJobArguments(catalogueJobArgumentsJson(arguments)).language, "sq");
}

TEST(CatalogueFolder, AnExistingCatalogueIsNeverWrittenInto)
{
    bt::ScratchFolder scratch;
    const std::string set = (scratch.path() / "sets" / "Mine.SET").string();
    EXPECT_EQ(createCatalogueFolder(scratch.path() / "out", set), scratch.path() / "out" / "Mine Katalog");
    // A path that ends in a slash has an empty last component, yet it must name the same set; the
    // number shows that the stem came out alike.
    EXPECT_EQ(createCatalogueFolder(scratch.path() / "out", set + "/"), scratch.path() / "out" / "Mine Katalog 2");
    EXPECT_EQ(createCatalogueFolder(scratch.path() / "out", set), scratch.path() / "out" / "Mine Katalog 3");
}

TEST(CatalogueSoundFonts, TheSettingsFirstThenTheLibraryEachOnceTheBuiltInLast)
{
    bt::ScratchFolder scratch;
    const fs::path library = scratch.path() / "lib";
    fs::create_directories(library);
    // The capital extension must be found and the text file passed over.
    for (const char* name : {"Brovane Sounds.sf2", "b.SF2", "a.sf2", "notes.txt"})
        std::ofstream(library / name) << "x";
    shell::AppSettings settings(scratch.path() / "s.json");
    // The settings put the built-in file first and name a.sf2, which the library holds too. The
    // result moves the built-in to the end and lists a.sf2 once. The path under /x does not exist
    // and is still listed.
    settings.set("soundFonts", shell::Json::array({(library / "Brovane Sounds.sf2").string(), "/x/mine.sf2",
                                                   (library / "a.sf2").string()}));
    EXPECT_EQ(catalogueSoundFontPaths(settings, library),
              (std::vector<std::string>{"/x/mine.sf2", (library / "a.sf2").string(), (library / "b.SF2").string(),
                                        (library / "Brovane Sounds.sf2").string()}));
    // No settings and no library folder give an empty list rather than an error.
    EXPECT_TRUE(
        catalogueSoundFontPaths(shell::AppSettings(scratch.path() / "t.json"), scratch.path() / "none").empty());
}

TEST(CatalogueRecords, OnlyTextNumberTextRecordsAreRead)
{
    // The quotation marks in the text have to survive the JSON line.
    const CatalogueRecord step{"step", 3, "Pop \"1\" (pa demo)"};
    const auto back = parseCatalogueRecord(catalogueRecordLine(step));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, "step");
    EXPECT_EQ(back->number, 3);
    EXPECT_EQ(back->text, step.text);
    // The lines fail in turn by being empty, no JSON, too short, a number given as text, a kind
    // that is no text, a fraction, an object and an array too long.
    for (const char* line : {"", "garbage", "[\"step\", 1]", "[\"step\", \"1\", \"x\"]", "[1, 2, \"x\"]",
                             "[\"step\", 1.5, \"x\"]", "{\"kind\": \"step\"}", "[\"a\", 1, \"b\", 4]"})
        EXPECT_FALSE(parseCatalogueRecord(line)) << line;
    const CatalogueJobArguments arguments{"/sets/A.SET", "/out/A Katalog", {"/x.sf2"}, {0, 2}, "/s.json"};
    const CatalogueJobArguments parsed = parseCatalogueJobArguments(catalogueJobArgumentsJson(arguments));
    EXPECT_EQ(parsed.setPath, arguments.setPath);
    EXPECT_EQ(parsed.selection, arguments.selection);
    EXPECT_EQ(parsed.soundFonts, arguments.soundFonts);
    // A value of the wrong type must surface as a UserError, not as an error of the JSON library.
    EXPECT_THROW(parseCatalogueJobArguments("{\"setPath\": 3}"), shell::UserError);
}

TEST(CatalogueJob, WritesADemoPerChosenStyleThePageForAllAndEndsWithItsPath)
{
    bt::ScratchFolder scratch;
    const fs::path set = scratch.path() / "Usage.SET";
    // The set's fourth style does not decode. It is still read as a style, only without a demo, so
    // the indexes of the others do not shift.
    bt::writeTree(set, bt::usageSetFiles({.unreadableStyle = true}));
    const CatalogueSet read = readCatalogueSet(set.string());
    EXPECT_EQ(read.kind, "Pa4X");
    ASSERT_EQ(read.styles.size(), 4u);
    EXPECT_EQ(read.styles[0].bankLabel, "USER01 1");
    EXPECT_FALSE(read.styles[3].demo); // "Broken"

    const fs::path folder = createCatalogueFolder(scratch.path() / "out", set.string());
    std::vector<CatalogueRecord> records;
    // Index 9 lies beyond the four styles and drops out, so the total is 3. The missing SoundFont
    // does not stop the job.
    runCatalogueJob({set.string(), folder.string(), {"/nowhere/missing.sf2"}, {0, 2, 3, 9}, ""},
                    [&](const CatalogueRecord& record) { records.push_back(record); });
    // One total, a step for each of the three chosen styles, and the end.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, "total");
    EXPECT_EQ(records[0].number, 3);
    EXPECT_EQ(records[1].kind, "step");
    EXPECT_EQ(records[1].number, 1);
    EXPECT_EQ(records[3].text, "Broken (pa demo)");
    EXPECT_EQ(records[4].kind, "end");
    EXPECT_EQ(records[4].text, (folder / "index.html").string());
    EXPECT_EQ(records[1].text, "Alpha");
    // The end record counts the demos written: three steps were taken, but the broken style gave
    // no WAV.
    EXPECT_EQ(records[4].number, 2);
    std::set<std::string> wavs;
    for (const auto& entry : fs::directory_iterator(folder / "demo"))
        wavs.insert(entry.path().filename().string());
    // The numbers follow the style's place in the set, not in the selection: Gamma has index 2 and
    // becomes 003 although it was chosen second.
    EXPECT_EQ(wavs, (std::set<std::string>{"001 Alpha.wav", "003 Gamma.wav"}));
    const std::string html = readText(folder / "index.html");
    std::size_t rows = 0;
    for (std::size_t at = html.find("class=\"st\""); at != std::string::npos; at = html.find("class=\"st\"", at + 1))
        ++rows;
    EXPECT_EQ(rows, 4u); // unselected styles are listed too
    EXPECT_NE(html.find("<div class=\"name\">Beta</div><div class=\"meta\">USER01 2"), std::string::npos);
    EXPECT_NE(html.find("src=\"demo/003%20Gamma.wav\""), std::string::npos);
    EXPECT_NE(html.find("<b>2</b> demo audio"), std::string::npos);

    records.clear();
    runCatalogueJob({(scratch.path() / "gone").string(), folder.string(), {}, {0}, ""},
                    [&](const CatalogueRecord& record) { records.push_back(record); });
    // A set that cannot be read gives a single error record, with no total before it, and no
    // exception reaches the caller.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "error");
    // The job words its error in the language it was given.
    records.clear();
    runCatalogueJob({(scratch.path() / "gone").string(), folder.string(), {}, {0}, "", "en"},
                    [&](const CatalogueRecord& record) { records.push_back(record); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "error");
    // The letters ë and ç are common in Albanian and not used in English words here, so their
    // absence tells the language without fixing the wording.
    EXPECT_EQ(records[0].text.find("\u00EB"), std::string::npos) << records[0].text;
    EXPECT_EQ(records[0].text.find("\u00E7"), std::string::npos) << records[0].text;
}

TEST(CatalogueJob, APa5xSetGivesItsStylesFolderAsBankAndADemoOfItsElements)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch.path() / "Mine.KST";
    bt::writeKstFolder(kst, {{bt::typicalKstStyle("Latin"), bt::typicalKstStyle("Pop", 1)}, {}, {}, true});
    const CatalogueSet set = readCatalogueSet(kst.string());
    EXPECT_EQ(set.kind, "Pa5X");
    ASSERT_EQ(set.styles.size(), 2u);
    EXPECT_EQ(set.styles[0].name, "Latin");
    // For this kind of set the bank label is the name of the folder that holds the style.
    EXPECT_EQ(set.styles[0].bankLabel, "User 01");
    ASSERT_TRUE(set.styles[0].demo);
    EXPECT_FALSE(set.styles[0].elementNames.empty());
    const fs::path folder = createCatalogueFolder(scratch.path(), kst.string());
    EXPECT_EQ(folder.filename(), "Mine Katalog");
    std::vector<CatalogueRecord> records;
    // Only index 1 is chosen, so the one WAV is numbered 002 and the end record counts 1.
    runCatalogueJob({kst.string(), folder.string(), {}, {1}, ""},
                    [&](const CatalogueRecord& record) { records.push_back(record); });
    // If the job failed, the last record's text gives the reason, so it is printed with the
    // failure.
    ASSERT_EQ(records.back().kind, "end") << records.back().text;
    EXPECT_EQ(records.back().number, 1);
    EXPECT_TRUE(fs::exists(folder / "demo" / "002 Pop.wav"));
}

TEST(CatalogueJob, TheProgramsEntryReadsItsArgumentsAndWritesJsonLines)
{
    std::istringstream in("not json");
    std::ostringstream out;
    // Arguments that do not parse give exit code 2, and an error record is still written for
    // whoever reads the output.
    EXPECT_EQ(catalogueJobMain(in, out), 2);
    const auto record = parseCatalogueRecord(out.str().substr(0, out.str().find('\n')));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, "error");
    // A source text, which the page reads in its own language.
    EXPECT_EQ(shell::translateTo("en", record->text), "The catalogue job's arguments do not read");
}

} // namespace
} // namespace brovane::analysis
