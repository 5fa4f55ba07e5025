#include "app/convert/kst_resource_usage.h"

#include "app/convert/bank_rules.h"
#include "app/convert/kst_pad_to_pa4x.h"
#include "app/convert/kst_set_files.h"
#include "app/convert/kst_sound_addresses.h"
#include "app/convert/pa4x_placement.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_helpers.h"

#include <algorithm>

namespace brovane::convert {

using formats::SoundAddress;
using formats::SoundEntry;

namespace {

std::string addressText(const SoundAddress& address)
{
    return std::to_string(address.msb) + "/" + std::to_string(address.lsb) + "/" + std::to_string(address.program);
}

int kindOrder(const std::string& kind)
{
    return kind == "STYLE" ? 0 : kind == "PAD" ? 1 : 2;
}

class UsageRows {
  public:
    explicit UsageRows(UserSoundResources& resources)
        : m_resources(resources), m_byAddress(resources.index().userSoundsByAddress())
    {
    }

    void add(const std::string& kind, const std::string& relativePath, const std::vector<SoundAddress>& addresses)
    {
        const std::string folder = kstBankFolder(relativePath);
        KstUsageRow& row = m_rows[kind + "/" + folder];
        row.kind = kind;
        row.folder = folder;
        for (const SoundAddress& address : addresses) {
            const auto sound = m_byAddress.find(address);
            if (sound == m_byAddress.end())
                continue;
            row.sounds.insert(addressText(address));
            const std::set<std::string>& samples = m_resources.of(*sound->second).samples;
            row.samples.insert(samples.begin(), samples.end());
        }
        ++row.count;
    }

    std::vector<KstUsageRow> sortedRows() const
    {
        std::vector<KstUsageRow> rows;
        for (const auto& [key, row] : m_rows)
            rows.push_back(row);
        std::stable_sort(rows.begin(), rows.end(), kstUsageRowBefore);
        return rows;
    }

    const std::map<SoundAddress, const SoundEntry*>& byAddress() const { return m_byAddress; }

  private:
    UserSoundResources& m_resources;
    const std::map<SoundAddress, const SoundEntry*>& m_byAddress;
    std::map<std::string, KstUsageRow> m_rows;
};

std::vector<SoundAddress> keyboardSetAddresses(const formats::KstDocument& kst, const formats::KstFileRef& file)
{
    std::vector<SoundAddress> addresses;
    try {
        for (const auto& part : kstKeyboardSetSoundsOfBytes(readKstSetFile(kst, file.relativePath)))
            if (part)
                addresses.push_back(*part);
    }
    catch (const std::exception&) {
        return {};
    }
    return addresses;
}

} // namespace

bool kstUsageRowBefore(const KstUsageRow& a, const KstUsageRow& b)
{
    const int ka = kindOrder(a.kind), kb = kindOrder(b.kind);
    if (ka != kb)
        return ka < kb;
    return shell::lowerAscii(a.folder) < shell::lowerAscii(b.folder);
}

KstResourceUsage analyseKstResourceUsage(const formats::KstDocument& kst)
{
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(kst.path);
    UserSoundResources resources(*index);
    UsageRows rows(resources);
    KstResourceUsage usage;

    std::set<std::string> usedSamples;
    for (const SoundEntry& sound : index->sounds) {
        const std::set<std::string>& samples = resources.of(sound).samples;
        usedSamples.insert(samples.begin(), samples.end());
    }
    for (const std::string& id : usedSamples)
        if (const std::optional<std::int64_t> size = resources.footprint(id))
            usage.sampleSizes.emplace_hint(usage.sampleSizes.end(), id, *size);

    for (const auto& [address, sound] : rows.byAddress())
        if (sound->isUserDrumKit())
            usage.drumKitAddresses.insert(addressText(address));

    for (const formats::KstStyle& style : kst.styles)
        if (!style.error) {
            const std::set<SoundAddress> addresses = kstStyleSoundAddresses(style);
            rows.add("STYLE", style.fileName, {addresses.begin(), addresses.end()});
        }
    for (const formats::KstFileRef& pad : kst.padFiles)
        if (!pad.error) {
            const std::optional<SoundAddress> sound = kstPadSound(kst, pad);
            rows.add("PAD", pad.relativePath, sound ? std::vector<SoundAddress>{*sound} : std::vector<SoundAddress>{});
        }
    for (const formats::KstFileRef& keyboardSet : kst.keyboardSetFiles)
        if (!keyboardSet.error)
            rows.add("KEYBOARDSET", keyboardSet.relativePath, keyboardSetAddresses(kst, keyboardSet));

    usage.rows = rows.sortedRows();
    for (const auto& [id, size] : usage.sampleSizes)
        usage.totalSampleBytes += size;
    usage.usedSampleCount = static_cast<int>(usedSamples.size());
    usage.soundCount = static_cast<int>(index->sounds.size());
    usage.drumKitCount = static_cast<int>(std::count_if(index->sounds.begin(), index->sounds.end(),
                                                        [](const SoundEntry& s) { return s.isUserDrumKit(); }));
    return usage;
}

std::future<KstResourceUsage> analyseKstResourceUsageInBackground(formats::KstDocument kst)
{
    return std::async(std::launch::async, [kst = std::move(kst)] { return analyseKstResourceUsage(kst); });
}

} // namespace brovane::convert
