/*
 * Checks the record builders against small hand-made templates whose filler bytes show which
 * fields were replaced and which were kept. The helpers header and prefixedBody make valid
 * samples, which the tests then spoil one field at a time or use as templates, and sampleOf wraps
 * a body for isTimeSliceSample. Expected bytes are mostly written out as literals, so a wrong
 * offset or byte order cannot cancel itself out. Row and record tests run once for each of the two
 * keyboard layouts.
 */
#include "app/style_ops/time_slice/kit_records.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brovane::style_ops {
namespace {

using formats::ByteVector;

// A reader of the tests' own, as the one in kit_records.cpp is local to that file.
std::uint32_t be32At(const ByteVector& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// A slice header of the given frame count; bytes 10 and 11 carry something the copies must keep.
ByteVector header(std::uint32_t frames)
{
    // Bytes 0 to 7 get a recognisable pattern where the id belongs, so a copy that failed to
    // replace the id would show it.
    ByteVector h(kSliceHeaderSize, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        h[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    h[8] = 1;
    h[9] = 16;
    h[10] = 0x5A;
    h[11] = 0xA5;
    // 0xAC44 is 44100; the body test asks for 48000, so a rate left over from the template is
    // noticed.
    h[12] = 0xAC;
    h[13] = 0x44;
    const auto put = [&h](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            h[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
        }
    };
    put(14, frames);
    // With zero frames this wraps to 0xFFFFFFFF, which the test of an empty header relies on.
    put(54, frames - 1);
    put(62, frames - 1);
    return h;
}

// The size field is a separate argument so that it can disagree with the frame count; the data
// appended always follows the frames. 40 frames give 82 + 80 = 162 bytes.
ByteVector prefixedBody(std::uint32_t frames, std::uint32_t dataSize)
{
    ByteVector b{0, 0, 0, 8, 0, 0, 0, 0x42};
    const auto h = header(frames);
    b.insert(b.end(), h.begin(), h.end());
    for (const std::uint8_t v : {1, 0, 0, 8}) {
        b.push_back(v);
    }
    for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<std::uint8_t>(dataSize >> (24 - 8 * k)));
    }
    b.resize(b.size() + 2 * frames, 0x11);
    return b;
}

// The recorded size is passed apart from the body, so a test can make the two differ.
formats::PcmSampleRef sampleOf(const ByteVector& body, std::size_t recordedSize)
{
    formats::PcmSampleRef ref;
    ref.entry.chunk = formats::SharedBytes(formats::makeKorfChunk(ByteVector{0, 6, 0, 0, 0, 0, 0, 0}, body, false));
    ref.size = recordedSize;
    return ref;
}

TEST(TimeSliceSample, HeaderAndPrefixedFormAreChecked)
{
    struct HeaderCase {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        bool passes;
    };
    // Each case changes one byte of a valid 100-frame header. Byte 57 is the low byte of the loop
    // end, 99 when valid; byte 61 is the low byte of the loop start; byte 30 lies in the zero run
    // at 18 to 53.
    for (const auto& c : {HeaderCase{"as made", 0, 0xA0, true}, HeaderCase{"8-bit", 9, 8, false},
                          HeaderCase{"stereo", 8, 2, false}, HeaderCase{"a stray byte in the zero run", 30, 1, false},
                          HeaderCase{"loop start not 0", 61, 1, false}, HeaderCase{"loop end off", 57, 0, false}}) {
        auto h = header(100);
        h[c.at] = c.value;
        EXPECT_EQ(isTimeSliceSampleHeader(h), c.passes) << c.name;
    }
    // Both end fields hold 0xFFFFFFFF here and so match the wrapped frames - 1; only the explicit
    // test for zero frames refuses this header.
    EXPECT_FALSE(isTimeSliceSampleHeader(header(0))) << "no frames";
    // One byte below kSliceHeaderSize.
    EXPECT_FALSE(isTimeSliceSampleHeader(formats::ByteView(header(100)).first(65))) << "short";

    struct SampleCase {
        const char* name;
        ByteVector body;
        std::size_t recorded;
        bool passes;
    };
    ByteVector plain = header(40);
    plain.resize(plain.size() + 80, 0);
    ByteVector badMark = prefixedBody(40, 80);
    badMark[kSliceDataMarkOffset] = 2;
    // The valid prefixed body has 82 + 2 * 40 = 162 bytes. The failing cases each spoil one thing,
    // the size field, the recorded size or the mark, and leave the header valid.
    const SampleCase cases[] = {
        {"plain", plain, plain.size(), true},
        {"prefixed", prefixedBody(40, 80), 162, true},
        {"prefixed, data size off", prefixedBody(40, 78), 162, false},
        {"prefixed, recorded size off", prefixedBody(40, 80), 160, false},
        {"prefixed, data mark off", badMark, 162, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTimeSliceSample(sampleOf(c.body, c.recorded)), c.passes) << c.name;
    }
}

TEST(TimeSliceNames, SampleAndMultisampleNames)
{
    struct Case {
        std::string name;
        std::size_t slice;
        const char* suffix;
        const char* expected;
    };
    // The tag's length decides the cut: "(03L)" leaves 11 bytes, so the space after "Loop"
    // survives; "(03)" leaves 12 and the whole name fits; "(112R)" leaves 10 and the space goes
    // too.
    for (const auto& c :
         {Case{"Funky Loop 1", 3, "L", "Funky Loop (03L)"}, Case{"Funky Loop 1", 3, "", "Funky Loop 1(03)"},
          Case{"Funky Loop 1", 112, "R", "Funky Loop(112R)"}, Case{"Kit", 7, "", "Kit(07)"}}) {
        EXPECT_EQ(sampleName(c.name, c.slice, c.suffix), c.expected);
    }
    // Two UTF-8 bytes become the single byte 0xE9, which matters because the later cuts count
    // bytes.
    EXPECT_EQ(nameBytes("Café"), std::string("Caf\xE9"));

    ByteVector tagged(24, ' ');
    tagged[0] = 'T';
    tagged[21] = '(';
    tagged[22] = 'L';
    tagged[23] = ')';
    const auto asText = [](const ByteVector& b) { return std::string(b.begin(), b.end()); };
    // Five letters and 16 spaces fill bytes 0 to 20, which puts the bracket at 21.
    EXPECT_EQ(asText(multisampleName(tagged, "Break", "R")), "Break" + std::string(16, ' ') + "(R)");
    // An empty suffix keeps the template's letter.
    EXPECT_EQ(asText(multisampleName(tagged, "Break", "")), "Break" + std::string(16, ' ') + "(L)");
    EXPECT_EQ(asText(multisampleName(tagged, std::string(30, 'x'), "L")), std::string(21, 'x') + "(L)");
    const ByteVector untagged(24, 'q');
    // Without a bracketed tail in the template the suffix has no effect, so both channels get the
    // same name.
    EXPECT_EQ(multisampleName(untagged, "Break", "L"), multisampleName(untagged, "Break", "R"));
    EXPECT_EQ(asText(multisampleName(untagged, "Break", "L")), "Break" + std::string(19, '\0'));
}

TEST(TimeSliceIds, DrawsLowBytesOfTheSeededGeneratorAndSkipsIdsInUse)
{
    const ByteVector templateId{0x12, 0x34, 9, 9, 9, 9, 9, 9};
    // 5489 is the default seed of std::mt19937, which makes the known first output usable below.
    TimeSliceIds fresh(5489, {});
    const auto first = fresh.newId(templateId);
    const auto second = fresh.newId(templateId);
    // The first output of a default-seeded mt19937 is 3499211612 (low byte 0x5C) in every standard library.
    EXPECT_EQ(first[0], 0x12);
    EXPECT_EQ(first[1], 0x34);
    EXPECT_EQ(first[2], 0x5C);
    EXPECT_NE(first, second);

    // With the first id already taken, the first six outputs are drawn and thrown away and the
    // next six give what was the second id. The set then holds the given id and the new one, as
    // the failed insert adds nothing.
    TimeSliceIds crowded(5489, {formats::hexOfBytes(first)});
    EXPECT_EQ(crowded.newId(templateId), second);
    EXPECT_EQ(crowded.usedIds().size(), 2u);
}

TEST(TimeSliceSampleBody, BothFormsCarryTheSliceInTheirByteOrder)
{
    const ByteVector id{1, 2, 3, 4, 5, 6, 7, 8};
    // The bytes of each sample differ, so a wrong order shows; -2 is 0xFFFE and also covers the
    // sign bit.
    const std::vector<std::int16_t> samples{0x0102, -2, 0x7FFF};
    // The template is far longer than the slice: its 500 frames must not survive in the length
    // fields, nor its 1000 data bytes after the head.
    ByteVector plainTemplate = header(500);
    plainTemplate.resize(plainTemplate.size() + 1000, 0x33);
    struct Case {
        const char* name;
        ByteVector templateBody;
        std::size_t h0;
        std::size_t dataAt;
        ByteVector data;
    };
    const Case cases[] = {
        {"plain", plainTemplate, 0, 66, {0x01, 0x02, 0xFF, 0xFE, 0x7F, 0xFF}},
        {"prefixed", prefixedBody(500, 1000), 8, 82, {0x02, 0x01, 0xFE, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        const auto body = sliceSampleBody(c.templateBody, id, 48000, samples);
        ASSERT_EQ(body.size(), c.dataAt + 6) << c.name;
        EXPECT_TRUE(isTimeSliceSampleHeader(formats::ByteView(body).subspan(c.h0))) << c.name;
        EXPECT_EQ(ByteVector(body.begin() + static_cast<std::ptrdiff_t>(c.h0),
                             body.begin() + static_cast<std::ptrdiff_t>(c.h0 + 8)),
                  id);
        // Bytes 10 and 11 are not among the replaced fields and must come through from the
        // template.
        EXPECT_EQ(body[c.h0 + 10], 0x5A) << c.name;
        EXPECT_EQ(body[c.h0 + 11], 0xA5) << c.name;
        // 48000 is 0xBB80, high byte first in both forms; only the sample data changes its byte
        // order.
        EXPECT_EQ(body[c.h0 + 12], 0xBB) << c.name;
        EXPECT_EQ(body[c.h0 + 13], 0x80) << c.name;
        EXPECT_EQ(be32At(body, c.h0 + 14), 3u) << c.name;
        EXPECT_EQ(ByteVector(body.begin() + static_cast<std::ptrdiff_t>(c.dataAt), body.end()), c.data) << c.name;
        if (c.h0 == 8) {
            EXPECT_EQ(be32At(body, kSliceDataSizeOffset), 6u);
            // Closes the circle: a body built from a prefixed template is itself accepted as a
            // slice sample, here with 82 + 6 = 88 bytes recorded.
            EXPECT_TRUE(isTimeSliceSample(sampleOf(body, body.size())));
        }
    }
    // An empty slice has no last frame to store, so it is refused instead of written.
    EXPECT_THROW(sliceSampleBody(plainTemplate, id, 44100, {}), std::invalid_argument);
}

TEST(TimeSliceSampleBody, LongSlicesKeepEverySampleInOrder)
{
    // Lengths around the steps the samples are converted in, with a tail left over or not.
    const ByteVector id{1, 2, 3, 4, 5, 6, 7, 8};
    ByteVector plainTemplate = header(500);
    plainTemplate.resize(plainTemplate.size() + 1000, 0x33);
    // A step takes four samples: 4 and 8 end on a step, 5 and 9 leave one sample, 7 leaves three,
    // and 1001 makes 250 steps and one left over.
    for (const std::size_t count : {4u, 5u, 7u, 8u, 9u, 1001u}) {
        std::vector<std::int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Scatters the values so that samples swapped with their neighbours or written twice
            // do not go unnoticed.
            samples[i] = static_cast<std::int16_t>(i * 2654435761u >> 7);
        }
        // On any host one of the two forms is copied directly and the other goes through the byte
        // swap, so building both covers both paths.
        const auto plain = sliceSampleBody(plainTemplate, id, 44100, samples);
        const auto prefixed = sliceSampleBody(prefixedBody(500, 1000), id, 44100, samples);
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            ASSERT_EQ(plain[66 + 2 * i], u >> 8) << count << " at " << i;
            ASSERT_EQ(plain[67 + 2 * i], u & 0xFF) << count << " at " << i;
            ASSERT_EQ(prefixed[82 + 2 * i], u & 0xFF) << count << " at " << i;
            ASSERT_EQ(prefixed[83 + 2 * i], u >> 8) << count << " at " << i;
        }
    }
}

TEST(TimeSliceKmpRows, RowsOfBothLayouts)
{
    for (const formats::KmpLayout* layout : {&formats::pa4xKmpLayout(), &formats::pa5xKmpLayout()}) {
        SCOPED_TRACE(layout->name);
        // Filled with a nonzero byte, so that the zeros expected below prove a write and not an
        // untouched row.
        const ByteVector templateRow(layout->sampleRowSize, 0x77);
        const ByteVector id{9, 8, 7, 6, 5, 4, 3, 2};
        // Sample 152 is the first that moves to the next bank: 152 / 152 = 1 and 152 % 152 = 0.
        const auto row = sliceSampleRow(*layout, templateRow, "Loop(03)", id, 152, 48000, 52);
        ASSERT_EQ(row.size(), templateRow.size());
        EXPECT_EQ(formats::readName16(row, layout->sampleNameOffset), "Loop(03)");
        // The name has only eight characters; the last byte of its field must be cleared, not left
        // at 0x77.
        EXPECT_EQ(row[layout->sampleNameOffset + 15], 0);
        EXPECT_EQ(ByteVector(row.begin() + static_cast<std::ptrdiff_t>(layout->sampleIdOffset),
                             row.begin() + static_cast<std::ptrdiff_t>(layout->sampleIdOffset + 8)),
                  id);
        EXPECT_EQ(row[layout->samplePcmBankOffset], 1);
        EXPECT_EQ(row[layout->samplePcmSlotOffset], 0);
        EXPECT_EQ(row[layout->sampleRateOffset - 1], 0x00);
        EXPECT_EQ(row[layout->sampleRateOffset], 0xBB);
        EXPECT_EQ(row[layout->sampleRateOffset + 1], 0x80);
        // Reads the rate back through the layout's own accessor, so writer and reader must agree
        // on where the three bytes lie.
        EXPECT_EQ(layout->sampleRate(row), 48000u);
        EXPECT_EQ(row[layout->sampleRootKeyOffset], 52);

        ByteVector zone(layout->zoneRowSize, 0x44);
        const auto empty = emptyZoneRow(*layout, zone, 25);
        EXPECT_EQ(empty[layout->zoneTopKeyOffset], 24);
        EXPECT_EQ(empty[layout->zoneRootKeyOffset], 24);
        // An index with two different bytes shows a swapped or cut-off write when it is read back.
        const auto slice = sliceZoneRow(*layout, zone, 0x0102, 30);
        EXPECT_EQ(layout->readIndex(slice, 0), 0x0102u);
        EXPECT_EQ(slice[layout->zoneTopKeyOffset], 30);
        EXPECT_EQ(slice[layout->zoneRootKeyOffset], 30);

        const ByteVector templateRecord(layout->multisampleRowSize, 0x55);
        const ByteVector name(24, 'N');
        // 80 slices from key 25 end at key 104. The keys checked are those on both sides of each
        // border of the map: 24 and 25, then 104 and 105.
        const auto record = sliceMultisampleRecord(*layout, templateRecord, name, 25, 80, id);
        ASSERT_EQ(record.size(), templateRecord.size());
        const auto keyAt = [&](int x) { return record[layout->keyMapOffset + static_cast<std::size_t>(x)]; };
        EXPECT_EQ(keyAt(24), 0);
        EXPECT_EQ(keyAt(25), 1);
        EXPECT_EQ(keyAt(104), 80);
        EXPECT_EQ(keyAt(105), 255);
        // 80 slice zones and the empty one below them.
        EXPECT_EQ(record[layout->zoneCountOffset], 81);
        // The last byte of the name and of the id are checked to show that both fields were
        // written to their full length.
        EXPECT_EQ(record[layout->multisampleNameOffset + 23], 'N');
        EXPECT_EQ(record[layout->multisampleIdOffset + 7], 2);
    }
}

} // namespace
} // namespace brovane::style_ops
