#include "app/convert/multisample_prune.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"

#include <map>

namespace brovane::convert {

namespace {

constexpr std::size_t kIdSize = 8;

std::string drumSampleRowId(const formats::KmpLayout& layout, formats::ByteView row)
{
    if (layout.drumSampleIdOffset + kIdSize > row.size())
        return {};
    return formats::hexOfBytes(row.subspan(layout.drumSampleIdOffset, kIdSize));
}

} // namespace

formats::ByteVector pruneMultisampleFile(formats::ByteView bytes,
                                         const std::optional<std::set<std::string>>& keepMultisamples,
                                         const std::optional<std::set<std::string>>& keepDrumSamples,
                                         const std::set<std::string>& keepSamples)
{
    const formats::KmpFile file = formats::parseKmpFileChecked(bytes);
    const formats::KmpLayout& layout = *file.layout;
    formats::KmpFile pruned;
    pruned.layout = file.layout;
    pruned.header = file.header;

    std::map<std::uint32_t, std::uint32_t> newIndex;
    for (std::size_t i = 0; i < file.sampleRows.size(); ++i)
        if (keepSamples.contains(formats::kmpSampleRowIdHex(layout, file.sampleRows[i]))) {
            newIndex[static_cast<std::uint32_t>(i)] = static_cast<std::uint32_t>(pruned.sampleRows.size());
            pruned.sampleRows.push_back(file.sampleRows[i]);
        }
    const auto renumber = [&](std::uint32_t index) {
        const auto found = newIndex.find(index);
        return found == newIndex.end() ? layout.emptyIndex() : found->second;
    };

    for (const formats::ByteVector& row : file.drumSampleRows) {
        const std::vector<std::uint32_t> indexes = formats::kmpDrumSampleRowIndexes(layout, row);
        bool valid = !indexes.empty();
        for (const std::uint32_t index : indexes)
            valid = valid && index < file.sampleRows.size();
        if (valid && keepDrumSamples && !keepDrumSamples->contains(drumSampleRowId(layout, row)))
            continue;
        formats::ByteVector copy = row;
        formats::renumberKmpDrumSampleRow(layout, copy, renumber);
        pruned.drumSampleRows.push_back(std::move(copy));
    }

    const formats::ByteVector noSample(layout.sampleRowSize, 0);
    for (const formats::Multisample& multisample : file.multisamples) {
        if (keepMultisamples && !keepMultisamples->contains(multisample.idHex()))
            continue;
        formats::Multisample copy = multisample;
        for (formats::KmpZone& zone : copy.zones) {
            if (!zone.sampleIndex)
                continue;
            const std::uint32_t index = renumber(*zone.sampleIndex);
            if (index == layout.emptyIndex()) {
                formats::setKmpZoneSample(zone, index, noSample);
                zone.sampleIndex.reset();
            }
            else {
                formats::setKmpZoneSample(zone, index, pruned.sampleRows[index]);
            }
        }
        pruned.multisamples.push_back(std::move(copy));
    }
    return pruned.toBytes();
}

} // namespace brovane::convert
