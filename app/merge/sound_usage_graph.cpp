#include "app/merge/sound_usage_graph.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/text_helpers.h"

namespace brovane::merge {

namespace {

constexpr int kKeys = 128;
const std::string kIndent = "   ";

std::set<int> allKeys()
{
    std::set<int> keys;
    for (int key = 0; key < kKeys; ++key)
        keys.insert(key);
    return keys;
}

} // namespace

void SoundUsageGraph::addUse(int msb, int lsb, int program, const std::string& label)
{
    addUse(SoundAddress{msb, lsb, program}, label);
}

void SoundUsageGraph::addUse(const SoundAddress& address, const std::string& label)
{
    usersByAddress[address].push_back(label);
}

void SoundUsageGraph::addNotes(const SoundAddress& address, const std::set<int>& notes)
{
    notesByAddress[address].insert(notes.begin(), notes.end());
}

const std::map<std::string, std::vector<const SoundEntry*>>& SoundUsageGraph::soundsByMultisample() const
{
    if (!m_maps.soundsByMultisample) {
        std::map<std::string, std::vector<const SoundEntry*>> map;
        if (index)
            for (const SoundEntry& sound : index->sounds)
                for (const std::string& id : index->samplesOfSound(sound))
                    map[id].push_back(&sound);
        m_maps.soundsByMultisample = std::move(map);
    }
    return *m_maps.soundsByMultisample;
}

const std::map<std::string, std::vector<DrumKitKey>>& SoundUsageGraph::drumKeysByDrumSample() const
{
    if (!m_maps.drumKeysByDrumSample) {
        std::map<std::string, std::vector<DrumKitKey>> map;
        if (index)
            for (const SoundEntry& sound : index->sounds) {
                if (!sound.isUserDrumKit())
                    continue;
                const auto layout = findDrumKitLayout(sound.data);
                if (!layout)
                    continue;
                for (int key = 0; key < kKeys && key < static_cast<int>(layout->keys.size()); ++key)
                    for (const DrumLayer& layer : layout->keys[static_cast<std::size_t>(key)])
                        if (layer.sampleId)
                            map[*layer.sampleId].push_back({&sound, key});
            }
        m_maps.drumKeysByDrumSample = std::move(map);
    }
    return *m_maps.drumKeysByDrumSample;
}

const std::map<std::string, std::vector<const Multisample*>>& SoundUsageGraph::multisamplesBySample() const
{
    if (!m_maps.multisamplesBySample) {
        std::map<std::string, std::vector<const Multisample*>> map;
        if (index && index->kmpFile)
            for (const Multisample& multisample : index->kmpFile->multisamples)
                for (const std::string& id : multisample.sampleIds())
                    map[id].push_back(&multisample);
        m_maps.multisamplesBySample = std::move(map);
    }
    return *m_maps.multisamplesBySample;
}

const std::map<std::string, std::vector<const KmpDrumSample*>>& SoundUsageGraph::drumSamplesBySample() const
{
    if (!m_maps.drumSamplesBySample) {
        std::map<std::string, std::vector<const KmpDrumSample*>> map;
        if (index && index->kmpFile)
            for (const KmpDrumSample& drumSample : index->kmpFile->drumSamples)
                for (const std::string& id : drumSample.sampleIds())
                    map[id].push_back(&drumSample);
        m_maps.drumSamplesBySample = std::move(map);
    }
    return *m_maps.drumSamplesBySample;
}

std::vector<std::string> SoundUsageGraph::usesOf(const SoundEntry& sound) const
{
    const auto address = formats::userSoundAddress(sound);
    if (!address)
        return {};
    const auto found = usersByAddress.find(*address);
    return found == usersByAddress.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> SoundUsageGraph::describeUses(const Multisample& multisample) const
{
    std::vector<std::string> lines;
    const auto found = soundsByMultisample().find(multisample.idHex());
    if (found == soundsByMultisample().end())
        return lines;
    for (const SoundEntry* sound : found->second) {
        lines.push_back("Sound " + shell::inQuotes(sound->name()));
        for (const std::string& use : usesOf(*sound))
            lines.push_back(kIndent + use);
    }
    return lines;
}

std::vector<std::string> describeDrumKitSamples(const SoundUsageGraph& graph, const std::string& sampleId)
{
    std::vector<std::string> lines;
    if (const auto found = graph.multisamplesBySample().find(sampleId); found != graph.multisamplesBySample().end())
        for (const Multisample* multisample : found->second) {
            lines.push_back("Multisample " + shell::inQuotes(multisample->name()));
            for (const std::string& line : graph.describeUses(*multisample))
                lines.push_back(kIndent + line);
        }
    if (const auto found = graph.drumSamplesBySample().find(sampleId); found != graph.drumSamplesBySample().end())
        for (const KmpDrumSample* drumSample : found->second) {
            const auto keys = graph.drumKeysByDrumSample().find(drumSample->idHex());
            if (keys == graph.drumKeysByDrumSample().end())
                continue;
            for (const DrumKitKey& kitKey : keys->second) {
                lines.push_back("Drum Kit " + shell::inQuotes(kitKey.kit->name()) + ", tasti " +
                                std::to_string(kitKey.key));
                for (const std::string& use : graph.usesOf(*kitKey.kit))
                    lines.push_back(kIndent + use);
            }
        }
    return lines;
}

std::set<std::string> SoundUsageGraph::samplesOfSounds() const
{
    std::set<std::string> ids;
    if (!index)
        return ids;
    for (const SoundEntry& sound : index->sounds)
        for (const std::string& id : index->samplesOfSound(sound))
            if (const Multisample* multisample = index->multisampleById(id)) {
                const std::set<std::string> samples = multisample->sampleIds();
                ids.insert(samples.begin(), samples.end());
            }
    for (const auto& entry : drumKeysByDrumSample())
        if (const KmpDrumSample* drumSample = index->drumSampleById(entry.first))
            for (const std::string& id : drumSample->sampleIds())
                ids.insert(id);
    return ids;
}

std::set<std::string> SoundUsageGraph::samplesUsedByStyles() const
{
    std::set<std::string> ids;
    if (!index)
        return ids;
    for (const SoundEntry& sound : index->sounds) {
        const auto address = formats::userSoundAddress(sound);
        if (!address || !usersByAddress.contains(*address))
            continue;
        const bool drumKit = sound.isUserDrumKit();
        // A Keyboard Set can play every key, and a caller whose notes nobody could read may play any: only a kit
        // whose callers' notes are all known is narrowed to those keys.
        const auto notes = notesByAddress.find(*address);
        const bool notesKnown = notes != notesByAddress.end() && !keyboardSetAddresses.contains(*address);
        if (!drumKit || !notesKnown)
            for (const std::string& id : index->samplesOfSound(sound))
                if (const Multisample* multisample = index->multisampleById(id)) {
                    const std::set<std::string> samples = multisample->sampleIds();
                    ids.insert(samples.begin(), samples.end());
                }
        if (!drumKit)
            continue;
        const auto layout = findDrumKitLayout(sound.data);
        if (!layout)
            continue;
        const std::set<int> keys = notesKnown ? notes->second : allKeys();
        for (const std::string& drumSampleId : layout->sampleNamesForKeys(keys))
            if (const KmpDrumSample* drumSample = index->drumSampleById(drumSampleId))
                for (const std::string& id : drumSample->sampleIds())
                    ids.insert(id);
    }
    return ids;
}

std::vector<SampleScanRow> SoundUsageGraph::orphanSamples(SampleScanKind kind) const
{
    std::vector<SampleScanRow> rows;
    if (!index)
        return rows;
    const std::set<std::string> played = samplesOfSounds();
    std::set<std::string> used;
    if (kind == SampleScanKind::noStyle)
        used = samplesUsedByStyles();
    for (const PcmSampleRef& sample : index->samples) {
        const std::string id = sample.idHex();
        if (kind == SampleScanKind::noSound) {
            if (!played.contains(id))
                rows.push_back({&sample, {}});
        }
        else if (played.contains(id) && !used.contains(id)) {
            rows.push_back({&sample, describeDrumKitSamples(*this, id)});
        }
    }
    return rows;
}

std::set<SoundAddress> userSoundAddresses(const std::vector<SoundAddress>& addresses)
{
    std::set<SoundAddress> out;
    for (const SoundAddress& address : addresses)
        if (isUserSoundBank(address.msb, address.lsb))
            out.insert(address);
    return out;
}

std::set<SoundAddress> userSoundAddresses(const std::set<SoundAddress>& addresses)
{
    return userSoundAddresses(std::vector<SoundAddress>(addresses.begin(), addresses.end()));
}

} // namespace brovane::merge
