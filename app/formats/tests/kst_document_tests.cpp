/*
 * Writes whole set folders into a temporary directory and checks what readKstDocument makes of
 * them: which files it lists, in what order, and which errors it keeps beside the entries that
 * read well. The fixture gives each test a fresh directory and removes it afterwards. Most content
 * comes from writeKstFolder, and writeText adds the damaged, oversized or foreign files. The later
 * tests write archives back and load a folder through loadKstDocumentInBackground.
 */
#include "app/formats/kst_document.h"

#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

class KstDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brovane_kst_test_XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real path
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_temp = pattern;
    }
    void TearDown() override { fs::remove_all(m_temp); }
    fs::path m_temp;
};

void writeText(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on file before
    // a caller resizes or reads it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(KstDocumentTest, ReadsEveryArchiveBelowTheFolderInLowerCasePathOrder)
{
    const fs::path folder = m_temp / "My.KST";
    testing::KstFolderSpec spec;
    spec.styles = {testing::typicalKstStyle("beta", 1), testing::typicalKstStyle("Alpha", 2)};
    spec.pads = {"Pad Two", "pad one"};
    spec.keyboardSets = {"Piano"};
    const std::vector<std::string> written = testing::writeKstFolder(folder, spec);

    // Upper-case extensions count; a broken pad keeps its error; a broken style too.
    writeText(folder / "STYLE/User 02/000 Upper.STG", "");
    writeText(folder / "PAD/User 01/Broken.pdc", std::string_view("Root\0\x01", 6));
    writeText(folder / "notes.txt", "x");
    // Links are not followed, whether to a file or to a folder outside the set.
    const fs::path outside = m_temp / "outside";
    testing::writeKstFolder(outside, {{testing::typicalKstStyle("Outside")}, {}, {}, false});
    fs::create_directory_symlink(outside / "STYLE", folder / "STYLE" / "Linked");
    // If links were followed, this one would add a fourth style between "001 Alpha" and the one in
    // "User 02".
    fs::create_symlink(outside / "STYLE/User 01/000 Outside.stg", folder / "STYLE/User 01/050 Link.stg");

    const KstDocument document = readKstDocument(folder);
    EXPECT_EQ(document.path, folder);
    ASSERT_EQ(document.styles.size(), 3u);
    EXPECT_EQ(document.styles[0].fileName, "STYLE/User 01/000 beta.stg");
    EXPECT_EQ(document.styles[1].fileName, "STYLE/User 01/001 Alpha.stg");
    EXPECT_EQ(document.styles[2].fileName, "STYLE/User 02/000 Upper.STG");
    EXPECT_EQ(document.styles[0].name, "beta");
    EXPECT_EQ(document.styles[0].elements.size(), 15u);
    EXPECT_FALSE(document.styles[0].error);
    EXPECT_TRUE(document.styles[2].error);
    EXPECT_TRUE(document.styles[2].elements.empty());

    ASSERT_EQ(document.padFiles.size(), 3u);
    EXPECT_EQ(document.padFiles[0].relativePath, "PAD/User 01/Broken.pdc");
    // Offset 5 is where the two-byte version begins; the file has one byte of it.
    EXPECT_EQ(document.padFiles[0].error, "KST: madhësi jashtë skedarit te 5");
    // "Pad Two" was given first, and a capital P also sorts before a small one in byte order, so
    // this place shows that case is ignored.
    EXPECT_EQ(document.padFiles[1].name, "pad one");
    EXPECT_EQ(document.padFiles[2].name, "Pad Two");
    EXPECT_FALSE(document.padFiles[2].error);
    ASSERT_EQ(document.keyboardSetFiles.size(), 1u);
    EXPECT_EQ(document.keyboardSetFiles[0].name, "1 Piano");
    EXPECT_EQ(document.keyboardSetFiles[0].relativePath, "KEYBOARDSET/User 01/1 Piano.ksc");

    // Keys are in lower case, so the .STG file counts under .stg, and the links are left out. The
    // sum is 10: the 7 files of writeKstFolder and the 3 added here.
    EXPECT_EQ(
        document.countsByExtension,
        (std::map<std::string, int>{{".stg", 3}, {".pdc", 3}, {".ksc", 1}, {".pcg", 1}, {".pcm", 1}, {".txt", 1}}));
    EXPECT_EQ(written.size(), 7u);
}

// A damaged pad or keyboard set of gigabytes (sparse here, so the test costs no disk) is refused by its size and
// never read; the rest of the set lists as before.
TEST_F(KstDocumentTest, PadsAndKeyboardSetsTooLargeToBeOneAreRefusedUnread)
{
    const fs::path folder = m_temp / "Big.KST";
    testing::KstFolderSpec spec;
    spec.pads = {"Good"};
    testing::writeKstFolder(folder, spec);
    // One size is 8 MiB plus a single byte, 8388609, which ties the pad limit down from above. The
    // braces make the shifts run in uintmax_t, as 4 << 30 does not fit a 32-bit int.
    const struct {
        const char* file;
        std::uintmax_t size;
    } cases[] = {
        {"PAD/User 01/Huge.pdc", std::uintmax_t{4} << 30},
        {"PAD/User 01/Just Over.pdc", (std::uintmax_t{8} << 20) + 1},
        {"KEYBOARDSET/User 01/Huge.ksc", std::uintmax_t{4} << 30},
    };
    for (const auto& c : cases) {
        writeText(folder / c.file, "");
        fs::resize_file(folder / c.file, c.size);
    }
    const KstDocument document = readKstDocument(folder);
    ASSERT_EQ(document.padFiles.size(), 3u);
    EXPECT_FALSE(document.padFiles[0].error);
    // The entry still has a name although the file is not read.
    EXPECT_EQ(document.padFiles[1].name, "Huge");
    EXPECT_EQ(document.padFiles[1].error, padTooLargeText);
    EXPECT_EQ(document.padFiles[2].name, "Just Over");
    EXPECT_EQ(document.padFiles[2].error, padTooLargeText);
    ASSERT_EQ(document.keyboardSetFiles.size(), 1u);
    EXPECT_EQ(document.keyboardSetFiles[0].error, keyboardSetTooLargeText);
}

TEST_F(KstDocumentTest, WholeFolderWritesBackByteForByte)
{
    const fs::path folder = m_temp / "Round.KST";
    testing::KstFolderSpec spec;
    spec.styles = {testing::typicalKstStyle("One", 1), testing::typicalKstStyle("Two & Three", 2)};
    spec.pads = {"P"};
    spec.keyboardSets = {"K"};
    int archives = 0;
    for (const std::string& relative : testing::writeKstFolder(folder, spec)) {
        const SharedBytes bytes = readFileBytes(folder / relative);
        if (relative.ends_with(".stg") || relative.ends_with(".pdc") || relative.ends_with(".ksc")) {
            EXPECT_EQ(parseKstArchive(bytes).encode(), bytes.toVector()) << relative;
            ++archives;
        }
    }
    // Two styles, one pad and one keyboard set. The count fails if the extension filter lets too
    // few files through to be compared.
    EXPECT_EQ(archives, 4);
}

TEST_F(KstDocumentTest, BackgroundLoadGivesTheDocumentOrTheListingError)
{
    const fs::path folder = m_temp / "Bg.KST";
    testing::writeKstFolder(folder, {{testing::typicalKstStyle("Only")}, {}, {}, false});
    const KstDocument document = loadKstDocumentInBackground(folder).get();
    ASSERT_EQ(document.styles.size(), 1u);
    EXPECT_EQ(document.styles[0].name, "Only");

    // Stands outside EXPECT_THROW because starting the load must succeed even for a missing
    // folder; the error comes out of get.
    auto missing = loadKstDocumentInBackground(m_temp / "Missing.KST");
    EXPECT_THROW(missing.get(), fs::filesystem_error);
}

} // namespace
} // namespace brovane::formats
