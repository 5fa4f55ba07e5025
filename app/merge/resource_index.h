// The USER resources of one set: the Sounds and Drum Kits of its .PCG banks, its multisample file RAM.KMP and the
// samples of its .PCM banks, with lookups by the 8-byte ids that Sounds and multisamples call each other by.
//
// An index is shared as a const object once built (only its memos fill in, under a lock), so the workspace can hand
// one to workers and snapshots. Samples are held as their directory record and the head of their chunk, never their
// data: an index of a set with gigabytes of samples stays small, and sample bytes are read again when needed.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/set_document.h"
#include "app/formats/sound_address.h"
#include "app/formats/sound_layout.h"
#include "app/formats/source_text.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brovane::merge {

using formats::ByteVector;
using formats::ByteView;
using formats::KmpDrumSample;
using formats::KmpFile;
using formats::Multisample;
using formats::PcmSampleRef;
using formats::SharedBytes;
using formats::SoundEntry;

class ResourceIndex;
class ResourceMergeState;
using ResourceIndexPtr = std::shared_ptr<const ResourceIndex>;

// Files of a set held in memory, by relative path.
using ResourceFiles = std::map<std::string, SharedBytes>;

// True when the extension, in upper case, is ".PCG", ".KMP" or ".PCM".
bool isResourcePath(std::string_view path);

// A resource file the index passed over, for a screen to tell in its language: its path and why, either a reader's
// own message or the key-map faults of the multisample it left out.
struct PassedOverFile {
    std::string path;
    std::string message;
    std::vector<formats::SourceText> keyMapFaults;

    bool operator==(const PassedOverFile&) const = default;
};

// What an index holds besides its resources.
struct ResourceIndexOptions {
    ResourceFiles files;
    std::vector<std::string> warnings;
    std::optional<std::string> kmpPath;
    bool hasCompactRecords = false;
    std::optional<std::filesystem::path> folder;
};

// A warning that names a file: the file's path key, the warning's text and what it says, for a screen.
struct PathWarning {
    std::string key;
    std::string text;
    PassedOverFile file;
};

class ResourceIndex : public std::enable_shared_from_this<ResourceIndex> {
  public:
    using Options = ResourceIndexOptions;

    // An empty index: no Sounds, no multisample file, no samples.
    ResourceIndex() = default;
    ResourceIndex(const ResourceIndex&) = delete; // the lookups point into the index's own lists
    ResourceIndex& operator=(const ResourceIndex&) = delete;

    // Parses the multisample payload when there is one: KorgFormatException for a malformed one.
    static ResourceIndexPtr create(std::vector<SoundEntry> sounds, std::optional<SharedBytes> kmp,
                                   std::vector<PcmSampleRef> samples, Options options = {});
    static ResourceIndexPtr empty() { return std::make_shared<const ResourceIndex>(); }

    // Set at construction and never changed afterwards.
    std::vector<SoundEntry> sounds;    // every .PCG file's records of kind 4, file by file, directory order
    std::optional<SharedBytes> kmp;    // the RAM.KMP payload, OC31-decoded
    std::vector<PcmSampleRef> samples; // every .PCM file's samples, file by file; chunk heads only
    std::optional<KmpFile> kmpFile;
    std::map<std::string, const Multisample*> multisamplesById; // lower-case hex id; later wins
    std::map<std::string, const PcmSampleRef*> samplesById;     // later wins
    std::optional<std::filesystem::path> folder;                // files not in `files` are read below it
    std::optional<std::string> kmpPath;
    std::vector<std::string> warnings;
    ResourceFiles files; // held in memory; they take precedence over the same paths on disk
    bool hasCompactRecords = false;
    std::shared_ptr<const ResourceIndex> base; // for an overlay, the index it was made from

    std::size_t soundCount() const { return sounds.size(); }
    std::size_t sampleCount() const { return samples.size(); }
    bool hasMultisampleFile() const { return kmpFile.has_value(); }
    // The relative paths of the resource files the index was built from, in reading order.
    const std::vector<std::string>& indexedPaths() const { return m_indexedPaths; }
    // The indexed files that could not be read whole (each has its warning), in indexing order: a multisample file
    // of which a multisample was left out counts.
    std::vector<std::string> unreadPaths() const;
    // The positions in kmpFile->multisamples of the multisamples left out for faults of their key maps: the file
    // keeps them as read (so that writing it back loses nothing), but no lookup finds them and nothing plays them.
    const std::vector<std::size_t>& leftOutMultisamples() const { return m_leftOutMultisamples; }
    // The files passed over, one for each warning that names a path, in the order of those warnings (the last ones
    // of `warnings`, after the options' own).
    std::vector<PassedOverFile> passedOverFiles() const;

    const Multisample* multisampleById(const std::string& idHex) const;
    const PcmSampleRef* sampleById(const std::string& idHex) const;
    // The same by the id's eight bytes, without building its text (planning looks ids up thousands of times).
    const Multisample* multisampleByIdBytes(ByteView id) const;
    const PcmSampleRef* sampleByIdBytes(ByteView id) const;
    const KmpDrumSample* drumSampleById(const std::string& idHex) const;

    // The first two bytes, big-endian, of every multisample id and drum-sample id: a reference scan rejects most
    // positions with one lookup. Computed once.
    const std::set<int>& idPrefixes() const;

    // The positions in a Sound's data where an 8-byte resource reference stands, ascending, each once: oscillator
    // slots that hold 05 31, and every id of this index's multisamples and drum samples (a hit hides any id that
    // would start inside it).
    std::vector<std::size_t> resourceRefOffsets(ByteView data) const;
    // A copy of the data with the 8 bytes at every resource reference zeroed.
    ByteVector soundDataWithoutRefs(ByteView data) const;

    // The multisample ids (hex) a Sound's oscillators name, in position order with repeats; when no oscillator slot
    // holds a reference, the ids of the index's multisamples found anywhere in its data.
    std::vector<std::string> samplesOfSound(const SoundEntry& sound) const;
    // The drum samples of the multisample file that a Sound's data names, each once, in order of first occurrence.
    std::vector<const KmpDrumSample*> multisamplesOfSound(const SoundEntry& sound) const;

    // Every Sound of a USER bank by the address it answers at (the bank's Bank Select MSB and LSB, its slot byte as
    // the program); the later of two Sounds with one address wins.
    const std::map<formats::SoundAddress, const SoundEntry*>& userSoundsByAddress() const;
    // Each sample's file number and slot as its record stores them (-1 when it has none), in `samples` order.
    // Computed once.
    const std::vector<std::pair<int, int>>& samplePlaces() const;

    // A Sound's shape (soundShape, resource_identity.h) as worked out when the index was built; none for a Sound of
    // another index.
    std::optional<std::uint64_t> storedSoundShape(const SoundEntry& sound) const;
    // The Sounds by shape, each group in `sounds` order; worked out when the index is built, so that planning a copy
    // into this set groups nothing.
    const std::unordered_map<std::uint64_t, std::vector<const SoundEntry*>>& soundsByShape() const
    {
        return m_soundsByShape;
    }
    // The positions in `samples` of the samples whose content key is key, ascending; from a list sorted when the
    // index is built.
    std::vector<std::size_t> samplesWithContentKey(std::string_view key) const;

    // The file held in memory whose path matches ignoring case, else the file under the set folder; none when missing
    // or unreadable, and for a path that would leave the folder.
    std::optional<SharedBytes> readFile(const std::string& relativePath) const;
    // The two places readFile looks, in its order: the file held in memory (null when none), then the file under the
    // set folder (none when missing, and for a path that would leave the folder).
    const SharedBytes* fileInMemory(const std::string& relativePath) const;
    std::optional<std::filesystem::path> fileOnDisk(const std::string& relativePath) const;

    // An index in which the given .PCG, .KMP and .PCM files replace those of this index (built from the base when
    // this index has one); an empty file removes its content. This very index when none of the paths is a resource.
    // A replaced file that cannot be read adds a warning, as when a folder is read.
    ResourceIndexPtr withReplacedFiles(const ResourceFiles& replaced) const;

    // The comparison state of this index as the source against a target (resource_identity.h); it lives as long as
    // both indexes do, so repeated plannings reuse its verdicts and its cache of open sample files.
    std::shared_ptr<ResourceMergeState> mergeStateAgainst(const ResourceIndexPtr& target, bool digestOnly) const;

  private:
    friend class ResourceIndexBuilder;
    void buildLookups();
    const SoundEntry* ownSound(const SoundEntry& sound) const;
    const ResourceIndex& root() const { return base ? *base : *this; }

    std::unordered_map<std::uint64_t, const Multisample*> m_multisamplesByKey; // as multisamplesById
    std::unordered_map<std::uint64_t, const PcmSampleRef*> m_samplesByKey;     // as samplesById
    std::vector<std::string> m_indexedPaths;
    std::vector<PathWarning> m_pathWarnings; // for overlays
    bool m_kmpRecordCompact = false;
    std::vector<std::size_t> m_leftOutMultisamples;

    std::vector<std::uint64_t> m_soundShapes; // in `sounds` order
    std::unordered_map<std::uint64_t, std::vector<const SoundEntry*>> m_soundsByShape;
    std::vector<std::pair<std::uint64_t, std::size_t>> m_samplesByContentKey; // (hash of the key, position), sorted

    mutable std::mutex m_memoMutex;
    mutable std::optional<std::set<int>> m_idPrefixes;
    mutable std::vector<bool> m_prefixBits; // the same prefixes, one bit each
    mutable std::map<const SoundEntry*, std::vector<std::string>> m_multisampleIdsBySound;
    mutable std::map<const SoundEntry*, std::vector<const KmpDrumSample*>> m_drumSamplesBySound;
    mutable std::optional<std::map<formats::SoundAddress, const SoundEntry*>> m_userSoundsByAddress;
    mutable std::optional<std::vector<std::pair<int, int>>> m_samplePlaces;
    struct MergeStateSlot {
        std::weak_ptr<const ResourceIndex> target;
        std::shared_ptr<ResourceMergeState> state;
    };
    mutable std::map<std::pair<const ResourceIndex*, bool>, MergeStateSlot> m_mergeStates;
};

// Collects the resources of a set file by file.
class ResourceIndexBuilder {
  public:
    // A .PCG bank adds its Sounds (records of kind 4); a .KMP bank its multisample payload (kind 5, parsed to prove it
    // reads) with its path; a .PCM bank its samples (kind 6; the chunk heads only). A bank that cannot be read adds the
    // warning path + ": " + message + "; u anashkalua" and nothing else. A multisample whose key map has faults
    // leaves out only itself, with the warning path + ": multisample " + its faults joined by "; " + "; u anashkalua".
    // Other paths are ignored.
    void addFile(const std::string& relativePath, const SharedBytes& bytes);
    // A bank file read from the disk: one past what its kind holds adds the warning with its kind's refusal text and
    // nothing else, the rest as addFile. File errors as formats::readKorfFileBytes.
    void addFileOnDisk(const std::string& relativePath, const std::filesystem::path& file);
    ResourceIndexPtr build(ResourceIndexOptions options = {});

  private:
    friend class ResourceIndex;
    // The upper-case extension of a Sound, multisample or sample bank, its path recorded; none for other files.
    std::optional<std::string> noteResourcePath(const std::string& relativePath);
    void addWarning(const std::string& path, const std::string& message,
                    std::vector<formats::SourceText> keyMapFaults = {});

    std::vector<SoundEntry> m_sounds;
    std::optional<SharedBytes> m_kmp;
    std::optional<KmpFile> m_kmpFile;
    std::optional<std::string> m_kmpPath;
    std::vector<PcmSampleRef> m_samples;
    std::vector<PathWarning> m_pathWarnings;
    std::vector<std::string> m_paths;
    bool m_hasCompactRecords = false;
    bool m_kmpRecordCompact = false;
    std::vector<std::size_t> m_leftOutMultisamples;
};

// The index of a set folder on disk: every .PCG, .KMP and .PCM file, also in sub-folders, read one at a time.
// std::filesystem::filesystem_error when the folder cannot be listed or a file cannot be read.
ResourceIndexPtr readResourceIndexOfFolder(const std::filesystem::path& folder);

// The index of a set document: its resource files as staged in memory, else as on disk below its folder; null for a
// document without folder and without staged resource files.
ResourceIndexPtr resourceIndexOfDocument(const formats::SetDocument& document);

// The data of every sample of a .PCM file by hex id: the chunk body after the prefix and the id. Later entries with
// the same id win. Empty for a missing or malformed file. The values share the file's storage.
std::map<std::string, SharedBytes> pcmSampleDataById(const ResourceIndex& index, const std::string& relativePath);
// An 8-byte sample id as a number; none for an id of another length.
std::optional<std::uint64_t> pcmIdKey(ByteView id);

// The key layer table of a Drum Kit.
// The Drum Kit key table, as the copy and the viewers know it.
using formats::DrumKitLayout;
using formats::DrumLayer;
using formats::findDrumKitLayout;
using formats::parseDrumKitLayout;

} // namespace brovane::merge
