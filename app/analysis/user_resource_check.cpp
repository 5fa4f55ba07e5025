/*
 * Gathers the faults of a set's USER resources into one list of issues, whose texts are templates
 * with their parameters kept apart. The index is passed in or read from the folder, and a failed
 * read ends the check with a single issue. Otherwise the index's own reading problems go in first,
 * then the helpers for zones, Sounds and samples append to the same vector, so the order of the
 * calls is the order of the report. The helpers only read the index and share no other state.
 */
#include "app/analysis/user_resource_check.h"

#include "app/merge/unused_sample_clean.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <regex>
#include <utility>

namespace brovane::analysis {

namespace {

// The place named in an issue that can't be pinned to one file.
const std::string kUserResources = "burimet USER";

std::string twoDigits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Needs index.kmpFile to be set, as it is dereferenced unchecked; the caller tests it first.
// However many zones are wrong, at most one issue results, carrying their count and the first of
// them as the example.
void checkZones(const merge::ResourceIndex& index, std::vector<RawIntegrityIssue>& issues)
{
    const formats::KmpFile& kmp = *index.kmpFile;
    const formats::KmpLayout& layout = *kmp.layout;
    int count = 0;
    const formats::KmpZone* first = nullptr;
    for (const formats::KmpZone* zone : kmp.sampleEntries()) {
        if (!zone->sampleIndex)
            continue;
        // The zone's sample row gives the id to look up. Finding a sample is not enough: its
        // record must also carry the bank and slot bytes stored in the row, or the zone counts as
        // misplaced.
        const formats::PcmSampleRef* sample = index.sampleById(formats::kmpSampleRowIdHex(layout, zone->sample));
        bool misplaced = sample == nullptr;
        if (sample) {
            const int bank = zone->sample[layout.samplePcmBankOffset];
            const int slot = zone->sample[layout.samplePcmSlotOffset];
            misplaced = formats::korfRecordBank(sample->entry.record) != bank ||
                        formats::korfRecordSlot(sample->entry.record) != slot;
        }
        if (misplaced) {
            ++count;
            if (!first)
                first = zone;
        }
    }
    // A count above zero means first was set, so the dereferences below hold. The bank byte counts
    // from 0 and file names from 1: bank 0, slot 5 is shown as RAM01/5.
    if (count > 0)
        issues.push_back({IssueLevel::error,
                          "KMP",
                          "{n} {n|zonë tregon|zona tregojnë} PCM që mungon ose në vend tjetër (p.sh. {s} → RAM{b}/{k})",
                          {{"n", std::to_string(count)},
                           {"s", formats::readName16(first->sample, layout.sampleNameOffset)},
                           {"b", twoDigits(first->sample[layout.samplePcmBankOffset] + 1)},
                           {"k", std::to_string(first->sample[layout.samplePcmSlotOffset])}},
                          {}});
}

void checkSounds(const merge::ResourceIndex& index, std::vector<RawIntegrityIssue>& issues)
{
    // The missing ids are a set, so a multisample that several oscillators of one Sound name
    // counts once.
    for (const SoundMultisampleLinks& links : soundMultisampleLinks(index))
        if (!links.missing.empty())
            issues.push_back({IssueLevel::error,
                              "Sound " + shell::inQuotes(links.sound->name()),
                              "{n} {n|multisample mungon|multisamples mungojnë}",
                              {{"n", std::to_string(links.missing.size())}},
                              {}});
    // Maps bank and slot to the name of the Sound last seen there. With A, B and C at one place, B
    // is reported against A and C against B, because each Sound overwrites the entry after its own
    // test.
    std::map<std::pair<int, int>, std::string> places;
    for (const formats::SoundEntry& sound : index.sounds) {
        const std::pair<int, int> place{formats::korfRecordBank(sound.entry.record),
                                        formats::korfRecordSlot(sound.entry.record)};
        if (const auto there = places.find(place); there != places.end())
            issues.push_back({IssueLevel::error,
                              "Sound " + shell::inQuotes(sound.name()),
                              "slot i dyfishuar me {o}",
                              {{"o", shell::inQuotes(there->second)}},
                              {}});
        places[place] = sound.name();
    }
}

void checkSamples(const merge::ResourceIndex& index, std::vector<RawIntegrityIssue>& issues)
{
    // Anchored at the end only, so folders before the file name don't matter, and case is ignored.
    // A path that doesn't match skips just the bank test, not the two after it.
    static const std::regex bankFile("RAM(\\d+)\\.PCM$", std::regex::icase);
    std::map<std::pair<int, int>, std::string> places;
    for (const formats::PcmSampleRef& sample : index.samples) {
        const std::string name = formats::korfEntryName(sample.entry);
        const int bank = formats::korfRecordBank(sample.entry.record);
        const int slot = formats::korfRecordSlot(sample.entry.record);
        std::smatch match;
        if (std::regex_search(sample.path, match, bankFile)) {
            const int n = std::stoi(match[1].str());
            // File numbers start at 1 and record banks at 0: RAM03.PCM expects bank 2. The message
            // gives both banks counted from 0.
            if (n != bank + 1)
                issues.push_back(
                    {IssueLevel::error,
                     sample.path,
                     "sample {s} ka bankën {b} në hyrje, skedari pret {f}",
                     {{"s", shell::inQuotes(name)}, {"b", std::to_string(bank)}, {"f", std::to_string(n - 1)}},
                     {}});
        }
        const formats::PcmSampleHeader header = sample.header();
        const std::size_t headerLength = sample.prefixLength() == 0 ? 66 : 82;
        // The cast comes before the multiplication so that the product is formed in std::size_t.
        // For example, 1000 frames of 16-bit stereo make 1000 * 2 * 2 = 4000 bytes, and with a
        // 66-byte header the sample must be exactly 4066 long; one byte more or less is an issue.
        const std::size_t expected = static_cast<std::size_t>(header.frameCount) * (header.is16Bit() ? 2 : 1) *
                                     static_cast<std::size_t>(header.channelCount());
        if (sample.size != expected + headerLength)
            issues.push_back({IssueLevel::error,
                              sample.path,
                              "sample {s}: gjatësia e të dhënave s'përputhet",
                              {{"s", shell::inQuotes(name)}},
                              {}});
        const std::pair<int, int> place{bank, slot};
        if (const auto there = places.find(place); there != places.end())
            issues.push_back({IssueLevel::error,
                              sample.path,
                              "sample {s} në të njëjtin vend me {o}",
                              {{"s", shell::inQuotes(name)}, {"o", shell::inQuotes(there->second)}},
                              {}});
        places[place] = name;
    }
}

} // namespace

// Each link points at the SoundEntry inside the index rather than holding a copy, so the result
// must not outlive the index or a change to its sounds.
std::vector<SoundMultisampleLinks> soundMultisampleLinks(const merge::ResourceIndex& index)
{
    std::vector<SoundMultisampleLinks> links;
    links.reserve(index.sounds.size());
    for (const formats::SoundEntry& sound : index.sounds) {
        SoundMultisampleLinks link{&sound, {}, {}};
        // A Drum Kit's oscillators name drum samples of the same file: those are found too.
        for (const std::string& id : index.samplesOfSound(sound))
            (index.multisampleById(id) || index.drumSampleById(id) ? link.found : link.missing).insert(id);
        links.push_back(std::move(link));
    }
    return links;
}

std::vector<RawIntegrityIssue> checkUserResources(const std::filesystem::path& folder, merge::ResourceIndexPtr index)
{
    // Only exceptions derived from std::exception become an issue; others pass on to the caller.
    if (!index) {
        try {
            index = merge::readResourceIndexOfFolder(folder);
        }
        catch (const std::exception& e) {
            // The reason in the program's words where it has them, translated where the check is shown.
            shell::FailureText reason = shell::userErrorSource(e);
            return {{IssueLevel::error,
                     kUserResources,
                     "nuk lexohen: {list}",
                     {},
                     {formats::SourceText{std::move(reason.source), std::move(reason.params)}},
                     true}};
        }
    }
    std::vector<RawIntegrityIssue> issues;
    // The warnings the index was given stand as they are, under the path they begin with; a file the index passed
    // over stands under its own path ("<path>: <message>; u anashkalua"), the reason a whole message of its own.
    const std::vector<merge::PassedOverFile> passedOver = index->passedOverFiles();
    // Warnings for passed-over files are taken to be the last ones in the list, and are left out
    // here because the loop over passedOver reports them. With 5 warnings and 2 such files, the
    // first 3 are handled here. The std::min keeps the unsigned subtraction from wrapping when
    // there are fewer warnings than files.
    const std::size_t given = index->warnings.size() - std::min(passedOver.size(), index->warnings.size());
    for (std::size_t i = 0; i < given; ++i) {
        const std::string& warning = index->warnings[i];
        // "RAM01.PCM: text" splits at the first ": " into the place "RAM01.PCM" and the message
        // "text". With no separator, or nothing before it, the whole warning is kept under the
        // general place.
        const std::size_t colon = warning.find(": ");
        if (colon == std::string::npos || colon == 0)
            issues.push_back({IssueLevel::error, kUserResources, warning, {}, {}, true});
        else
            issues.push_back({IssueLevel::error, warning.substr(0, colon), warning.substr(colon + 2), {}, {}});
    }
    for (const merge::PassedOverFile& file : passedOver) {
        // Key-map faults go in as a list of separate source texts, each with its own parameters;
        // without them the file's plain message fills the template.
        if (file.keyMapFaults.empty())
            issues.push_back({IssueLevel::error, file.path, "{e}; u anashkalua", {{"e", file.message}}, {}});
        else
            issues.push_back({IssueLevel::error, file.path, "multisample {list}; u anashkalua", {}, file.keyMapFaults});
    }
    // A set may have no multisample file; its Sounds and samples are still checked.
    if (index->kmpFile) {
        for (const formats::SourceText& fault : index->kmpFile->keyMapFaults())
            issues.push_back({IssueLevel::error, "KMP", fault.text, fault.params, {}});
        checkZones(*index, issues);
    }
    checkSounds(*index, issues);
    checkSamples(*index, issues);
    return issues;
}

std::set<std::string> referencedSampleIds(const merge::ResourceIndex& index)
{
    // The merge:: prefix is needed: this function has the same name and would otherwise be a
    // candidate for the call too.
    return merge::referencedSampleIds(index);
}

std::vector<const formats::PcmSampleRef*> unusedSamples(const merge::ResourceIndex& index)
{
    // The pointers refer to samples the index owns, so the caller must keep the index alive while
    // using them.
    return merge::unusedSamples(index);
}

} // namespace brovane::analysis
