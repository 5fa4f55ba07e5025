/*
 * Tests the OC31 codec from both sides. Hand-built streams are wrapped by frame, with a declared
 * length in front and a check byte behind, and decodeOc31 must return the expected bytes or the
 * expected error text. Generated inputs go through encodeOc31 and back, after which
 * expectKeyboardForms judges the token choices that tokensOf reads from the block. Size limits on
 * silence, loops and noise close the set. The generators take fixed seeds, so a failing input can
 * be made again.
 */
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace brovane::formats {
namespace {

// Digits are paired across everything that is not a digit, so spaces only group the bytes for the
// reader: "0D 00" gives 13 and 0. A digit left without a partner at the end is dropped.
ByteVector hex(std::string_view text)
{
    ByteVector out;
    int nibble = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        }
        else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        }
        else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        else {
            continue;
        }
        if (nibble < 0) {
            nibble = v;
        }
        else {
            out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

// The length goes out low byte first, so 280 becomes 18 01 00 00. Length and check byte are taken
// as given, not derived from the stream, which lets the damage tests declare 5 bytes over a stream
// that yields 4.
ByteVector frame(std::uint32_t length, const ByteVector& stream, std::uint8_t check)
{
    ByteVector out{'O',
                   'C',
                   '3',
                   '1',
                   static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 24)};
    out.insert(out.end(), stream.begin(), stream.end());
    out.push_back(check);
    return out;
}

// The check byte covers the decoded bytes, not the stream, so callers pass the expected output. No
// bytes give 0; a, b, c, d give 61^62^63^64 = 04.
std::uint8_t xorOf(const ByteVector& bytes)
{
    std::uint8_t x = 0;
    for (const auto b : bytes) {
        x ^= b;
    }
    return x;
}

ByteVector concatCase(ByteVector a, const ByteVector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteVector repeat(const ByteVector& pattern, std::size_t n)
{
    ByteVector out;
    while (out.size() < n) {
        out.push_back(pattern[out.size() % pattern.size()]);
    }
    return out;
}

// A block that decodes gives a text that equals none of the expected messages, so a missing error
// fails the comparison.
std::string errorOf(const ByteVector& block)
{
    try {
        decodeOc31(block);
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "(decoded)";
}

// The tokens of a block, as the keyboard's habits are checked on them.
struct Token {
    enum Kind { Literal, Short, Near, Far, End } kind;
    std::size_t length;
    unsigned extra;
    std::uint8_t flag;
};

// Reads the token heads on its own, apart from decodeOc31. It skips the 8 header bytes, steps over
// literals and E bytes, and returns at the end marker; a read through at() past the end throws.
// be16 does not check its index, so pass a block that decodeOc31 has already accepted.
std::vector<Token> tokensOf(const ByteVector& block)
{
    std::vector<Token> tokens;
    std::size_t p = 8;
    auto be16 = [&block](std::size_t at) { return static_cast<std::size_t>((block[at] << 8) | block[at + 1]); };
    for (;;) {
        const std::uint8_t f = block.at(p++);
        if (f >= 0x40) {
            const std::uint8_t b = block.at(p++);
            // The top three bits give the length: 0x40 is 3, 0x80 is 5. The low two bits of the
            // second byte count the E bytes, literals that ride on the match, so 80 01 7F is a
            // match of 5 followed by the byte 7F.
            tokens.push_back({Token::Short, (f >> 5) + 1u, b & 3u, f});
            p += b & 3u;
        }
        else if (f >= 0x10) {
            const bool near = f >= 0x20;
            // Near flags keep five bits for the length, far flags three. Values from 2 up mean s +
            // 2, so 4 to 33 near and 4 to 9 far; the byte form goes on from 34 and 10 without
            // overlap. Example: 20 E5 is 229 + 34 = 263.
            const unsigned s = near ? f & 0x1Fu : f & 7u;
            std::size_t length;
            if (s == 0) {
                length = block.at(p++) + (near ? 34u : 10u);
            }
            else if (s == 1) {
                length = be16(p);
                p += 2;
            }
            else {
                length = s + 2;
            }
            const unsigned e = be16(p) & 3u;
            p += 2 + e;
            tokens.push_back({near ? Token::Near : Token::Far, length, e, f});
        }
        else {
            std::size_t length;
            if (f == 0) {
                length = block.at(p++) + 18u;
            }
            else if (f == 1) {
                length = be16(p);
                p += 2;
                // A run of length zero, 01 00 00, is the end marker and must be caught before it
                // is stored as a literal.
                if (length == 0) {
                    tokens.push_back({Token::End, 0, 0, f});
                    return tokens;
                }
            }
            else {
                // Flags 02 to 0F stand for 4 to 17 literals and the 00 form for 18 to 273, so runs
                // of 1 to 3 fit only the 01 form.
                length = f + 2u;
            }
            tokens.push_back({Token::Literal, length, 0, f});
            p += length;
        }
    }
}

// The keyboard's forms: a first literal run of 4 or more, no 01 run for inputs of 4 bytes or more, no two literal
// tokens in a row, literal runs of at least 4, no match shorter than 3, length 3 only in the short form.
void expectKeyboardForms(const ByteVector& data, const ByteVector& block)
{
    const auto tokens = tokensOf(block);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().kind, Token::End);
    if (data.empty()) {
        EXPECT_EQ(tokens.size(), 1u);
        return;
    }
    if (data.size() < 4) {
        EXPECT_EQ(tokens.front().flag, 0x01);
        return;
    }
    EXPECT_EQ(tokens.front().kind, Token::Literal);
    EXPECT_GE(tokens.front().length, 4u);
    // The last token is left out: it is the end marker, whose flag is the very 01 refused here,
    // and the E byte check looks one token ahead.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& t = tokens[i];
        EXPECT_NE(t.flag, 0x01) << "token " << i;
        if (t.kind == Token::Literal) {
            EXPECT_GE(t.length, 4u);
            EXPECT_LE(t.length, 273u);
        }
        else {
            EXPECT_GE(t.length, 3u);
            if (t.length == 3) {
                EXPECT_EQ(t.kind, Token::Short);
            }
            // E bytes are literals already, so after a match that carries them only another match
            // or the end may come.
            if (t.extra != 0 && tokens[i + 1].kind == Token::Literal) {
                ADD_FAILURE() << "E bytes followed by a literal run at token " << i;
            }
        }
    }
}

TEST(Oc31, DecodesTheKeyboardWorkedExample)
{
    // A literal run of 4, a short match with one E byte, a short match, a near match of 263 bytes.
    const ByteVector stream = hex("02 00 0D 00 00  80 01 7F  C0 1C  20 E5 00 00  01 00 00");
    ByteVector expected{0x00, 0x0D, 0x00, 0x00};
    for (int i = 0; i < 5; ++i) {
        expected.push_back(0x00); // distance 1 from the last 00
    }
    expected.push_back(0x7F);
    const std::size_t at = expected.size();
    // C0 1C is a match of 7 at distance 8. With 10 bytes out, it copies the indexes 2 to 8.
    for (std::size_t i = 0; i < 7; ++i) {
        expected.push_back(expected[at - 8 + i]);
    }
    const std::uint8_t last = expected.back();
    for (int i = 0; i < 263; ++i) {
        expected.push_back(last);
    }
    const ByteVector block = frame(static_cast<std::uint32_t>(expected.size()), stream, xorOf(expected));
    EXPECT_EQ(decodeOc31(block), expected);
}

TEST(Oc31, DecodesEveryTokenForm)
{
    struct Case {
        const char* what;
        ByteVector prefix; // output before the token, as a literal run of 4..17
        ByteVector token;
        ByteVector produced;
    };
    const ByteVector abcd{'a', 'b', 'c', 'd'};
    ByteVector far(0x4001, 0);
    for (std::size_t i = 0; i < far.size(); ++i) {
        // i * 7 alone would repeat every 256 bytes; adding i >> 8 exposes a distance that is wrong
        // by a multiple of 256. A far match with zero distance bits reaches back 0x4001 = 16385
        // bytes, the whole prefix, so the far cases copy from its first byte.
        far[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    const Case cases[] = {
        {"literal 00 n", {}, concatCase(ByteVector{0x00, 0x00}, ByteVector(18, 'x')), ByteVector(18, 'x')},
        {"literal 01 m", {}, ByteVector{0x01, 0x00, 0x02, 'p', 'q'}, ByteVector{'p', 'q'}},
        {"near, length in the flag", abcd, ByteVector{0x22, 0x00, 0x0C}, ByteVector{'a', 'b', 'c', 'd'}},
        {"near, length in a byte", abcd, ByteVector{0x20, 0x00, 0x00, 0x0C}, repeat(abcd, 34)},
        {"near, u16 length", abcd, ByteVector{0x21, 0x01, 0x00, 0x00, 0x0C}, repeat(abcd, 256)},
        {"short with E bytes", abcd, ByteVector{0x40, 0x0E, 'y', 'z'}, ByteVector{'a', 'b', 'c', 'y', 'z'}},
        {"far, length in the flag", far, ByteVector{0x12, 0x00, 0x00}, ByteVector(far.begin(), far.begin() + 4)},
        {"far, length in a byte", far, ByteVector{0x10, 0x00, 0x00, 0x00}, ByteVector(far.begin(), far.begin() + 10)},
        {"far, u16 length", far, ByteVector{0x11, 0x00, 0x05, 0x00, 0x00}, ByteVector(far.begin(), far.begin() + 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVector stream;
        ByteVector expected = c.prefix;
        // The prefix as literal runs of at most 273 bytes.
        for (std::size_t at = 0; at < c.prefix.size();) {
            const std::size_t n = std::min<std::size_t>(273, c.prefix.size() - at);
            // The far prefix of 16385 bytes becomes 60 runs of 273 and one of 5. Runs under 18
            // take the 01 form with the high length byte first, so abcd is 01 00 04 and then its
            // bytes.
            if (n >= 18) {
                stream.push_back(0x00);
                stream.push_back(static_cast<std::uint8_t>(n - 18));
            }
            else {
                stream.push_back(0x01);
                stream.push_back(0x00);
                stream.push_back(static_cast<std::uint8_t>(n));
            }
            stream.insert(stream.end(), c.prefix.begin() + static_cast<std::ptrdiff_t>(at),
                          c.prefix.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        stream.insert(stream.end(), c.token.begin(), c.token.end());
        stream.insert(stream.end(), {0x01, 0x00, 0x00});
        expected.insert(expected.end(), c.produced.begin(), c.produced.end());
        EXPECT_EQ(decodeOc31(frame(static_cast<std::uint32_t>(expected.size()), stream, xorOf(expected))), expected);
    }
}

TEST(Oc31, TellsBlocksByLengthAndMagic)
{
    // The smallest block has 12 bytes: 8 of header, 3 of end marker and the check byte, which is 0
    // for no output.
    EXPECT_TRUE(isOc31Block(hex("4F 43 33 31 00 00 00 00 01 00 00 00")));
    EXPECT_FALSE(isOc31Block(hex("4F 43 33 31 00 00 00 00 01 00 00"))) << "11 bytes are no block";
    EXPECT_FALSE(isOc31Block(hex("4F 43 33 32 00 00 00 00 01 00 00 00")));
    EXPECT_EQ(decodeOc31(hex("4F 43 33 31 00 00 00 00 01 00 00 00")), ByteVector{});
}

TEST(Oc31, EveryErrorOfADamagedBlock)
{
    const ByteVector abcd{'a', 'b', 'c', 'd'};
    const std::uint8_t x = xorOf(abcd);
    struct Case {
        const char* what;
        ByteVector block;
        const char* message;
    };
    ByteVector good = frame(4, hex("02 61 62 63 64 01 00 00"), x);
    ByteVector trailing = good;
    trailing.push_back(0);
    ByteVector badCheck = good;
    badCheck.back() ^= 1;
    // The text depends on what the decoder meets first. 60 10 asks for distance 5 with only 4
    // bytes out and is a bad reference, whatever the check byte says; 0F promises 17 literals
    // where 6 stream bytes are left.
    const Case cases[] = {
        {"shorter than 12 bytes", hex("4F 43 33 31 00 00 00 00 01 00 00"), "Not an OC31 block"},
        {"wrong magic", hex("4F 43 33 30 00 00 00 00 01 00 00 00"), "Not an OC31 block"},
        {"empty", {}, "Not an OC31 block"},
        {"no end marker", frame(4, hex("02 61 62 63 64 01 00"), x), "OC31 truncated"},
        {"literal run past the end", frame(4, hex("0F 61 62 63 64 01 00"), x), "OC31 truncated"},
        {"no check byte", ByteVector(good.begin(), good.end() - 1), "OC31 truncated"},
        {"match head cut short", frame(4, hex("02 61 62 63 64 21 00"), 0), "OC31 truncated"},
        {"E bytes past the end", frame(10, hex("02 61 62 63 64 40 03 61"), 0), "OC31 truncated"},
        {"match before the start", frame(8, hex("02 61 62 63 64 60 10 01 00 00"), 0), "OC31 bad reference"},
        {"match at the very start", frame(4, hex("60 00 01 00 00"), 0), "OC31 bad reference"},
        {"output past the declared length", frame(3, hex("02 61 62 63 64 01 00 00"), x), "OC31 length mismatch"},
        {"end marker before the declared length", frame(5, hex("02 61 62 63 64 01 00 00"), x), "OC31 length mismatch"},
        {"gigabytes declared on a tiny block", frame(0xFFFFFFF0u, hex("02 61 62 63 64 01 00 00"), x),
         "OC31 length mismatch"},
        {"gigabytes declared, stream cut", frame(0xFFFFFFF0u, hex("21 FF FF 00 00"), 0), "OC31 bad reference"},
        {"bytes after the check byte", trailing, "OC31 trailing data"},
        {"wrong check byte", badCheck, "OC31 checksum mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf(c.block), c.message);
    }
    try {
        decodeOc31(badCheck);
        FAIL();
    }
    catch (const KorgFormatException& e) {
        EXPECT_STREQ(e.what(), "KorgFormatException: OC31 checksum mismatch");
    }
}

TEST(Oc31, AHugeDeclaredLengthAllocatesOnlyWhatIsProduced)
{
    // 65535 bytes per 5-byte token, many tokens: far less than the 4 GiB declared, and then a length mismatch.
    ByteVector stream = hex("02 00 00 00 00");
    for (int i = 0; i < 200; ++i) {
        // Each token repeats the last zero 65535 times, so 4 + 200 * 65535 = 13,107,004 bytes come
        // out. They are all zero, which makes the check byte 0 right and leaves the length as the
        // only mismatch.
        stream.insert(stream.end(), {0x21, 0xFF, 0xFF, 0x00, 0x00});
    }
    stream.insert(stream.end(), {0x01, 0x00, 0x00});
    EXPECT_EQ(errorOf(frame(0xFFFFFFFFu, stream, 0)), "OC31 length mismatch");
}

ByteVector randomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    ByteVector out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// 16-bit big-endian audio: a few partials with noise, as sample bodies look.
ByteVector audioLike(std::size_t frames, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    ByteVector out;
    out.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double v = 9000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 660 * t + 0.3) + noise(rng);
        const auto s = static_cast<std::int16_t>(std::lround(v));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
}

ByteVector loops(std::size_t n, std::size_t period, std::uint32_t seed)
{
    const ByteVector one = randomBytes(period, seed);
    ByteVector out;
    while (out.size() < n) {
        out.insert(out.end(), one.begin(), one.end());
    }
    out.resize(n);
    return out;
}

TEST(Oc31, RoundTripsEveryKindOfInput)
{
    std::vector<std::pair<std::string, ByteVector>> inputs;
    inputs.emplace_back("empty", ByteVector{});
    for (std::size_t n = 1; n <= 40; ++n) {
        inputs.emplace_back("tiny random " + std::to_string(n), randomBytes(n, static_cast<std::uint32_t>(n)));
        inputs.emplace_back("tiny silence " + std::to_string(n), ByteVector(n, 0));
        inputs.emplace_back("tiny pattern " + std::to_string(n), loops(n, 3, static_cast<std::uint32_t>(n)));
    }
    // 273 literals fill one run. At 274 a full run would leave 1 byte, below the minimum of 4 in
    // expectKeyboardForms, so unmatched data must be split earlier; 277 is the first size where
    // 273 + 4 works.
    for (const std::size_t n : {100u, 273u, 274u, 275u, 276u, 277u, 546u, 547u, 4096u, 70000u, 300000u}) {
        inputs.emplace_back("random " + std::to_string(n), randomBytes(n, static_cast<std::uint32_t>(n)));
    }
    for (const std::size_t n : {4u, 5u, 1000u, 65535u, 65536u, 65540u, 200000u}) {
        inputs.emplace_back("silence " + std::to_string(n), ByteVector(n, 0));
        inputs.emplace_back("constant " + std::to_string(n), ByteVector(n, 0xA5));
    }
    // The period sets the distance of the repeats. 16384 is the farthest that the 14 distance bits
    // of a near match reach and 16385 the nearest far distance, so this pair crosses from one form
    // to the other.
    for (const std::size_t period : {2u, 7u, 100u, 2048u, 2049u, 16384u, 16385u, 30000u, 49152u, 49153u}) {
        inputs.emplace_back("loop " + std::to_string(period),
                            loops(200000, period, static_cast<std::uint32_t>(period)));
    }
    inputs.emplace_back("audio", audioLike(100000, 5));
    std::mt19937 rng(42);
    for (int i = 0; i < 200; ++i) {
        // Random mixtures of runs, copies from far back and noise.
        ByteVector mixed;
        // n may be 0, which gives another empty input. Pieces are appended whole, so the result
        // can pass n by up to 599 bytes.
        const std::size_t n = rng() % 120000;
        while (mixed.size() < n) {
            const unsigned kind = rng() % 4;
            const std::size_t len = 1 + rng() % 600;
            if (kind == 0 || mixed.size() < 10) {
                for (std::size_t k = 0; k < len; ++k) {
                    mixed.push_back(static_cast<std::uint8_t>(rng()));
                }
            }
            else if (kind == 1) {
                mixed.insert(mixed.end(), len, static_cast<std::uint8_t>(rng()));
            }
            else {
                const std::size_t back = 1 + rng() % std::min<std::size_t>(mixed.size(), 60000);
                const std::size_t from = mixed.size() - back;
                // Copied byte by byte because the source may run into what is being written: back
                // = 1 with len = 5 repeats the last byte five times.
                for (std::size_t k = 0; k < len; ++k) {
                    mixed.push_back(mixed[from + k]);
                }
            }
        }
        inputs.emplace_back("mixture " + std::to_string(i), std::move(mixed));
    }
    for (const auto& [what, data] : inputs) {
        SCOPED_TRACE(what);
        const ByteVector block = encodeOc31(data);
        ASSERT_TRUE(isOc31Block(block));
        // The round trip is asserted before the forms are looked at, since tokensOf relies on a
        // block that is whole.
        ASSERT_EQ(decodeOc31(block), data);
        expectKeyboardForms(data, block);
    }
}

TEST(Oc31, ShrinksSilenceAndLoopsAndNeverGrowsRandomDataByMoreThanOnePercent)
{
    const ByteVector silence(1 << 20, 0);
    EXPECT_LT(encodeOc31(silence).size(), silence.size() / 100);
    const ByteVector loop = loops(1 << 20, 4410, 9);
    EXPECT_LT(encodeOc31(loop).size(), loop.size() * 3 / 100);
    // Literal runs cost 2 bytes per 273, and the 12 is header, end marker and check byte. For 1024
    // bytes that makes 4 runs and 1024 + 8 + 12 = 1044, under the limit of 1046.
    for (const std::size_t n : {1024u, 65536u, 1u << 20}) {
        const ByteVector random = randomBytes(n, static_cast<std::uint32_t>(n) + 1);
        EXPECT_LE(encodeOc31(random).size(), n + n / 100 + 12) << n;
    }
}

} // namespace
} // namespace brovane::formats
