/*
 * Works out how the folders of a conversion spread over output sets by counting banks, Sounds and
 * samples against the Pa4X limits. numberUsage first turns Sound and sample names into indexes,
 * computeOutputSetLoad counts those with seen flags, and splitStyleFolders repeats that count for
 * each trial placement. The numbering has to come from the same statistics and cover the rows
 * counted later, matched by the key kind "/" folder. previewFolderBanks stands apart: it feeds
 * generated file names through the placement functions to learn the banks.
 */
#include "app/convert/folder_table.h"

#include "app/convert/bank_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_map>

namespace brovane::convert {

namespace {

std::string_view kindExtension(std::string_view kind)
{
    // Any kind other than STYLE and PAD is treated as a keyboard set; pa4xKindBanks and
    // conversionKindLabel fall back the same way.
    return kind == "STYLE" ? ".STY" : kind == "PAD" ? ".PAD" : ".PRF";
}

std::string folderKeyOf(std::string_view kind, const std::string& folder)
{
    return std::string(kind) + "/" + folder;
}

// The split's test: pads and keyboard sets that overflow on their own do not block it.
bool passesSplitTest(const OutputSetLoad& load, const OutputSetLoad& base)
{
    // base is the load of the every-set rows alone. If those already need 11 pad banks where 10
    // fit, no choice of style folders could cure it, so the pad limit is waived; without that,
    // every trial would fail.
    return load.styleBanks <= kPa4xStyleBanks && load.sampleBytes <= kPa4xSampleBytes && load.samples <= kPa4xSamples &&
           load.sounds <= kPa4xSounds && load.drumKits <= kPa4xDrumKits &&
           (load.padBanks <= kPa4xPadBanks || base.padBanks > kPa4xPadBanks) &&
           (load.keyboardSetBanks <= kPa4xKeyboardSetBanks || base.keyboardSetBanks > kPa4xKeyboardSetBanks);
}

} // namespace

int pa4xKindBanks(std::string_view kind)
{
    return kind == "STYLE" ? kPa4xStyleBanks : kind == "PAD" ? kPa4xPadBanks : kPa4xKeyboardSetBanks;
}

std::string conversionKindLabel(std::string_view kind)
{
    return kind == "STYLE" ? "Stile" : kind == "PAD" ? "Pads" : "Keyboard Sets";
}

int banksFor(int count)
{
    // Rounds up: 48 items need 1 bank, 49 need (49 + 47) / 48 = 2. Zero or negative counts need
    // none.
    return count <= 0 ? 0 : (count + kPa4xBankItems - 1) / kPa4xBankItems;
}

std::string megabytesText(std::int64_t bytes)
{
    return std::to_string(static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / 1048576.0)));
}

// A sample used by two rows counts in both results, so these figures can add up to more than the
// load of an output set, which counts shared samples once.
std::int64_t sampleBytesOfRow(const KstResourceUsage& stats, const KstUsageRow& row)
{
    std::int64_t bytes = 0;
    for (const std::string& sample : row.samples)
        if (const auto size = stats.sampleSizes.find(sample); size != stats.sampleSizes.end())
            bytes += size->second;
    return bytes;
}

bool OutputSetLoad::fitsPa4x() const
{
    return styleBanks <= kPa4xStyleBanks && padBanks <= kPa4xPadBanks && keyboardSetBanks <= kPa4xKeyboardSetBanks &&
           sampleBytes <= kPa4xSampleBytes && samples <= kPa4xSamples && sounds <= kPa4xSounds &&
           drumKits <= kPa4xDrumKits;
}

bool wholeSetFits(const KstResourceUsage& stats)
{
    // soundCount includes the Drum Kits, so they are subtracted before the test against the Sound
    // limit.
    return stats.totalSampleBytes <= kPa4xSampleBytes && stats.usedSampleCount <= kPa4xSamples &&
           stats.soundCount - stats.drumKitCount <= kPa4xSounds && stats.drumKitCount <= kPa4xDrumKits;
}

// The result points into rows, so that vector must outlive it and must not grow or shrink
// meanwhile.
KstUsageRowRefs refsOf(const std::vector<KstUsageRow>& rows)
{
    KstUsageRowRefs refs;
    refs.reserve(rows.size());
    for (const KstUsageRow& row : rows)
        refs.push_back(&row);
    return refs;
}

NumberedUsage numberUsage(const KstResourceUsage& stats, const KstUsageRowRefs& rows)
{
    NumberedUsage numbered;
    // The keys are views of the rows' own strings, which avoids copies. They end with this
    // function; the returned numbering refers to rows by key and number only.
    std::unordered_map<std::string_view, int> soundNumbers;
    std::unordered_map<std::string_view, int> sampleNumbers;
    for (const KstUsageRow* row : rows) {
        NumberedRow& out = numbered.rows[folderKeyOf(row->kind, row->folder)];
        for (const std::string& sound : row->sounds) {
            // A new Sound gets the current size of drumKit as its number, and the push below fills
            // exactly that index. The Sounds X, Y, X thus become 0, 1, 0, with two flags stored.
            const auto [it, added] = soundNumbers.try_emplace(sound, static_cast<int>(numbered.drumKit.size()));
            if (added)
                numbered.drumKit.push_back(stats.drumKitAddresses.count(sound) > 0 ? 1 : 0);
            out.sounds.push_back(it->second);
        }
        for (const std::string& sample : row->samples) {
            // Same scheme for samples: number and index in sampleBytes stay equal because each
            // added name pushes one size, even if that size is 0.
            const auto [it, added] = sampleNumbers.try_emplace(sample, static_cast<int>(numbered.sampleBytes.size()));
            if (added) {
                const auto size = stats.sampleSizes.find(sample);
                numbered.sampleBytes.push_back(size == stats.sampleSizes.end() ? 0 : size->second);
            }
            out.samples.push_back(it->second);
            out.sampleBytes += numbered.sampleBytes[static_cast<std::size_t>(it->second)];
        }
    }
    return numbered;
}

OutputSetLoad computeOutputSetLoad(const KstResourceUsage& stats, const std::vector<KstUsageRow>& rows)
{
    // The same refs serve for numbering and counting, so each row is found in the numbering.
    const KstUsageRowRefs refs = refsOf(rows);
    return computeOutputSetLoad(stats, numberUsage(stats, refs), refs);
}

// Banks are summed per row, because folders do not share banks in this count: two style folders of
// 10 items each need 2 banks, not 1. Sounds and samples are counted once per output set, however
// many rows use them.
OutputSetLoad computeOutputSetLoad(const KstResourceUsage& stats, const NumberedUsage& numbered,
                                   const KstUsageRowRefs& rows)
{
    OutputSetLoad load;
    for (const KstUsageRow* row : rows) {
        if (row->kind == "STYLE") {
            load.styles += row->count;
            load.styleBanks += banksFor(row->count);
        }
        else if (row->kind == "PAD") {
            load.padBanks += banksFor(row->count);
        }
        else {
            load.keyboardSetBanks += banksFor(row->count);
        }
    }
    // When everything fits, each output set carries all Sounds and samples, so the totals apply
    // whichever rows were chosen.
    if (wholeSetFits(stats)) {
        load.sampleBytes = stats.totalSampleBytes;
        load.samples = stats.usedSampleCount;
        load.sounds = stats.soundCount - stats.drumKitCount;
        load.drumKits = stats.drumKitCount;
        return load;
    }
    // One flag per number, fresh for each call, marks what an earlier row already brought in.
    std::vector<char> soundSeen(numbered.drumKit.size());
    std::vector<char> sampleSeen(numbered.sampleBytes.size());
    for (const KstUsageRow* row : rows) {
        const auto found = numbered.rows.find(folderKeyOf(row->kind, row->folder));
        if (found == numbered.rows.end())
            continue;
        for (int sound : found->second.sounds) {
            const auto n = static_cast<std::size_t>(sound);
            if (soundSeen[n])
                continue;
            soundSeen[n] = 1;
            ++(numbered.drumKit[n] ? load.drumKits : load.sounds);
        }
        for (int sample : found->second.samples) {
            const auto n = static_cast<std::size_t>(sample);
            if (sampleSeen[n])
                continue;
            sampleSeen[n] = 1;
            ++load.samples;
            load.sampleBytes += numbered.sampleBytes[n];
        }
    }
    return load;
}

// Answers come in the order of styleRows, one for each row, on both paths. A given sets must be at
// least 1, since it is the upper bound of the clamp.
std::vector<int> splitStyleFolders(const KstResourceUsage& stats, const std::vector<KstUsageRow>& styleRows,
                                   const std::vector<KstUsageRow>& everySetRows, std::optional<int> sets)
{
    std::vector<int> answers;
    if (sets) {
        int total = 0;
        for (const KstUsageRow& row : styleRows)
            total += banksFor(row.count);
        int running = 0;
        for (const KstUsageRow& row : styleRows) {
            const int banks = banksFor(row.count);
            int set = 1;
            // Stays 1 when no row needs a bank, which also avoids dividing by a total of 0.
            if (total > 0) {
                // With rows of 1, 1 and 2 banks over 2 sets, the middles are 0.5, 1.5 and 3 of 4
                // banks, scaled to 0.25, 0.75 and 1.5, so the rows go to sets 1, 1 and 2. The
                // clamp matters for an empty folder at the end: its middle equals the total, which
                // would give set 3.
                const double middle = (running + banks / 2.0) * *sets / total;
                set = std::clamp(static_cast<int>(std::trunc(middle)) + 1, 1, *sets);
            }
            running += banks;
            answers.push_back(set);
        }
        return answers;
    }
    const KstUsageRowRefs everySet = refsOf(everySetRows);
    // The numbering covers the style rows and the every-set rows together, so one pass serves all
    // the trials below.
    KstUsageRowRefs all = refsOf(styleRows);
    all.insert(all.end(), everySet.begin(), everySet.end());
    const NumberedUsage numbered = numberUsage(stats, all);
    const OutputSetLoad base = computeOutputSetLoad(stats, numbered, everySet);
    std::vector<KstUsageRowRefs> outputSets;
    for (const KstUsageRow& row : styleRows) {
        int chosen = 0;
        for (std::size_t s = 0; s < outputSets.size() && chosen == 0; ++s) {
            // Each trial is a copy with the every-set rows added, so outputSets itself holds style
            // rows only and stays unchanged when the test fails.
            KstUsageRowRefs trial = outputSets[s];
            trial.push_back(&row);
            trial.insert(trial.end(), everySet.begin(), everySet.end());
            if (passesSplitTest(computeOutputSetLoad(stats, numbered, trial), base))
                chosen = static_cast<int>(s) + 1;
        }
        // A newly opened set takes the row without a test, so a folder too big for any set still
        // gets one while fewer than kMaxOutputSets exist. After that, a row that fits nowhere is
        // answered with 0.
        if (chosen == 0 && static_cast<int>(outputSets.size()) < kMaxOutputSets) {
            outputSets.emplace_back();
            chosen = static_cast<int>(outputSets.size());
        }
        if (chosen > 0)
            outputSets[chosen - 1].push_back(&row);
        answers.push_back(chosen);
    }
    return answers;
}

std::map<std::string, FolderBanks> previewFolderBanks(const std::vector<KstUsageRow>& rows, bool keepNames)
{
    return previewFolderBanks(refsOf(rows), keepNames);
}

std::map<std::string, FolderBanks> previewFolderBanks(const KstUsageRowRefs& rows, bool keepNames)
{
    std::map<std::string, FolderBanks> preview;
    for (std::string_view kind : kConversionKinds) {
        std::vector<KstBankFile> files;
        for (const KstUsageRow* row : rows) {
            if (row->kind != kind)
                continue;
            // Creates the entry even for a row with count 0, so every row of a known kind appears
            // in the preview.
            preview[folderKeyOf(kind, row->folder)];
            // Rows give only a count, so one numbered file name is generated per item, all under
            // the row's folder, for the placement functions to work on.
            for (int k = 1; k <= row->count; ++k)
                files.push_back({row->folder + " " + std::to_string(k), row->folder + "/" + std::to_string(k) + " x"});
        }
        if (files.empty())
            continue;
        // The files are put in path order before they are handed to the bank assignment.
        std::stable_sort(files.begin(), files.end(), [](const KstBankFile& a, const KstBankFile& b) {
            return compareKstFilePaths(a.relativePath, b.relativePath) < 0;
        });
        std::vector<std::string> dropped;
        const FolderBankAssignment bankOf = assignFolderBanks(files, pa4xKindBanks(kind), dropped);
        std::map<std::string, int> numbers;
        std::vector<std::string> notes;
        // keepNames has no effect on pads, whose banks are always named as if it were off.
        const std::map<std::string, std::string> fileOf = nameBankFiles(
            bankOf, pa4xBankNumbers(kind), kindExtension(kind), keepNames && kind != "PAD", numbers, notes, "");
        for (const auto& [path, bank] : bankOf) {
            FolderBanks& folder = preview[folderKeyOf(kind, kstBankFolder(path))];
            const std::string& file = fileOf.at(path);
            // Cuts the kind's extension by length: "USER01.STY" gives "USER01".
            const std::string stem = file.substr(0, file.size() - kindExtension(kind).size());
            // Items of a folder that share a bank list it once, while placed still counts each
            // item. A placed value below the row's count therefore means that some items got no
            // bank.
            if (std::find(folder.banks.begin(), folder.banks.end(), stem) == folder.banks.end())
                folder.banks.push_back(stem);
            ++folder.placed;
        }
    }
    return preview;
}

} // namespace brovane::convert
