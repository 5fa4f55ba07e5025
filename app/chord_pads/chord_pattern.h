// Strum and arpeggio patterns, the playing feel, and how a meter falls into accent groups. Patterns and feels are
// values; the user's own patterns are stored as JSON beside the pad sets.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

using Json = nlohmann::ordered_json;

enum class PatGroup { guitar, piano, synth };

struct PatternStep {
    char letter = '.';
    int velocity = 0;      // percent of the write velocity
    int lengthPercent = 0; // percent of the step length; 0 lasts up to the next event
    friend bool operator==(const PatternStep&, const PatternStep&) = default;
};

int defaultStepVelocity(char letter);
int defaultStepLength(char letter);
// The letters a stored pattern may hold: every letter that plays, rests and holds.
bool isPatternLetter(char letter);

struct ChordPattern {
    std::string id;
    std::string name;
    std::string steps;
    PatGroup group = PatGroup::synth;
    int step = 0; // ticks; 0 takes the grid of the panel
    std::optional<std::pair<int, int>> meter;
    std::optional<std::vector<int>> groups;
    std::string arp = "up";
    double strumMul = 1.0;
    std::optional<std::vector<int>> vels;
    std::optional<std::vector<int>> lens;
    bool isUser = false;

    std::vector<PatternStep> expandedSteps() const;
    // The pattern with other steps: their letters, velocities and length percents.
    static ChordPattern withSteps(const ChordPattern& pattern, const std::vector<PatternStep>& steps);
    static ChordPattern copyWithSteps(const ChordPattern& pattern, std::string steps, std::vector<int> vels,
                                      std::vector<int> lens);
    Json toJson() const;
    static std::optional<ChordPattern> fromJson(const Json& value);
    friend bool operator==(const ChordPattern&, const ChordPattern&) = default;
};

struct StrumFeel {
    int timing = 0;   // random timing, +- ticks
    int velVar = 0;   // random velocity, +- steps
    int strumVar = 0; // percent of random strum speed change
    int swing = 50;   // 50 straight
    int accent = 0;   // percent
    std::optional<std::vector<int>> groups;
    bool chuck = false;
    bool ghost = false;
    int variation = 1; // added to the random seed, never stored

    Json toJson() const;
    static StrumFeel fromJson(const Json& value);
    friend bool operator==(const StrumFeel&, const StrumFeel&) = default;
};

const std::vector<ChordPattern>& builtInChordPatterns();

std::vector<int> defaultAccentGroups(int beatsPerBar, int unitDenominator);
std::vector<int> accentGroupsFor(const ChordPattern& pattern, const StrumFeel& feel, int beatsPerBar,
                                 int unitDenominator);
std::vector<int> groupStartTicks(const std::vector<int>& groups, int unitTicks);

} // namespace brovane::chord_pads
