#include "app/analysis/owner_trace.h"

#include "app/analysis/memory_optimizer.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"
#include "app/merge/set_sound_usage.h"
#include "app/shell/text_helpers.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace brovane::analysis {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kLow63 = (1ULL << 63) - 1;
constexpr int kStepsPerQuarter = 48;
constexpr double kIdentical = 0.999;
constexpr double kMatchThreshold = 0.6;

std::string stemOf(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

void count(StylePatternProfile& profile, std::optional<std::int64_t> hash)
{
    if (!hash)
        return;
    if (profile.counts[*hash]++ == 0)
        profile.hashOrder.push_back(*hash);
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

int StylePatternProfile::total() const
{
    int sum = 0;
    for (const auto& [hash, n] : counts)
        sum += n;
    return sum;
}

int OwnerTraceResult::identicalCount() const
{
    return static_cast<int>(std::count_if(styleMatches.begin(), styleMatches.end(),
                                          [](const StyleTraceMatch& m) { return m.similarity >= kIdentical; }));
}

int OwnerTraceResult::otherNameCount() const
{
    return static_cast<int>(std::count_if(styleMatches.begin(), styleMatches.end(), [](const StyleTraceMatch& m) {
        return normalizeStyleName(m.mine.name) != normalizeStyleName(m.theirs.name);
    }));
}

std::optional<std::int64_t> patternHash(const std::vector<std::pair<std::int64_t, int>>& notes, int ticksPerQuarter,
                                        bool drum)
{
    if (notes.size() < 2)
        return std::nullopt;
    // The MIDI reader refuses a file of no division: one here is a caller's bug.
    if (ticksPerQuarter <= 0)
        throw std::invalid_argument("MIDI division " + std::to_string(ticksPerQuarter) + " ticks per quarter note");
    std::int64_t t0 = notes.front().first;
    for (const auto& note : notes)
        t0 = std::min(t0, note.first);
    std::set<std::pair<std::int64_t, int>> pairs;
    for (const auto& [tick, pitch] : notes) {
        const double step = std::round(static_cast<double>(tick - t0) * kStepsPerQuarter / ticksPerQuarter);
        pairs.emplace(static_cast<std::int64_t>(step), drum ? 0 : pitch);
    }
    if (pairs.size() < 2)
        return std::nullopt;
    auto hash = static_cast<std::uint64_t>(drum ? kDrumPatternHashStart : kMelodicPatternHashStart);
    for (const auto& [step, pitch] : pairs) {
        hash = ((hash ^ static_cast<std::uint64_t>(step)) * kFnvPrime) & kLow63;
        hash = ((hash ^ static_cast<std::uint64_t>(pitch)) * kFnvPrime) & kLow63;
    }
    return static_cast<std::int64_t>(hash);
}

StylePatternProfile setStyleProfile(const std::string& name, const std::string& place, const formats::SetStyle& style)
{
    StylePatternProfile profile{name, place, {}, {}};
    std::set<int> drumPatterns;
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& variation : element.chordVariations)
            for (const formats::ChordVariationRef& ref : variation.refs)
                if (ref.track <= 1)
                    drumPatterns.insert(ref.pattern);
    for (std::size_t i = 0; i < style.patterns.size(); ++i) {
        std::vector<std::pair<std::int64_t, int>> notes;
        for (const formats::PatternEvent& event : style.patterns[i].data.parsed().events) {
            const formats::ByteView data = event.data.view();
            if ((event.kind == 1 || event.kind == 13) && data.size() >= 2 && (data[1] & 0x7F) != 0)
                notes.emplace_back(event.tick, data[0] & 0x7F);
        }
        count(profile,
              patternHash(notes, formats::kStyleTicksPerQuarter, drumPatterns.contains(static_cast<int>(i) + 1)));
    }
    return profile;
}

StylePatternProfile kstStyleProfile(const formats::KstStyle& style)
{
    StylePatternProfile profile{style.name, ".", {}, {}};
    const std::string& file = style.fileName;
    if (const auto slash = file.find_last_of("/\\"); slash != std::string::npos) {
        const std::string folder = file.substr(0, slash);
        const auto before = folder.find_last_of("/\\");
        profile.place = before == std::string::npos ? folder : folder.substr(before + 1);
    }
    for (const formats::KstElement& element : style.elements)
        for (const formats::KstClip& clip : element.clips) {
            const auto midi = clip.midiFile();
            if (!midi)
                continue;
            const bool drum = clip.name().starts_with("Drum") || clip.name().starts_with("Perc");
            for (const formats::MidiTrack& track : midi->tracks) {
                std::vector<std::pair<std::int64_t, int>> notes;
                for (const formats::MidiEvent& event : track.events)
                    if (event.status != 0xFF && (event.status & 0xF0) == 0x90 && event.data.size() >= 2 &&
                        event.data[1] > 0)
                        notes.emplace_back(event.tick, event.data[0]);
                count(profile, patternHash(notes, midi->division, drum));
            }
        }
    return profile;
}

double profileSimilarity(const StylePatternProfile& a, const StylePatternProfile& b)
{
    const int totalA = a.total();
    const int totalB = b.total();
    if (totalA == 0 || totalB == 0)
        return 0;
    int shared = 0;
    for (const auto& [hash, n] : a.counts)
        if (const auto found = b.counts.find(hash); found != b.counts.end())
            shared += std::min(n, found->second);
    return static_cast<double>(shared) / std::min(totalA, totalB);
}

std::string normalizeStyleName(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            out += lower;
    }
    return out;
}

OwnerTraceSnapshot takeOwnerTraceSnapshot(const std::string& path)
{
    OwnerTraceSnapshot snapshot;
    snapshot.path = path;
    const bool pa5x = isPa5xSetFolder(path);
    snapshot.kind = pa5x ? "Pa5X" : "Pa4X";
    if (pa5x) {
        for (const formats::KstStyle& style : formats::readKstDocument(path).styles)
            if (!style.error)
                snapshot.styles.push_back(kstStyleProfile(style));
    }
    else {
        const formats::SetDocument set = formats::readSetDocument(path);
        struct Candidate {
            const formats::KorfItem* item;
            std::string place;
        };
        std::vector<Candidate> candidates;
        for (const formats::StyleBank& bank : set.banks)
            for (const formats::KorfItem& item : bank.file.items) {
                if (item.entries.empty())
                    continue;
                // The slot byte of the item's first record, long or compact (the Pa1000 family writes 24-byte ones).
                candidates.push_back(
                    {&item, shell::upperAscii(stemOf(bank.key)) + "/" + std::to_string(item.slot() + 1)});
            }
        // Styles decode apart from each other; a style that does not decode is not compared.
        auto profiles = platform::mapOnWorkerPool<std::optional<StylePatternProfile>>(
            candidates.size(), [&candidates](std::size_t i) -> std::optional<StylePatternProfile> {
                try {
                    const formats::KorfItem& item = *candidates[i].item;
                    return setStyleProfile(formats::korfRecordName(item.entries.front().record.view()),
                                           candidates[i].place, merge::decodeStyleItem(item));
                }
                catch (const std::exception&) {
                    return std::nullopt;
                }
            });
        for (auto& profile : profiles)
            if (profile)
                snapshot.styles.push_back(std::move(*profile));
    }
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(path);
    const auto audioKeys = readPcmAudioKeys(path);
    std::set<std::string> seenSamples;
    for (const formats::PcmSampleRef& sample : index->samples) {
        std::string key = sampleContentKey(sample, audioKeys);
        if (seenSamples.insert(key).second)
            snapshot.samples.emplace_back(std::move(key), sample.size);
    }
    const auto keyOfId = [&](const std::string& id) -> std::optional<std::string> {
        if (const auto found = audioKeys.find(id); found != audioKeys.end())
            return found->second;
        if (const formats::PcmSampleRef* sample = index->sampleById(id))
            return sample->contentKey;
        return std::nullopt;
    };
    std::set<std::string> seenSounds;
    for (const merge::SoundEntry& sound : index->sounds) {
        std::vector<std::string> keys;
        const auto addIds = [&](const auto& ids) {
            for (const std::string& id : ids)
                if (auto key = keyOfId(id))
                    keys.push_back(std::move(*key));
        };
        for (const std::string& id : index->samplesOfSound(sound))
            if (const merge::Multisample* multisample = index->multisampleById(id))
                addIds(multisample->sampleIds());
        for (const merge::KmpDrumSample* drumSample : index->multisamplesOfSound(sound))
            addIds(drumSample->sampleIds());
        if (keys.empty())
            continue;
        std::sort(keys.begin(), keys.end());
        std::string soundKey;
        for (std::size_t i = 0; i < keys.size(); ++i)
            soundKey += (i ? "|" : "") + keys[i];
        if (seenSounds.insert(soundKey).second)
            snapshot.sounds.emplace_back(std::move(soundKey), formats::korfEntryName(sound.entry));
    }
    return snapshot;
}

OwnerTraceResult matchOwnerTrace(OwnerTraceSnapshot mine, OwnerTraceSnapshot theirs)
{
    OwnerTraceResult result;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byHash;
    for (std::size_t i = 0; i < theirs.styles.size(); ++i)
        for (const std::int64_t hash : theirs.styles[i].hashOrder)
            byHash[hash].push_back(i);
    for (const StylePatternProfile& my : mine.styles) {
        const std::string myName = normalizeStyleName(my.name);
        std::optional<std::size_t> best;
        double score = 0;
        std::set<std::size_t> judged;
        for (const std::int64_t hash : my.hashOrder) {
            const auto found = byHash.find(hash);
            if (found == byHash.end())
                continue;
            for (const std::size_t candidate : found->second) {
                if (!judged.insert(candidate).second)
                    continue;
                const double similarity = profileSimilarity(my, theirs.styles[candidate]);
                if (similarity > score) {
                    best = candidate;
                    score = similarity;
                }
                else if (best && similarity == score && normalizeStyleName(theirs.styles[candidate].name) == myName &&
                         normalizeStyleName(theirs.styles[*best].name) != myName) {
                    best = candidate;
                }
            }
        }
        if (best && score >= kMatchThreshold)
            result.styleMatches.push_back({my, theirs.styles[*best], score});
    }
    const std::map<std::string, std::string> theirSounds(theirs.sounds.begin(), theirs.sounds.end());
    for (const auto& [key, name] : mine.sounds)
        if (const auto found = theirSounds.find(key); found != theirSounds.end())
            result.soundMatches.emplace_back(name, found->second);
    std::set<std::string> theirSamples;
    for (const auto& sample : theirs.samples)
        theirSamples.insert(sample.first);
    for (const auto& [key, size] : mine.samples)
        if (theirSamples.contains(key)) {
            ++result.sharedSampleCount;
            result.sharedSampleBytes += size;
        }
    result.mine = std::move(mine);
    result.theirs = std::move(theirs);
    return result;
}

OwnerTraceResult runOwnerTrace(const std::string& myPath, const std::string& otherPath)
{
    OwnerTraceSnapshot mine = takeOwnerTraceSnapshot(myPath);
    OwnerTraceSnapshot theirs = takeOwnerTraceSnapshot(otherPath);
    return matchOwnerTrace(std::move(mine), std::move(theirs));
}

int similarityPercent(double similarity)
{
    return static_cast<int>(std::round(similarity * 100));
}

std::string ownerTraceReportText(const OwnerTraceResult& result)
{
    const auto& mine = result.mine;
    const auto& theirs = result.theirs;
    std::string text = "Brovane · Gjurmë pronari\n";
    text += "Seti im: " + mine.path + " (" + mine.kind + ", " + std::to_string(mine.styles.size()) + " stile)\n";
    text += "Seti tjetër: " + theirs.path + " (" + theirs.kind + ", " + std::to_string(theirs.styles.size()) +
            " stile)\n\n";
    text += "Stile: " + std::to_string(result.styleMatches.size()) + " (identike " +
            std::to_string(result.identicalCount()) + ", me emër tjetër " + std::to_string(result.otherNameCount()) +
            ")\n";
    for (const StyleTraceMatch& match : result.styleMatches)
        text += "  " + std::to_string(similarityPercent(match.similarity)) + "%  " + quoted(match.mine.name) + " (" +
                match.mine.place + ")  ->  " + quoted(match.theirs.name) + " (" + match.theirs.place + ")\n";
    text += "\nSounds / Drum Kits me të njëjtat samples: " + std::to_string(result.soundMatches.size()) + "\n";
    for (const auto& [my, their] : result.soundMatches)
        text += "  " + quoted(my) + "  ->  " + quoted(their) + "\n";
    text += "\nSamples të njëjta: " + std::to_string(result.sharedSampleCount) + " (" +
            shell::formatMemorySize(result.sharedSampleBytes) + ")\n";
    return text;
}

} // namespace brovane::analysis
