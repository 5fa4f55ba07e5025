#include "app/sampler/import/kontakt/kontakt_instrument.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/sampler/import/kontakt/kontakt_xml.h"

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

KontaktInstrument readKontakt2(KontaktFile& file, const FileOrder& order)
{
    if (file.length() < kontakt2HeaderSize) {
        damaged();
    }
    const ByteVector header = file.readFileRange(0, kontakt2HeaderSize);
    if (order.u32(header, 42) == 1) {
        // Kontakt 2 monoliths are not read yet.
        damaged();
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
        throw KorgFormatException(std::string(notKontaktText) + ": fillon me " + firstBytesInHex(head));
    }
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
