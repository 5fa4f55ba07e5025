/*
 * Finds the samples of one index whose data are identical. A cheap pass puts samples with equal
 * size and content key into buckets, and only buckets of two or more go on to the strict
 * comparison, which reads chunks from the banks. The groups hold pointers into index->samples, so
 * the index must outlive them.
 */
#include "app/viewers/identical_samples.h"

#include "app/formats/hashing.h"
#include "app/merge/resource_identity.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace brovane::viewers {

namespace {

// What a candidate group shares: the data's length and content key.
struct Candidates {
    std::size_t size;
    // A view, so the text behind it must stay in place as long as the map that holds this key.
    std::string_view contentKey;
    bool operator==(const Candidates&) const = default;
};

struct CandidatesHash {
    std::size_t operator()(const Candidates& key) const
    {
        const auto text = reinterpret_cast<const std::uint8_t*>(key.contentKey.data());
        return static_cast<std::size_t>(formats::fastHash64(formats::ByteView(text, key.contentKey.size()))) ^
               key.size * 0x9E3779B97F4A7C15;
    }
};

} // namespace

std::vector<IdenticalSampleGroup> findIdenticalSamples(const merge::ResourceIndexPtr& index)
{
    // Buckets in the order their first sample appears in the index.
    std::vector<std::vector<const formats::PcmSampleRef*>> buckets;
    std::unordered_map<Candidates, std::size_t, CandidatesHash> bucketOf;
    bucketOf.reserve(index->samples.size());
    for (const formats::PcmSampleRef& sample : index->samples) {
        // buckets.size() is the position a new bucket will get; for a known key try_emplace()
        // ignores it and returns the stored one.
        const auto [it, added] = bucketOf.try_emplace(Candidates{sample.size, sample.contentKey}, buckets.size());
        if (added)
            buckets.emplace_back();
        buckets[it->second].push_back(&sample);
    }
    // The index is compared with itself, so both sides of the merge state are the same set.
    const auto state = merge::resourceMergeState(index, index);
    const std::lock_guard<std::mutex> hold(state->lock);
    // Candidates are few and spread over the banks: reading only their chunks costs far less than reading the banks.
    merge::SampleChunkReader reader;
    std::vector<IdenticalSampleGroup> groups;
    for (auto& bucket : buckets) {
        if (bucket.size() < 2)
            continue;
        // Sorting first makes the front sample the right head; being stable, it keeps index order
        // within a bank.
        std::stable_sort(bucket.begin(), bucket.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
        // Each round takes out a head and its equals: data X, Y, X, Y give two groups of two, and
        // a sample left alone is dropped.
        while (!bucket.empty()) {
            IdenticalSampleGroup group{bucket.front()};
            bucket.erase(bucket.begin());
            // The predicate runs exactly once for each element, so adding to the group inside it
            // cannot add a sample twice.
            std::erase_if(bucket, [&](const formats::PcmSampleRef* other) {
                if (!merge::samplesIdentical(*state, *other, *group.front(), reader))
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
