/*
 * Recognises an instrument by its leading bytes and sends it to the reader for its layout, which
 * ends in parseKontaktXml, in readKontaktPreset or in the container code. readKontaktInstrument
 * makes the choice; for layouts that exist in both byte orders it also fixes a FileOrder, through
 * which later header numbers are read. readKontakt2 passes on to readKontakt2Monolith when the
 * header says so. That one walks tagged blocks, pairs sample names with data ranges and leaves the
 * samples unread until they are asked for.
 */
#include "app/sampler/import/kontakt/kontakt_instrument.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/sampler/import/kontakt/kontakt_xml.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace brovane::sampler {

using formats::ByteVector;
using formats::KorgFormatException;

namespace {

constexpr std::int64_t shortestInstrument = 36;
constexpr std::int64_t kontakt2HeaderSize = 170;
constexpr std::int64_t kontakt42HeaderSize = 222;

using Magic = std::array<std::uint8_t, 4>;
constexpr Magic kontakt1Magics[] = {{0x5E, 0xE5, 0x6E, 0xB3}, {0x5A, 0xE5, 0xD6, 0xA4}};
constexpr Magic kontakt2Magics[] = {{0x12, 0x90, 0xA8, 0x7F}, {0x01, 0xEF, 0x85, 0xAB}};
constexpr Magic monolithMagic = {0x2F, 0x5C, 0x20, 0x4E};

// Needs at least four bytes in head. Reversed compares head[0] with magic[3], which is how the
// same number looks in the other byte order.
bool matches(const ByteVector& head, const Magic& magic, bool reversed)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (head[i] != magic[reversed ? 3 - i : i]) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void damaged()
{
    throw KorgFormatException(kontaktDamagedText);
}

struct FileOrder {
    bool littleEndian = true;
    std::uint32_t u32(const ByteVector& bytes, std::size_t at) const
    {
        return littleEndian ? formats::readLe32(bytes.data() + at) : formats::readBe32(bytes.data() + at);
    }
    std::uint16_t u16(const ByteVector& bytes, std::size_t at) const
    {
        return littleEndian ? formats::readLe16(bytes.data() + at) : formats::readBe16(bytes.data() + at);
    }
};

KontaktInstrument readXmlRange(KontaktFile& file, const std::string& label, std::int64_t offset, std::int64_t length)
{
    return parseKontaktXml(label, inflateInstrumentData(file.readFileRange(offset, length)));
}

std::string firstBytesInHex(const ByteVector& head)
{
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", head[i]);
        text += (i == 0 ? "" : " ") + std::string(digits);
    }
    return text;
}

constexpr std::int64_t maxMonolithBlocks = 2'000'000;
constexpr std::uint32_t maxDirectoryEntries = 1'000'000;
constexpr std::int64_t maxKontakt2InstrumentBytes = 268'435'456;

// For kind 1, target is the offset of another directory block, as the "IR Samples" lookup uses it;
// kinds 2 and 3 can name samples.
struct DirectoryEntry {
    std::int32_t target = 0;
    int kind = 0;
    std::string name;
};

// A zero unit ends the name and an odd last byte is ignored. Surrogates are not joined, so a pair
// becomes two U+FFFD characters.
std::string utf16Name(const ByteVector& units, bool littleEndian)
{
    std::string name;
    for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
        const std::uint32_t unit =
            littleEndian ? formats::readLe16(units.data() + at) : formats::readBe16(units.data() + at);
        if (unit == 0) {
            break;
        }
        appendUtf8(name, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return name;
}

// A 1 at offset 42 marks a monolith, and shared_from_this there requires that a shared_ptr owns
// the file. Otherwise the length at offset 4 is tried first if it is shorter than the rest: in a
// file of 10,170 bytes a stated 4000 reads bytes 170 to 4169, and if that fails all 10,000 are
// read.
KontaktInstrument readKontakt2(KontaktFile& file, const FileOrder& order)
{
    if (file.length() < kontakt2HeaderSize) {
        damaged();
    }
    const ByteVector header = file.readFileRange(0, kontakt2HeaderSize);
    if (order.u32(header, 42) == 1) {
        return readKontakt2Monolith(file.shared_from_this(), order.littleEndian);
    }
    const std::int64_t declared = order.u32(header, 4);
    const std::int64_t rest = file.length() - kontakt2HeaderSize;
    if (declared > 0 && declared < rest) {
        try {
            return readXmlRange(file, "2-4.1", kontakt2HeaderSize, declared);
        }
        catch (const KorgFormatException&) {
            // The stated length can be wrong; the rest of the file is tried next.
        }
    }
    return readXmlRange(file, "2-4.1", kontakt2HeaderSize, rest);
}

KontaktInstrument readKontakt42(KontaktFile& file, const FileOrder& order)
{
    if (file.length() < kontakt42HeaderSize) {
        damaged();
    }
    const ByteVector header = file.readFileRange(0, kontakt42HeaderSize);
    const std::int64_t compressed = order.u32(header, 4);
    const std::int64_t expanded = order.u32(header, 186);
    if (compressed > file.length() - kontakt42HeaderSize || expanded > maxKontakt42PresetBytes) {
        damaged();
    }
    ByteVector preset;
    // The try ends before readKontaktPreset, so a stream that unpacks but holds a bad preset keeps
    // its own error instead of being called protected.
    try {
        preset = decodeFastLz(file.readFileRange(kontakt42HeaderSize, compressed), expanded);
    }
    catch (const KorgFormatException&) {
        // An encrypted preset is not a FastLZ stream.
        throw KorgFormatException(kontaktProtectedMessage({}));
    }
    KontaktInstrument instrument;
    instrument.version = "4.2";
    instrument.programs = readKontaktPreset(preset).programs;
    return instrument;
}

} // namespace

// Walks the blocks from byte 170 up to the instrument block, gathering directories and data
// ranges, so samples described after that block are not seen. Running out of file gives the
// no-instrument error; using up the block limit gives the damaged-file error.
KontaktInstrument readKontakt2Monolith(const std::shared_ptr<KontaktFile>& file, bool littleEndian)
{
    const FileOrder order{littleEndian};
    const std::int64_t length = file->length();
    std::vector<std::pair<std::int64_t, std::int64_t>> dataRanges;
    std::vector<std::pair<std::int64_t, std::vector<DirectoryEntry>>> directories;
    std::optional<ByteVector> instrument;
    std::int64_t position = kontakt2HeaderSize;
    // Reads the head of the block at the current position, so it must be called before position
    // moves on.
    const auto header = [&](std::int64_t size) {
        if (size > length - position) {
            damaged();
        }
        return file->readFileRange(position, size);
    };
    for (std::int64_t block = 0; block < maxMonolithBlocks && !instrument; ++block) {
        if (position > length - 4) {
            throw KorgFormatException(kontakt2MonolithNoInstrumentText);
        }
        const std::uint32_t tag = order.u32(file->readFileRange(position, 4), 0);
        if (tag == 0x0040179F) {
            const ByteVector fields = header(20);
            const std::uint64_t bytesPerValue = order.u32(fields, 8) / 8;
            const std::uint64_t a = order.u32(fields, 12);
            const std::uint64_t b = order.u32(fields, 16);
            // Sizes past the file only need to be known as past it; the products stay within 64 bits that way.
            const auto limit = static_cast<std::uint64_t>(length);
            // The block takes 2 * a * b * bytesPerValue bytes plus 36: a = 100, b = 3 and 16 bits
            // give 1200, so position moves by 1236. A size past the file becomes limit + 1, which
            // makes the next pass end with the no-instrument error.
            std::uint64_t size = 2 * a;
            size = size == 0 || b <= limit / size ? size * b : limit + 1;
            size = size == 0 || bytesPerValue <= limit / size ? size * bytesPerValue : limit + 1;
            position += static_cast<std::int64_t>(std::min(size, limit + 1)) + 36;
        }
        else if (tag == 0x16CCF80A) {
            const ByteVector fields = header(31);
            const auto dataLength = static_cast<std::int32_t>(order.u32(fields, 23));
            const std::int64_t extraLength = order.u32(fields, 27);
            if (dataLength < 0) {
                damaged();
            }
            // Ranges are kept in file order because names are matched to them by position later; a
            // block whose extraLength is zero is stepped over without taking a place in that
            // order.
            if (extraLength != 0) {
                dataRanges.emplace_back(position + 35, dataLength);
            }
            position += 35 + std::int64_t{dataLength} + extraLength;
        }
        else if (tag == 0x2AE905FA) {
            const ByteVector fields = header(22);
            // A 64-bit number read as two halves, whose places swap with the byte order. It is
            // compared unsigned before the cast, so a huge value cannot turn negative and move the
            // walk backwards.
            const std::uint64_t skip = (std::uint64_t{order.u32(fields, littleEndian ? 18 : 14)} << 32) |
                                       order.u32(fields, littleEndian ? 14 : 18);
            if (skip > static_cast<std::uint64_t>(length)) {
                damaged();
            }
            position += 22 + static_cast<std::int64_t>(skip);
        }
        else if (tag == 0x5E70AC54) {
            const std::uint32_t count = order.u32(header(22), 14);
            if (count > maxDirectoryEntries) {
                damaged();
            }
            std::vector<DirectoryEntry> entries;
            std::int64_t at = position + 22;
            // An entry is a 16-bit length that counts its own 8 fixed bytes, a target, a kind and
            // the name: length 28 leaves 20 bytes, or 10 UTF-16 units. A length under 8 is refused
            // since it would not cover even the fixed part.
            for (std::uint32_t i = 0; i < count; ++i) {
                if (at > length - 8) {
                    damaged();
                }
                const ByteVector fixed = file->readFileRange(at, 8);
                const std::int64_t entryLength = order.u16(fixed, 0);
                const auto kind = static_cast<std::int16_t>(order.u16(fixed, 6));
                if (entryLength < 8) {
                    damaged();
                }
                if (kind < 0 || kind > 4) {
                    throw KorgFormatException(kontakt2MonolithUnknownEntryText);
                }
                if (entryLength - 8 > length - at - 8) {
                    damaged();
                }
                entries.push_back({static_cast<std::int32_t>(order.u32(fixed, 2)), kind,
                                   utf16Name(file->readFileRange(at + 8, entryLength - 8), littleEndian)});
                at += entryLength;
            }
            directories.emplace_back(position, std::move(entries));
            position = at;
        }
        else if (tag == 0x4916E63C) {
            const std::int64_t start = position + 197;
            if (start > length) {
                damaged();
            }
            // No length is read for this block, so the data runs to the end of the file or to the
            // cap; setting instrument ends the loop.
            instrument =
                inflateInstrumentData(file->readFileRange(start, std::min(length - start, maxKontakt2InstrumentBytes)));
        }
        else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", tag);
            throw KorgFormatException(kontakt2MonolithUnknownBlockText + std::string(hex));
        }
    }
    if (!instrument) {
        damaged();
    }
    // Impulse responses of the convolution effect are not instrument samples.
    std::vector<std::int64_t> leftOut;
    for (const auto& [offset, entries] : directories) {
        for (const DirectoryEntry& entry : entries) {
            if (entry.kind == 1 && entry.name == "IR Samples") {
                leftOut.push_back(entry.target);
            }
        }
    }
    std::vector<std::string> names;
    for (const auto& [offset, entries] : directories) {
        if (std::find(leftOut.begin(), leftOut.end(), offset) != leftOut.end()) {
            continue;
        }
        for (const DirectoryEntry& entry : entries) {
            const std::string lower = shell::lowerAscii(entry.name);
            if (entry.kind == 2 || (entry.kind == 3 && isKontaktAudioName(lower))) {
                names.push_back(lower);
            }
        }
    }
    std::map<std::string, KontaktSampleBytes> samples;
    // The first name goes with the first range, the second with the second; a surplus on either
    // side is dropped, and a repeated name keeps its last range. The captures are written as start
    // = start because structured bindings cannot be captured plainly before C++20.
    for (std::size_t m = 0; m < std::min(names.size(), dataRanges.size()); ++m) {
        const auto [start, size] = dataRanges[m];
        samples[names[m]] = [file, start = start, size = size] { return file->readFileRange(start, size); };
    }
    return parseKontaktXml("2-4.1 monolith", *instrument, std::move(samples));
}

// The 36-byte minimum covers the 16-byte head that the tests below index into. The container mark
// at byte 12 is tested first, ahead of the marks at byte 0.
KontaktInstrument readKontaktInstrument(const std::shared_ptr<KontaktFile>& file)
{
    if (file->length() < shortestInstrument) {
        throw KorgFormatException(notKontaktText);
    }
    const ByteVector head = file->readFileRange(0, 16);
    if (std::memcmp(head.data() + 12, "hsin", 4) == 0) {
        if (file->length() > maxKontaktInstrumentBytes) {
            throw KorgFormatException(kontaktTooLargeText);
        }
        return finishNiContainer(file->readFileRange(0, file->length()));
    }
    if (matches(head, monolithMagic, false)) {
        return readKontaktMonolith(file);
    }
    for (const Magic& magic : kontakt1Magics) {
        if (matches(head, magic, false) || matches(head, magic, true)) {
            return readXmlRange(*file, "1", shortestInstrument, file->length() - shortestInstrument);
        }
    }
    std::optional<FileOrder> order;
    for (const Magic& magic : kontakt2Magics) {
        if (matches(head, magic, false)) {
            order = FileOrder{true};
        }
        else if (matches(head, magic, true)) {
            order = FileOrder{false};
        }
    }
    if (!order) {
        throw KorgFormatException(shell::translate("Skedari nuk është instrument Kontakt (.nki): fillon me {b}",
                                                   {{"b", firstBytesInHex(head)}}));
    }
    // Tested before the number at offset 8, which tells the two later layouts apart; other values
    // there are the damaged-file error.
    if (order->u32(head, 4) == 36) {
        return readXmlRange(*file, "1.5", shortestInstrument, file->length() - shortestInstrument);
    }
    switch (order->u16(head, 8)) {
    case 0x0100:
        return readKontakt2(*file, *order);
    case 0x0110:
        return readKontakt42(*file, *order);
    default:
        damaged();
    }
}

} // namespace brovane::sampler
