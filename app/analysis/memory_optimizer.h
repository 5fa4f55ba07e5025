// How much of the keyboard's sample memory a set folder wastes: sounds stored more than once, samples no Sound or
// Drum Kit plays, and samples only Sounds play that nothing of the set calls. The set is only read.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/pcm_bank.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brovane::analysis {

struct SampleRow {
    std::string name;       // from its directory record
    std::string fileName;   // the .PCM file that holds it, without folders
    std::uint64_t size = 0; // its chunk body: header and audio

    friend bool operator==(const SampleRow&, const SampleRow&) = default;
};

struct MemoryScanResult {
    std::string setPath;
    std::string kind; // "Pa5X" or "Pa4X"
    std::size_t sampleCount = 0;
    std::uint64_t totalBytes = 0;
    std::size_t soundCount = 0;
    std::vector<std::vector<SampleRow>> duplicateGroups; // largest excess first
    std::vector<SampleRow> noSoundSamples;
    std::vector<SampleRow> noStyleSamples;
    // The Sound, multisample and sample files of the set that could not be read. While one is, what calls a sample
    // is not known: no sample is listed as played by nothing, and only repeated copies count as freeable.
    std::vector<std::string> unreadFiles;
    // The sizes of the freeable samples, counted once each: a repeated copy that no Sound plays either is one
    // sample to free, not two.
    std::uint64_t freeable = 0;

    // Every group member after the first: the first copy is the one that stays.
    std::uint64_t duplicateBytes() const;
    std::uint64_t noSoundBytes() const;
    std::uint64_t noStyleBytes() const;
    std::uint64_t freeableBytes() const { return freeable; }
};

// A path ending in ".KST" in any case; else a folder whose STYLE folder holds a folder. A folder without STYLE is a
// Pa4X set.
bool isPa5xSetFolder(const std::filesystem::path& setPath);

// The audio key of one sample chunk body: "a", the audio byte count, ":", the FNV-1a hash of the audio bytes as a
// signed hex number, with the prefixed (other byte order) form's 16-bit words read swapped, so that the same sound in
// either form gets one key.
std::string pcmAudioKey(formats::ByteView body);

// The audio keys of the samples of the .PCM files directly inside the set's "PCM" folder, by lower-case hex id. A
// file that cannot be read keeps the keys taken before the failure; the others are read all the same.
std::map<std::string, std::string> readPcmAudioKeys(const std::filesystem::path& setPath);

// The audio key of the sample's id when the table holds one, else its content key.
std::string sampleContentKey(const formats::PcmSampleRef& sample, const std::map<std::string, std::string>& audioKeys);

// The whole scan; the first failing reader's error passes through.
MemoryScanResult scanSetMemory(const std::string& setPath);

// "Samplerat pa Sound nuk numërohen: nuk u lexuan " + the unread files joined by ", " (translated); empty when every
// file was read.
std::string unreadFilesNote(const MemoryScanResult& result);

// The report "Memoria e setit.txt".
std::string memoryReportText(const MemoryScanResult& result);

} // namespace brovane::analysis
