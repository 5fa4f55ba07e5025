#include "app/convert/pa4x_placement.h"

#include "app/convert/bank_rules.h"
#include "app/convert/kst_pad_to_pa4x.h"
#include "app/convert/kst_set_files.h"
#include "app/convert/kst_sound_addresses.h"
#include "app/convert/pa4x_sample_footprint.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/kst_archive.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cmath>

namespace brovane::convert {

using formats::KstDocument;
using formats::KstFileRef;
using formats::SoundAddress;
using formats::SoundEntry;

namespace {

constexpr std::size_t kNamesListed = 20;

std::string listedNames(const std::vector<std::string>& names)
{
    const std::size_t shown = std::min(names.size(), kNamesListed);
    std::string text = shell::joined(std::vector<std::string>(names.begin(), names.begin() + shown), ", ");
    if (names.size() > kNamesListed)
        text += "...";
    return text + ".";
}

std::string megabytes(std::int64_t bytes)
{
    return std::to_string(std::llround(static_cast<double>(bytes) / 1048576.0));
}

// Files of one kind in the converter's order, and their banks named.
std::map<std::string, std::string> placeKind(std::vector<KstBankFile> files, int capacity,
                                             const BankNumberTable& numbers, const char* extension, bool keepNames,
                                             const char* label, Pa4xPlacement& placement,
                                             std::vector<std::string>& unplaced)
{
    std::stable_sort(files.begin(), files.end(), [](const KstBankFile& a, const KstBankFile& b) {
        return compareKstFilePaths(a.relativePath, b.relativePath) < 0;
    });
    const FolderBankAssignment banks = assignFolderBanks(files, capacity, unplaced);
    return nameBankFiles(banks, numbers, extension, keepNames, placement.bankNumbers, placement.messages, label);
}

std::vector<KstBankFile> readableFiles(const std::vector<KstFileRef>& files)
{
    std::vector<KstBankFile> out;
    for (const KstFileRef& file : files)
        if (!file.error)
            out.push_back({file.name, file.relativePath});
    return out;
}

// The running admission: Sounds, samples and their totals that passed so far.
class Admission {
  public:
    explicit Admission(UserSoundResources& resources)
        : m_resources(resources), m_byAddress(resources.index().userSoundsByAddress())
    {
    }

    bool admit(const std::vector<SoundAddress>& addresses)
    {
        std::vector<const SoundEntry*> newSounds;
        for (const SoundAddress& address : addresses) {
            const auto found = m_byAddress.find(address);
            if (found == m_byAddress.end() || m_admittedSet.contains(found->second) ||
                std::find(newSounds.begin(), newSounds.end(), found->second) != newSounds.end())
                continue;
            newSounds.push_back(found->second);
        }
        if (newSounds.empty())
            return true;
        std::set<std::string> newSamples, newMultisamples, newDrumSamples;
        int drums = 0;
        for (const SoundEntry* sound : newSounds) {
            const UserSoundResources::Needs& resources = m_resources.of(*sound);
            for (const std::string& id : resources.samples)
                if (!samples.contains(id))
                    newSamples.insert(id);
            newMultisamples.insert(resources.multisamples.begin(), resources.multisamples.end());
            newDrumSamples.insert(resources.drumSamples.begin(), resources.drumSamples.end());
            drums += sound->isUserDrumKit() ? 1 : 0;
        }
        const int plain = static_cast<int>(newSounds.size()) - drums;
        const std::int64_t newBytes = m_resources.bytes(newSamples);
        if (bytes + newBytes > kPlacementSampleMemory || samples.size() + newSamples.size() > kPlacementMaxSamples ||
            m_plain + plain > kPlacementMaxSounds || m_drums + drums > kPlacementMaxDrumKits)
            return false;
        for (const SoundEntry* sound : newSounds) {
            sounds.push_back(*sound);
            m_admittedSet.insert(sound);
        }
        samples.merge(newSamples);
        multisamples.merge(newMultisamples);
        drumSamples.merge(newDrumSamples);
        bytes += newBytes;
        m_plain += plain;
        m_drums += drums;
        return true;
    }

    std::vector<SoundEntry> sounds;
    std::set<std::string> samples;
    std::set<std::string> multisamples;
    std::set<std::string> drumSamples;
    std::int64_t bytes = 0;

  private:
    UserSoundResources& m_resources;
    const std::map<SoundAddress, const SoundEntry*>& m_byAddress;
    std::set<const SoundEntry*> m_admittedSet;
    int m_plain = 0;
    int m_drums = 0;
};

// The samples no USER Sound plays join those that pass while the Pa4X has room for them (a sample set is the user's
// work too); the message names how many found no room.
void addUnplayedSamples(const UserSoundResources& resources, std::set<std::string>& samples, std::int64_t bytes,
                        std::vector<std::string>& messages)
{
    int leftOut = 0;
    for (const auto& entry : resources.index().samplesById) {
        const std::string& id = entry.first;
        if (samples.contains(id))
            continue;
        const std::int64_t size = resources.footprint(id).value_or(0);
        if (bytes + size > kPlacementSampleMemory || samples.size() >= kPlacementMaxSamples) {
            ++leftOut;
            continue;
        }
        samples.insert(id);
        bytes += size;
    }
    if (leftOut > 0)
        messages.push_back(shell::translate("Samples që asnjë Sound USER s'i luan dhe s'kaluan: {n} (s'ka vend për to "
                                            "te Pa4X: 1536 MB, 14000 samples).",
                                            {{"n", std::to_string(leftOut)}}));
}

std::vector<SoundAddress> presentSounds(const KeyboardSetPartSounds& parts)
{
    std::vector<SoundAddress> out;
    for (const auto& part : parts)
        if (part)
            out.push_back(*part);
    return out;
}

std::string trimmedLower(const std::string& text)
{
    return shell::lowerAscii(shell::trimmed(text));
}

} // namespace

bool Pa4xPlacement::keepsSound(int bank, int slot) const
{
    if (!usedSounds)
        return true;
    return std::any_of(usedSounds->begin(), usedSounds->end(),
                       [&](const SoundEntry& s) { return s.bank() == bank && s.slot() == slot; });
}

std::set<std::string> soundSampleIds(const merge::ResourceIndex& index, const SoundEntry& sound,
                                     std::set<std::string>& multisampleIds, std::set<std::string>& drumSampleIds)
{
    std::set<std::string> result;
    for (const std::string& id : index.samplesOfSound(sound))
        if (const formats::Multisample* multisample = index.multisampleById(id)) {
            multisampleIds.insert(id);
            const std::set<std::string> ids = multisample->sampleIds();
            result.insert(ids.begin(), ids.end());
        }
    if (sound.isUserDrumKit())
        if (const auto layout = formats::findDrumKitLayout(sound.data)) {
            std::set<int> keys;
            for (int key = 0; key < 128; ++key)
                keys.insert(key);
            for (const std::string& id : layout->sampleNamesForKeys(keys))
                if (const formats::KmpDrumSample* drumSample = index.drumSampleById(id)) {
                    drumSampleIds.insert(id);
                    for (const std::string& sample : drumSample->sampleIds())
                        result.insert(sample);
                }
        }
    return result;
}

const UserSoundResources::Needs& UserSoundResources::of(const SoundEntry& sound)
{
    auto found = m_needs.find(&sound);
    if (found == m_needs.end()) {
        Needs needs;
        needs.samples = soundSampleIds(m_index, sound, needs.multisamples, needs.drumSamples);
        found = m_needs.emplace(&sound, std::move(needs)).first;
    }
    return found->second;
}

std::optional<std::int64_t> UserSoundResources::footprint(const std::string& sampleId) const
{
    const formats::PcmSampleRef* sample = m_index.sampleById(sampleId);
    if (!sample)
        return std::nullopt;
    return pa4xSampleFootprint(*sample);
}

std::int64_t UserSoundResources::bytes(const std::set<std::string>& sampleIds) const
{
    std::int64_t total = 0;
    for (const std::string& id : sampleIds)
        total += footprint(id).value_or(0);
    return total;
}

std::int64_t pa4xSampleBytes(const merge::ResourceIndex& index, const std::set<std::string>& sampleIds)
{
    return UserSoundResources(index).bytes(sampleIds);
}

Pa4xPlacement planPa4xPlacement(const KstDocument& kst, const merge::ResourceIndex& index, bool keepFolderNames,
                                bool oneBankOnly)
{
    UserSoundResources resources(index);
    std::set<std::string> allSamples;
    for (const SoundEntry& sound : index.sounds) {
        const std::set<std::string>& samples = resources.of(sound).samples;
        allSamples.insert(samples.begin(), samples.end());
    }
    const std::int64_t totalBytes = resources.bytes(allSamples);
    const int drumKits = static_cast<int>(
        std::count_if(index.sounds.begin(), index.sounds.end(), [](const SoundEntry& s) { return s.isUserDrumKit(); }));
    const int plainSounds = static_cast<int>(index.sounds.size()) - drumKits;

    Pa4xPlacement placement;
    std::vector<std::string> unplaced;
    std::vector<KstBankFile> styles;
    for (const formats::KstStyle& style : kst.styles)
        if (!style.error)
            styles.push_back({style.name, style.fileName});
    const auto styleBanks = placeKind(std::move(styles), kPa4xStyleBanks, pa4xBankNumbers(), ".STY", keepFolderNames,
                                      "Banka e stileve: {n} → {f}", placement, unplaced);
    const auto padBanks = placeKind(readableFiles(kst.padFiles), kPa4xPadBanks, padBankNumbers(), ".PAD", false,
                                    "Banka e Pads: {n} → {f}", placement, unplaced);
    const auto keyboardSetBanks =
        placeKind(readableFiles(kst.keyboardSetFiles), kPa4xKeyboardSetBanks, keyboardSetBankNumbers(), ".PRF",
                  keepFolderNames, "Banka e Keyboard Sets: {n} → {f}", placement, unplaced);

    const bool fits = totalBytes <= kPlacementSampleMemory && allSamples.size() <= kPlacementMaxSamples &&
                      plainSounds <= kPlacementMaxSounds && drumKits <= kPlacementMaxDrumKits;
    if (fits && !oneBankOnly) {
        addUnplayedSamples(resources, allSamples, totalBytes, placement.messages);
        if (!unplaced.empty())
            placement.messages.push_back(
                shell::translate("{n} elementë s'u nxunë te bankat e Pa4X: {l}",
                                 {{"n", std::to_string(unplaced.size())}, {"l", listedNames(unplaced)}}));
        placement.usedSampleIds = std::move(allSamples);
        placement.styleBanks = styleBanks;
        placement.padBanks = padBanks;
        placement.keyboardSetBanks = keyboardSetBanks;
        return placement;
    }

    Admission admission(resources);
    std::vector<std::string> rejected;
    for (const formats::KstStyle& style : kst.styles) {
        if (style.error)
            continue;
        const auto bank = styleBanks.find(style.fileName);
        if (bank == styleBanks.end())
            continue;
        const std::set<SoundAddress> sounds = kstStyleSoundAddresses(style);
        if (admission.admit({sounds.begin(), sounds.end()}))
            placement.styleBanks.insert(*bank);
        else
            rejected.push_back(style.name);
    }
    for (const KstFileRef& pad : kst.padFiles) {
        const auto bank = padBanks.find(pad.relativePath);
        if (bank == padBanks.end())
            continue;
        const std::optional<SoundAddress> sound = kstPadSound(kst, pad);
        if (!sound || admission.admit({*sound}))
            placement.padBanks.insert(*bank);
        else
            rejected.push_back(pad.name);
    }
    for (const KstFileRef& keyboardSet : kst.keyboardSetFiles) {
        const auto bank = keyboardSetBanks.find(keyboardSet.relativePath);
        if (bank == keyboardSetBanks.end())
            continue;
        const formats::SharedBytes bytes = readKstSetFile(kst, keyboardSet.relativePath);
        if (admission.admit(presentSounds(kstKeyboardSetSoundsOfBytes(bytes))))
            placement.keyboardSetBanks.insert(*bank);
        else
            rejected.push_back(keyboardSet.name);
    }

    placement.messages.push_back(
        shell::translate("Seti Pa5X ka {mb} MB samples dhe {s} Sounds; Pa4X mban 1536 MB dhe 1152 Sounds. Kaluan {st} "
                         "stile, {p} Pads, {k} Keyboard Sets, {ks} Sounds dhe {kmb} MB samples. Për të zgjedhur vetë "
                         "çfarë kalon, përdor tabelën e dosjeve (edhe ndarjen në 2 ose 3 sete), \"Konverto vetëm një "
                         "stil\" ose Merge.",
                         {{"mb", megabytes(totalBytes)},
                          {"s", std::to_string(index.sounds.size())},
                          {"st", std::to_string(placement.styleBanks.size())},
                          {"p", std::to_string(placement.padBanks.size())},
                          {"k", std::to_string(placement.keyboardSetBanks.size())},
                          {"ks", std::to_string(admission.sounds.size())},
                          {"kmb", megabytes(admission.bytes)}}));
    if (oneBankOnly) {
        // Only the styles and their pads were asked for: the other samples stay behind, and the report says so.
        std::size_t left = 0;
        for (const auto& entry : index.samplesById)
            left += admission.samples.contains(entry.first) ? 0 : 1;
        if (left > 0)
            placement.messages.push_back(shell::translate(
                "Samples që s'kaluan: {n} (asnjë Sound i stileve që kaluan s'i luan).", {{"n", std::to_string(left)}}));
    }
    else {
        addUnplayedSamples(resources, admission.samples, admission.bytes, placement.messages);
    }
    std::vector<std::string> all = unplaced;
    all.insert(all.end(), rejected.begin(), rejected.end());
    if (!all.empty())
        placement.messages.push_back(shell::translate("{n} elementë s'u nxunë: {l}",
                                                      {{"n", std::to_string(all.size())}, {"l", listedNames(all)}}));

    placement.usedSounds = std::move(admission.sounds);
    placement.keepMultisamples = std::move(admission.multisamples);
    placement.keepDrumSamples = std::move(admission.drumSamples);
    placement.usedSampleIds = std::move(admission.samples);
    return placement;
}

KstDocument narrowToStylesAndTheirPads(const KstDocument& kst)
{
    std::set<std::string> names;
    for (const formats::KstStyle& style : kst.styles) {
        if (style.error)
            continue;
        const formats::SharedBytes bytes = readKstSetFile(kst, style.fileName);
        (void)formats::parseKstArchive(bytes); // an archive that does not parse fails the narrowing
        for (const auto& name : scenePadNames(bytes))
            if (name)
                names.insert(trimmedLower(*name));
    }
    KstDocument narrowed;
    narrowed.path = kst.path;
    narrowed.styles = kst.styles;
    narrowed.countsByExtension = kst.countsByExtension;
    for (const KstFileRef& pad : kst.padFiles)
        if (names.contains(trimmedLower(pad.name)))
            narrowed.padFiles.push_back(pad);
    return narrowed;
}

} // namespace brovane::convert
