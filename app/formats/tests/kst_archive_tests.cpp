#include "app/formats/format_refusal.h"
#include "app/formats/kst_archive.h"

#include "app/formats/fuzz/kst_archive_fuzz.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/tests/fuzz_seed_support.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace brovane::formats {
namespace {

// A part with a NUL inside must come as a string_view with its length given, since a bare literal
// would end at the first NUL. The terminator of a literal is not copied in either case.
ByteVector bytesOf(std::initializer_list<std::string_view> parts)
{
    ByteVector out;
    for (const std::string_view part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Returns a fixed text when parsing succeeds, so a damaged case that is accepted shows up as a
// plain mismatch. Other exception types pass through and fail the test.
std::string messageOf(const ByteVector& bytes)
{
    try {
        parseKstArchive(ByteView(bytes));
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "(parsed)";
}

TEST(KstArchive, SerialisedFormsOfTheSmallestNodes)
{
    // An empty Root is 11 bytes: kind, 0, version, size 0.
    EXPECT_EQ(KstNode::root({}, 0x0102).encode(), (ByteVector{'R', 'o', 'o', 't', 0, 0x01, 0x02, 0, 0, 0, 0}));
    EXPECT_EQ(KstNode::leaf("a", {}).encode(), (ByteVector{'L', 'e', 'a', 'f', 0, 'a', 0, 0, 0, 0, 0}));
    const KstNode tree = KstNode::root({KstNode::branch("B", {KstNode::leaf("x", SharedBytes{7, 8})})});
    const ByteVector encoded = tree.encode();
    // The sizes add up from the inside. The Leaf takes 7 + 4 + 2 = 13 bytes, which is the Branch's
    // size 0x0D; the Branch header takes 9 + 4 = 13 more, which makes the Root's size 26, or 0x1A.
    EXPECT_EQ(encoded, bytesOf({std::string_view("Root\0\x01\x00\x00\x00\x00\x1A", 11),
                                std::string_view("Branch\0B\0\x00\x00\x00\x0D", 13),
                                std::string_view("Leaf\0x\0\x00\x00\x00\x02\x07\x08", 13)}));
    EXPECT_EQ(tree.encodedSize(), encoded.size());
    EXPECT_EQ(parseKstArchive(ByteView(encoded)), tree);
}

TEST(KstArchive, ReadingAndWritingGivesTheSameBytes)
{
    testing::KstStyleSpec spec = testing::typicalKstStyle("Round & \xC3\xABtrip", 3);
    // The CRLF line ends, like the "&" and the two-byte letter in the name, would show any tidying
    // of text on the way through.
    spec.lineEnd = "\r\n";
    const ByteVector bytes = testing::kstStyleArchive(spec);
    const KstNode root = parseKstArchive(ByteView(bytes));
    EXPECT_EQ(root.encode(), bytes);
    EXPECT_EQ(root.version, 0x0100);
    // Leaf data shares the file's storage rather than copying it.
    const SharedBytes shared(bytes);
    const KstNode again = parseKstArchive(shared);
    const KstNode& stage = again.children.back();
    // A copied leaf would have its data at an address outside the buffer of shared.
    EXPECT_GE(stage.data.data(), shared.data());
    EXPECT_LE(stage.data.data() + stage.data.size(), shared.data() + shared.size());
}

// The Root holds two children named "a", to fix what happens with duplicates: child gives the
// first, while withChildReplaced replaces both and keeps the order, the other children and the
// version.
TEST(KstArchive, ChildLookupAndReplacement)
{
    const KstNode root = KstNode::root(
        {KstNode::leaf("a", SharedBytes{1}), KstNode::branch("b", {}), KstNode::leaf("a", SharedBytes{2})}, 0x0203);
    ASSERT_NE(root.child("a"), nullptr);
    EXPECT_EQ(root.child("a")->data, (SharedBytes{1}));
    EXPECT_EQ(root.child("c"), nullptr);
    // Compares addresses, so the lookup has to return a pointer into the tree itself and not to a
    // copy.
    EXPECT_EQ(root.childWhere([](std::string_view n) { return n.starts_with("b"); }), &root.children[1]);

    const KstNode replaced = root.withChildReplaced("a", KstNode::leaf("a", SharedBytes{9}));
    EXPECT_EQ(replaced.version, 0x0203);
    ASSERT_EQ(replaced.children.size(), 3u);
    EXPECT_EQ(replaced.children[0].data, (SharedBytes{9}));
    EXPECT_EQ(replaced.children[1], root.children[1]);
    EXPECT_EQ(replaced.children[2].data, (SharedBytes{9}));
    EXPECT_EQ(root.children[0].data, (SharedBytes{1})); // the original is untouched
}

TEST(KstArchive, DamagedTreesGiveTheirMessage)
{
    // Root version 1, then one Branch "B" whose body is given per case.
    const auto withBody = [](std::uint32_t rootSize, const ByteVector& body) {
        // The body starts right after the 11-byte Root header, so an offset in a message is 11
        // plus the place in the body. The name in "Leaf\0ab" begins 5 bytes in, hence 16; the size
        // missing after "Leaf\0x\0" is looked for at 11 + 7 = 18.
        ByteVector out = bytesOf({std::string_view("Root\0\x00\x01", 7)});
        // Passed in rather than taken from the body, so that a case can state a wrong size: 99
        // runs past the file, and 11 is one byte short of the 12-byte leaf.
        appendBe32(out, rootSize);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const ByteVector leafX = bytesOf({std::string_view("Leaf\0x\0\x00\x00\x00\x01Z", 12)});
    struct Case {
        const char* what;
        ByteVector bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown kind", withBody(7, bytesOf({std::string_view("Tree\0x\0", 7)})),
         "KST: nyje e panjohur \"Tree\" te 11"},
        {"kind without end", bytesOf({"Roo"}), "KST: emër pa fund te 0"},
        {"name without end", withBody(3, bytesOf({std::string_view("Leaf\0ab", 7)})), "KST: emër pa fund te 16"},
        {"no version", bytesOf({std::string_view("Root\0\x01", 6)}), "KST: madhësi jashtë skedarit te 5"},
        {"no size", withBody(9, bytesOf({std::string_view("Leaf\0x\0\x00\x00", 9)})),
         "KST: madhësi jashtë skedarit te 18"},
        {"leaf past the end", withBody(12, bytesOf({std::string_view("Leaf\0x\0\x00\x00\x00\x09Z", 12)})),
         "KST: \"x\" del jashtë skedarit"},
        {"root past the end", withBody(99, leafX), "KST: \"\" del jashtë skedarit"},
        {"child past its parent", withBody(11, leafX), "KST: \"\" s'mbyllet saktë"},
        {"trailing byte",
         [&] {
             ByteVector b = withBody(12, leafX);
             b.push_back(0);
             return b;
         }(),
         "KST: pema mbaron te 23 nga 24"},
        {"empty file", {}, "KST: emër pa fund te 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(c.bytes), c.message) << c.what;
    }
}

TEST(KstArchive, NamesWithPathsAreOnlyNames)
{
    // Names are data: "../x" and "a/b" read and write back, and reading creates nothing on disk.
    const KstNode root = KstNode::root({KstNode::leaf("../x", SharedBytes{1}), KstNode::leaf("a/b", SharedBytes{2}),
                                        KstNode::leaf("/etc/passwd", SharedBytes{3})});
    // Counts the direct entries of the working folder; the same count after parsing shows that no
    // file was added there.
    const auto cwdBefore = std::distance(std::filesystem::directory_iterator("."), {});
    const KstNode parsed = parseKstArchive(ByteView(root.encode()));
    EXPECT_EQ(parsed, root);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), cwdBefore);
}

TEST(KstArchive, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Built outside in: each Branch "b" adds 13 bytes around the 11-byte Leaf at the bottom.
    constexpr std::uint32_t kLevels = 100000;
    constexpr std::uint32_t kLeaf = 11;
    constexpr std::uint32_t kBranchHeader = 13;
    ByteVector archive = bytesOf({std::string_view("Root\0\x01\x00", 7)});
    // The sizes are all correct, here 100000 * 13 + 11 = 1300011, so the depth is the only thing
    // left to refuse.
    appendBe32(archive, kLevels * kBranchHeader + kLeaf);
    for (std::uint32_t level = kLevels; level > 0; --level) {
        appendText(archive, std::string_view("Branch\0b\0", 9));
        // The size leaves out the branch's own header: the outermost holds 99999 * 13 + 11 =
        // 1299998 bytes, the innermost just the 11 of the leaf.
        appendBe32(archive, (level - 1) * kBranchHeader + kLeaf);
    }
    const ByteVector leaf = KstNode::leaf("x", {}).encode();
    archive.insert(archive.end(), leaf.begin(), leaf.end());
    // Matches the beginning of the message only, so the depth limit can change without breaking
    // the test.
    EXPECT_EQ(messageOf(archive).rfind("KST: pema shumë e thellë te ", 0), 0u);
}

TEST(KstArchive, NamesConvertBetweenTheStoredBytesAndText)
{
    EXPECT_EQ(kstNameFromText("Këngë"), "K\xEBng\xEB");
    EXPECT_EQ(kstNameToText("K\xEBng\xEB"), "Këngë");
    EXPECT_THROW(kstNameFromText("\xE2\x82\xAC"), FormatRefusal); // the euro sign is above 255
}

TEST(KstArchive, WritableNamesAreThoseOfOneByteACharacter)
{
    const struct {
        const char* text;
        std::optional<std::string> stored;
    } cases[] = {
        {"Fill1", "Fill1"},
        {"Këngë", "K\xEBng\xEB"},
        {"\xC3\xBF", "\xFF"},           // U+00FF, the last that fits
        {"\xC4\x80", std::nullopt},     // U+0100
        {"\xE2\x82\xAC", std::nullopt}, // the euro sign
        {"a\xC3", std::nullopt},        // a cut sequence
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writableKstName(c.text), c.stored) << c.text;
        if (c.stored)
            EXPECT_EQ(kstNameFromText(c.text), *c.stored) << c.text;
        else
            EXPECT_THROW(kstNameFromText(c.text), FormatRefusal) << c.text;
    }
}

TEST(KstArchive, FuzzEntryReplaysItsSeeds)
{
    const std::filesystem::path seeds = test::fuzzFolder() / "kst_seeds";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as a function
        // declaration.
        const ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(kstArchiveFuzzCase(bytes.data(), bytes.size())) << entry.path();
        ++count;
    }
    EXPECT_GE(count, 3);
    // Lengths 0 to 39, filled with the length as the byte value, cover empty input and input too
    // short for a full header.
    for (std::size_t n = 0; n < 40; ++n) {
        const ByteVector tiny(n, static_cast<std::uint8_t>(n));
        EXPECT_TRUE(kstArchiveFuzzCase(tiny.data(), n)) << n;
    }
}

} // namespace
} // namespace brovane::formats
