/*
 * Assembles big-endian bank files in memory for tests and reports where each part landed. Entries
 * are collected first, each a directory record paired with a finished chunk, and buildWithLayout
 * then writes header, directory, chunks and an optional index in one pass. Sizes not yet known are
 * written as zero and patched once the bytes after them exist. Building leaves the builder
 * unchanged, so it can be extended and built again.
 */
#include "testing/korf_builder.h"

#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::testing {

void putBe16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void putTag(Bytes& out, std::string_view tag)
{
    out.insert(out.end(), tag.begin(), tag.end());
}

// Overwrites existing bytes and never grows the buffer; at() throws std::out_of_range if the field
// does not fit.
void setBe32(Bytes& bytes, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

void setBe16(Bytes& bytes, std::size_t offset, std::uint16_t v)
{
    bytes.at(offset) = static_cast<std::uint8_t>(v >> 8);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(v);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The size field leaves out the eight header bytes.
Bytes chunk(std::uint16_t id, std::uint8_t minor, std::uint8_t flags, const Bytes& body)
{
    Bytes out;
    putBe16(out, id);
    out.push_back(minor);
    out.push_back(flags);
    putBe32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace {

// Longer text is cut, and text that fills the field has no zero after it.
Bytes padded(std::string_view text, std::size_t size)
{
    Bytes out(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), out.begin());
    return out;
}

} // namespace

// Always 24 bytes: an 18-byte name and six single bytes. The directory relies on this, as compact
// records have no length prefix.
Bytes compactRecord(const KorfRecordFields& f)
{
    Bytes out = padded(f.name, 18);
    out.push_back(f.kind);
    out.push_back(f.bank);
    out.push_back(f.slot);
    out.push_back(f.versionMajor);
    out.push_back(f.versionMinor);
    out.push_back(0);
    return out;
}

// Properties keep the order given, and duplicates are written as they are, so a test controls the
// exact layout.
Bytes longRecordFromProperties(const std::vector<std::pair<std::uint16_t, Bytes>>& properties)
{
    Bytes out;
    putBe16(out, static_cast<std::uint16_t>(properties.size()));
    for (const auto& [type, value] : properties) {
        putBe16(out, type);
        putBe16(out, static_cast<std::uint16_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    // The checksum's own four bytes must already be present, as zero, when the record is passed to
    // the checksum function; the result then replaces them.
    putBe32(out, 0);
    setBe32(out, out.size() - 4, formats::korfRecordChecksum(out));
    return out;
}

// The record is 82 bytes long, or 94 with an object id, whose property adds a 4-byte head and 8
// bytes.
Bytes longRecord(const KorfRecordFields& f, std::optional<std::array<std::uint8_t, 8>> objectId)
{
    std::vector<std::pair<std::uint16_t, Bytes>> props{
        {2, padded(f.name, 28)},
        {0, Bytes{f.kind, f.bank, f.slot}},
        {1, Bytes{f.versionMajor, f.versionMinor}},
    };
    if (objectId) {
        props.push_back({4, Bytes(objectId->begin(), objectId->end())});
    }
    props.push_back({5, Bytes{0x14, 0x18, 0x0C, 0x11, 0x12, 0x00, 0x00}});
    props.push_back({6, padded("Z112A STD v1.3.1", 16)});
    return longRecordFromProperties(props);
}

KorfBankBuilder::KorfBankBuilder(Form form) : m_form(form) {}

KorfBankBuilder& KorfBankBuilder::add(KorfRecordFields fields, std::uint16_t chunkId, const Bytes& payload,
                                      bool compressed, std::optional<std::uint8_t> flags)
{
    // The caller's versionMajor is replaced by the low byte of the chunk id, so that record and
    // chunk agree.
    fields.versionMajor = static_cast<std::uint8_t>(chunkId);
    const Bytes body = compressed ? formats::encodeOc31(payload) : payload;
    // The default is 0x18, or 0x38 when compressed. A given value replaces it entirely without
    // affecting the body, so flags and compression can be made to disagree.
    const std::uint8_t f = flags.value_or(static_cast<std::uint8_t>(0x18 | (compressed ? 0x20 : 0)));
    Bytes c = chunk(chunkId, fields.versionMinor, f, body);
    Bytes record = m_form == Form::Compact ? compactRecord(fields) : longRecord(fields);
    m_entries.emplace_back(std::move(record), std::move(c));
    return *this;
}

// Nothing is checked or adjusted; in compact form the record should be 24 bytes to keep later
// records aligned.
KorfBankBuilder& KorfBankBuilder::addRaw(Bytes record, Bytes c)
{
    m_entries.emplace_back(std::move(record), std::move(c));
    return *this;
}

KorfBankBuilder& KorfBankBuilder::withoutIndex()
{
    m_index = false;
    return *this;
}

KorfBankBuilder& KorfBankBuilder::withDirectoryHead(std::array<std::uint8_t, 4> head)
{
    m_directoryHead = head;
    return *this;
}

// With one compact entry the directory starts at 28 and its size is 24, so the first chunk is at
// 28 + 8 + 24 = 60. The index then lists 28 and 60 with a count of 2.
KorfBankBuilder::Built KorfBankBuilder::buildWithLayout() const
{
    Built b;
    Bytes& out = b.bytes;
    out = {0x01, 0x00, 0x01, 0x14, 0, 0, 0, 0};
    const Bytes header{0x02, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0C, 0x0B, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 'K',  'O',  'R',  'F',  0x00};
    out.insert(out.end(), header.begin(), header.end());

    b.directoryOffset = out.size();
    const bool compact = m_form == Form::Compact;
    const std::array<std::uint8_t, 4> head =
        m_directoryHead.value_or(compact ? std::array<std::uint8_t, 4>{0x05, 0x00, 0x00, 0x18}
                                         : std::array<std::uint8_t, 4>{0x05, 0x01, 0x00, 0x18});
    out.insert(out.end(), head.begin(), head.end());
    putBe32(out, 0);
    for (const auto& [record, c] : m_entries) {
        if (!compact) {
            putBe16(out, static_cast<std::uint16_t>(record.size()));
        }
        // Taken after the length prefix, so the offset points at the record itself in both forms.
        b.recordOffsets.push_back(out.size());
        out.insert(out.end(), record.begin(), record.end());
    }
    setBe32(out, b.directoryOffset + 4, static_cast<std::uint32_t>(out.size() - b.directoryOffset - 8));

    // Same order as the records, because a record and its chunk are paired by position.
    for (const auto& [record, c] : m_entries) {
        b.chunkOffsets.push_back(out.size());
        out.insert(out.end(), c.begin(), c.end());
    }
    if (m_index) {
        b.indexOffset = out.size();
        Bytes body;
        putTag(body, "KBEG");
        putBe32(body, static_cast<std::uint32_t>(b.directoryOffset));
        for (const std::size_t offset : b.chunkOffsets) {
            putBe32(body, static_cast<std::uint32_t>(offset));
        }
        putTag(body, "KEND");
        // The count includes the directory's offset, hence the 1.
        putBe32(body, static_cast<std::uint32_t>(b.chunkOffsets.size() + 1));
        const Bytes index = chunk(0xFE00, 0x00, 0x18, body);
        out.insert(out.end(), index.begin(), index.end());
    }
    // Must come last: it covers everything after the first eight bytes, index included.
    setBe32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return b;
}

// The same size and seed always give the same bytes, a mix of fresh runs and copies that gives a
// compressor both literals and matches.
Bytes patternedPayload(std::size_t size, std::uint32_t seed)
{
    Bytes out;
    out.reserve(size);
    // Adding 1 gives seed 0 a nonzero start; a xorshift state of zero would stay zero forever.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (out.size() < size) {
        const std::uint32_t r = next();
        if (out.size() >= 16 && r % 3 != 0) {
            // Repeat a recent stretch, sometimes with one byte changed.
            const std::size_t back = 1 + next() % std::min<std::size_t>(out.size(), 3000);
            const std::size_t length = std::min<std::size_t>(3 + next() % 40, size - out.size());
            const std::size_t from = out.size() - back;
            for (std::size_t i = 0; i < length; ++i) {
                // When length exceeds back, this reads bytes pushed moments ago; with back 1 it
                // repeats the last byte.
                out.push_back(out[from + i]);
            }
            if (r % 7 == 0) {
                out.back() = static_cast<std::uint8_t>(next());
            }
        }
        else {
            const std::size_t length = std::min<std::size_t>(1 + next() % 12, size - out.size());
            for (std::size_t i = 0; i < length; ++i) {
                out.push_back(static_cast<std::uint8_t>(next() % 64));
            }
        }
    }
    return out;
}

} // namespace brovane::testing
