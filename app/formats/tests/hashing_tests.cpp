#include "app/formats/hashing.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

ByteVector text(std::string_view s)
{
    return ByteVector(s.begin(), s.end());
}

TEST(Hashing, Fnv1a64KnownValues)
{
    EXPECT_EQ(fnv1a64(ByteVector{}), static_cast<std::int64_t>(0xcbf29ce484222325ull));
    EXPECT_EQ(fnv1a64(text("a")), static_cast<std::int64_t>(0xaf63dc4c8601ec8cull));
    EXPECT_EQ(fnv1a64(text("foobar")), static_cast<std::int64_t>(0x85944171f73967e8ull));
    const ByteVector foo = text("foo");
    const ByteVector bar = text("bar");
    EXPECT_EQ(fnv1a64({ByteView(foo), ByteView(bar)}), fnv1a64(text("foobar")));
    EXPECT_EQ(fnv1a64(std::initializer_list<ByteView>{}), fnv1a64(ByteVector{}));
}

TEST(Hashing, ContentKeyIsCountAndSignedHex)
{
    // XXH3-64 of the empty input is 0x2d06800538d394c2 and of "a" 0xe6c632b61e964e1f (negative as signed).
    EXPECT_EQ(fastHash64(ByteVector{}), static_cast<std::int64_t>(0x2d06800538d394c2ull));
    EXPECT_EQ(contentKey(ByteVector{}), "0:2d06800538d394c2");
    EXPECT_EQ(contentKey(text("a")), "1:-1939cd49e169b1e1");
    EXPECT_EQ(contentKey(text("abcdefgh")), "8:6f45a76842a96483");
}

TEST(Hashing, HexOfBytes)
{
    EXPECT_EQ(hexOfBytes(ByteVector{}), "");
    EXPECT_EQ(hexOfBytes(ByteVector{0x00, 0x0f, 0xa0, 0xff, 0x12, 0x14, 0xc7, 0x10}), "000fa0ff1214c710");
}

TEST(Hashing, BytesEqual)
{
    EXPECT_TRUE(bytesEqual(ByteVector{}, ByteVector{}));
    EXPECT_TRUE(bytesEqual(ByteVector{1, 2}, ByteVector{1, 2}));
    EXPECT_FALSE(bytesEqual(ByteVector{1, 2}, ByteVector{1, 3}));
    EXPECT_FALSE(bytesEqual(ByteVector{1, 2}, ByteVector{1, 2, 3}));
}

TEST(Hashing, FormatMegabytes)
{
    EXPECT_EQ(formatMegabytes(0), "0.0 MB");
    EXPECT_EQ(formatMegabytes(1048576), "1.0 MB");
    EXPECT_EQ(formatMegabytes(1572864), "1.5 MB");
    EXPECT_EQ(formatMegabytes(10485759), "10.0 MB");
    EXPECT_EQ(formatMegabytes(10485760), "10 MB");
    EXPECT_EQ(formatMegabytes(15728640), "15 MB");
    EXPECT_EQ(formatMegabytes(1073741824), "1024 MB");
}

TEST(Hashing, PathKey)
{
    EXPECT_EQ(pathKey("style/user01.sty"), "STYLE/USER01.STY");
    EXPECT_EQ(pathKey("STYLE/./x/../User01.Sty"), "STYLE/USER01.STY");
    EXPECT_EQ(pathKey("PCM\\ram01.pcm"), "PCM/RAM01.PCM");
    EXPECT_EQ(pathKey("sound/"), "SOUND");
    EXPECT_EQ(pathKey("këngë/çaj.set"), "KËNGË/ÇAJ.SET");
    EXPECT_EQ(pathKey("/home/a/b.SET"), "/HOME/A/B.SET");
    EXPECT_EQ(pathKey(""), "");
}

TEST(Hashing, SlotRefText)
{
    EXPECT_EQ((SlotRef{"USER01.STY", 0}).text(), "USER01.STY/1");
    EXPECT_EQ((SlotRef{"FAVORITE10.STY", 47}).text(), "FAVORITE10.STY/48");
    EXPECT_LT((SlotRef{"A", 3}), (SlotRef{"B", 0}));
}

} // namespace
} // namespace brovane::formats
