#include "app/viewers/identical_samples.h"

#include "app/merge/resource_identity.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace brovane::viewers {

std::vector<IdenticalSampleGroup> findIdenticalSamples(const merge::ResourceIndexPtr& index)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<const formats::PcmSampleRef*>> buckets;
    for (const formats::PcmSampleRef& sample : index->samples) {
        const std::string key = std::to_string(sample.size) + ":" + sample.contentKey;
        auto& bucket = buckets[key];
        if (bucket.empty())
            order.push_back(key);
        bucket.push_back(&sample);
    }
    const auto state = merge::resourceMergeState(index, index);
    const std::lock_guard<std::mutex> hold(state->lock);
    std::vector<IdenticalSampleGroup> groups;
    for (const std::string& key : order) {
        auto& bucket = buckets[key];
        if (bucket.size() < 2)
            continue;
        std::stable_sort(bucket.begin(), bucket.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
        while (!bucket.empty()) {
            IdenticalSampleGroup group{bucket.front()};
            bucket.erase(bucket.begin());
            std::erase_if(bucket, [&](const formats::PcmSampleRef* other) {
                if (!merge::samplesIdentical(*state, *other, *group.front()))
                    return false;
                group.push_back(other);
                return true;
            });
            if (group.size() > 1)
                groups.push_back(std::move(group));
        }
    }
    return groups;
}

std::string identicalSampleText(const formats::PcmSampleRef& sample)
{
    return sample.path + " " + shell::inQuotes(sample.name);
}

} // namespace brovane::viewers
