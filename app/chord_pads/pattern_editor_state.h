// The state of the step pattern editor: one letter, velocity and length per step, with the pattern's name, group,
// step length, meter and arpeggio order; what it builds is a user pattern.
#pragma once

#include "app/chord_pads/chord_pattern.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

// The label of a step's letter on its button.
std::string stepSymbol(char letter);
// A step that plays: neither a rest nor a hold.
bool isSoundingStep(const PatternStep& step);

inline constexpr std::array<std::pair<int, std::string_view>, 5> kEditorStepGrids{
    {{384, "1/4"}, {192, "1/8"}, {128, "1/8 T"}, {96, "1/16"}, {64, "1/16 T"}}};
inline constexpr std::array<std::pair<int, int>, 8> kEditorMeters{
    {{2, 4}, {3, 4}, {4, 4}, {5, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8}}};
inline constexpr int kMinEditorSteps = 2;
inline constexpr int kMaxEditorSteps = 32;

struct PatternEditorState {
    std::string name;
    std::vector<PatternStep> steps;
    PatGroup group = PatGroup::guitar;
    int stepTicks = 192;
    std::optional<std::pair<int, int>> meter;
    std::string arp = "up";

    // A built-in pattern opens as the user's own copy of it.
    static PatternEditorState init(const ChordPattern& pattern);

    std::string_view letterChoices() const;
    void cycleLetter(std::size_t index, int delta);
    void setStepCount(int count);
    // The next length percent of a sounding step: 0, 25, 50, 75, 100 and round again.
    void cycleLength(std::size_t index);
    void setVelocity(std::size_t index, double value);
    bool usesArpeggio() const;
    // When a meter is chosen: the step starts one of its accent groups.
    bool startsGroup(std::size_t index) const;
    ChordPattern buildPattern() const;
};

} // namespace brovane::chord_pads
