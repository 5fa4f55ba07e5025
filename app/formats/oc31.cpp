// OC31 block, as this program reads and writes it:
//
//   "OC31", decoded length N (u32 little-endian), token stream, end marker 01 00 00, XOR of the N decoded bytes.
//
// Every token starts with a flag byte F; numbers inside the stream are big-endian. W is a u16 whose upper 14 bits
// are an offset field and whose low 2 bits E count the literal bytes that follow the token (0..3).
//   00          literal run of (next u8) + 18 bytes
//   01          literal run of (next u16) bytes; a length of 0 is the end marker
//   02..0F      literal run of F + 2 bytes
//   10..1F      far match: length by s = F & 7 (0: u8 + 10, 1: u16, else s + 2), then W;
//               distance = (W >> 2) + 0x4001, plus 0x4000 when F & 0x08
//   20..3F      near match: length by s = F & 0x1F (0: u8 + 34, 1: u16, else s + 2), then W;
//               distance = (W >> 2) + 1
//   40..FF      short match: length (F >> 5) + 1, then a byte P; distance = ((F & 0x1F) << 6 | P >> 2) + 1, E = P & 3
// A match copies byte by byte from `distance` back, so it may overlap what it writes.
//
// The encoder writes only what the keyboard writes: the first token is a literal run of at least 4 bytes (inputs
// under 4 bytes are one 01 run), 1..3 literal bytes after a match travel as its E bytes, longer stretches as runs of
// 4..273 bytes with no remainder under 4, short matches for lengths 3..8 within 0x800, near forms within 0x4000,
// far forms within 0xC000, never a 01 run for inputs of 4 bytes or more.
#include "app/formats/oc31.h"

#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kMinBlockSize = 12;
// The most one stream byte can produce: a 5-byte match token of length 65535.
constexpr std::uint64_t kMaxExpansion = 13107;
// Room past the end of the output for copies that run in 16-byte steps.
constexpr std::size_t kSlack = 32;
constexpr std::size_t kInitialCapacity = 64 * 1024;

// `at` is the offset in the block where the token or field that failed begins, or where the stream stopped.
[[noreturn]] void fail(const char* message, std::ptrdiff_t at)
{
    throw KorgFormatException(message, {"OC31 block", static_cast<std::size_t>(at), {}});
}

// The output of the decoder: grows with what the stream really produces, never past the limit. Writes may run up
// to kSlack bytes past the room they asked for.
class DecodeOutput {
  public:
    DecodeOutput(std::size_t limit, std::size_t initial) : m_limit(limit)
    {
        m_bytes.resize(std::min(limit, initial) + kSlack);
        m_capacity = m_bytes.size() - kSlack;
    }
    std::uint8_t* base() { return m_bytes.data(); }
    // Room for `count` more bytes after `pos`: true at once in the common case.
    bool fits(std::size_t pos, std::size_t count) const { return count <= m_capacity - pos; }
    // Grows to hold `count` more bytes after `pos`; false when that passes the limit.
    bool grow(std::size_t pos, std::size_t count)
    {
        if (count > m_limit - pos) {
            return false;
        }
        const std::size_t needed = pos + count;
        const std::size_t grown = std::max(needed, std::min(m_capacity * 2, m_limit));
        m_bytes.resize(grown + kSlack);
        m_capacity = grown;
        return true;
    }
    ByteVector take(std::size_t size)
    {
        m_bytes.resize(size);
        return std::move(m_bytes);
    }

  private:
    std::size_t m_limit;
    std::size_t m_capacity = 0;
    ByteVector m_bytes;
};

// Copies a match of `length` bytes from `distance` back. May write up to 15 bytes past the end.
inline void copyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length)
{
    const std::uint8_t* src = dst - distance;
    if (distance >= length) {
        // No overlap. Short copies go as one wide move into the slack.
        if (length <= 16 && distance >= 16) {
            std::memcpy(dst, src, 16);
        }
        else if (length <= 8 && distance >= 8) {
            std::memcpy(dst, src, 8);
        }
        else {
            std::memcpy(dst, src, length);
        }
    }
    else if (distance == 1) {
        std::memset(dst, *src, length);
    }
    else if (length <= 16) {
        for (std::size_t i = 0; i < length; ++i) {
            dst[i] = src[i];
        }
    }
    else {
        // A repeating period: copy what is already there in doubling steps, each without overlap. After `done`
        // bytes (a multiple of the distance) the `done + distance` bytes from src on hold whole periods.
        std::size_t done = 0;
        std::size_t step = distance;
        while (done < length) {
            const std::size_t n = std::min(step, length - done);
            std::memcpy(dst + done, src, n);
            done += n;
            step = done + distance;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint8_t
xorOf(const std::uint8_t* p, std::size_t n)
{
    // Four 16-byte lanes (GCC and Clang vector types), then 8-byte words, then bytes.
    using Lane = std::uint64_t __attribute__((vector_size(16)));
    Lane a0 = {};
    Lane a1 = {};
    Lane a2 = {};
    Lane a3 = {};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Lane w0;
        Lane w1;
        Lane w2;
        Lane w3;
        std::memcpy(&w0, p + i, 16);
        std::memcpy(&w1, p + i + 16, 16);
        std::memcpy(&w2, p + i + 32, 16);
        std::memcpy(&w3, p + i + 48, 16);
        a0 ^= w0;
        a1 ^= w1;
        a2 ^= w2;
        a3 ^= w3;
    }
    const Lane lanes = a0 ^ a1 ^ a2 ^ a3;
    std::uint64_t all = lanes[0] ^ lanes[1];
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        all ^= w;
    }
    std::uint8_t x = 0;
    for (int shift = 0; shift < 64; shift += 8) {
        x ^= static_cast<std::uint8_t>(all >> shift);
    }
    for (; i < n; ++i) {
        x ^= p[i];
    }
    return x;
}

} // namespace

bool isOc31Block(ByteView bytes)
{
    return bytes.size() >= kMinBlockSize && bytes[0] == 'O' && bytes[1] == 'C' && bytes[2] == '3' && bytes[3] == '1';
}

ByteVector decodeOc31(ByteView block)
{
    if (!isOc31Block(block)) {
        fail("Not an OC31 block", 0);
    }
    const std::size_t declared = readLe32(block.data() + 4);
    const std::uint8_t* p = block.data() + kHeadSize;
    const std::uint8_t* const end = block.data() + block.size();

    const std::uint64_t producible = kMaxExpansion * (block.size() - kHeadSize);
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(declared, producible));
    DecodeOutput out(limit, std::max<std::size_t>(kInitialCapacity, 16 * block.size()));
    std::uint8_t* o = out.base();
    std::size_t pos = 0;
    // Makes room for `count` bytes at pos, or fails: the stream would produce more than the declared length.
    auto room = [&](std::size_t count) {
        if (!out.fits(pos, count)) {
            if (!out.grow(pos, count)) {
                fail("OC31 length mismatch", p - block.data());
            }
            o = out.base();
        }
    };

    for (;;) {
        if (p == end) {
            fail("OC31 truncated", p - block.data());
        }
        const std::uint8_t f = *p++;
        // The commonest token, a short match, on a fast path while the stream and the output have room to spare.
        if (f >= 0x40 && end - p >= 5 && out.fits(pos, 16)) {
            const std::uint8_t b = *p++;
            const std::size_t length = (f >> 5) + 1u;
            const std::size_t distance = ((std::size_t{f & 0x1Fu} << 6) | (b >> 2)) + 1;
            const std::size_t extra = b & 3u;
            if (distance > pos) {
                fail("OC31 bad reference", p - block.data());
            }
            std::uint8_t* dst = o + pos;
            const std::uint8_t* src = dst - distance;
            if (distance >= 8) {
                std::memcpy(dst, src, 8);
            }
            else {
                for (std::size_t i = 0; i < length; ++i) {
                    dst[i] = src[i];
                }
            }
            std::memcpy(dst + length, p, 4); // the E bytes; what lies past them is overwritten or cut off
            p += extra;
            pos += length + extra;
            continue;
        }
        std::size_t length;
        std::size_t distance;
        std::size_t extra;
        if (f >= 0x40) {
            if (p == end) {
                fail("OC31 truncated", p - block.data());
            }
            const std::uint8_t b = *p++;
            length = (f >> 5) + 1u;
            distance = ((std::size_t{f & 0x1Fu} << 6) | (b >> 2)) + 1;
            extra = b & 3u;
        }
        else if (f >= 0x10) {
            const bool near = f >= 0x20;
            const unsigned s = near ? (f & 0x1Fu) : (f & 0x07u);
            if (s == 0) {
                if (end - p < 3) {
                    fail("OC31 truncated", p - block.data());
                }
                length = *p++ + (near ? 34u : 10u);
            }
            else if (s == 1) {
                if (end - p < 4) {
                    fail("OC31 truncated", p - block.data());
                }
                length = readBe16(p);
                p += 2;
            }
            else {
                if (end - p < 2) {
                    fail("OC31 truncated", p - block.data());
                }
                length = s + 2;
            }
            const unsigned w = readBe16(p);
            p += 2;
            distance = (w >> 2) + 1;
            if (!near) {
                distance += (f & 0x08) ? 0x8000 : 0x4000;
            }
            extra = w & 3u;
        }
        else {
            if (f == 0) {
                if (p == end) {
                    fail("OC31 truncated", p - block.data());
                }
                length = *p++ + 18u;
            }
            else if (f == 1) {
                if (end - p < 2) {
                    fail("OC31 truncated", p - block.data());
                }
                length = readBe16(p);
                p += 2;
                if (length == 0) {
                    break;
                }
            }
            else {
                length = f + 2u;
            }
            if (static_cast<std::size_t>(end - p) < length) {
                fail("OC31 truncated", p - block.data());
            }
            room(length);
            std::memcpy(o + pos, p, length);
            p += length;
            pos += length;
            continue;
        }

        if (distance > pos) {
            fail("OC31 bad reference", p - block.data());
        }
        room(length);
        copyMatch(o + pos, distance, length);
        pos += length;
        if (extra != 0) {
            if (static_cast<std::size_t>(end - p) < extra) {
                fail("OC31 truncated", p - block.data());
            }
            room(extra);
            if (end - p >= 4) {
                std::memcpy(o + pos, p, 4); // the bytes past `extra` are overwritten later or cut off
            }
            else {
                std::memcpy(o + pos, p, extra);
            }
            p += extra;
            pos += extra;
        }
    }

    if (pos != declared) {
        fail("OC31 length mismatch", p - block.data());
    }
    if (p == end) {
        fail("OC31 truncated", p - block.data());
    }
    const std::uint8_t check = *p++;
    if (p != end) {
        fail("OC31 trailing data", p - block.data());
    }
    ByteVector result = out.take(pos);
    if (xorOf(result.data(), result.size()) != check) {
        fail("OC31 checksum mismatch", p - block.data());
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Encoder

namespace {

constexpr std::size_t kMaxLength = 65535;
constexpr std::size_t kShortMaxDistance = 0x800;
constexpr std::size_t kNearMaxDistance = 0x4000;
constexpr std::size_t kFarMaxDistance = 0xC000;
constexpr std::size_t kMaxRun = 273;
constexpr std::size_t kMinRun = 4;
constexpr int kHashBits = 16;
constexpr std::size_t kWindowMask = 0xFFFF; // largest chain ring: more than the farthest distance
constexpr int kMaxChain = 48;
constexpr std::size_t kNiceLength = 512;

// Bytes a match token takes (E bytes not counted), or 0 when no form can express it.
inline int matchCost(std::size_t length, std::size_t distance)
{
    if (length >= 3 && length <= 8 && distance <= kShortMaxDistance) {
        return 2;
    }
    if (length < 4) {
        return 0;
    }
    if (distance <= kNearMaxDistance) {
        return length <= 33 ? 3 : (length <= 289 ? 4 : 5);
    }
    if (distance <= kFarMaxDistance) {
        return length <= 9 ? 3 : (length <= 265 ? 4 : 5);
    }
    return 0;
}

struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
    int gain = 0; // bytes saved against writing the same bytes as literals
};

// Hash chains over 3-byte prefixes. The tables are sized to the input, so that small bodies cost little.
class MatchFinder {
  public:
    explicit MatchFinder(ByteView data) : m_data(data)
    {
        int bits = 8;
        while (bits < kHashBits && (std::size_t{1} << bits) < data.size()) {
            ++bits;
        }
        m_hashShift = 32 - bits;
        m_head.assign(std::size_t{1} << bits, kNone);
        std::size_t ring = 256;
        while (ring < data.size() && ring <= kWindowMask) {
            ring <<= 1;
        }
        m_ringMask = ring - 1;
        m_prev.assign(ring, kNone);
    }

    void insert(std::size_t pos)
    {
        if (pos + 3 > m_data.size()) {
            return;
        }
        const std::uint32_t h = hashAt(pos);
        m_prev[pos & m_ringMask] = m_head[h];
        m_head[h] = static_cast<std::uint32_t>(pos);
    }

    Match best(std::size_t pos) const
    {
        Match best;
        if (pos + 3 > m_data.size()) {
            return best;
        }
        const std::size_t maxLength = std::min(kMaxLength, m_data.size() - pos);
        const std::uint8_t* cur = m_data.data() + pos;
        std::uint32_t candidate = m_head[hashAt(pos)];
        for (int chain = 0; chain < kMaxChain && candidate != kNone; ++chain) {
            const std::size_t c = candidate;
            const std::size_t distance = pos - c;
            if (distance > kFarMaxDistance || distance > m_ringMask) {
                break;
            }
            const std::uint8_t* ref = m_data.data() + c;
            // Only a candidate that also matches at the best length so far can beat it.
            const std::size_t probe = best.length < maxLength ? best.length : 0;
            if (ref[probe] == cur[probe]) {
                const std::size_t length = commonLength(ref, cur, maxLength);
                consider(best, length, distance);
                if (best.length >= maxLength || best.length >= kNiceLength) {
                    break;
                }
            }
            const std::uint32_t next = m_prev[c & m_ringMask];
            if (next == kNone || next >= candidate) {
                break; // the ring slot was reused by a newer position
            }
            candidate = next;
        }
        return best;
    }

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t hashAt(std::size_t pos) const
    {
        const std::uint8_t* p = m_data.data() + pos;
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        return (v * 2654435761u) >> m_hashShift;
    }

    static std::size_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t maxLength)
    {
        std::size_t n = 0;
        while (n + 8 <= maxLength) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) {
                const std::uint64_t diff = x ^ y;
                const int bit =
                    std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
                return n + static_cast<std::size_t>(bit / 8);
            }
            n += 8;
        }
        while (n < maxLength && a[n] == b[n]) {
            ++n;
        }
        return n;
    }

    static void consider(Match& best, std::size_t length, std::size_t distance)
    {
        // The whole length, and for short distances also the cheaper short form of its first 8 bytes.
        auto offer = [&best, distance](std::size_t len) {
            const int cost = matchCost(len, distance);
            if (cost == 0) {
                return;
            }
            const int gain = static_cast<int>(len) - cost;
            if (gain > best.gain || (gain == best.gain && len > best.length)) {
                best = Match{len, distance, gain};
            }
        };
        offer(length);
        if (length > 8 && distance <= kShortMaxDistance) {
            offer(8);
        }
    }

    ByteView m_data;
    int m_hashShift = 16;
    std::size_t m_ringMask = 0;
    std::vector<std::uint32_t> m_head;
    std::vector<std::uint32_t> m_prev;
};

class TokenWriter {
  public:
    TokenWriter(ByteView data, ByteVector& out) : m_data(data), m_out(out) {}

    // A match at `pos`; the literal bytes since the previous token are written first.
    void match(std::size_t pos, const Match& m)
    {
        flushLiterals(pos);
        m_pending = m;
        m_hasPending = true;
        m_literalStart = pos + m.length;
    }

    void finish()
    {
        flushLiterals(m_data.size());
        m_out.push_back(0x01);
        m_out.push_back(0x00);
        m_out.push_back(0x00);
    }

  private:
    void flushLiterals(std::size_t pos)
    {
        const std::size_t count = pos - m_literalStart;
        if (m_hasPending) {
            const unsigned extra = count <= 3 ? static_cast<unsigned>(count) : 0;
            writeMatch(m_pending, extra);
            appendBytes(m_out, m_data.subspan(m_literalStart, extra));
            m_hasPending = false;
            if (extra == count) {
                return;
            }
        }
        writeRuns(m_literalStart, count);
    }

    void writeRuns(std::size_t start, std::size_t count)
    {
        while (count > 0) {
            std::size_t piece = std::min(count, kMaxRun);
            if (count - piece != 0 && count - piece < kMinRun) {
                piece = count - kMinRun;
            }
            if (piece <= 17) {
                m_out.push_back(static_cast<std::uint8_t>(piece - 2));
            }
            else {
                m_out.push_back(0x00);
                m_out.push_back(static_cast<std::uint8_t>(piece - 18));
            }
            appendBytes(m_out, m_data.subspan(start, piece));
            start += piece;
            count -= piece;
        }
    }

    void writeMatch(const Match& m, unsigned extra)
    {
        const std::size_t offset = m.distance - 1;
        if (m.length <= 8 && m.distance <= kShortMaxDistance) {
            m_out.push_back(static_cast<std::uint8_t>(((m.length - 1) << 5) | (offset >> 6)));
            m_out.push_back(static_cast<std::uint8_t>(((offset & 0x3F) << 2) | extra));
            return;
        }
        std::size_t field;
        if (m.distance <= kNearMaxDistance) {
            field = offset;
            if (m.length <= 33) {
                m_out.push_back(static_cast<std::uint8_t>(0x20 | (m.length - 2)));
            }
            else if (m.length <= 289) {
                m_out.push_back(0x20);
                m_out.push_back(static_cast<std::uint8_t>(m.length - 34));
            }
            else {
                m_out.push_back(0x21);
                appendBe16(m_out, static_cast<std::uint16_t>(m.length));
            }
        }
        else {
            const std::size_t far = offset - 0x4000;
            const std::uint8_t high = far >= 0x4000 ? 0x08 : 0x00;
            field = far & 0x3FFF;
            if (m.length <= 9) {
                m_out.push_back(static_cast<std::uint8_t>(0x10 | high | (m.length - 2)));
            }
            else if (m.length <= 265) {
                m_out.push_back(static_cast<std::uint8_t>(0x10 | high));
                m_out.push_back(static_cast<std::uint8_t>(m.length - 10));
            }
            else {
                m_out.push_back(static_cast<std::uint8_t>(0x11 | high));
                appendBe16(m_out, static_cast<std::uint16_t>(m.length));
            }
        }
        appendBe16(m_out, static_cast<std::uint16_t>((field << 2) | extra));
    }

    ByteView m_data;
    ByteVector& m_out;
    std::size_t m_literalStart = 0;
    Match m_pending;
    bool m_hasPending = false;
};

} // namespace

ByteVector encodeOc31(ByteView data)
{
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("encodeOc31: input of 4 GiB or more");
    }
    const std::size_t n = data.size();
    ByteVector out;
    out.reserve(n + n / 128 + 64);
    appendText(out, "OC31");
    const auto n32 = static_cast<std::uint32_t>(n);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(n32 >> shift));
    }

    if (n > 0 && n < kMinRun) {
        out.push_back(0x01);
        appendBe16(out, static_cast<std::uint16_t>(n));
        appendBytes(out, data);
        out.push_back(0x01);
        out.push_back(0x00);
        out.push_back(0x00);
    }
    else if (n > 0) {
        MatchFinder finder(data);
        TokenWriter writer(data, out);
        for (std::size_t pos = 0; pos < kMinRun; ++pos) {
            finder.insert(pos);
        }
        std::size_t pos = kMinRun;
        Match current = finder.best(pos);
        while (pos < n) {
            if (current.gain <= 0) {
                finder.insert(pos);
                ++pos;
                current = finder.best(pos);
                continue;
            }
            // One step of lazy evaluation: a clearly better match one byte later wins over this one.
            finder.insert(pos);
            const Match next = pos + 1 < n ? finder.best(pos + 1) : Match{};
            if (next.gain > current.gain + 1) {
                ++pos;
                current = next;
                continue;
            }
            writer.match(pos, current);
            const std::size_t end = pos + current.length;
            for (std::size_t p = pos + 1; p < end; ++p) {
                finder.insert(p);
            }
            pos = end;
            current = pos < n ? finder.best(pos) : Match{};
        }
        writer.finish();
    }
    else {
        out.push_back(0x01);
        out.push_back(0x00);
        out.push_back(0x00);
    }
    out.push_back(xorOf(data.data(), n));
    return out;
}

} // namespace brovane::formats
