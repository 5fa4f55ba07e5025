#include "app/merge/resource_identity.h"

#include "app/formats/hashing.h"
#include "app/formats/sound_layout.h"

#include <algorithm>

namespace brovane::merge {

namespace {

using formats::KmpLayout;

std::string zoneSampleId(const formats::KmpZone& zone)
{
    return formats::kmpSampleRowIdHex(*zone.layout, zone.sample);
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

std::optional<std::string> zoneSignature(const ResourceSignatures& signatures, const formats::KmpZone& zone)
{
    const ByteView rest = formats::zoneRowAfterIndex(zone);
    if (!zone.sampleIndex)
        return formats::contentKey(rest);
    const PcmSampleRef* sample = signatures.index.sampleById(zoneSampleId(zone));
    if (!sample)
        return std::nullopt;
    ByteVector content = zoneSampleContent(*zone.layout, zone.sample);
    content.insert(content.end(), rest.begin(), rest.end());
    return formats::contentKey(content) + "/" + sample->contentKey;
}

std::optional<std::string> multisampleSignature(ResourceSignatures& signatures, const Multisample& multisample)
{
    const std::string id = multisample.idHex();
    if (const auto it = signatures.multisampleMemo.find(id); it != signatures.multisampleMemo.end())
        return it->second;
    std::optional<std::string> signature =
        formats::contentKey(multisampleContent(*multisample.layout, multisample.record));
    for (const auto& zone : multisample.zones) {
        const auto part = zoneSignature(signatures, zone);
        if (!part) {
            signature.reset();
            break;
        }
        *signature += "|" + *part;
    }
    signatures.multisampleMemo.emplace(id, signature);
    return signature;
}

std::optional<std::string> drumSampleSignature(const ResourceSignatures& signatures, const KmpDrumSample& drum)
{
    std::string signature = formats::contentKey(drumSampleContent(*drum.layout, drum.record));
    for (const std::string& id : drum.sampleIds()) {
        const PcmSampleRef* sample = signatures.index.sampleById(id);
        if (!sample)
            return std::nullopt;
        signature += "|" + sample->contentKey;
    }
    return signature;
}

std::optional<std::string> soundSignature(ResourceSignatures& signatures, const SoundEntry& sound)
{
    const ResourceIndex& index = signatures.index;
    ByteVector copy = sound.data;
    std::string parts;
    bool first = true;
    for (std::size_t at : index.resourceRefOffsets(sound.data)) {
        const std::string id = formats::resourceIdHexAt(copy, at);
        std::optional<std::string> part;
        if (const Multisample* multisample = index.multisampleById(id))
            part = multisampleSignature(signatures, *multisample);
        else if (const KmpDrumSample* drum = index.drumSampleById(id))
            part = drumSampleSignature(signatures, *drum);
        else
            part = "mungon:" + id;
        if (!part)
            return std::nullopt;
        parts += (first ? "" : ",") + *part;
        first = false;
        formats::clearResourceId(copy, at);
    }
    return formats::contentKey(copy) + "#" + formats::contentKey(textBytes(parts));
}

// ---------------------------------------------------------------------------------------------------------------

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
        files.push_front({key, pcmSampleDataByIdKey(index, key)});
        while (files.size() > kSampleFileCacheSize)
            files.pop_back();
    }
    const auto id = pcmIdKey(sample.idBytes());
    const auto found = id ? files.front().samples.find(*id) : files.front().samples.end();
    if (found == files.front().samples.end())
        return std::nullopt;
    const std::size_t expected = sample.size - std::min(sample.size, sample.prefixLength() + formats::kPcmIdSize);
    if (found->second.size() != expected)
        return std::nullopt;
    return found->second;
}

bool samplesIdentical(ResourceMergeState& state, const PcmSampleRef& b, const PcmSampleRef& a)
{
    const auto key = std::make_pair(&b, &a);
    if (const auto it = state.sampleVerdicts.find(key); it != state.sampleVerdicts.end())
        return it->second;
    bool same = b.size == a.size && b.contentKey == a.contentKey;
    if (same && !state.digestOnly) {
        // Equal digests are only candidates: the bytes decide.
        const auto bytesB = sampleBytesInFile(state, *state.source, b);
        const auto bytesA = bytesB ? sampleBytesInFile(state, *state.target, a) : std::nullopt;
        same = bytesB && bytesA && formats::bytesEqual(*bytesB, *bytesA);
    }
    state.sampleVerdicts.emplace(key, same);
    return same;
}

bool zonesIdentical(ResourceMergeState& state, const formats::KmpZone& b, const formats::KmpZone& a)
{
    if (b.sampleIndex.has_value() != a.sampleIndex.has_value() || !(*b.layout == *a.layout))
        return false;
    if (!formats::bytesEqual(formats::zoneRowAfterIndex(b), formats::zoneRowAfterIndex(a)))
        return false;
    if (!b.sampleIndex)
        return true;
    if (zoneSampleContent(*b.layout, b.sample) != zoneSampleContent(*a.layout, a.sample))
        return false;
    const PcmSampleRef* sampleB = state.source->sampleById(zoneSampleId(b));
    const PcmSampleRef* sampleA = state.target->sampleById(zoneSampleId(a));
    return sampleB && sampleA && samplesIdentical(state, *sampleB, *sampleA);
}

bool multisamplesIdentical(ResourceMergeState& state, const Multisample& b, const Multisample& a)
{
    const auto key = std::make_pair(b.idHex(), a.idHex());
    if (const auto it = state.multisampleVerdicts.find(key); it != state.multisampleVerdicts.end())
        return it->second;
    bool same = *b.layout == *a.layout && b.zones.size() == a.zones.size() &&
                multisampleContent(*b.layout, b.record) == multisampleContent(*a.layout, a.record);
    for (std::size_t i = 0; same && i < b.zones.size(); ++i)
        same = zonesIdentical(state, b.zones[i], a.zones[i]);
    state.multisampleVerdicts.emplace(key, same);
    return same;
}

bool drumSamplesIdentical(ResourceMergeState& state, const KmpDrumSample& b, const KmpDrumSample& a)
{
    if (!(*b.layout == *a.layout) || drumSampleContent(*b.layout, b.record) != drumSampleContent(*a.layout, a.record))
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
        const std::string idB = formats::resourceIdHexAt(b.data, offsetsB[i]);
        const std::string idA = formats::resourceIdHexAt(a.data, offsetsA[i]);
        const Multisample* multisampleB = source.multisampleById(idB);
        const Multisample* multisampleA = target.multisampleById(idA);
        if (multisampleB && multisampleA) {
            if (!multisamplesIdentical(state, *multisampleB, *multisampleA))
                return false;
            continue;
        }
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
