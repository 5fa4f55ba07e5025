/*
 * Recognises slice samples and builds a kit's records by copying template bytes and overwriting
 * single fields, so whatever is not overwritten passes through as the template had it. Names are
 * expected in stored form: nameBytes converts the UTF-8 text first, and sampleName and
 * multisampleName then cut by bytes. The id, rate, sample number and key given for a slice go into
 * separate records, and nothing here compares them, so the caller must pass the same values each
 * time. A template too short for a field ends in an exception. Only TimeSliceIds keeps state
 * between calls.
 */
#include "app/style_ops/time_slice/kit_records.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace brovane::style_ops {

namespace {

using formats::ByteVector;
using formats::ByteView;

// Does not check the range: callers first make sure that at + 3 lies inside the view.
std::uint32_t be32(ByteView b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

void putBe32(ByteVector& b, std::size_t at, std::uint32_t v)
{
    // Touches the highest index first, so a short buffer throws before any of the four bytes is
    // written.
    b.at(at + 3);
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

void putBe16(ByteVector& b, std::size_t at, std::uint32_t v)
{
    b.at(at + 1);
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Writes exactly the bytes given and pads nothing; a caller that must clear the rest of a field
// passes a full-width, zero-filled buffer.
void putBytes(ByteVector& b, std::size_t at, ByteView bytes)
{
    if (at + bytes.size() > b.size()) {
        throw std::out_of_range("record too short for its field");
    }
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

constexpr std::array<std::uint8_t, 8> kPrefix{0, 0, 0, 8, 0, 0, 0, 0x42};
constexpr std::array<std::uint8_t, 4> kDataMark{1, 0, 0, 8};

ByteView textBytes(std::string_view text)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

bool isTimeSliceSampleHeader(ByteView header)
{
    if (header.size() < kSliceHeaderSize) {
        return false;
    }
    const std::uint32_t frames = be32(header, kSliceHeaderFramesOffset);
    // Refusing zero frames here also keeps frames - 1 below from wrapping to 0xFFFFFFFF.
    if (frames == 0 || header[kSliceHeaderChannelsOffset] != 1 || header[kSliceHeaderBitsOffset] != 16) {
        return false;
    }
    const auto zeros = header.subspan(kSliceHeaderZeroBegin, kSliceHeaderLoopEndOffset - kSliceHeaderZeroBegin);
    return std::all_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b == 0; }) &&
           be32(header, kSliceHeaderLoopEndOffset) == frames - 1 && be32(header, kSliceHeaderLoopStartOffset) == 0 &&
           be32(header, kSliceHeaderLastFrameOffset) == frames - 1;
}

bool isTimeSliceSample(const formats::PcmSampleRef& sample)
{
    const formats::SharedBytes stored = formats::storedChunkBody(sample.entry);
    const ByteView body = stored.view();
    const std::size_t prefix = sample.prefixLength();
    // The header test refuses anything shorter than 66 bytes, so a body that ends inside its
    // header fails here.
    if (body.size() < prefix || !isTimeSliceSampleHeader(body.subspan(prefix))) {
        return false;
    }
    // The plain form has no mark or size field, so the header alone decides; the length of the
    // data after it is not compared with the frame count.
    if (prefix == 0) {
        return true;
    }
    // The header test vouches for 74 bytes only; the mark and size fields reach to byte 82, so the
    // length is tested again before they are read.
    if (body.size() < kSlicePrefixedDataOffset || !std::equal(kPrefix.begin(), kPrefix.end(), body.begin()) ||
        !std::equal(kDataMark.begin(), kDataMark.end(), body.begin() + kSliceDataMarkOffset)) {
        return false;
    }
    const std::uint32_t frames = be32(body, prefix + kSliceHeaderFramesOffset);
    const std::uint64_t dataSize = be32(body, kSliceDataSizeOffset);
    // Computed in 64 bits, since doubling a large frame count would wrap in 32. With 40 frames the
    // data size must be 80 and the recorded size 80 + 82 = 162.
    return dataSize == 2ull * frames && sample.size == dataSize + kSlicePrefixedDataOffset;
}

// Decodes one character per turn and keeps the low byte of its code. "é" is C3 A9: the lead gives
// 3, then (3 << 6) | 0x29 = 0xE9. Codes above 0xFF lose their high bits, so U+20AC becomes 0xAC.
std::string nameBytes(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's top bits give the sequence length; a stray continuation byte or a lead
        // of 0xF8 and up counts as one byte.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
        if (i + length > utf8.size()) {
            length = 1;
        }
        // The mask strips the length marker: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next >> 6) != 0x2) {
                // Not UTF-8 after all: the byte stands for itself.
                code = lead;
                // Only the lead is consumed, so the byte that broke the sequence is read again as
                // a lead: C3 41 gives C3, then 41.
                length = 1;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        out.push_back(static_cast<char>(code & 0xFF));
        i += length;
    }
    return out;
}

std::string sampleName(std::string_view storedName, std::size_t slice, std::string_view suffix)
{
    std::string tag = "(";
    if (slice < 10) {
        tag += '0';
    }
    tag += std::to_string(slice);
    tag += suffix;
    tag += ')';
    // The tag is never cut, only the name. "(03L)" leaves 11 bytes, "(112R)" leaves 10. The test
    // keeps the unsigned subtraction from wrapping for a long suffix.
    const std::size_t room = tag.size() >= 16 ? 0 : 16 - tag.size();
    return std::string(storedName.substr(0, room)) + tag;
}

ByteVector multisampleName(ByteView templateField, std::string_view storedName, std::string_view suffix)
{
    ByteVector field(24, 0);
    // Only the brackets are tested, not the byte between them. In this form the name is padded
    // with spaces up to the bracket, in the other with zero bytes.
    if (templateField.size() >= 24 && templateField[21] == '(' && templateField[23] == ')') {
        std::fill(field.begin(), field.begin() + 21, ' ');
        putBytes(field, 0, textBytes(storedName.substr(0, 21)));
        if (!suffix.empty()) {
            field[21] = '(';
            field[22] = static_cast<std::uint8_t>(suffix.front());
            field[23] = ')';
        }
        else {
            // Without a suffix the template's own letter stays, so a template ending in "(L)"
            // gives a name ending in "(L)".
            std::copy(templateField.begin() + 21, templateField.begin() + 24, field.begin() + 21);
        }
        return field;
    }
    putBytes(field, 0, textBytes(storedName.substr(0, 24)));
    return field;
}

// Builds the head in a separate buffer before growing `out`, so a refused input leaves `out` as it
// was. The samples are read after the resize, which may move the storage, so they must not lie
// inside `out`.
void appendSliceSampleBody(ByteVector& out, ByteView templateBody, ByteView id, int sampleRate,
                           std::span<const std::int16_t> samples)
{
    const std::size_t prefix = formats::pcmBodyPrefixLength(templateBody);
    const std::size_t headLength = prefix == 0 ? kSliceHeaderSize : kSlicePrefixedDataOffset;
    // The template and the id come from the set's own records, checked when read: a short one is a caller's bug.
    if (templateBody.size() < headLength || id.size() != formats::kPcmIdSize) {
        throw std::invalid_argument("template sample too short");
    }
    // Its loop would end at frame -1; the slicer never cuts an empty slice.
    if (samples.empty()) {
        throw std::invalid_argument("a slice without samples");
    }
    const auto frames = static_cast<std::uint32_t>(samples.size());
    // The id, rate and length fields are replaced below; channel count, bit depth, zero run,
    // prefix and data mark are the template's and are not checked here.
    ByteVector head(templateBody.begin(), templateBody.begin() + static_cast<std::ptrdiff_t>(headLength));
    putBytes(head, prefix, id);
    putBe16(head, prefix + kSliceHeaderRateOffset, static_cast<std::uint32_t>(sampleRate) & 0xFFFF);
    putBe32(head, prefix + kSliceHeaderFramesOffset, frames);
    putBe32(head, prefix + kSliceHeaderLoopEndOffset, frames - 1);
    putBe32(head, prefix + kSliceHeaderLoopStartOffset, 0);
    putBe32(head, prefix + kSliceHeaderLastFrameOffset, frames - 1);
    if (prefix != 0) {
        putBe32(head, kSliceDataSizeOffset, 2 * frames);
    }
    const std::size_t start = out.size();
    // Sized once and filled in place: a 30-second loop is millions of samples.
    out.resize(start + headLength + 2 * samples.size());
    std::copy(head.begin(), head.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    std::uint8_t* data = out.data() + start + headLength;
    // The plain form stores samples big-endian, the prefixed form little-endian; when that matches
    // the host, the samples can be copied as they are.
    const bool littleEndian = prefix != 0;
    if (littleEndian == (std::endian::native == std::endian::little)) {
        std::memcpy(data, samples.data(), 2 * samples.size());
        return;
    }
    // The other byte order: the bytes of every sample swapped, four samples a step.
    const auto* source = reinterpret_cast<const std::uint8_t*>(samples.data());
    const std::size_t bytes = 2 * samples.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t four = 0;
        std::memcpy(&four, source + i, 8);
        // Swaps the two bytes inside each 16-bit lane, which gives the same result whichever way
        // the host loaded the eight bytes. memcpy is used on both sides because the data may start
        // at an unaligned address.
        four = ((four & 0x00FF00FF00FF00FFULL) << 8) | ((four >> 8) & 0x00FF00FF00FF00FFULL);
        std::memcpy(data + i, &four, 8);
    }
    // Takes the up to three samples left over: five samples are 10 bytes, one step of 8 and one
    // sample here.
    for (; i < bytes; i += 2) {
        data[i] = source[i + 1];
        data[i + 1] = source[i];
    }
}

ByteVector sliceSampleBody(ByteView templateBody, ByteView id, int sampleRate, std::span<const std::int16_t> samples)
{
    ByteVector body;
    appendSliceSampleBody(body, templateBody, id, sampleRate, samples);
    return body;
}

ByteVector sliceSampleRow(const formats::KmpLayout& layout, ByteView templateRow, std::string_view storedSampleName,
                          ByteView id, std::size_t k, int sampleRate, int key)
{
    ByteVector row(templateRow.begin(), templateRow.end());
    // Zero-filled to the full 16 bytes, so a shorter name leaves nothing of the template's name
    // behind.
    ByteVector name(16, 0);
    putBytes(name, 0, textBytes(storedSampleName.substr(0, 16)));
    putBytes(row, layout.sampleNameOffset, name);
    putBytes(row, layout.sampleIdOffset, id);
    // Sample numbers run on through the banks: 151 is bank 0, slot 151, and 152 is bank 1, slot 0.
    row.at(layout.samplePcmBankOffset) = static_cast<std::uint8_t>(k / 152);
    row.at(layout.samplePcmSlotOffset) = static_cast<std::uint8_t>(k % 152);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    // Checks the last of the three rate bytes before the unchecked writes. The row holds 24 bits
    // of the rate, where the sample header holds 16.
    row.at(layout.sampleRateOffset + 1);
    row[layout.sampleRateOffset - 1] = static_cast<std::uint8_t>(rate >> 16);
    row[layout.sampleRateOffset] = static_cast<std::uint8_t>(rate >> 8);
    row[layout.sampleRateOffset + 1] = static_cast<std::uint8_t>(rate);
    row.at(layout.sampleRootKeyOffset) = static_cast<std::uint8_t>(key);
    return row;
}

// Needs a firstKey of at least 1; with 0 the stored key would become 255. The sample index stays
// the template's.
ByteVector emptyZoneRow(const formats::KmpLayout& layout, ByteView templateZone, int firstKey)
{
    ByteVector row(templateZone.begin(), templateZone.end());
    row.at(layout.zoneTopKeyOffset) = static_cast<std::uint8_t>(firstKey - 1);
    row.at(layout.zoneRootKeyOffset) = static_cast<std::uint8_t>(firstKey - 1);
    return row;
}

// Top and root are the same key, so slices on consecutive keys each get a zone one key wide.
ByteVector sliceZoneRow(const formats::KmpLayout& layout, ByteView templateZone, std::uint32_t k, int key)
{
    ByteVector row(templateZone.begin(), templateZone.end());
    layout.writeIndex(row, 0, k);
    row.at(layout.zoneTopKeyOffset) = static_cast<std::uint8_t>(key);
    row.at(layout.zoneRootKeyOffset) = static_cast<std::uint8_t>(key);
    return row;
}

ByteVector sliceMultisampleRecord(const formats::KmpLayout& layout, ByteView templateRecord, ByteView nameField,
                                  int firstKey, std::size_t slices, ByteView id)
{
    ByteVector record(templateRecord.begin(), templateRecord.end());
    putBytes(record, layout.multisampleNameOffset, nameField.first(std::min<std::size_t>(nameField.size(), 24)));
    ByteVector keyMap(128);
    for (int x = 0; x < 128; ++x) {
        const auto n = static_cast<int>(slices);
        // Maps each key to its zone number. With firstKey 25 and 80 slices, key 24 gives 0, keys
        // 25 to 104 give 1 to 80, and 105 upward gives 255.
        keyMap[static_cast<std::size_t>(x)] = x < firstKey       ? 0
                                              : x < firstKey + n ? static_cast<std::uint8_t>(x - firstKey + 1)
                                                                 : 255;
    }
    putBytes(record, layout.keyMapOffset, keyMap);
    // One more than the slices, for the empty zone 0. With kMaxSlices slices this is 128, which
    // still fits the byte.
    record.at(layout.zoneCountOffset) = static_cast<std::uint8_t>(slices + 1);
    putBytes(record, layout.multisampleIdOffset, id);
    return record;
}

// The ids in use must be written as formats::hexOfBytes writes them, or newId will not recognise
// them.
TimeSliceIds::TimeSliceIds(std::uint32_t seed, std::set<std::string> usedIds)
    : m_random(seed), m_used(std::move(usedIds))
{
}

ByteVector TimeSliceIds::newId(ByteView templateId)
{
    ByteVector id(8, 0);
    id[0] = templateId.size() > 0 ? templateId[0] : 0;
    id[1] = templateId.size() > 1 ? templateId[1] : 0;
    while (true) {
        for (std::size_t i = 2; i < 8; ++i) {
            id[i] = static_cast<std::uint8_t>(m_random() & 0xFF);
        }
        // The insert both tests the id and reserves it, so an id handed out is never given again
        // by this object. A collision costs six more generator outputs, which shifts the ids that
        // follow.
        if (m_used.insert(formats::hexOfBytes(id)).second) {
            return id;
        }
    }
}

} // namespace brovane::style_ops
