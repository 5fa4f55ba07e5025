#include "app/convert/kst_archive_writer.h"
#include "app/shell/user_error.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/set_folder.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
using formats::ByteVector;
using formats::KstNode;
using formats::SharedBytes;

ByteVector bytes(std::initializer_list<int> values)
{
    ByteVector out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(KstArchiveWriter, NodesSerialiseAsTheKeyboardReadsThem)
{
    // Kind, name, size 0 and nothing else for an empty Leaf; "Root", 0, the version and size 0 (11 bytes) for an
    // empty Root.
    EXPECT_EQ(KstNode::leaf("A", SharedBytes()).encode(), bytes({'L', 'e', 'a', 'f', 0, 'A', 0, 0, 0, 0, 0}));
    EXPECT_EQ(KstNode::root({}, 0x0203).encode(), bytes({'R', 'o', 'o', 't', 0, 2, 3, 0, 0, 0, 0}));
    // A branch's size counts its children's whole serialised form, not its own head.
    const ByteVector nested =
        KstNode::root({KstNode::branch("B", {KstNode::leaf("C", SharedBytes(bytes({7})))})}).encode();
    EXPECT_EQ(nested, bytes({'R', 'o', 'o', 't', 0, 1,  0,   0,   0,   0,   25, 'B', 'r', 'a', 'n', 'c', 'h', 0,
                             'B', 0,   0,   0,   0, 12, 'L', 'e', 'a', 'f', 0,  'C', 0,   0,   0,   0,   1,   7}));
}

TEST(KstArchiveWriter, WrittenArchivesAreReadBackFromTheDisk)
{
    testing::ScratchFolder scratch;
    const ByteVector style = testing::pa5xTemplateArchive();
    const ByteVector pad = testing::kstPadArchive(testing::kstClipMidi({{{0, 60, 100, 96}}}));

    writeKstArchive(scratch / "000 Jazz.stg", style, KstArchiveKind::style);
    writeKstArchive(scratch / "Intro.pdc", pad, KstArchiveKind::part);
    // What the writers produce parses and serialises again to the very same bytes.
    for (const char* name : {"000 Jazz.stg", "Intro.pdc"}) {
        const SharedBytes read = formats::readFileBytes(scratch / name);
        EXPECT_EQ(formats::parseKstArchive(read).encode(), read.toVector()) << name;
    }

    // A path that exists is refused and kept as it was.
    EXPECT_THROW(writeKstArchive(scratch / "Intro.pdc", style, KstArchiveKind::part), fs::filesystem_error);
    EXPECT_EQ(formats::readFileBytes(scratch / "Intro.pdc").toVector(), pad);

    // One byte past the tree: the read-back names the Root's end and the file's length; the file stays.
    ByteVector trailing = pad;
    trailing.push_back(0);
    try {
        writeKstArchive(scratch / "Trailing.pdc", trailing, KstArchiveKind::part);
        ADD_FAILURE() << "a trailing byte passed";
    }
    catch (const formats::KorgFormatException& error) {
        EXPECT_EQ(error.message(),
                  "KST: pema mbaron te " + std::to_string(pad.size()) + " nga " + std::to_string(trailing.size()));
    }
    EXPECT_TRUE(fs::exists(scratch / "Trailing.pdc"));

    // A style cut short: the style reader's own text.
    const ByteVector cutStyle(style.begin(), style.end() - 3);
    try {
        writeKstArchive(scratch / "001 Cut.stg", cutStyle, KstArchiveKind::style);
        ADD_FAILURE() << "a cut style passed";
    }
    catch (const std::logic_error& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    // A cut tree fails with the tree reader's error.
    const ByteVector cut(pad.begin(), pad.end() - 3);
    EXPECT_THROW(writeKstArchive(scratch / "Cut.pdc", cut, KstArchiveKind::part), formats::KorgFormatException);
}

TEST(KstArchiveWriter, NamesOfTheLayoutWithOurOwnFallbacks)
{
    struct Case {
        std::string got;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {kstStyleFileName(0, "Jazz"), "000 Jazz.stg"},
        {kstStyleFileName(5, "A/B"), "005 A_B.stg"},
        {kstStyleFileName(47, " Slow\xEB "), "047 Slow\xC3\xAB.stg"}, // stored one byte per character
        {kstPadFileBase(0, "Intro"), "Intro"},
        {kstPadFileBase(2, "a/b"), "a_b"},
        {kstPadFileBase(3, ""), "Pad 4"},
        {kstPadFileBase(0, "."), "Pad 1"},
        {kstPadFileBase(1, ".."), "Pad 2"},
        {kstPadFileBase(4, "con"), "Pad 5"},
        {kstPadFileBase(5, "Hit."), "Pad 6"},
        {kstKeyboardSetFileBase(0, "Piano"), "1 Piano"},
        {kstKeyboardSetFileBase(11, "A:B"), "12 A_B"},
        {kstKeyboardSetFileBase(2, "Strings."), "Keyboard Set 3"},
        {kstBankFolderName("USER01", 1), "User 01"},
        {kstBankFolderName("favorite3", 2), "Favorite 03"},
        {kstBankFolderName("My Bank", 3), "My Bank"},
        {kstBankFolderName("..", 1), "Bank 01"},
        {kstBankFolderName(".", 2), "Bank 02"},
        {kstBankFolderName("", 3), "Bank 03"},
        {kstBankFolderName("CON", 4), "Bank 04"},
        {kstBankFolderName("LPT1", 12), "Bank 12"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(KstArchiveWriter, PathsStayUnderTheTarget)
{
    testing::ScratchFolder scratch;
    const fs::path target = scratch / "New.KST";
    fs::create_directories(target / "PAD");
    EXPECT_EQ(pathUnderTarget(target, "PAD/User 01/Intro.pdc"), target / "PAD" / "User 01" / "Intro.pdc");
    for (const char* outside : {"../x.pdc", "PAD/../../x.pdc", "/etc/x", "PAD//x.pdc", "PAD/./x.pdc", ""})
        EXPECT_THROW(pathUnderTarget(target, outside), shell::UserError) << outside;
    // A link inside the target is not written through.
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", target / "STYLE");
    EXPECT_THROW(pathUnderTarget(target, "STYLE/User 01/000 A.stg"), shell::UserError);
}

TEST(KstArchiveWriter, ReportedErrorsCarryThePathOfOurOwnFileErrors)
{
    EXPECT_EQ(reportedErrorText(formats::SetFileError("Emri përsëritet", "/t/STYLE/User 01/000 A.stg")),
              "Emri përsëritet: /t/STYLE/User 01/000 A.stg");
    EXPECT_EQ(reportedErrorText(formats::KorgFormatException("KST: x")), "KorgFormatException: KST: x");
}

} // namespace
} // namespace brovane::convert
