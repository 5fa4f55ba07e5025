/*
 * Turns bytes, paths and slots into comparable numbers or text. The FNV-1a overloads share one
 * update loop, while fastHash64 and StreamingDigest use XXH3; contentKey prints fastHash64 after
 * the length. A StreamingDigest is reset when built, fed through add in byte order and read by
 * digest. pathKey folds a path, then upper-cases it through upperUtf8 and upperOf.
 */
#include "app/formats/hashing.h"

#include "platform/text.h"

#include <fmt/format.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <filesystem>

namespace brovane::formats {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Takes the running hash so that calls can be chained: the parts "ab" and "c" give the same value
// as "abc", so part boundaries leave no trace.
std::uint64_t fnvUpdate(std::uint64_t h, ByteView bytes)
{
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= kFnvPrime;
    }
    return h;
}

// Upper case of one code point for the letters file names on a set's media use.
char32_t upperOf(char32_t c)
{
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    // 0xF7 is the division sign and has no other case; 0xE9 becomes 0xC9.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0xB5) {
        return 0x39C;
    }
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) {
            return U'I';
        }
        if (c == 0x17F) {
            return U'S';
        }
        // Neither has a partner in this block; by the parity rule below, 0x149 would turn into
        // 0x148, another letter.
        if (c == 0x138 || c == 0x149) {
            return c;
        }
        // Pairs are (even upper, odd lower) except in 0x139..0x148 and 0x179..0x17E, where they are (odd, even).
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // So 0x13A becomes 0x139 here, while 0x101 becomes 0x100 below.
        if (oddUpper) {
            return (c % 2 == 0) ? c - 1 : c;
        }
        return (c % 2 == 1) ? c - 1 : c;
    }
    return c;
}

// Upper-cases UTF-8 text; bytes that are not two-byte sequences pass through unchanged.
std::string upperUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(upperOf(b)));
            continue;
        }
        if ((b & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const char32_t c = (char32_t{b & 0x1Fu} << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            // An overlong pair such as C1 81 decodes below 0x80 and is copied byte by byte
            // instead.
            if (c >= 0x80) {
                platform::appendUtf8(out, upperOf(c));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

} // namespace

std::int64_t fnv1a64(std::span<const ByteView> parts)
{
    std::uint64_t h = kFnvOffset;
    for (const ByteView part : parts) {
        h = fnvUpdate(h, part);
    }
    return static_cast<std::int64_t>(h);
}

std::int64_t fnv1a64(std::initializer_list<ByteView> parts)
{
    return fnv1a64(std::span<const ByteView>(parts.begin(), parts.size()));
}

std::int64_t fnv1a64(ByteView bytes)
{
    return static_cast<std::int64_t>(fnvUpdate(kFnvOffset, bytes));
}

std::int64_t fastHash64(ByteView bytes)
{
    return static_cast<std::int64_t>(XXH3_64bits(bytes.data(), bytes.size()));
}

struct StreamingDigest::State {
    XXH3_state_t xxh;
};

StreamingDigest::StreamingDigest() : m_state(std::make_unique<State>())
{
    XXH3_128bits_reset(&m_state->xxh);
}

// Defined here because unique_ptr needs the full State to delete it.
StreamingDigest::~StreamingDigest() = default;

void StreamingDigest::add(ByteView bytes)
{
    XXH3_128bits_update(&m_state->xxh, bytes.data(), bytes.size());
    m_size += bytes.size();
}

ContentDigest StreamingDigest::digest() const
{
    // Reading leaves the state as it is, so more bytes may be added afterwards.
    const XXH128_hash_t h = XXH3_128bits_digest(&m_state->xxh);
    return ContentDigest{m_size, h.low64, h.high64};
}

std::string contentKey(ByteView bytes)
{
    const std::int64_t h = fastHash64(bytes);
    // Negated as unsigned, since the lowest signed value has no positive counterpart; a hash of
    // -255 over 12 bytes prints as "12:-ff".
    const std::uint64_t magnitude = h < 0 ? 0 - static_cast<std::uint64_t>(h) : static_cast<std::uint64_t>(h);
    return fmt::format("{}:{}{:x}", bytes.size(), h < 0 ? "-" : "", magnitude);
}

std::string hexOfBytes(ByteView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string formatMegabytes(std::uint64_t bytes)
{
    const double mb = static_cast<double>(bytes) / 1048576.0;
    // 10485759 gives "10.0 MB" and 10485760 gives "10 MB".
    if (bytes < 10485760ull) {
        return fmt::format("{:.1f} MB", mb);
    }
    return fmt::format("{:.0f} MB", mb);
}

std::string pathKey(std::string_view path)
{
    std::string text(path);
    // Done before parsing, because on POSIX a backslash is an ordinary character in a path and
    // would not separate segments.
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string normal = std::filesystem::path(text).lexically_normal().generic_string();
    // The length test keeps the root "/".
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    // A path that folds to nothing, such as "a/..", gets the same empty key as an empty path.
    if (normal == ".") {
        normal.clear();
    }
    return upperUtf8(normal);
}

std::string SlotRef::text() const
{
    return bank + "/" + std::to_string(slot + 1);
}

} // namespace brovane::formats
