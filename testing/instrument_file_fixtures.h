// Byte builders for the instrument containers: DLS banks from instruments, regions and waves, and ZIP archives
// entry by entry, with every field a reader checks open to a wrong value.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::testing {

using formats::ByteVector;

struct DlsRegionSpec {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    std::optional<std::uint32_t> wave = 0; // no wlnk when none
    bool wsmp = true;
    int unityNote = 60;
    int fineTune = 0;
    std::int32_t attenuation = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop; // start, length
    std::uint32_t wsmpHeaderSize = 20;                           // where the first loop record starts
    std::uint32_t loopType = 0;                                  // 0 forward, 1 release
};

struct DlsInstrumentSpec {
    std::optional<std::string> name; // no INFO list when none
    std::uint32_t bankWord = 0;
    std::uint32_t program = 0;
    std::vector<DlsRegionSpec> regions;
};

struct DlsSpec {
    std::vector<DlsInstrumentSpec> instruments;
    std::vector<ByteVector> waves; // each the chunks of one wave list (fmt, data, ...)
    bool poolTable = true;
    std::vector<std::uint32_t> cueOverrides; // replaces the computed cue offsets when not empty
};

ByteVector dlsFile(const DlsSpec& spec);
// A drum kit "Kit" (bank word 0x80000000, program 0x85) of two regions on one 1000-frame ramp at 44100 Hz, both
// looped (the second loop 300 + 400), velocity 0..0 and attenuation -655360 on the first, and an instrument without a
// name (bank word 0x100, program 3) whose region has no wsmp, on a 4000-frame wave at 22050 Hz that carries its own
// loop and unity note.
DlsSpec drumAndMelodicDls();
// A 16-bit mono wave's chunks (fmt and data) at the given rate.
ByteVector dlsWave(const std::vector<int>& frames, int sampleRate);

struct ZipEntrySpec {
    std::string name;
    ByteVector data;
    bool deflate = true;
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> method;          // written instead of 0 or 8
    std::optional<std::uint32_t> declaredSize;    // the uncompressed size the directory states
    std::optional<std::uint32_t> compressedSize;  // the compressed size the directory states
    std::optional<ByteVector> compressedOverride; // the entry's stored bytes as given
};

struct ZipSpec {
    std::vector<ZipEntrySpec> entries;
    std::string comment;
    std::optional<std::uint16_t> entryCount; // the end record's count when set
};

ByteVector zipArchive(const ZipSpec& spec);
// Raw deflate (no header) of the bytes.
ByteVector rawDeflate(const ByteVector& bytes);
// A raw deflate stream of `megabytes` MiB of zero bytes, built from one flushed block repeated, so a large output
// costs almost nothing to make.
ByteVector rawDeflateOfZeros(std::uint32_t megabytes);

} // namespace brovane::testing
