/*
 * Reads, edits and builds the directory records that describe a bank's data chunks, in a compact
 * form known by its size alone and a long form made of a property count, typed properties and a
 * closing check word. Long records pass through one bounds-checked walk, which the readers use for
 * names and place bytes and the editors use to decide whether a record can be resealed. Edits work
 * on copies and finish by recomputing the check word, since it covers the length and every byte
 * before it. The two makers convert an entry's record to the other form, taking version bytes from
 * its chunk.
 */
#include "app/formats/korf_record.h"

#include "app/formats/korf_container.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr std::size_t kCheckWordSize = 4;
// Fixed offsets of a record of the keyboard's shape.
constexpr std::size_t kStdNameOffset = 6;
constexpr std::size_t kStdKindOffset = 38;     // then bank 39, slot 40
// The slot byte at 40 makes 41 bytes, and the 4-byte check word brings that to 45.
constexpr std::size_t kStdMinSize = 45;        // through the slot byte, plus the check word
constexpr std::size_t kCompactKindOffset = 18; // then bank 19, slot 20
constexpr std::size_t kCompactBankOffset = 19;
constexpr std::size_t kCompactSlotOffset = 20;

// The table is built with left shifts, top bit first, although the constant is the one common
// CRC-32 code uses with right shifts, so a stock CRC-32 routine gives other values. Entry 1 starts
// as 0x01000000, reaches the top bit after seven shifts and ends as 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0xEDB88320u : (c << 1);
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

inline std::uint32_t crcStep(std::uint32_t crc, std::uint8_t b)
{
    return (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
}

// Hands each property of a well-formed long record to `visit` and says whether the record is one; the checks of
// korfRecordProperties, without a list: records are read for every entry of every bank, and most readers want one
// property or only the answer.
template <class Visit> bool walkProperties(ByteView record, Visit&& visit)
{
    // The smallest long record is 6 bytes, a count of zero and the check word. This also puts
    // listEnd at 2 or more, so the unsigned subtractions below cannot wrap as long as pos never
    // passes listEnd.
    if (record.size() < 2 + kCheckWordSize || isCompactKorfRecord(record)) {
        return false;
    }
    const std::size_t listEnd = record.size() - kCheckWordSize;
    const std::size_t count = readBe16(record.data());
    std::size_t pos = 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (listEnd - pos < 4) {
            return false;
        }
        const std::uint16_t type = readBe16(record.data() + pos);
        const std::size_t size = readBe16(record.data() + pos + 2);
        pos += 4;
        if (listEnd - pos < size) {
            return false;
        }
        // The visitor runs before the rest of the record is checked, so a caller must drop what it
        // gathered when the walk returns false.
        visit(KorfPropertyRef{type, pos, size});
        pos += size;
    }
    // The properties must fill the record exactly. With a 28-byte name and a 3-byte place, pos
    // goes 2, 34, 41, which is the list end of a 45-byte record.
    return pos == listEnd;
}

std::optional<KorfPropertyRef> findProperty(ByteView record, std::uint16_t type)
{
    std::optional<KorfPropertyRef> found;
    const bool wellFormed = walkProperties(record, [&](const KorfPropertyRef& p) {
        // The first property of a type wins. The walk still runs to the end, because a match
        // counts only in a record that is well formed throughout.
        if (!found && p.type == type) {
            found = p;
        }
    });
    return wellFormed ? found : std::nullopt;
}

// Offset of one of the three place bytes (0 kind, 1 bank, 2 slot), if the record has it.
std::optional<std::size_t> placeByteOffset(ByteView record, int which)
{
    if (isCompactKorfRecord(record)) {
        return kCompactKindOffset + static_cast<std::size_t>(which);
    }
    if (hasStandardKorfRecordShape(record)) {
        return kStdKindOffset + static_cast<std::size_t>(which);
    }
    // Only the first place property is looked at; if it is shorter than 3 bytes the record has no
    // place, even when a later one is long enough.
    const auto place = findProperty(record, kPropertyPlace);
    if (!place || place->size < 3) {
        return std::nullopt;
    }
    return place->offset + static_cast<std::size_t>(which);
}

int placeByte(ByteView record, int which)
{
    const auto offset = placeByteOffset(record, which);
    // -1 lies outside the byte range, so a missing place stays distinct from a stored 0.
    return offset ? record[*offset] : -1;
}

std::string cutAtZero(ByteView bytes)
{
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), zero);
}

void appendProperty(ByteVector& out, std::uint16_t type, ByteView value)
{
    appendBe16(out, type);
    appendBe16(out, static_cast<std::uint16_t>(value.size()));
    appendBytes(out, value);
}

// Longer names are cut and shorter ones padded with zeros. A name that fills the field has no
// closing zero, which cutAtZero accepts by taking the whole field.
ByteVector fixedName(std::string_view name, std::size_t size)
{
    ByteVector field(size, 0);
    std::copy_n(name.begin(), std::min(name.size(), size), field.begin());
    return field;
}

} // namespace

// Size is the only test, so a record of this length is handled as compact whatever its bytes say,
// and the long-form walk refuses it.
bool isCompactKorfRecord(ByteView record)
{
    return record.size() == kCompactRecordSize;
}

std::optional<std::vector<KorfPropertyRef>> korfRecordProperties(ByteView record)
{
    std::vector<KorfPropertyRef> props;
    if (!walkProperties(record, [&](const KorfPropertyRef& p) { props.push_back(p); })) {
        return std::nullopt;
    }
    return props;
}

bool hasStandardKorfRecordShape(ByteView record)
{
    if (record.size() < kStdMinSize || isCompactKorfRecord(record)) {
        return false;
    }
    // The size test above keeps these fixed reads in bounds. They pin the name first and the place
    // second, so the fixed offsets agree with what a property search would find; the walk then
    // checks the remaining properties and the exact end.
    const std::uint8_t* r = record.data();
    const bool fixedFields = readBe16(r + 2) == kPropertyName && readBe16(r + 4) == kLongNameSize &&
                             readBe16(r + 34) == kPropertyPlace && readBe16(r + 36) == 3 && readBe16(r) >= 2;
    return fixedFields && walkProperties(record, [](const KorfPropertyRef&) {});
}

// Tells whether the layout has room for a check word, not whether the stored value is right;
// korfRecordCheckWordMatches compares the value.
bool hasKorfCheckWord(ByteView record)
{
    return walkProperties(record, [](const KorfPropertyRef&) {});
}

bool isPlacedLongKorfRecord(ByteView record)
{
    // The keyboard's own shape has its place property second with 3 bytes, the first place property there is.
    std::optional<std::size_t> placeSize;
    const bool wellFormed = walkProperties(record, [&](const KorfPropertyRef& p) {
        if (!placeSize && p.type == kPropertyPlace)
            placeSize = p.size;
    });
    return wellFormed && placeSize && *placeSize >= 3;
}

std::string korfEntryName(ByteView record)
{
    if (isCompactKorfRecord(record)) {
        return cutAtZero(record.first(kCompactNameSize));
    }
    if (hasStandardKorfRecordShape(record)) {
        return cutAtZero(record.subspan(kStdNameOffset, kLongNameSize));
    }
    // A malformed record and one without a name property both give an empty string.
    const auto name = findProperty(record, kPropertyName);
    return name ? cutAtZero(record.subspan(name->offset, name->size)) : std::string();
}

std::string korfEntryName(const KorfEntry& entry)
{
    return korfEntryName(entry.record.view());
}

std::string korfRecordName(ByteView record)
{
    return korfEntryName(record);
}

int korfRecordKind(ByteView record)
{
    return placeByte(record, 0);
}
int korfRecordBank(ByteView record)
{
    return placeByte(record, 1);
}
int korfRecordSlot(ByteView record)
{
    return placeByte(record, 2);
}

// Finds the place once for both values. The offset exists only when all three place bytes do, so
// reading one and two past it stays inside the record.
std::pair<int, int> korfRecordBankAndSlot(ByteView record)
{
    const auto kind = placeByteOffset(record, 0);
    return kind ? std::pair<int, int>(record[*kind + 1], record[*kind + 2]) : std::pair<int, int>(-1, -1);
}

std::optional<std::string> korfRecordSystemText(ByteView record)
{
    constexpr std::size_t kSystemTextOffset = 62;
    constexpr std::size_t kSystemTextSize = 16;
    // 62 bytes before the text, 16 of text and 4 of check word make 82.
    constexpr std::size_t kShortestWithSystemText = 82;
    if (record.size() < kShortestWithSystemText)
        return std::nullopt;
    std::string text;
    // Zero bytes are skipped rather than ending the text, so "A", 0, "B" reads as "AB". All zeros
    // give an empty string, which differs from the no-value result of a short record.
    for (std::size_t i = kSystemTextOffset; i < kSystemTextOffset + kSystemTextSize; ++i)
        if (record[i] != 0)
            text += static_cast<char>(record[i]);
    return text;
}

std::uint32_t korfRecordCheckWord(ByteView record)
{
    return record.size() < kCheckWordSize ? 0 : readBe32(record.data() + record.size() - kCheckWordSize);
}

// The low 16 bits of the full length, check word included, go in first, high byte first, then
// every byte but the last four. A 45-byte record feeds 0x00, 0x2D and its bytes 0 to 40, so a
// change of size alters the sum even before the content does.
std::uint32_t korfRecordChecksum(ByteView record)
{
    const std::size_t length = record.size();
    std::uint32_t crc = 0;
    crc = crcStep(crc, static_cast<std::uint8_t>(length >> 8));
    crc = crcStep(crc, static_cast<std::uint8_t>(length));
    const std::size_t covered = length < kCheckWordSize ? 0 : length - kCheckWordSize;
    for (std::size_t i = 0; i < covered; ++i) {
        crc = crcStep(crc, record[i]);
    }
    // The low five bits are not part of the sum; resealing carries them over from the old word and
    // the comparison masks them out.
    return crc & 0xFFFFFFE0u;
}

bool korfRecordCheckWordMatches(ByteView record)
{
    return hasKorfCheckWord(record) && (korfRecordCheckWord(record) & 0xFFFFFFE0u) == korfRecordChecksum(record);
}

ByteVector resealKorfRecord(ByteView record)
{
    ByteVector out(record.begin(), record.end());
    // Compact and malformed records come back unchanged, since their last four bytes are not a
    // check word.
    if (!hasKorfCheckWord(record)) {
        return out;
    }
    // With a sum of 0x12345660 and an old word ending in binary 00011, the new word is 0x12345663.
    const std::uint32_t word = korfRecordChecksum(record) | (korfRecordCheckWord(record) & 0x1Fu);
    writeBe32(out.data() + out.size() - kCheckWordSize, word);
    return out;
}

// A value left out keeps its stored byte. The slot is written right after the bank, as both forms
// keep the place bytes in the order kind, bank, slot.
ByteVector patchKorfRecord(ByteView record, std::optional<std::uint8_t> bank, std::optional<std::uint8_t> slot)
{
    const auto bankOffset = placeByteOffset(record, 1);
    if (!bankOffset) {
        throw std::invalid_argument("patchKorfRecord: record without bank and slot");
    }
    ByteVector out(record.begin(), record.end());
    if (bank) {
        out[*bankOffset] = *bank;
    }
    if (slot) {
        out[*bankOffset + 1] = *slot;
    }
    return resealKorfRecord(out);
}

ByteVector renameKorfRecord(ByteView record, std::string_view name)
{
    if (isCompactKorfRecord(record)) {
        ByteVector out(record.begin(), record.end());
        const ByteVector field = fixedName(name, kCompactNameSize);
        std::copy(field.begin(), field.end(), out.begin());
        return out;
    }
    if (hasStandardKorfRecordShape(record)) {
        ByteVector out(record.begin(), record.end());
        const ByteVector field = fixedName(name, kLongNameSize);
        // The whole field is overwritten, padding included, so no letters of a longer old name
        // remain. The size stays the same and no other property moves.
        std::copy(field.begin(), field.end(), out.begin() + kStdNameOffset);
        return resealKorfRecord(out);
    }
    const auto props = korfRecordProperties(record);
    if (!props) {
        return ByteVector(record.begin(), record.end());
    }
    // Another shape: the name property keeps its size when the name fits, else grows to it (28 at most); the other
    // properties stay byte for byte.
    const std::size_t nameSize = std::min(name.size(), kLongNameSize);
    ByteVector out;
    out.reserve(record.size() + kLongNameSize + 4);
    bool named = false;
    auto writeName = [&](std::size_t fieldSize) {
        // A 10-byte field keeps its size for a 4-letter name, grows to 15 for 15 letters and to 28
        // for 30 letters, which are then cut.
        appendProperty(out, kPropertyName, fixedName(name, std::max(fieldSize, nameSize)));
        named = true;
    };
    appendBe16(out, readBe16(record.data()));
    for (const auto& p : *props) {
        // Only the first name property is replaced, the one korfEntryName reads; later ones are
        // copied as they are.
        if (p.type == kPropertyName && !named) {
            writeName(p.size);
        }
        else {
            appendProperty(out, p.type, record.subspan(p.offset, p.size));
        }
    }
    if (!named) {
        // Adding a property to a full count would wrap it to 0, so such a record is returned
        // without the new name.
        if (readBe16(record.data()) == 0xFFFF) {
            return ByteVector(record.begin(), record.end());
        }
        ByteVector withName;
        appendBe16(withName, static_cast<std::uint16_t>(readBe16(record.data()) + 1));
        appendProperty(withName, kPropertyName, fixedName(name, kLongNameSize));
        // Skips the old count at the front of the rebuilt list, because the raised count and the
        // new name property now stand before it.
        withName.insert(withName.end(), out.begin() + 2, out.end());
        out = std::move(withName);
    }
    // The old check word goes back on so that resealing can keep its low five bits.
    appendBytes(out, record.last(kCheckWordSize));
    return resealKorfRecord(out);
}

ByteVector makeCompactKorfRecord(const KorfEntry& entry, std::uint8_t bank, std::uint8_t slot)
{
    ByteVector out = fixedName(korfEntryName(entry.record.view()), kCompactRecordSize);
    // The name was laid over the full record size, so a long one would otherwise leave letters in
    // the kind, bank and slot bytes.
    std::fill(out.begin() + kCompactNameSize, out.end(), std::uint8_t{0});
    const int kind = korfRecordKind(entry.record.view());
    out[kCompactKindOffset] = static_cast<std::uint8_t>(kind < 0 ? 0 : kind);
    out[kCompactBankOffset] = bank;
    out[kCompactSlotOffset] = slot;
    // The keyboard repeats the chunk's version bytes here; a record that disagrees with its chunk is refused by
    // readers that check it.
    if (entry.chunk.size() >= 3) {
        out[21] = entry.chunk[1];
        out[22] = entry.chunk[2];
    }
    return out;
}

// Name first and place second give the standard shape, so later reads and renames can use the
// fixed offsets. Place bytes the source record lacks become 0.
ByteVector makeLongKorfRecord(const KorfEntry& entry)
{
    const ByteView record = entry.record.view();
    const int kind = korfRecordKind(record);
    const int bank = korfRecordBank(record);
    const int slot = korfRecordSlot(record);
    ByteVector out;
    appendBe16(out, 0); // property count, set below
    std::uint16_t count = 0;
    appendProperty(out, kPropertyName, fixedName(korfEntryName(record), kLongNameSize));
    ++count;
    const std::array<std::uint8_t, 3> place{static_cast<std::uint8_t>(kind < 0 ? 0 : kind),
                                            static_cast<std::uint8_t>(bank < 0 ? 0 : bank),
                                            static_cast<std::uint8_t>(slot < 0 ? 0 : slot)};
    appendProperty(out, kPropertyPlace, place);
    ++count;
    const std::array<std::uint8_t, 2> version{entry.chunk.size() >= 3 ? entry.chunk[1] : std::uint8_t{0},
                                              entry.chunk.size() >= 3 ? entry.chunk[2] : std::uint8_t{0}};
    appendProperty(out, kPropertyVersion, version);
    ++count;
    // A sample chunk (type 0x12) names its object by the id its body starts with (after the 8-byte prefix of the
    // Pa5X form when present).
    constexpr std::uint8_t kPrefix[8] = {0, 0, 0, 8, 0, 0, 0, 0x42};
    // Sixteen bytes are the 8-byte chunk head and the 8-byte id. The prefix counts only when the
    // body has 16 bytes itself, so the id is taken from body bytes 8 to 15 with it and 0 to 7
    // without.
    if (entry.chunk.size() >= 16 && entry.chunk[0] == 0x12) {
        const ByteView body = entry.chunk.view().subspan(8);
        const bool prefixed = body.size() >= 16 && std::equal(std::begin(kPrefix), std::end(kPrefix), body.begin());
        appendProperty(out, kPropertyObjectId, body.subspan(prefixed ? 8 : 0, 8));
        ++count;
    }
    // The count must be final before resealing, because the walk relies on it and the sum covers
    // it.
    writeBe16(out.data(), count);
    // Reserves the check word's four bytes; being zero, they leave the low five bits of the sealed
    // word at 0.
    appendBe32(out, 0);
    return resealKorfRecord(out);
}

} // namespace brovane::formats
