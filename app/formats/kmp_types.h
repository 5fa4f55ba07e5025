#pragma once
// The rows of a multisample file as read (kmp_file.h reads, checks and writes them): what a header needs to hold
// them or point into them.
#include "app/formats/bytes.h"
#include "app/formats/predictive8.h"
#include "app/formats/source_text.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

// The directory record kind of the RAM.KMP entry.
inline constexpr std::uint8_t kKmpRecordKind = 5;
// The chunk type byte of a multisample file and the chunk ids of its layouts.
inline constexpr std::uint8_t kKmpChunkType = 0x11;
inline constexpr std::uint16_t kKmpChunkIdShortSampleRows = 0x1103;
inline constexpr std::uint16_t kKmpChunkIdPa4x = 0x1105;
inline constexpr std::uint16_t kKmpChunkIdPa5x = 0x1106;
// The refusal of tables whose rows do not fill the chunk exactly.
inline constexpr std::string_view kKmpCoverText = "KMP: tabelat nuk mbulojnë saktë chunk-un";

struct KmpLayout {
    const char* name;
    std::size_t headerSize;
    std::size_t countWidth;
    std::size_t sampleRowSize;
    std::size_t drumSampleRowSize;
    std::size_t zoneRowSize;
    std::size_t multisampleRowSize;
    std::size_t indexWidth;
    // T1
    std::size_t sampleFormatOffset;
    std::optional<std::size_t> sampleCoefficientsOffset; // Pa5X rows have no known place for them
    std::size_t sampleNameOffset;
    std::size_t sampleIdOffset;
    std::size_t samplePcmBankOffset;
    std::size_t samplePcmSlotOffset;
    std::size_t sampleRateOffset; // the middle byte of a 24-bit big-endian rate
    std::size_t sampleRootKeyOffset;
    // T3
    std::size_t zoneTopKeyOffset;
    std::size_t zoneRootKeyOffset;
    // T2
    std::size_t drumSampleNameOffset;
    std::size_t drumSampleFirstIndexOffset;
    std::size_t drumSampleSecondIndexOffset;
    std::size_t drumSampleIdOffset;
    // T4
    std::size_t multisampleNameOffset;
    std::size_t firstZoneOffset;
    std::size_t firstZoneWidth;
    std::size_t keyMapOffset;
    std::size_t zoneCountOffset;
    std::size_t multisampleIdOffset;
    int pcmFileLimit;

    // The unsigned big-endian sample index of indexWidth bytes at the offset; none when all its bits are set.
    // std::out_of_range when the row is too short.
    std::optional<std::uint32_t> readIndex(ByteView row, std::size_t offset) const;
    // The index written big-endian in indexWidth bytes at the offset. std::out_of_range when the row is too short.
    void writeIndex(ByteVector& row, std::size_t offset, std::uint32_t value) const;
    std::uint32_t emptyIndex() const { return indexWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
    // The most rows a table can count, and the most zones a first-zone field can reach.
    std::uint64_t countMaximum() const { return countWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
    std::uint64_t firstZoneMaximum() const { return firstZoneWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
    std::uint32_t sampleRate(ByteView sampleRow) const;

    // Layouts are compared by identity: there are exactly three.
    friend bool operator==(const KmpLayout& a, const KmpLayout& b) { return &a == &b; }
};

// The text of the 16 bytes at the offset (fewer when the bytes end first), cut at the first zero byte and trimmed.
std::string readName16(ByteView bytes, std::size_t offset);

struct KmpZone {
    ByteVector record;                        // its T3 row
    ByteVector sample;                        // the T1 row it plays; zero bytes of the row size when it plays none
    std::optional<std::uint32_t> sampleIndex; // none for a zone that plays no set sample
    const KmpLayout* layout = nullptr;

    int topKey() const { return record[layout->zoneTopKeyOffset]; }
    int rootKey() const { return record[layout->zoneRootKeyOffset]; }
};

struct Multisample {
    ByteVector record; // its T4 row, key map included
    std::vector<KmpZone> zones;
    const KmpLayout* layout = nullptr;

    std::string name() const { return readName16(record, layout->multisampleNameOffset); }
    ByteView idBytes() const { return ByteView(record).subspan(layout->multisampleIdOffset, 8); }
    std::string idHex() const;
    // Lower-case hex ids of the sample rows its zones play; zones that play none are left out.
    std::set<std::string> sampleIds() const;
    // The zone number a key names (255 = none).
    int zoneOfKey(int key) const { return record[layout->keyMapOffset + static_cast<std::size_t>(key)]; }
};

struct KmpDrumSample {
    ByteVector record;               // its T2 row
    std::vector<ByteVector> samples; // one row, or two (left, right)
    const KmpLayout* layout = nullptr;

    std::string name() const { return readName16(record, layout->drumSampleNameOffset); }
    std::string idHex() const;
    // Hex ids of its sample rows in row order (left, right).
    std::vector<std::string> sampleIds() const;
};

struct KmpFile {
    const KmpLayout* layout = nullptr;
    ByteVector header;
    std::vector<ByteVector> sampleRows;     // T1
    std::vector<ByteVector> drumSampleRows; // T2, every row as read
    std::vector<ByteVector> zoneRows;       // T3 as read
    std::vector<Multisample> multisamples;  // file order
    std::vector<KmpDrumSample> drumSamples; // the T2 rows that name at least one sample, all below the T1 count
    std::map<std::string, std::size_t> drumSampleIndexById; // hex id -> position in drumSamples, later wins
    std::set<std::string> sampleIdSet;                      // hex ids of every T1 row

    const KmpDrumSample* drumSampleById(const std::string& idHex) const;
    // The zones of all multisamples, multisample by multisample.
    std::vector<const KmpZone*> sampleEntries() const;

    // The header with the four counts written at byte 2 in the layout's count width, then T1, T2, the zones' T3
    // rows and the T4 rows, each with its first-zone field set to the number of zones before it.
    // std::length_error when a count does not fit the layout's count width.
    ByteVector toBytes() const;

    // multisampleKeyMapProblems, and multisampleKeyMapFaults, of every multisample, in file order.
    std::vector<std::string> keyMapProblems() const;
    std::vector<SourceText> keyMapFaults() const;

    // The predictor coefficients of a compressed sample, by sample id (hex), for rows that hold a pair.
    std::map<std::string, PredictorCoefficients> sampleCoefficientsById() const;
};

} // namespace brovane::formats
