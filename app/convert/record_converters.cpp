#include "app/convert/record_converters.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;

namespace {

void requireLength(ByteView row, std::size_t size)
{
    if (row.size() < size)
        throw std::out_of_range("KMP row of " + std::to_string(row.size()) + " bytes, " + std::to_string(size) +
                                " needed");
}

void copyBytes(ByteView from, std::size_t first, std::size_t last, ByteVector& to, std::size_t at)
{
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(first), from.begin() + static_cast<std::ptrdiff_t>(last) + 1,
              to.begin() + static_cast<std::ptrdiff_t>(at));
}

void setRange(ByteVector& to, std::size_t first, std::size_t last, std::uint8_t value)
{
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(first), to.begin() + static_cast<std::ptrdiff_t>(last) + 1,
              value);
}

void writeConstant8000(ByteVector& to, std::size_t at)
{
    const std::uint8_t constant[] = {0x80, 0x00, 0x80, 0x00};
    std::copy(std::begin(constant), std::end(constant), to.begin() + static_cast<std::ptrdiff_t>(at));
}

void widenIndex(ByteView from, std::size_t source, ByteVector& to, std::size_t at)
{
    const std::uint16_t index = formats::readBe16(from.data() + source);
    formats::writeBe32(to.data() + at, index == 0xFFFFu ? 0xFFFFFFFFu : index);
}

void narrowIndex(ByteView from, std::size_t source, ByteVector& to, std::size_t at)
{
    const std::uint32_t index = formats::readBe32(from.data() + source);
    if (index == 0xFFFFFFFFu) {
        formats::writeBe16(to.data() + at, 0xFFFFu);
        return;
    }
    if (index > 0xFFFEu)
        throw formats::KorgFormatException("Indeksi " + std::to_string(index) +
                                           " i mostrës në KMP është më i madh se 65534 që mban formati; "
                                           "s'konvertohet");
    formats::writeBe16(to.data() + at, static_cast<std::uint16_t>(index));
}

} // namespace

ByteVector filledBytes(std::size_t n)
{
    return ByteVector(n, 0xFF);
}

ByteVector pa4xSampleRowToPa5x(ByteView row)
{
    requireLength(row, 111);
    ByteVector out = filledBytes(122);
    setRange(out, 59, 106, 0);
    copyBytes(row, 0, 5, out, 0);
    copyBytes(row, 80, 95, out, 75);
    copyBytes(row, 96, 103, out, 107);
    copyBytes(row, 104, 110, out, 115);
    return out;
}

ByteVector pa5xSampleRowToPa4x(ByteView row)
{
    requireLength(row, 122);
    ByteVector out = filledBytes(111);
    copyBytes(row, 0, 5, out, 0);
    out[6] = 1;
    setRange(out, 60, 71, 0);
    setRange(out, 76, 95, 0);
    copyBytes(row, 75, 90, out, 80);
    copyBytes(row, 107, 114, out, 96);
    copyBytes(row, 115, 121, out, 104);
    return out;
}

ByteVector pa4xDrumSampleRowToPa5x(ByteView row)
{
    requireLength(row, 48);
    ByteVector out = filledBytes(126);
    setRange(out, 0, 31, 0);
    copyBytes(row, 12, 39, out, 0);
    widenIndex(row, 0, out, 32);
    widenIndex(row, 2, out, 36);
    const std::uint8_t unity[] = {0x7F, 0xFF, 0x7F, 0xFF};
    std::copy(std::begin(unity), std::end(unity), out.begin() + 48);
    for (const std::size_t at : {68, 88, 108})
        writeConstant8000(out, at);
    out[112] = row[8] & 0x7F;
    out[113] = row[9];
    out[114] = row[10];
    setRange(out, 115, 117, 0);
    copyBytes(row, 40, 47, out, 118);
    return out;
}

ByteVector pa5xDrumSampleRowToPa4x(ByteView row)
{
    requireLength(row, 126);
    ByteVector out = filledBytes(48);
    narrowIndex(row, 32, out, 0);
    narrowIndex(row, 36, out, 2);
    out[8] = row[112] | 0x80;
    out[9] = row[113];
    out[10] = row[114];
    out[11] = 0;
    copyBytes(row, 0, 27, out, 12);
    copyBytes(row, 118, 125, out, 40);
    return out;
}

ByteVector pa4xZoneRowToPa5x(ByteView row)
{
    requireLength(row, 20);
    ByteVector out(16, 0);
    widenIndex(row, 0, out, 0);
    writeConstant8000(out, 6);
    out[10] = row[3];
    out[11] = row[4];
    return out;
}

ByteVector pa5xZoneRowToPa4x(ByteView row)
{
    requireLength(row, 16);
    ByteVector out(20, 0);
    narrowIndex(row, 0, out, 0);
    out[2] = 1;
    out[3] = row[10];
    out[4] = row[11];
    return out;
}

ByteVector pa4xMultisampleRowToPa5x(ByteView row)
{
    requireLength(row, 166);
    ByteVector out(176, 0);
    copyBytes(row, 2, 25, out, 0);
    copyBytes(row, 28, 155, out, 36);
    out[166] = row[156];
    copyBytes(row, 158, 165, out, 168);
    return out;
}

ByteVector pa5xMultisampleRowToPa4x(ByteView row)
{
    requireLength(row, 176);
    ByteVector out(166, 0);
    out[0] = 0x80;
    copyBytes(row, 0, 23, out, 2);
    copyBytes(row, 36, 163, out, 28);
    out[156] = row[166];
    copyBytes(row, 168, 175, out, 158);
    return out;
}

ByteVector convertLayout(const formats::KmpFile& source, const formats::KmpLayout& target,
                         const KmpRowConverter& sampleRow, const KmpRowConverter& drumSampleRow,
                         const KmpRowConverter& zoneRow, const KmpRowConverter& multisampleRow)
{
    std::size_t zoneCount = 0;
    for (const auto& multisample : source.multisamples)
        zoneCount += multisample.zones.size();
    const auto check = [&](const char* table, std::size_t count) {
        if (count > target.countMaximum())
            throw formats::KorgFormatException(
                std::string("Tabela ") + table + " e KMP-së do të kishte " + std::to_string(count) +
                " rreshta, më shumë se " + std::to_string(target.countMaximum()) + " që mban formati; s'konvertohet");
    };
    check("T1", source.sampleRows.size());
    check("T2", source.drumSampleRows.size());
    check("T3", zoneCount);
    check("T4", source.multisamples.size());

    formats::KmpFile converted;
    converted.layout = &target;
    converted.header.assign(target.headerSize, 0);
    // The layout detector takes a file as Pa5X by its first two bytes 1, 3; copying the source's first byte would
    // make the result read back in the other layout.
    converted.header[0] = target == formats::pa5xKmpLayout() ? 1 : 0;
    if (source.header.size() > 1)
        converted.header[1] = source.header[1];
    converted.sampleRows.reserve(source.sampleRows.size());
    for (const auto& row : source.sampleRows)
        converted.sampleRows.push_back(sampleRow(row));
    converted.drumSampleRows.reserve(source.drumSampleRows.size());
    for (const auto& row : source.drumSampleRows)
        converted.drumSampleRows.push_back(drumSampleRow(row));
    converted.multisamples.reserve(source.multisamples.size());
    for (const auto& multisample : source.multisamples) {
        formats::Multisample out;
        out.layout = &target;
        out.record = multisampleRow(multisample.record);
        out.zones.reserve(multisample.zones.size());
        for (const auto& zone : multisample.zones) {
            formats::KmpZone z;
            z.layout = &target;
            z.record = zoneRow(zone.record);
            out.zones.push_back(std::move(z));
        }
        converted.multisamples.push_back(std::move(out));
    }
    return converted.toBytes();
}

} // namespace brovane::convert
