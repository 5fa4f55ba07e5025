// When is a resource of SET B the same as one SET A already holds? Sounds, multisamples, drum samples, zones and PCM
// samples are compared by the bytes that do not depend on where they sit (ids, row indexes and file places left
// out), so a resource that was copied to another row or file still matches. Signatures find candidates cheaply;
// every equal signature is confirmed by the full test, down to the sample bytes.
#pragma once

#include "app/formats/kmp_file.h"
#include "app/merge/resource_index.h"

#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace brovane::merge {

// A signature or shape as a fixed-size key: equal resources have equal keys, and equal keys are only candidates
// that the full test confirms.
using ResourceKey = std::uint64_t;

struct ResourcePlanMemo;

// Per-file sample data: a most-recently-used list of at most this many files per index, so comparing thousands of
// samples never holds more than a few PCM banks in memory.
inline constexpr std::size_t kSampleFileCacheSize = 5;

// The comparison state of one (source, target) pair: verdicts of earlier comparisons and the cache of open sample
// files. Get it from resourceMergeState; it lives as long as both indexes. One planning uses it at a time (`lock`).
class ResourceMergeState {
  public:
    ResourceMergeState(const ResourceIndex* source, const ResourceIndex* target, bool digestOnly)
        : source(source), target(target), digestOnly(digestOnly)
    {
    }

    const ResourceIndex* source;
    const ResourceIndex* target;
    const bool digestOnly;
    std::mutex lock;

    struct CachedFile {
        std::string path;
        std::optional<SharedBytes> bytes; // none when the file is missing or unreadable
    };
    std::map<const ResourceIndex*, std::list<CachedFile>> fileCache;
    std::map<std::pair<const PcmSampleRef*, const PcmSampleRef*>, bool> sampleVerdicts;
    std::map<std::pair<std::string, std::string>, bool> multisampleVerdicts;
    // How many times a sample file was read for a comparison (benchmarks and tests watch the cache with it).
    std::size_t fileReads = 0;

    // Neither index ever changes, so what was worked out for the pair holds as long as the pair lives: the identical
    // Sound of the target for each Sound of the source asked about (null for none), and the resource plans already
    // made (resource_plan.cpp).
    std::unordered_map<const SoundEntry*, const SoundEntry*> soundMatches;
    std::shared_ptr<ResourcePlanMemo> planMemo;
};

// The state of the pair, kept weakly by both indexes; a twin for digestOnly.
std::shared_ptr<ResourceMergeState> resourceMergeState(const ResourceIndexPtr& source, const ResourceIndexPtr& target,
                                                       bool digestOnly = false);

// Builds a key from its parts in order.
class ResourceKeyBuilder {
  public:
    ResourceKeyBuilder& add(std::uint64_t part);
    // The bytes' length and content hash.
    ResourceKeyBuilder& addBytes(ByteView bytes);
    ResourceKey key() const { return m_key; }

  private:
    std::uint64_t m_key = 0x243F6A8885A308D3;
};

// Signatures of one index's resources; multisample signatures are memoised per multisample.
class ResourceSignatures {
  public:
    explicit ResourceSignatures(const ResourceIndex& index) : index(index) {}
    const ResourceIndex& index;
    std::unordered_map<const Multisample*, std::optional<ResourceKey>> multisampleMemo;
};

// Null when a resource it needs is missing from its index.
std::optional<ResourceKey> zoneSignature(const ResourceSignatures& signatures, const formats::KmpZone& zone);
std::optional<ResourceKey> multisampleSignature(ResourceSignatures& signatures, const Multisample& multisample);
std::optional<ResourceKey> drumSampleSignature(const ResourceSignatures& signatures, const KmpDrumSample& drum);
std::optional<ResourceKey> soundSignature(ResourceSignatures& signatures, const SoundEntry& sound);

// What a Sound's signature is made of, without the zones and samples of its multisamples: its data without the
// references, and the content of each multisample or drum sample it calls. Equal signatures have equal shapes,
// so only the target's Sounds of a Sound's shape can share its signature.
// The index's stored shape for its own Sounds.
ResourceKey soundShape(const ResourceIndex& index, const SoundEntry& sound);
// The same worked out from the data (the index stores it so when it is built).
ResourceKey soundShapeOf(const ResourceIndex& index, const SoundEntry& sound);
// The target's Sounds by shape, each group in the target's order.
const std::unordered_map<ResourceKey, std::vector<const SoundEntry*>>&
targetSoundsByShape(const ResourceMergeState& state);

// Position-free content of the multisample file's rows, as the identity tests compare them.
using formats::drumSampleContent;
using formats::multisampleContent;
using formats::zoneSampleContent;

// Reads samples' data one chunk at a time: of each sample only its chunk, at the place its index recorded, with the
// last bank file read kept open. The same data, and the same none, as sampleBytesInFile, without holding a bank
// whole: for a few samples spread over many banks, where reading the banks whole costs more than the samples.
class SampleChunkReader {
  public:
    std::optional<SharedBytes> sampleBytes(const ResourceIndex& index, const PcmSampleRef& sample);

  private:
    const ResourceIndex* m_index = nullptr;
    std::string m_path;
    std::ifstream m_file; // m_path of m_index; not open when it could not be
};

// Each takes a resource of the state's source index and one of its target index.
bool samplesIdentical(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a);
// The same test, and the same verdicts kept with the state, with the samples' data read by `reader` instead of
// through the state's cache of whole files.
bool samplesIdentical(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a,
                      SampleChunkReader& reader);
bool zonesIdentical(ResourceMergeState& state, const formats::KmpZone& b, const formats::KmpZone& a);
bool multisamplesIdentical(ResourceMergeState& state, const Multisample& b, const Multisample& a);
bool drumSamplesIdentical(ResourceMergeState& state, const KmpDrumSample& b, const KmpDrumSample& a);
bool soundsIdentical(ResourceMergeState& state, const SoundEntry& b, const SoundEntry& a);

// The sample's data (after its id) as its file holds it now, found at the place the index recorded; none when the
// file is missing or holds another chunk, another id or another length there. Reads through the state's cache of
// open files.
std::optional<SharedBytes> sampleBytesInFile(ResourceMergeState& state, const ResourceIndex& index,
                                             const PcmSampleRef& sample);

} // namespace brovane::merge
