#include "app/time_slice/templates.h"

#include "app/formats/hashing.h"
#include "app/merge/merge_workspace.h"
#include "app/style_ops/time_slice/kit_records.h"

#include <algorithm>

namespace brovane::style_ops {

namespace {

const formats::PcmSampleRef* sampleOfRow(const formats::KmpLayout& layout, const formats::ByteVector& row,
                                         const merge::ResourceIndex& index)
{
    if (row.size() < layout.sampleIdOffset + 8) {
        return nullptr;
    }
    return index.sampleById(formats::hexOfBytes(formats::ByteView(row).subspan(layout.sampleIdOffset, 8)));
}

bool isSliceSample(const formats::PcmSampleRef& sample)
{
    try {
        const formats::PcmSampleHeader header = sample.header();
        if (header.formatByte != 16 || (header.prefixLength == 8 && header.channelByte == 2)) {
            return false;
        }
    }
    catch (const std::exception&) {
        return false;
    }
    return isTimeSliceSample(sample);
}

} // namespace

bool isTimeSliceMultisample(const formats::Multisample& multisample, const merge::ResourceIndex& index)
{
    const formats::KmpLayout* layout = multisample.layout;
    const auto& zones = multisample.zones;
    if (layout == nullptr || zones.size() < 3) {
        return false;
    }
    if (zones[0].record.size() < layout->indexWidth || layout->readIndex(zones[0].record, 0).has_value()) {
        return false;
    }
    for (std::size_t j = 1; j < zones.size(); ++j) {
        const formats::KmpZone& zone = zones[j];
        if (!layout->readIndex(zone.record, 0).has_value()) {
            return false;
        }
        if (zone.topKey() != zone.rootKey() || zone.sample.size() <= layout->sampleRootKeyOffset ||
            zone.sample[layout->sampleRootKeyOffset] != zone.topKey()) {
            return false;
        }
        if (j >= 2 && zone.topKey() != zones[j - 1].topKey() + 1) {
            return false;
        }
        const formats::PcmSampleRef* sample = sampleOfRow(*layout, zone.sample, index);
        if (sample == nullptr || !isSliceSample(*sample)) {
            return false;
        }
    }
    const int first = zones[1].topKey();
    const int last = zones.back().topKey();
    if (zones[0].topKey() != first - 1 || multisample.record.size() < layout->keyMapOffset + 128) {
        return false;
    }
    for (int x = 0; x < 128; ++x) {
        const int expected = x < first ? 0 : x <= last ? x - first + 1 : 255;
        if (multisample.zoneOfKey(x) != expected) {
            return false;
        }
    }
    return true;
}

std::vector<TimeSliceTemplate> findTimeSliceTemplates(const merge::ResourceIndex& index)
{
    std::vector<TimeSliceTemplate> templates;
    for (const formats::SoundEntry& sound : index.sounds) {
        if (sound.isUserDrumKit() || !formats::userSoundAddress(sound)) {
            continue;
        }
        std::vector<std::string> ids;
        for (const std::string& id : index.samplesOfSound(sound)) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
        if (ids.empty() || ids.size() > 2) {
            continue;
        }
        TimeSliceTemplate found{sound, {}, {}};
        bool usable = true;
        for (const std::string& id : ids) {
            const formats::Multisample* multisample = index.multisampleById(id);
            if (multisample == nullptr || !isTimeSliceMultisample(*multisample, index)) {
                usable = false;
                break;
            }
            found.multisamples.push_back(*multisample);
        }
        if (!usable) {
            continue;
        }
        const formats::Multisample& first = found.multisamples.front();
        const formats::PcmSampleRef* sample = sampleOfRow(*first.layout, first.zones[1].sample, index);
        if (sample == nullptr || sample->entry.record.size() == 24) {
            continue;
        }
        found.sample = *sample;
        templates.push_back(std::move(found));
    }
    return templates;
}

std::vector<TimeSliceTemplate> timeSliceTemplates(merge::MergeWorkspace& workspace, bool fromKst)
{
    const merge::ResourceIndexPtr index = fromKst ? workspace.kstIndexWithEdits() : workspace.setA().index;
    if (!index) {
        return {};
    }
    return findTimeSliceTemplates(*index);
}

} // namespace brovane::style_ops
