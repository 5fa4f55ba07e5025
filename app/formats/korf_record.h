// Directory records of a Korg container.
//
// A compact record is 24 bytes: name (0..17, zero-padded), kind 18, bank 19, slot 20, the data chunk's two version
// bytes 21..22, and 0 at 23. A long record is a property list closed by a check word: u16 property count, then per
// property a u16 type, a u16 size and that many bytes, then the u32 check word. Property types: 0 kind, bank, slot;
// 1 data version (major, minor); 2 name; 3 encryption; 4 object id (u64); 5 save time; 6 system text. The keyboard
// writes 2 (a 28-byte name), 0, 1, [4], 5, 6, which puts the name at 6..33, the kind at 38, the bank at 39 and the
// slot at 40; records of another shape are read by property type. In the file a long record is preceded by its
// length as a u16; the record itself starts at the property count.
//
// Records are told apart by length: 24 bytes is compact, anything else is long (a long directory never holds a
// 24-byte record; the reader refuses one).
#pragma once

#include "app/formats/bytes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::formats {

struct KorfEntry;

inline constexpr std::size_t kCompactRecordSize = 24;
inline constexpr std::size_t kLongNameSize = 28;
inline constexpr std::size_t kCompactNameSize = 18;

enum KorfRecordProperty : std::uint16_t {
    kPropertyPlace = 0, // kind, bank, slot
    kPropertyVersion = 1,
    kPropertyName = 2,
    kPropertyEncryption = 3,
    kPropertyObjectId = 4,
    kPropertySaveTime = 5,
    kPropertySystem = 6,
};

struct KorfPropertyRef {
    std::uint16_t type = 0;
    std::size_t offset = 0; // of the value, within the record
    std::size_t size = 0;
};

bool isCompactKorfRecord(ByteView record);
// The properties of a well-formed long record (the list ends exactly 4 bytes before the record's end); none else.
std::optional<std::vector<KorfPropertyRef>> korfRecordProperties(ByteView record);
// A long record of the keyboard's own shape: name property first with 28 bytes, the place property second.
bool hasStandardKorfRecordShape(ByteView record);
// True for every well-formed long record: each one ends with a check word. Compact records and bytes that are no
// long record carry none.
bool hasKorfCheckWord(ByteView record);
// A well-formed long record that has its kind, bank and slot bytes: hasKorfCheckWord and korfRecordSlot >= 0 together,
// in one walk over the properties (a directory reader asks it of every record).
bool isPlacedLongKorfRecord(ByteView record);

// One character per byte, cut at the first zero byte: compact name 0..17, long name property (6..33 when standard).
std::string korfEntryName(ByteView record);
std::string korfEntryName(const KorfEntry& entry);
std::string korfRecordName(ByteView record);

// The kind, bank and slot bytes (18, 19, 20 compact; 38, 39, 40 standard long; the place property otherwise);
// -1 when the record has no such field.
int korfRecordKind(ByteView record);
int korfRecordBank(ByteView record);
int korfRecordSlot(ByteView record);
// Both at once, with one look at the record's shape (-1 each where it has no place).
std::pair<int, int> korfRecordBankAndSlot(ByteView record);

// The system text of a long record of the keyboard's shape (model, customisation and OS version, 16 bytes at 62..77;
// zero bytes left out); none for a record shorter than 82 bytes.
std::optional<std::string> korfRecordSystemText(ByteView record);

// The big-endian u32 of the last 4 bytes (0 for records shorter than 4 bytes).
std::uint32_t korfRecordCheckWord(ByteView record);
// CRC (most significant bit first, table from 0xEDB88320, register from 0, no final XOR) over the record length's
// high and low byte and every record byte but the last four, with its low 5 bits cleared.
std::uint32_t korfRecordChecksum(ByteView record);
// True when the record carries a check word whose upper 27 bits equal the checksum.
bool korfRecordCheckWordMatches(ByteView record);

// A copy whose check word is recomputed (low 5 bits kept). A record without a check word is returned unchanged.
ByteVector resealKorfRecord(ByteView record);
// A copy with the bank and/or slot written and the check word recomputed. std::invalid_argument when the record has
// no place field.
ByteVector patchKorfRecord(ByteView record, std::optional<std::uint8_t> bank, std::optional<std::uint8_t> slot);
// A copy whose name field holds `name` (one byte per character, zero-padded, cut to the field: 18 compact, 28 long)
// and whose check word is recomputed. A long record without a name property gets one at the front.
ByteVector renameKorfRecord(ByteView record, std::string_view name);

// 24 new bytes for the entry: name (at most 18 characters), kind, bank, slot, and the version bytes of its chunk.
ByteVector makeCompactKorfRecord(const KorfEntry& entry, std::uint8_t bank, std::uint8_t slot);
// A long record of the keyboard's shape for the entry: name (28 bytes), place, version, and for a sample chunk its
// object id, then the check word.
ByteVector makeLongKorfRecord(const KorfEntry& entry);

} // namespace brovane::formats
