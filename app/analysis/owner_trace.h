// Which of the user's styles, Sounds and samples another set holds, also renamed, moved to another bank or slot, or
// converted between Pa4X and Pa5X. Styles are compared by the rhythm and pitches of their patterns, Sounds by the
// samples they play, samples by their sound. Both sets are only read.
#pragma once

#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::analysis {

struct StylePatternProfile {
    std::string name;
    std::string place;                   // Pa4X "BANK/slot from 1", Pa5X the folder holding the style file
    std::map<std::int64_t, int> counts;  // pattern hash -> how many patterns have it
    std::vector<std::int64_t> hashOrder; // the hashes in the order they were first counted

    int total() const;
};

struct OwnerTraceSnapshot {
    std::string path;
    std::string kind;
    std::vector<StylePatternProfile> styles;
    std::vector<std::pair<std::string, std::uint64_t>> samples; // content key -> size of its first sample, in order
    std::vector<std::pair<std::string, std::string>> sounds;    // sound key -> name of its first Sound, in order
};

struct StyleTraceMatch {
    StylePatternProfile mine;
    StylePatternProfile theirs;
    double similarity = 0;
};

struct OwnerTraceResult {
    OwnerTraceSnapshot mine;
    OwnerTraceSnapshot theirs;
    std::vector<StyleTraceMatch> styleMatches;
    std::vector<std::pair<std::string, std::string>> soundMatches;
    std::size_t sharedSampleCount = 0;
    std::uint64_t sharedSampleBytes = 0;

    int identicalCount() const;
    int otherNameCount() const;
};

// The melodic start is the 64-bit FNV-1a offset basis with its top bit cleared; drum patterns start elsewhere so that
// the same rhythm as a drum part and as a melody hash apart.
inline constexpr std::int64_t kMelodicPatternHashStart = 0x4bf29ce484222325LL;
inline constexpr std::int64_t kDrumPatternHashStart = 0x1d5b2f0c7e3a9461LL;

// (tick, note) onsets on a grid of 48 steps per quarter from the earliest; drum patterns keep only their rhythm. None
// with fewer than two distinct steps and pitches. std::invalid_argument for a resolution of 0 or less.
std::optional<std::int64_t> patternHash(const std::vector<std::pair<std::int64_t, int>>& notes, int ticksPerQuarter,
                                        bool drum);

StylePatternProfile setStyleProfile(const std::string& name, const std::string& place, const formats::SetStyle& style);
StylePatternProfile kstStyleProfile(const formats::KstStyle& style);

// The shared share of the smaller style's patterns: 1 when all of them are in the other.
double profileSimilarity(const StylePatternProfile& a, const StylePatternProfile& b);

// Lower case, only a-z and 0-9 kept.
std::string normalizeStyleName(const std::string& name);

// The first failing reader's error passes through; a style that does not decode is left out.
OwnerTraceSnapshot takeOwnerTraceSnapshot(const std::string& path);
OwnerTraceResult matchOwnerTrace(OwnerTraceSnapshot mine, OwnerTraceSnapshot theirs);
OwnerTraceResult runOwnerTrace(const std::string& myPath, const std::string& otherPath);

// The similarity as a whole percent, halves away from zero.
int similarityPercent(double similarity);

// The report "Gjurme pronari.txt".
std::string ownerTraceReportText(const OwnerTraceResult& result);

} // namespace brovane::analysis
