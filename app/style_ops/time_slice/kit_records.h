// The records of a Time Slice kit, each a copy of the template's with a few fields replaced: names, ids, the PCM
// sample of a slice, its sample row, the key-zone rows and the multisample record.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"
#include "app/formats/pcm_bank.h"

#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace brovane::style_ops {

// A slice's sample header, offsets from its first byte (after the 8-byte prefix in the prefixed form).
inline constexpr std::size_t kSliceHeaderSize = 66;
inline constexpr std::size_t kSliceHeaderChannelsOffset = 8;
inline constexpr std::size_t kSliceHeaderBitsOffset = 9;
inline constexpr std::size_t kSliceHeaderRateOffset = 12;      // BE u16
inline constexpr std::size_t kSliceHeaderFramesOffset = 14;    // BE u32
inline constexpr std::size_t kSliceHeaderZeroBegin = 18;       // 36 zero bytes
inline constexpr std::size_t kSliceHeaderLoopEndOffset = 54;   // frames - 1
inline constexpr std::size_t kSliceHeaderLoopStartOffset = 58; // 0
inline constexpr std::size_t kSliceHeaderLastFrameOffset = 62; // frames - 1
// The prefixed form: 8 prefix bytes, the header, 01 00 00 08 and the data size (BE u32), then little-endian data.
inline constexpr std::size_t kSlicePrefixLength = 8;
inline constexpr std::size_t kSliceDataMarkOffset = 74;
inline constexpr std::size_t kSliceDataSizeOffset = 78;
inline constexpr std::size_t kSlicePrefixedDataOffset = 82;

// A mono 16-bit header of a sample with frames, its loop over the whole sample.
bool isTimeSliceSampleHeader(formats::ByteView header);
// The header test, and in the prefixed form the prefix, the data mark, the data size and the recorded size.
bool isTimeSliceSample(const formats::PcmSampleRef& sample);

// Names are stored one byte per character, the low 8 bits of its code; the kit name arrives as UTF-8.
std::string nameBytes(std::string_view utf8);

// "<name>(07L)" and the like, at most 16 bytes: the name (in stored bytes) cut to make room for the tag.
std::string sampleName(std::string_view storedName, std::size_t slice, std::string_view suffix);
// The 24-byte name field of a new multisample from the template's field: a bracketed tail at 21..23 is kept (with
// the channel letter when there is one), else the name alone padded with zero bytes.
formats::ByteVector multisampleName(formats::ByteView templateField, std::string_view storedName,
                                    std::string_view suffix);
// The chunk body of a slice's sample: the template body's header with the id, rate and lengths replaced, then the
// samples in the form's byte order.
formats::ByteVector sliceSampleBody(formats::ByteView templateBody, formats::ByteView id, int sampleRate,
                                    std::span<const std::int16_t> samples);
// The same appended to `out`, for a caller that puts a chunk head in front without copying the samples again.
void appendSliceSampleBody(formats::ByteVector& out, formats::ByteView templateBody, formats::ByteView id,
                           int sampleRate, std::span<const std::int16_t> samples);

// The sample row of slice sample k (over both channels) from the template's zone-1 row.
formats::ByteVector sliceSampleRow(const formats::KmpLayout& layout, formats::ByteView templateRow,
                                   std::string_view storedSampleName, formats::ByteView id, std::size_t k,
                                   int sampleRate, int key);
// Zone 0, below the first slice key, from the template's zone 0.
formats::ByteVector emptyZoneRow(const formats::KmpLayout& layout, formats::ByteView templateZone, int firstKey);
// The zone of a slice, pointing at sample row k, from the template's zone 1.
formats::ByteVector sliceZoneRow(const formats::KmpLayout& layout, formats::ByteView templateZone, std::uint32_t k,
                                 int key);
// The multisample record of a channel from the template's: name field, key map, zone count and id.
formats::ByteVector sliceMultisampleRecord(const formats::KmpLayout& layout, formats::ByteView templateRecord,
                                           formats::ByteView nameField, int firstKey, std::size_t slices,
                                           formats::ByteView id);

// Ids for the kit's new samples and multisamples, unique among those already in use. The generator is seeded by the
// caller, and each draw is its output's low byte (not a distribution, whose sequence differs between standard
// libraries), so one seed gives the same ids everywhere.
class TimeSliceIds {
  public:
    TimeSliceIds(std::uint32_t seed, std::set<std::string> usedIds);

    // Bytes 0 and 1 of the template id, then six drawn bytes, drawn again while the id is in use.
    formats::ByteVector newId(formats::ByteView templateId);
    const std::set<std::string>& usedIds() const { return m_used; }

  private:
    std::mt19937 m_random;
    std::set<std::string> m_used;
};

} // namespace brovane::style_ops
