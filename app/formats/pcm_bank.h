// The samples of a set's .PCM banks: one container entry (record kind 6) per sample.
//
// Sample chunk body, two forms:
//   Pa4X  header (66 bytes), then the data; 16-bit data big-endian, mono
//   Pa5X  prefix 00 00 00 08 00 00 00 42, header (66 bytes), 01 00 00 08, the data length (u32), then the data;
//         16-bit data little-endian, two channels interleaved left, right
// Header, from the body's prefix length p: 0 id (8 bytes), 8 channel byte (1 mono, 2 stereo), 9 format byte (0x10
// 16-bit linear, 0x80 8-bit predictive codes), 10 rate (u32), 14 frame count (u32), 50 loop start (u32), 54 loop
// end (u32). Compressed stereo data interleave their code bytes left, right. Compressed Pa4X data hold the codes in
// swapped byte pairs: the code of frame 2k + 1, then that of frame 2k (the keyboard pads an odd frame count to even).
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/predictive8.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

inline constexpr std::uint8_t kPcmFormatLinear16 = 0x10;
inline constexpr std::uint8_t kPcmFormatPredictive8 = 0x80;
inline constexpr std::uint8_t kPcmRecordKind = 6;
// The sample id that begins the body after its prefix.
inline constexpr std::size_t kPcmIdSize = 8;

// 8 when the body is at least 16 bytes long and begins 00 00 00 08 00 00 00 42, else 0.
std::size_t pcmBodyPrefixLength(ByteView body);
// The sample's 8-byte id after the body's prefix; none when the body is too short to hold it.
std::optional<ByteView> pcmBodyIdBytes(ByteView body);
// Where the bytes after the id begin: the prefix length + 8.
std::size_t pcmBodyAfterId(ByteView body);
// 82 with that prefix, else 66: where the sample data begin.
std::size_t pcmHeaderLength(ByteView body);

struct PcmSampleHeader {
    std::size_t prefixLength = 0;
    std::array<std::uint8_t, 8> id{};
    std::uint8_t channelByte = 0;
    std::uint8_t formatByte = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::size_t dataOffset = 0;
    std::size_t dataLength = 0;

    // Two only in the prefixed form with channel byte 2.
    int channelCount() const { return prefixLength == 8 && channelByte == 2 ? 2 : 1; }
    bool is16Bit() const { return formatByte == kPcmFormatLinear16; }
    bool isCompressed() const { return formatByte == kPcmFormatPredictive8 && (channelByte == 1 || channelByte == 2); }
    bool canDecode() const { return is16Bit() || isCompressed(); }
    bool littleEndian() const { return prefixLength == 8; }
    std::string idHex() const;
};

// Code bytes in frame order from compressed Pa4X data, and back: each pair of bytes swapped; a last byte without a
// partner stays where it is.
// The order is measured, not guessed: every compressed sample the keyboards of the corpus wrote (nine Pa1000
// samples, each with the WAV it was made from) decodes closer to its WAV with the pairs swapped than in frame order,
// SNR swapped / in frame order: sine (44100 frames) 49.0 / 44.2 dB, sine1000 49.2 / 39.9, sine100 51.0 / 32.3,
// sine10 54.5 / 17.5, sine5 17.0 / -10.7, linear10 51.2 / 16.6, linear10 down then up 31.7 / 1.8, linear5
// 18.0 / -10.8, linear5 downwards 27.6 / -9.6. The share of energy above a quarter of the sample rate does not
// separate the orders on these files (neighbouring codes of smooth signals are alike); the SNR does on each.
ByteVector swapPa4xCodePairs(ByteView bytes);

// KorgFormatException "PCM sample header truncated" when the body ends before its data start.
PcmSampleHeader readPcmSampleHeader(ByteView body);

struct DecodedSample {
    std::uint32_t sampleRate = 0;
    int channels = 1;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::vector<std::int16_t> samples; // frameCount x channels, interleaved
};

// The sample as 16-bit PCM; none for a format that cannot be decoded. Compressed samples decode with the given
// coefficients (those of the sample's multisample row), or the fixed pair without them. KorgFormatException "PCM
// sample data shorter than its frame count" when the data hold fewer frames than the header says: nothing is sized
// from the header before that is checked.
std::optional<DecodedSample> decodePcmSampleBody(ByteView body,
                                                 std::optional<PredictorCoefficients> coefficients = std::nullopt);
// The truncated mean of the channels of each frame.
std::vector<std::int16_t> mixToMono(const DecodedSample& sample);

// One sample of a set's .PCM banks.
struct PcmSampleRef {
    std::string path; // its bank file, relative to the set folder
    KorfEntry entry;
    std::size_t size = 0;          // the length of its chunk body: header and data
    std::uint64_t chunkOffset = 0; // where its chunk's head starts in the bank file it was listed from
    std::string name;
    std::string contentKey; // of the body after the prefix and the id

    std::size_t prefixLength() const;
    // Header facts read straight from the stored body (prefix, then header): the big-endian frame count at header
    // byte 14, two channels only with the prefix and channel byte 2, 16-bit when the format byte is 16.
    // std::out_of_range when the stored chunk ends before the field.
    std::uint32_t frameCount() const;
    int channelCount() const;
    bool is16Bit() const;
    ByteView idBytes() const;
    std::string idHex() const;
    PcmSampleHeader header() const;
};

// The sample with its chunk cut to the head and the start of its body (prefix and sample header, an OC31 body whole)
// and its record copied, so that it no longer keeps the bank file's audio alive.
PcmSampleRef pcmSampleHeadOnly(PcmSampleRef sample);

// The samples of a bank file in directory order (records of kind 6 whose body holds the id). Errors of
// readKorfListing.
std::vector<PcmSampleRef> listPcmSamples(const SharedBytes& file, const std::string& path);

// The samples of a bank file on disk, reading only what a listing needs: the container's header and directory, and of
// each data chunk its head and the start of its body (prefix and sample header, 82 bytes at most; an OC31 body whole).
// The entries' chunks hold just those bytes, so header() gives the id, format, rate and frame count but no data;
// `size` is the whole body's length and contentKey stays empty (the audio is not read). The same samples, names and
// errors as listPcmSamples of the whole file; std::filesystem::filesystem_error when the file cannot be read.
std::vector<PcmSampleRef> listPcmSampleHeaders(const std::filesystem::path& file, const std::string& path);

// The sample's whole chunk in the file it was listed from, taken at its recorded place without listing the file
// again; none when the bytes there are not the sample's chunk head, or its body no longer holds the sample's id.
std::optional<SharedBytes> pcmSampleChunkAt(const SharedBytes& file, const PcmSampleRef& sample);
// The same for bytes read from the sample's recorded place on (to the file's end, or at least its chunk): a reader of
// one sample need not hold its whole bank.
std::optional<SharedBytes> pcmSampleChunkAtStart(const SharedBytes& fromChunk, const PcmSampleRef& sample);
// The bytes the sample's chunk takes in its file from chunkOffset on: its head and its body.
std::uint64_t pcmSampleChunkLength(const PcmSampleRef& sample);

// The sample decoded from its entry (an OC31 body is unpacked first).
std::optional<DecodedSample> decodePcmSample(const PcmSampleRef& sample,
                                             std::optional<PredictorCoefficients> coefficients = std::nullopt);

// The samples of a set's banks against its multisample file: KorgFormatException "Sample id " + hex + " appears
// twice" for two samples with one id, "PCM bank " + path + " is not in the " + layout + " form of RAM.KMP" for a
// sample whose body form (prefix or none) disagrees with the multisample file's layout.
struct KmpFile;
void checkSampleConsistency(const KmpFile& kmp, const std::vector<PcmSampleRef>& samples);

// Sample memory used by a set's samples, against the capacity of the chosen keyboard.
struct SampleMemoryUsage {
    std::int64_t usedBytes = 0;
    std::optional<std::int64_t> capacityBytes;
    static SampleMemoryUsage of(const std::vector<PcmSampleRef>* samples, std::optional<std::int64_t> capacityBytes);
};

} // namespace brovane::formats
