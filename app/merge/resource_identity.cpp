#include "app/merge/resource_identity.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/sound_layout.h"

#include <algorithm>

namespace brovane::merge {

namespace {

using formats::KmpLayout;

ByteView zoneSampleIdBytes(const formats::KmpZone& zone)
{
    return ByteView(zone.sample).subspan(zone.layout->sampleIdOffset, formats::kResourceIdSize);
}

ByteView textBytes(const std::string& text)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::shared_ptr<ResourceMergeState> ResourceIndex::mergeStateAgainst(const ResourceIndexPtr& target,
                                                                     bool digestOnly) const
{
    std::lock_guard guard(m_memoMutex);
    std::erase_if(m_mergeStates, [](const auto& slot) { return slot.second.target.expired(); });
    const auto key = std::make_pair(target.get(), digestOnly);
    auto it = m_mergeStates.find(key);
    if (it == m_mergeStates.end()) {
        MergeStateSlot slot{target, std::make_shared<ResourceMergeState>(this, target.get(), digestOnly)};
        it = m_mergeStates.emplace(key, std::move(slot)).first;
    }
    return it->second.state;
}

std::shared_ptr<ResourceMergeState> resourceMergeState(const ResourceIndexPtr& source, const ResourceIndexPtr& target,
                                                       bool digestOnly)
{
    // Without a target there is nothing to compare against; a state over an empty index answers "different".
    static const ResourceIndexPtr none = ResourceIndex::empty();
    return source->mergeStateAgainst(target ? target : none, digestOnly);
}

// ---------------------------------------------------------------------------------------------------------------

ResourceKey soundShapeOf(const ResourceIndex& index, const SoundEntry& sound)
{
    // The references are found once, for the data without them and for what each names.
    const std::vector<std::size_t> refs = index.resourceRefOffsets(sound.data);
    ByteVector withoutRefs(sound.data.begin(), sound.data.end());
    for (std::size_t at : refs)
        formats::clearResourceId(withoutRefs, at);
    ResourceKeyBuilder shape;
    shape.addBytes(withoutRefs);
    for (std::size_t at : refs) {
        const ByteView id = ByteView(sound.data).subspan(at, formats::kResourceIdSize);
        if (const Multisample* multisample = index.multisampleByIdBytes(id))
            shape.add('m').addBytes(multisampleContent(*multisample->layout, multisample->record));
        else if (const KmpDrumSample* drum = index.drumSampleById(formats::hexOfBytes(id)))
            shape.add('d').addBytes(drumSampleContent(*drum->layout, drum->record));
        else
            shape.add('?').addBytes(id);
    }
    return shape.key();
}

ResourceKey soundShape(const ResourceIndex& index, const SoundEntry& sound)
{
    const std::optional<std::uint64_t> stored = index.storedSoundShape(sound);
    return stored ? *stored : soundShapeOf(index, sound);
}

const std::unordered_map<ResourceKey, std::vector<const SoundEntry*>>&
targetSoundsByShape(const ResourceMergeState& state)
{
    return state.target->soundsByShape();
}

ResourceKeyBuilder& ResourceKeyBuilder::add(std::uint64_t part)
{
    // The 64-bit finaliser of splitmix64 over the running key and the part: every bit of both reaches every bit.
    std::uint64_t x = m_key ^ (part + 0x9E3779B97F4A7C15 + (m_key << 6) + (m_key >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    m_key = x ^ (x >> 31);
    return *this;
}

ResourceKeyBuilder& ResourceKeyBuilder::addBytes(ByteView bytes)
{
    return add(bytes.size()).add(static_cast<std::uint64_t>(formats::fastHash64(bytes)));
}

namespace {

// Kinds of the parts of a Sound's signature, so that a multisample and a drum sample never stand for each other.
enum : std::uint64_t { kMultisamplePart = 1, kDrumPart = 2, kMissingPart = 3, kNoSample = 4 };

std::uint64_t idNumber(ByteView id)
{
    std::uint64_t number = 0;
    for (const std::uint8_t b : id)
        number = number << 8 | b;
    return number;
}

std::uint64_t sampleKey(const PcmSampleRef& sample)
{
    return static_cast<std::uint64_t>(formats::fastHash64(textBytes(sample.contentKey)));
}

} // namespace

std::optional<ResourceKey> zoneSignature(const ResourceSignatures& signatures, const formats::KmpZone& zone)
{
    const ByteView rest = formats::zoneRowAfterIndex(zone);
    if (!zone.sampleIndex)
        return ResourceKeyBuilder().add(kNoSample).addBytes(rest).key();
    const PcmSampleRef* sample = signatures.index.sampleByIdBytes(zoneSampleIdBytes(zone));
    if (!sample)
        return std::nullopt;
    // The content both row lengths hold: a Pa600 zone and a 111-byte zone of the same sample sign alike, and the
    // exact comparison tells them apart where it must.
    return ResourceKeyBuilder()
        .addBytes(sampleRowSharedContent(*zone.layout, zone.sample))
        .addBytes(rest)
        .add(sampleKey(*sample))
        .key();
}

std::optional<ResourceKey> multisampleSignature(ResourceSignatures& signatures, const Multisample& multisample)
{
    if (const auto it = signatures.multisampleMemo.find(&multisample); it != signatures.multisampleMemo.end())
        return it->second;
    ResourceKeyBuilder key;
    key.addBytes(multisampleContent(*multisample.layout, multisample.record));
    std::optional<ResourceKey> signature;
    bool complete = true;
    for (const auto& zone : multisample.zones) {
        const auto part = zoneSignature(signatures, zone);
        if (!part) {
            complete = false;
            break;
        }
        key.add(*part);
    }
    if (complete)
        signature = key.key();
    signatures.multisampleMemo.emplace(&multisample, signature);
    return signature;
}

std::optional<ResourceKey> drumSampleSignature(const ResourceSignatures& signatures, const KmpDrumSample& drum)
{
    ResourceKeyBuilder key;
    key.addBytes(drumSampleContent(*drum.layout, drum.record));
    for (const std::string& id : drum.sampleIds()) {
        const PcmSampleRef* sample = signatures.index.sampleById(id);
        if (!sample)
            return std::nullopt;
        key.add(sampleKey(*sample));
    }
    return key.key();
}

std::optional<ResourceKey> soundSignature(ResourceSignatures& signatures, const SoundEntry& sound)
{
    const ResourceIndex& index = signatures.index;
    ByteVector copy = sound.data;
    ResourceKeyBuilder parts;
    for (std::size_t at : index.resourceRefOffsets(sound.data)) {
        if (const Multisample* multisample =
                index.multisampleByIdBytes(ByteView(copy).subspan(at, formats::kResourceIdSize))) {
            const auto part = multisampleSignature(signatures, *multisample);
            if (!part)
                return std::nullopt;
            parts.add(kMultisamplePart).add(*part);
        }
        else if (const KmpDrumSample* drum = index.drumSampleById(formats::resourceIdHexAt(copy, at))) {
            const auto part = drumSampleSignature(signatures, *drum);
            if (!part)
                return std::nullopt;
            parts.add(kDrumPart).add(*part);
        }
        else {
            parts.add(kMissingPart).add(idNumber(ByteView(copy).subspan(at, formats::kResourceIdSize)));
        }
        formats::clearResourceId(copy, at);
    }
    return ResourceKeyBuilder().addBytes(copy).add(parts.key()).key();
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// The data after the id of the sample's chunk as its file holds it.
std::optional<SharedBytes> sampleDataOfChunk(const std::optional<SharedBytes>& chunk, const PcmSampleRef& sample)
{
    if (!chunk)
        return std::nullopt;
    const SharedBytes body = formats::storedChunkBody(formats::KorfEntry{sample.entry.record, *chunk});
    return body.slice(formats::pcmBodyAfterId(body));
}

template <typename Read>
bool samplesIdenticalReading(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a, Read read)
{
    const auto key = std::make_pair(&b, &a);
    if (const auto it = state.sampleVerdicts.find(key); it != state.sampleVerdicts.end())
        return it->second;
    bool same = b.size == a.size && b.contentKey == a.contentKey;
    if (same && !state.digestOnly) {
        // Equal digests are only candidates: the bytes decide.
        const auto bytesB = read(*state.source, b);
        const auto bytesA = bytesB ? read(*state.target, a) : std::nullopt;
        same = bytesB && bytesA && formats::bytesEqual(*bytesB, *bytesA);
    }
    state.sampleVerdicts.emplace(key, same);
    return same;
}

} // namespace

std::optional<SharedBytes> sampleBytesInFile(ResourceMergeState& state, const ResourceIndex& index,
                                             const PcmSampleRef& sample)
{
    auto& files = state.fileCache[&index];
    // Paths of one index are spelled as its reader found them, so the spelling itself is the key.
    const std::string& key = sample.path;
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const ResourceMergeState::CachedFile& file) { return file.path == key; });
    if (it != files.end()) {
        files.splice(files.begin(), files, it);
    }
    else {
        ++state.fileReads;
        files.push_front({key, index.readFile(key)});
        while (files.size() > kSampleFileCacheSize)
            files.pop_back();
    }
    const std::optional<SharedBytes>& file = files.front().bytes;
    return sampleDataOfChunk(file ? formats::pcmSampleChunkAt(*file, sample) : std::nullopt, sample);
}

std::optional<SharedBytes> SampleChunkReader::sampleBytes(const ResourceIndex& index, const PcmSampleRef& sample)
{
    if (const SharedBytes* held = index.fileInMemory(sample.path))
        return sampleDataOfChunk(formats::pcmSampleChunkAt(*held, sample), sample);
    if (m_index != &index || m_path != sample.path) {
        m_file.close();
        m_index = &index;
        m_path = sample.path;
        if (const auto full = index.fileOnDisk(sample.path))
            m_file.open(*full, std::ios::binary);
    }
    if (!m_file.is_open())
        return std::nullopt;
    // Fewer bytes than asked for when the file now ends before the chunk does: then it is not the sample's.
    ByteVector bytes(static_cast<std::size_t>(formats::pcmSampleChunkLength(sample)));
    m_file.clear();
    std::streamsize got = 0;
    if (m_file.seekg(static_cast<std::streamoff>(sample.chunkOffset)))
        got = m_file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).gcount();
    bytes.resize(static_cast<std::size_t>(got));
    return sampleDataOfChunk(formats::pcmSampleChunkAtStart(SharedBytes(std::move(bytes)), sample), sample);
}

bool samplesIdentical(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a)
{
    return samplesIdenticalReading(state, b, a, [&](const ResourceIndex& index, const PcmSampleRef& sample) {
        return sampleBytesInFile(state, index, sample);
    });
}

bool samplesIdentical(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a,
                      SampleChunkReader& reader)
{
    return samplesIdenticalReading(state, b, a, [&](const ResourceIndex& index, const PcmSampleRef& sample) {
        return reader.sampleBytes(index, sample);
    });
}

bool zonesIdentical(ResourceMergeState& state, const formats::KmpZone& b, const formats::KmpZone& a)
{
    if (b.sampleIndex.has_value() != a.sampleIndex.has_value() || !formats::kmpLayoutsShareTables(*b.layout, *a.layout))
        return false;
    if (!formats::bytesEqual(formats::zoneRowAfterIndex(b), formats::zoneRowAfterIndex(a)))
        return false;
    if (!b.sampleIndex)
        return true;
    if (*b.layout == *a.layout) {
        if (zoneSampleContent(*b.layout, b.sample) != zoneSampleContent(*a.layout, a.sample))
            return false;
    }
    // Rows of the two lengths hold the same sample alike when all they both keep agrees and a compressed sample
    // decodes with the same pair in each.
    else if (sampleRowSharedContent(*b.layout, b.sample) != sampleRowSharedContent(*a.layout, a.sample) ||
             (formats::kmpSampleRowIsCompressed(*b.layout, b.sample) &&
              formats::kmpSampleRowDecodingPair(*b.layout, b.sample) !=
                  formats::kmpSampleRowDecodingPair(*a.layout, a.sample)))
        return false;
    const PcmSampleRef* sampleB = state.source->sampleByIdBytes(zoneSampleIdBytes(b));
    const PcmSampleRef* sampleA = state.target->sampleByIdBytes(zoneSampleIdBytes(a));
    return sampleB && sampleA && samplesIdentical(state, *sampleB, *sampleA);
}

bool multisamplesIdentical(ResourceMergeState& state, const Multisample& b, const Multisample& a)
{
    const auto key = std::make_pair(b.idHex(), a.idHex());
    if (const auto it = state.multisampleVerdicts.find(key); it != state.multisampleVerdicts.end())
        return it->second;
    bool same = formats::kmpLayoutsShareTables(*b.layout, *a.layout) && b.zones.size() == a.zones.size() &&
                multisampleContent(*b.layout, b.record) == multisampleContent(*a.layout, a.record);
    for (std::size_t i = 0; same && i < b.zones.size(); ++i)
        same = zonesIdentical(state, b.zones[i], a.zones[i]);
    state.multisampleVerdicts.emplace(key, same);
    return same;
}

bool drumSamplesIdentical(ResourceMergeState& state, const KmpDrumSample& b, const KmpDrumSample& a)
{
    if (!formats::kmpLayoutsShareTables(*b.layout, *a.layout) ||
        drumSampleContent(*b.layout, b.record) != drumSampleContent(*a.layout, a.record))
        return false;
    const auto idsB = b.sampleIds();
    const auto idsA = a.sampleIds();
    if (idsB.size() != idsA.size())
        return false;
    for (std::size_t i = 0; i < idsB.size(); ++i) {
        const PcmSampleRef* sampleB = state.source->sampleById(idsB[i]);
        const PcmSampleRef* sampleA = state.target->sampleById(idsA[i]);
        if (!sampleB || !sampleA || !samplesIdentical(state, *sampleB, *sampleA))
            return false;
    }
    return true;
}

bool soundsIdentical(ResourceMergeState& state, const SoundEntry& b, const SoundEntry& a)
{
    const ResourceIndex& source = *state.source;
    const ResourceIndex& target = *state.target;
    if (source.soundDataWithoutRefs(b.data) != target.soundDataWithoutRefs(a.data))
        return false;
    const auto offsetsB = source.resourceRefOffsets(b.data);
    const auto offsetsA = target.resourceRefOffsets(a.data);
    if (offsetsB.size() != offsetsA.size())
        return false;
    for (std::size_t i = 0; i < offsetsB.size(); ++i) {
        const ByteView idBytesB = ByteView(b.data).subspan(offsetsB[i], formats::kResourceIdSize);
        const ByteView idBytesA = ByteView(a.data).subspan(offsetsA[i], formats::kResourceIdSize);
        const Multisample* multisampleB = source.multisampleByIdBytes(idBytesB);
        const Multisample* multisampleA = target.multisampleByIdBytes(idBytesA);
        if (multisampleB && multisampleA) {
            if (!multisamplesIdentical(state, *multisampleB, *multisampleA))
                return false;
            continue;
        }
        const std::string idB = formats::resourceIdHexAt(b.data, offsetsB[i]);
        const std::string idA = formats::resourceIdHexAt(a.data, offsetsA[i]);
        const KmpDrumSample* drumB = source.drumSampleById(idB);
        const KmpDrumSample* drumA = target.drumSampleById(idA);
        if (drumB && drumA) {
            if (!drumSamplesIdentical(state, *drumB, *drumA))
                return false;
            continue;
        }
        const bool unknownB = !multisampleB && !drumB;
        const bool unknownA = !multisampleA && !drumA;
        if (!unknownB || !unknownA || idB != idA)
            return false;
    }
    return true;
}

} // namespace brovane::merge
