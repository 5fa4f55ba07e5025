#include "app/viewers/sounds_panel_state.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_record.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/sample_readers.h"
#include "app/merge/style_marks.h"
#include "app/merge/unused_sample_clean.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/viewers/sample_cleanup.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace brovane::viewers {

namespace {

std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::string bankStem(const std::string& key)
{
    return shell::upperAscii(std::filesystem::path(key).stem().string());
}

std::string twoDecimals(double value)
{
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, end.ptr);
}

std::shared_ptr<const formats::SetStyle> decodedStyle(const formats::KorfItem& item, merge::StyleMarks* marks)
{
    const auto fingerprint = marks
                                 ? marks->fingerprint(item)
                                 : formats::StyleFingerprint::forItem(std::make_shared<const formats::KorfItem>(item));
    return fingerprint ? fingerprint->style : nullptr;
}

} // namespace

const std::vector<std::string>& SoundUsage::usesOf(const formats::SoundEntry& sound) const
{
    static const std::vector<std::string> none;
    const auto hit = soundUses.find(&sound);
    return hit == soundUses.end() ? none : hit->second;
}

std::vector<std::string> distinctMultisampleIds(const merge::ResourceIndex& index, const formats::SoundEntry& sound)
{
    std::vector<std::string> ids;
    for (const auto& id : index.samplesOfSound(sound))
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    return ids;
}

SoundUsage computeSoundUsage(const merge::ResourceIndex& index, const formats::SetDocument* document,
                             merge::StyleMarks* marks)
{
    SoundUsage usage;
    const auto& byAddress = index.userSoundsByAddress();
    for (const auto& sound : index.sounds)
        usage.soundUses[&sound];
    if (document) {
        for (const auto& bank : document->banks) {
            for (const auto& item : bank.file.items) {
                if (item.entries.empty())
                    continue;
                const auto style = decodedStyle(item, marks);
                if (!style)
                    continue;
                const std::string line = bankStem(bank.key) + "/" + std::to_string(item.slot() + 1) + " " +
                                         shell::inQuotes(formats::korfRecordName(item.entries.front().record));
                for (const auto& address : style->soundAddresses()) {
                    const auto hit = byAddress.find(address);
                    if (hit != byAddress.end())
                        usage.soundUses[hit->second].push_back(line);
                }
            }
        }
    }
    for (const auto& sound : index.sounds)
        for (const auto& id : distinctMultisampleIds(index, sound))
            usage.soundsByMultisample[id].push_back(&sound);
    if (index.kmpFile)
        for (const auto& multisample : index.kmpFile->multisamples)
            for (const auto& id : multisample.sampleIds())
                usage.multisampleNamesBySample[id].push_back(multisample.name());
    for (const auto& sound : index.sounds)
        for (const auto* drum : index.multisamplesOfSound(sound))
            for (const auto& id : drum->sampleIds()) {
                std::vector<std::string>& kits = usage.drumKitNamesBySample[id];
                if (std::find(kits.begin(), kits.end(), sound.name()) == kits.end())
                    kits.push_back(sound.name());
            }
    for (const auto& sample : index.samples)
        usage.totalPcmBytes += static_cast<std::int64_t>(sample.size);
    for (const auto* sample : merge::unusedSamples(index))
        usage.unusedPcmBytes += static_cast<std::int64_t>(sample->size);
    return usage;
}

std::int64_t soundSampleBytes(const merge::ResourceIndex& index, const formats::SoundEntry& sound)
{
    std::set<std::string> ids;
    for (const auto& id : distinctMultisampleIds(index, sound))
        if (const auto* multisample = index.multisampleById(id))
            for (const auto& zone : multisample->zones)
                ids.insert(formats::kmpSampleRowIdHex(*zone.layout, zone.sample));
    for (const auto* drum : index.multisamplesOfSound(sound))
        for (const auto& id : drum->sampleIds())
            ids.insert(id);
    std::int64_t total = 0;
    for (const auto& id : ids)
        if (const auto* sample = index.sampleById(id))
            total += static_cast<std::int64_t>(sample->size);
    return total;
}

std::string soundAddressText(const formats::SoundEntry& sound)
{
    if (const auto address = formats::userSoundAddress(sound))
        return std::to_string(address->msb) + "/" + std::to_string(address->lsb) + "/" +
               std::to_string(address->program);
    return "USER " + std::to_string(sound.bank()) + "/" + std::to_string(sound.slot() + 1);
}

double sampleDurationSeconds(const formats::PcmSampleRef& sample)
{
    try {
        const auto header = sample.header();
        return header.sampleRate == 0 ? 0.0 : static_cast<double>(header.frameCount) / header.sampleRate;
    }
    catch (const std::exception&) {
        return 0.0;
    }
}

bool canDecodeSample(const formats::PcmSampleRef& sample)
{
    try {
        return sample.header().canDecode();
    }
    catch (const std::exception&) {
        return false;
    }
}

merge::ResourceIndexPtr SoundsPanelState::shownIndex() const
{
    return showSetA ? m_workspace.setA().index : m_workspace.setB().index;
}

const formats::SetDocument* SoundsPanelState::shownDocument() const
{
    return showSetA ? m_workspace.setA().document.get() : m_workspace.setB().document.get();
}

bool SoundsPanelState::canCopyToA() const
{
    return !showSetA && m_workspace.setA().document && m_workspace.undoJournal() && !copyingPads;
}

bool SoundsPanelState::matchesSearch(std::string_view name) const
{
    if (searchText.empty())
        return true;
    return shell::lowerAscii(name).find(shell::lowerAscii(searchText)) != std::string::npos;
}

void SoundsPanelState::onSideChanged(bool setA)
{
    showSetA = setA;
    selectedMultisampleId.reset();
    identicalGroups.reset();
}

std::string SoundsPanelState::tabLabel(const merge::ResourceIndex* index, SoundsTab tab)
{
    std::size_t n = 0;
    std::string name;
    switch (tab) {
    case SoundsTab::sounds:
    case SoundsTab::drumKits:
        name = tab == SoundsTab::sounds ? "Sounds" : "Drum Kits";
        if (index)
            n = static_cast<std::size_t>(std::count_if(index->sounds.begin(), index->sounds.end(), [&](const auto& s) {
                return s.isUserDrumKit() == (tab == SoundsTab::drumKits);
            }));
        break;
    case SoundsTab::multisamples:
        name = "Multisamples";
        n = index && index->kmpFile ? index->kmpFile->multisamples.size() : 0;
        break;
    case SoundsTab::samples:
        name = "Samples";
        n = index ? index->samples.size() : 0;
        break;
    }
    return name + " (" + std::to_string(n) + ")";
}

std::vector<const formats::SoundEntry*> SoundsPanelState::soundRows(const merge::ResourceIndex& index,
                                                                    bool drumKits) const
{
    std::vector<const formats::SoundEntry*> rows;
    for (const auto& sound : index.sounds)
        if (sound.isUserDrumKit() == drumKits && matchesSearch(sound.name()))
            rows.push_back(&sound);
    return rows;
}

std::vector<const formats::Multisample*> SoundsPanelState::multisampleRows(const merge::ResourceIndex& index) const
{
    std::vector<const formats::Multisample*> rows;
    if (index.kmpFile)
        for (const auto& multisample : index.kmpFile->multisamples)
            if (matchesSearch(multisample.name()))
                rows.push_back(&multisample);
    return rows;
}

std::vector<const formats::PcmSampleRef*> SoundsPanelState::sampleRows(const merge::ResourceIndex& index) const
{
    std::vector<const formats::PcmSampleRef*> rows;
    for (const auto& sample : index.samples)
        if (matchesSearch(formats::korfEntryName(sample.entry)))
            rows.push_back(&sample);
    return rows;
}

const formats::Multisample*
SoundsPanelState::selectedMultisample(const std::vector<const formats::Multisample*>& rows) const
{
    if (rows.empty())
        return nullptr;
    if (selectedMultisampleId)
        for (const auto* row : rows)
            if (row->idHex() == *selectedMultisampleId)
                return row;
    return rows.front();
}

SoundDetails collectSoundDetails(const merge::ResourceIndex& index, const SoundUsage& usage,
                                 const formats::SoundEntry& sound)
{
    SoundDetails details;
    details.uses = usage.usesOf(sound);
    std::set<const formats::PcmSampleRef*> seen;
    const auto reach = [&](const std::string& id) {
        const auto* sample = index.sampleById(id);
        if (sample && seen.insert(sample).second) {
            details.samples.push_back(sample);
            details.totalBytes += static_cast<std::int64_t>(sample->size);
        }
    };
    for (const auto& id : distinctMultisampleIds(index, sound))
        details.multisamples.emplace_back(id, index.multisampleById(id));
    details.drumSamples = index.multisamplesOfSound(sound);
    for (const auto& [id, multisample] : details.multisamples)
        if (multisample)
            for (const auto& zone : multisample->zones)
                reach(formats::kmpSampleRowIdHex(*zone.layout, zone.sample));
    for (const auto* drum : details.drumSamples)
        for (const auto& id : drum->sampleIds())
            reach(id);
    return details;
}

std::string drumSampleLine(const shell::Translator& tr, const merge::ResourceIndex& index,
                           const formats::KmpDrumSample& drum)
{
    std::vector<std::string> names;
    for (const auto& id : drum.sampleIds()) {
        const auto* sample = index.sampleById(id);
        names.push_back(sample ? formats::korfEntryName(sample->entry) : tr("mungon"));
    }
    return "   • " + drum.name() + (drum.samples.size() == 2 ? "  (stereo)" : "") + "  →  " +
           shell::joined(names, " + ");
}

namespace {
std::uint32_t rateOrZero(const formats::PcmSampleRef& sample)
{
    try {
        return formats::pcmSampleRate(sample);
    }
    catch (const std::exception&) {
        return 0; // a header cut short: the line still names the sample
    }
}
} // namespace

std::string sampleDetailLine(const formats::PcmSampleRef& sample)
{
    return "   • " + formats::korfEntryName(sample.entry) + "  (" + std::to_string(rateOrZero(sample)) + " Hz, " +
           twoDecimals(sampleDurationSeconds(sample)) + " s, " + fileNameOf(sample.path) + ")";
}

std::string soundRowTitle(const formats::SoundEntry& sound)
{
    return sound.name() + "   ·   " + soundAddressText(sound);
}

std::string soundRowSubtitle(const shell::Translator& tr, const merge::ResourceIndex& index, const SoundUsage& usage,
                             const formats::SoundEntry& sound, bool drumKits)
{
    const std::string parts =
        drumKits ? tr("{n} drum samples USER", {{"n", std::to_string(index.multisamplesOfSound(sound).size())}})
                 : tr("{m} multisamples", {{"m", std::to_string(distinctMultisampleIds(index, sound).size())}});
    return parts + "  ·  " + tr("përdoret nga {u} stile", {{"u", std::to_string(usage.usesOf(sound).size())}}) +
           "  ·  " + fileNameOf(sound.path);
}

std::string multisampleRowSubtitle(const shell::Translator& tr, const SoundUsage& usage,
                                   const formats::Multisample& multisample)
{
    const auto hit = usage.soundsByMultisample.find(multisample.idHex());
    const std::size_t users = hit == usage.soundsByMultisample.end() ? 0 : hit->second.size();
    return tr("{z} zona · {u} Sounds", {{"z", std::to_string(multisample.zones.size())}, {"u", std::to_string(users)}});
}

std::string sampleRowSubtitle(const shell::Translator& tr, const SoundUsage& usage,
                              const std::set<std::string>& unusedIds, const formats::PcmSampleRef& sample)
{
    std::string text = std::to_string(rateOrZero(sample)) + " Hz  ·  " + twoDecimals(sampleDurationSeconds(sample)) +
                       " s  ·  " + formatMegabytesOneDecimal(static_cast<std::int64_t>(sample.size)) + "  ·  " +
                       sample.path + "  ·  ";
    const std::string id = sample.idHex();
    if (unusedIds.contains(id))
        return text + tr("s'përdoret");
    // What plays it: the multisamples, then the Drum Kits whose drum samples play it, the first three named.
    std::vector<std::string> names;
    for (const auto* users : {&usage.multisampleNamesBySample, &usage.drumKitNamesBySample})
        if (const auto hit = users->find(id); hit != users->end())
            names.insert(names.end(), hit->second.begin(), hit->second.end());
    if (names.empty())
        return text + tr("në tabelën e samples, pa multisample a Drum Kit që e luan");
    names.resize(std::min<std::size_t>(3, names.size()));
    return text + tr("në: {m}", {{"m", shell::joined(names, ", ")}});
}

} // namespace brovane::viewers
