/*
 * Turns a pattern into a list of editable steps, changes those steps in place, and folds them back
 * into a user pattern. Opening a pattern expands its steps; the editing methods then leave the
 * state alone when the index is past the end, and those for length and velocity also when the step
 * is silent. Building reads the state without changing it, so it can be called at any point of the
 * editing.
 */
#include "app/chord_pads/pattern_editor_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cmath>

namespace brovane::chord_pads {

ChordPattern ChordPattern::copyWithSteps(const ChordPattern& pattern, std::string steps, std::vector<int> vels,
                                         std::vector<int> lens)
{
    ChordPattern out = pattern;
    out.steps = std::move(steps);
    out.vels = std::move(vels);
    out.lens = std::move(lens);
    return out;
}

// The letters, velocities and lengths are filled in the same pass, so the same position in each
// describes the same step.
ChordPattern ChordPattern::withSteps(const ChordPattern& pattern, const std::vector<PatternStep>& steps)
{
    std::string letters;
    std::vector<int> vels;
    std::vector<int> lens;
    for (const PatternStep& step : steps) {
        letters.push_back(step.letter);
        vels.push_back(step.velocity);
        lens.push_back(step.lengthPercent);
    }
    return copyWithSteps(pattern, std::move(letters), std::move(vels), std::move(lens));
}

std::string stepSymbol(char letter)
{
    switch (letter) {
    case 'D':
    case 'd':
        return std::string(1, letter) + "\u2193";
    case 'U':
    case 'u':
        return std::string(1, letter) + "\u2191";
    case 'x':
        return "\u2715";
    case '.':
        return "\u00B7";
    case '-':
        return "\u2014";
    default:
        return std::string(1, letter);
    }
}

bool isSoundingStep(const PatternStep& step)
{
    return step.letter != '.' && step.letter != '-';
}

PatternEditorState PatternEditorState::init(const ChordPattern& pattern)
{
    PatternEditorState state;
    // A user's pattern keeps its name, and since buildPattern makes the id from the name, it comes
    // back as "u:" and that name. A built-in one gets a name of its own.
    state.name = pattern.isUser ? pattern.name : shell::translate("{n} (imi)", {{"n", shell::translate(pattern.name)}});
    state.steps = pattern.expandedSteps();
    state.group = pattern.group;
    state.stepTicks = pattern.step > 0 ? pattern.step : 192;
    state.meter = pattern.meter;
    state.arp = pattern.arp;
    return state;
}

// The order of the letters is the order in which cycleLetter walks through them.
std::string_view PatternEditorState::letterChoices() const
{
    return group == PatGroup::guitar ? std::string_view("DdUuxgK.-") : std::string_view("CcSGPbBFat0123.-");
}

void PatternEditorState::cycleLetter(std::size_t index, int delta)
{
    if (index >= steps.size())
        return;
    const std::string_view choices = letterChoices();
    const int count = static_cast<int>(choices.size());
    PatternStep& step = steps[index];
    const auto at = choices.find(step.letter);
    const int position = at == std::string_view::npos ? 0 : static_cast<int>(at);
    // The remainder is taken twice because it can be negative in C++. With the nine guitar
    // letters, one step back from the first gives -1, then 8, the last letter. A letter outside
    // the choices counts as the first.
    const char letter = choices[static_cast<std::size_t>(((position + delta) % count + count) % count)];
    const int fallback = defaultStepVelocity(letter);
    step.letter = letter;
    // A letter with no default velocity silences the step. A step that was silent takes the new
    // letter's default, while a velocity already set survives the change of letter.
    if (fallback == 0)
        step.velocity = 0;
    else if (step.velocity == 0)
        step.velocity = fallback;
}

void PatternEditorState::setStepCount(int count)
{
    // Shrinking cuts steps off the end, and growing adds rests there.
    steps.resize(static_cast<std::size_t>(std::clamp(count, kMinEditorSteps, kMaxEditorSteps)), PatternStep{'.', 0, 0});
}

void PatternEditorState::cycleLength(std::size_t index)
{
    if (index >= steps.size() || !isSoundingStep(steps[index]))
        return;
    int& percent = steps[index].lengthPercent;
    // A length that is not a multiple of 25, such as 60, or that lies outside 0 to 99 goes back to
    // 0, from where the round starts again.
    percent = percent >= 0 && percent < 100 && percent % 25 == 0 ? percent + 25 : 0;
}

void PatternEditorState::setVelocity(std::size_t index, double value)
{
    if (index < steps.size() && isSoundingStep(steps[index]))
        steps[index].velocity = static_cast<int>(std::lround(value));
}

bool PatternEditorState::usesArpeggio() const
{
    return std::ranges::any_of(steps, [](const PatternStep& step) { return step.letter == 'a'; });
}

bool PatternEditorState::startsGroup(std::size_t index) const
{
    if (!meter)
        return false;
    // A whole note is 1536 ticks, so a unit of an eighth is 192. The lower limit of 1 guards the
    // division against a zero denominator.
    const auto starts =
        groupStartTicks(defaultAccentGroups(meter->first, meter->second), 1536 / std::max(meter->second, 1));
    return std::ranges::find(starts, static_cast<int>(index) * stepTicks) != starts.end();
}

ChordPattern PatternEditorState::buildPattern() const
{
    ChordPattern pattern;
    pattern.name = shell::trimmed(name);
    if (pattern.name.empty())
        pattern.name = shell::translate("Pattern-i im");
    // The id follows from the trimmed name alone, so two patterns of the same name share one id.
    pattern.id = "u:" + pattern.name;
    pattern.group = group;
    pattern.step = stepTicks;
    pattern.meter = meter;
    pattern.arp = arp;
    pattern.isUser = true;
    return ChordPattern::withSteps(pattern, steps);
}

} // namespace brovane::chord_pads
