/*
 * Supplies the strum and arpeggio patterns with their per-letter defaults, converts patterns and
 * feels to and from JSON, and splits a bar into accent groups. A pattern is a string with one
 * letter per step; expandedSteps joins each letter with its velocity and length, and both toJson
 * and the renderer read patterns through it. Reading is strict about a pattern's id, name and
 * steps but lenient elsewhere: an unusable optional field keeps its default. For a bar,
 * accentGroupsFor picks the groups and groupStartTicks then turns them into tick positions. The
 * only shared state is the constant built-in table.
 */
#include "app/chord_pads/chord_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace brovane::chord_pads {

namespace {

// Indexed by the value of PatGroup in both directions, so the order here must stay that of the
// enum: guitar, piano, synth. A changed spelling would make stored patterns fall back to synth.
constexpr std::array<std::string_view, 3> kGroupNames{"guitar", "piano", "synth"};
// The arp names accepted from JSON. The renderer compares the same strings, so a new name needs a
// branch in arpeggioOrder too; without one it plays as "up".
constexpr std::array<std::string_view, 4> kArps{"up", "down", "updown", "up2"};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int nearestInt(double value)
{
    return static_cast<int>(std::lround(value));
}

// The numbers of a list, each to the nearest integer; other entries are skipped.
std::vector<int> numbersOf(const Json& list)
{
    // Skipped entries leave no gap, so the values after them move forward: [100, "x", 80] gives
    // {100, 80}.
    std::vector<int> out;
    for (const auto& entry : list)
        if (entry.is_number())
            out.push_back(nearestInt(entry.get<double>()));
    return out;
}

// Nothing when the key is absent or holds no array. An empty array gives an empty list instead,
// which expandedSteps treats like no list, since every index lies past its end.
std::optional<std::vector<int>> clampedList(const Json& object, const char* key, int low, int high)
{
    // The contains test has to come first: on a const Json, operator[] requires the key to exist.
    if (!object.contains(key) || !object[key].is_array())
        return std::nullopt;
    auto values = numbersOf(object[key]);
    for (int& value : values)
        value = std::clamp(value, low, high);
    return values;
}

// The value is rounded before it is clamped. The fallback is returned as it is, so callers must
// pass one that already lies within low..high.
int clampedNumber(const Json& object, const char* key, int fallback, int low, int high)
{
    if (!object.contains(key) || !object[key].is_number())
        return fallback;
    return std::clamp(nearestInt(object[key].get<double>()), low, high);
}

// Builds one row of the table below. vels, lens and isUser keep their defaults, so a built-in
// pattern takes its velocities and lengths from its letters alone.
ChordPattern builtIn(std::string id, std::string name, std::string steps, PatGroup group, int step,
                     std::optional<std::pair<int, int>> meter = std::nullopt,
                     std::optional<std::vector<int>> groups = std::nullopt, std::string arp = "up",
                     double strumMul = 1.0)
{
    ChordPattern pattern;
    pattern.id = std::move(id);
    pattern.name = std::move(name);
    pattern.steps = std::move(steps);
    pattern.group = group;
    pattern.step = step;
    pattern.meter = meter;
    pattern.groups = std::move(groups);
    pattern.arp = std::move(arp);
    pattern.strumMul = strumMul;
    return pattern;
}

} // namespace

// Percent of the write velocity for a step without a stored value. Of the letters isPatternLetter
// accepts, only the digits reach the default branch and get 92.
int defaultStepVelocity(char letter)
{
    switch (letter) {
    case 'D':
    case 'S':
    case 'P':
    case 'C':
    case 'b':
    case 'B':
        return 100;
    case 'd':
        return 82;
    case 'U':
        return 74;
    case 'u':
        return 62;
    case 'x':
        return 60;
    case 'g':
        return 32;
    case 'K':
        return 88;
    case 'G':
        return 95;
    case 'c':
        return 85;
    case 'F':
    case 't':
        return 90;
    case 'a':
        return 94;
    // Neither a rest nor a hold sounds, so both have velocity 0.
    case '.':
    case '-':
        return 0;
    default:
        return 92;
    }
}

// Percent of the step length. The default of 0 lets a note ring up to the next event, which is why
// strums such as D and U sustain over the holds after them, while x, g and K are cut short.
int defaultStepLength(char letter)
{
    switch (letter) {
    case 'x':
        return 33;
    case 'g':
        return 25;
    case 'K':
        return 30;
    case 'S':
        return 50;
    case 'P':
        return 88;
    case 'G':
        return 65;
    default:
        return 0;
    }
}

// Guards fromJson. A letter added to the renderer must be added here as well, or stored patterns
// that use it are rejected whole.
bool isPatternLetter(char letter)
{
    return std::string_view("DdUuxgKCcSGPbBFat.-").find(letter) != std::string_view::npos ||
           (letter >= '0' && letter <= '9');
}

// The lists may be shorter or longer than the steps: missing entries take the letter's default and
// surplus ones are ignored. "D-U" with vels {90} gives velocities 90, 0 and 74.
std::vector<PatternStep> ChordPattern::expandedSteps() const
{
    std::vector<PatternStep> out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        PatternStep step{steps[i], defaultStepVelocity(steps[i]), defaultStepLength(steps[i])};
        if (vels && i < vels->size())
            step.velocity = (*vels)[i];
        if (lens && i < lens->size())
            step.lengthPercent = (*lens)[i];
        out.push_back(std::move(step));
    }
    return out;
}

Json ChordPattern::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["steps"] = steps;
    // Relies on the group being one of the three enumerators, as the cast value indexes the array
    // unchecked.
    out["group"] = kGroupNames[static_cast<std::size_t>(group)];
    out["step"] = step;
    if (meter)
        out["meter"] = Json::array({meter->first, meter->second});
    if (groups)
        out["groups"] = *groups;
    out["arp"] = arp;
    // Left out at 1.0, the value fromJson assumes when the key is missing.
    if (strumMul != 1.0)
        out["strumMul"] = strumMul;
    // The expanded values are written even when the pattern has no lists of its own, so a stored
    // pattern keeps its sound if the letter defaults change later. Rests and holds are written
    // with velocity 0 and come back as 1, because fromJson clamps to 1..150; renderPattern plays
    // neither with that velocity.
    Json velocities = Json::array();
    Json lengths = Json::array();
    for (const auto& expanded : expandedSteps()) {
        velocities.push_back(expanded.velocity);
        lengths.push_back(expanded.lengthPercent);
    }
    out["vels"] = std::move(velocities);
    out["lens"] = std::move(lengths);
    return out;
}

// Gives nothing unless id, name and steps are strings and the steps are 1 to 64 known letters.
// Every other field is optional. The result is marked as the user's, a flag toJson does not write.
std::optional<ChordPattern> ChordPattern::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    for (const char* key : {"id", "name", "steps"})
        if (!value.contains(key) || !value[key].is_string())
            return std::nullopt;
    ChordPattern pattern;
    pattern.id = value["id"].get<std::string>();
    pattern.name = value["name"].get<std::string>();
    pattern.steps = value["steps"].get<std::string>();
    // The empty test is needed on its own, since all_of is true for an empty string.
    if (pattern.steps.empty() || pattern.steps.size() > 64 || !std::ranges::all_of(pattern.steps, isPatternLetter))
        return std::nullopt;
    // An unknown or missing group name ends up as synth.
    pattern.group = PatGroup::synth;
    if (value.contains("group") && value["group"].is_string())
        for (std::size_t i = 0; i < kGroupNames.size(); ++i)
            if (value["group"].get<std::string>() == kGroupNames[i])
                pattern.group = static_cast<PatGroup>(i);
    // Only these five tick lengths are taken, and only as JSON integers, so 192.0 is passed over.
    // Anything else leaves step at 0, the panel's grid; a stored 0 therefore survives the round
    // trip although it is not in the list.
    if (value.contains("step") && value["step"].is_number_integer()) {
        const auto step = value["step"].get<std::int64_t>();
        if (step == 384 || step == 192 || step == 128 || step == 96 || step == 64)
            pattern.step = static_cast<int>(step);
    }
    if (value.contains("meter") && value["meter"].is_array()) {
        const auto numbers = numbersOf(value["meter"]);
        // Both numbers must be positive after rounding; otherwise the pattern has no meter and its
        // groups may apply in any bar.
        if (numbers.size() == 2 && numbers[0] > 0 && numbers[1] > 0)
            pattern.meter = std::pair{numbers[0], numbers[1]};
    }
    // Not checked against the meter here: accentGroupsFor uses groups only when they add up to the
    // beats of the bar.
    if (value.contains("groups") && value["groups"].is_array())
        pattern.groups = numbersOf(value["groups"]);
    if (value.contains("arp") && value["arp"].is_string() &&
        std::ranges::find(kArps, value["arp"].get<std::string>()) != kArps.end())
        pattern.arp = value["arp"].get<std::string>();
    if (value.contains("strumMul") && value["strumMul"].is_number())
        pattern.strumMul = value["strumMul"].get<double>();
    pattern.vels = clampedList(value, "vels", 1, 150);
    pattern.lens = clampedList(value, "lens", 0, 400);
    pattern.isUser = true;
    return pattern;
}

Json StrumFeel::toJson() const
{
    Json out = Json::object();
    out["timing"] = timing;
    out["velVar"] = velVar;
    out["strumVar"] = strumVar;
    out["swing"] = swing;
    out["accent"] = accent;
    if (groups)
        out["groups"] = *groups;
    out["chuck"] = chuck;
    out["ghost"] = ghost;
    return out;
}

// Never fails: a value that is no object gives the default feel, and each field is clamped or
// defaulted by itself.
StrumFeel StrumFeel::fromJson(const Json& value)
{
    StrumFeel feel;
    if (!value.is_object())
        return feel;
    feel.timing = clampedNumber(value, "timing", 0, 0, 48);
    feel.velVar = clampedNumber(value, "velVar", 0, 0, 40);
    feel.strumVar = clampedNumber(value, "strumVar", 0, 0, 100);
    // Swing starts at 50, which is straight; at 75 the renderer delays every second step by half a
    // step.
    feel.swing = clampedNumber(value, "swing", 50, 50, 75);
    feel.accent = clampedNumber(value, "accent", 0, 0, 100);
    // Unlike the number lists of a pattern, only integers from 1 to 999 are kept, without
    // rounding. An array with none of them still sets an empty list, which accentGroupsFor treats
    // as a choice that does not fill the bar.
    if (value.contains("groups") && value["groups"].is_array()) {
        std::vector<int> groups;
        for (const auto& entry : value["groups"])
            if (entry.is_number_integer() && entry.get<std::int64_t>() > 0 && entry.get<std::int64_t>() < 1000)
                groups.push_back(static_cast<int>(entry.get<std::int64_t>()));
        feel.groups = std::move(groups);
    }
    // Anything but a JSON true reads as false.
    feel.chuck = value.contains("chuck") && value["chuck"].is_boolean() && value["chuck"].get<bool>();
    feel.ghost = value.contains("ghost") && value["ghost"].is_boolean() && value["ghost"].get<bool>();
    return feel;
}

// Built on the first call and kept for the life of the program, so references into it stay valid.
// Rows give id, name, steps, group and step ticks, then optionally meter, groups, arp and strum
// factor. With 1536 ticks to a 4/4 bar, sixteen steps of 96 or twelve of 128 fill it exactly; a
// 7/8 row has seven steps of 192. Step 0 follows the panel's grid.
const std::vector<ChordPattern>& builtInChordPatterns()
{
    using enum PatGroup;
    using Groups = std::vector<int>;
    static const std::vector<ChordPattern> patterns{
        builtIn("strumPop", "Strum Pop", "D-DU-UDU", guitar, 0),
        builtIn("strumBallad", "Strum Ballad\u00EB", "D--UD-DU", guitar, 0),
        builtIn("strum8", "Strum 1/8 posht\u00EB-lart", "DUDUDUDU", guitar, 0),
        builtIn("strumRock", "Strum Rock 1/8", "DdDdDdDd", guitar, 192),
        builtIn("strumChuck", "Strum me chuck", "D-xUD-xU", guitar, 0),
        builtIn("strumOff", "Strum off-beat", ".U.U.U.U", guitar, 0),
        builtIn("strumReggae", "Reggae skank (2 dhe 4)", "..K...K.", guitar, 192),
        builtIn("strumSka", "Ska / reggae off-beat", ".K.K.K.K", guitar, 192),
        builtIn("strumFunk", "Funk 1/16", "DxUxxUDxUxDxxUxU", guitar, 96),
        builtIn("strumRasg", "Flamenko rasgueado", "dddDUxU.dddDUxU.", guitar, 96, std::nullopt, std::nullopt, "up",
                0.5),
        builtIn("strumRumba", "Rumba flamenka", "D-xUxUxU", guitar, 192),
        builtIn("strumBossa", "Bossa nova (gisht)", "C--cbc-.", guitar, 192),
        builtIn("strumWaltz", "Strum vals", "D-d-d-", guitar, 0, std::pair{3, 4}),
        builtIn("strum68", "Strum 6/8", "D-uD-u", guitar, 192, std::pair{6, 8}),
        builtIn("strum78", "Ballkan 7/8 (2+2+3)", "DUDUD-U", guitar, 192, std::pair{7, 8}, Groups{2, 2, 3}),
        builtIn("strum78b", "Ballkan 7/8 (3+2+2)", "D-UDUDU", guitar, 192, std::pair{7, 8}, Groups{3, 2, 2}),
        builtIn("strum98", "Ballkan 9/8 (2+2+2+3)", "DUDUDUD-U", guitar, 192, std::pair{9, 8}, Groups{2, 2, 2, 3}),
        builtIn("strumTallava", "Tallava 2/4 off-beat", "x-D-x-DU", guitar, 96, std::pair{2, 4}),
        builtIn("strumCifteli", "\u00C7iftelia 2/4 (dyshe)", "dUDudUDu", guitar, 96, std::pair{2, 4}),
        builtIn("strumMaqsum", "Oriental maqsum", "DU.UD.U.", guitar, 192, std::pair{4, 4}),
        builtIn("strumCiftetelli", "Oriental \u00E7iftetelli", "D..U.UD.D..U.U..", guitar, 96, std::pair{4, 4}),
        builtIn("stabOff", "Synth: stabs off-beat", ".S.S.S.S", synth, 0),
        builtIn("stabBeat", "Synth: stabs n\u00EB koh\u00EB", "S.S.S.S.", synth, 192),
        builtIn("stabSync", "Synth: stabs 1/16 sinkop\u00EB", "S..S..S...S..S..", synth, 96),
        builtIn("pulse8", "Synth: pulse 1/8", "PPPPPPPP", synth, 0),
        builtIn("pulse16", "Synth: pulse 1/16", "PPPPPPPPPPPPPPPP", synth, 96),
        builtIn("arpUp", "Synth: arpeggio lart", "aaaaaaaa", synth, 0),
        builtIn("arpDown", "Synth: arpeggio posht\u00EB", "aaaaaaaa", synth, 0, std::nullopt, std::nullopt, "down"),
        builtIn("arpUpDown", "Synth: arpeggio lart-posht\u00EB", "aaaaaaaa", synth, 0, std::nullopt, std::nullopt,
                "updown"),
        builtIn("arp8", "Synth: arpeggio 1/8", "aaaaaaaa", synth, 192),
        builtIn("arp16", "Synth: arpeggio 1/16", "aaaaaaaaaaaaaaaa", synth, 96),
        builtIn("arp16x2", "Synth: arpeggio 1/16 dy oktava", "aaaaaaaaaaaaaaaa", synth, 96, std::nullopt, std::nullopt,
                "up2"),
        builtIn("arpTrip", "Synth: arpeggio treshe 1/8", "aaaaaaaaaaaa", synth, 128, std::nullopt, std::nullopt,
                "updown"),
        builtIn("gatePad", "Synth: pad me gate 1/8", "GGGGGGGG", synth, 192),
        builtIn("tranceGate", "Synth: trance gate 1/16", "GG.GG.G.GG.GG.G.", synth, 96),
        builtIn("broken", "Synth: akord i thyer", "bctcbctc", synth, 0),
        builtIn("broken16", "Synth: akord i thyer 1/16", "0123012301230123", synth, 96),
        builtIn("brokenTrip", "Synth: akord i thyer treshe", "012321012321", synth, 128),
        builtIn("tallavaKeys", "Synth: tallava 2/4 bas-akord", "b-c-b-c-", synth, 96, std::pair{2, 4}),
        builtIn("pianoComp", "Piano: comping", "C--c-c--", piano, 192),
        builtIn("pianoCharleston", "Piano: charleston", "C--c....", piano, 192),
        builtIn("pianoAlberti", "Piano: bas Alberti", "1323132313231323", piano, 96),
        builtIn("pianoBallad", "Piano: arpeggio balade", "01232321", piano, 192),
        builtIn("pianoStride", "Piano: stride", "BcFc", piano, 384),
        builtIn("pianoWaltz", "Piano: vals bas-akord-akord", "b-c-c-", piano, 192, std::pair{3, 4}),
        builtIn("piano68", "Piano: arpeggio 6/8", "012321", piano, 192, std::pair{6, 8}),
        builtIn("pianoUmpa78", "Piano: um-pa 7/8 (2+2+3)", "bcbcbcc", piano, 192, std::pair{7, 8}, Groups{2, 2, 3}),
        builtIn("pianoUmpa98", "Piano: um-pa 9/8 (2+2+2+3)", "bcbcbcbcc", piano, 192, std::pair{9, 8},
                Groups{2, 2, 2, 3}),
    };
    return patterns;
}

// Denominators above 4 count as compound. For example, 7/8 gives 2+2+3 and 9/8 gives 2+2+2+3,
// while 4/4 gives 2+2 and 5/4 gives 2+2+1.
std::vector<int> defaultAccentGroups(int beats, int unitDenominator)
{
    const bool compound = unitDenominator > 4;
    std::vector<int> out;
    // A negative count is raised to 0, because the cast to size_t would otherwise turn it into a
    // huge one.
    auto twos = [&out](int count) { out.insert(out.end(), static_cast<std::size_t>(std::max(count, 0)), 2); };
    // The compound meters up to twelve beats are grouped as players count them, not only in twos.
    if (compound) {
        switch (beats) {
        case 3:
            return {2};
        case 5:
            return {2, 3};
        case 6:
            return {3, 3};
        case 8:
            return {3, 3, 2};
        case 10:
            return {3, 3, 2, 2};
        case 11:
            return {2, 2, 3, 2, 2};
        case 12:
            return {3, 3, 3, 3};
        default:
            break;
        }
        // Other odd bars end in a three: 13 beats become five twos and a 3.
        if (beats % 2 == 1 && beats > 3) {
            twos((beats - 3) / 2);
            out.push_back(3);
        }
        else {
            twos(beats / 2);
        }
        return out;
    }
    if (beats == 3)
        return {3};
    if (beats == 6)
        return {3, 3};
    twos(beats / 2);
    if (beats % 2 == 1)
        out.push_back(1);
    return out;
}

// The feel's groups win over the pattern's, and the pattern's count only if it names no meter or
// exactly this one. Whichever is chosen must add up to the beats, or the default grouping is used:
// a 2+2+3 pattern for 7/8 played in 4/4 gets 2+2. Feel groups that do not fit lead to the default
// as well, not back to the pattern's.
std::vector<int> accentGroupsFor(const ChordPattern& pattern, const StrumFeel& feel, int beats, int unitDenominator)
{
    std::optional<std::vector<int>> groups = feel.groups;
    if (!groups && (!pattern.meter || *pattern.meter == std::pair{beats, unitDenominator}))
        groups = pattern.groups;
    if (groups && std::accumulate(groups->begin(), groups->end(), 0) == beats)
        return *groups;
    return defaultAccentGroups(beats, unitDenominator);
}

// Each start is the sum of the groups before it: {2, 2, 3} with units of 192 ticks gives 0, 384
// and 768. The end of the last group is not listed.
std::vector<int> groupStartTicks(const std::vector<int>& groups, int unitTicks)
{
    std::vector<int> out;
    int sum = 0;
    for (int group : groups) {
        out.push_back(sum * unitTicks);
        sum += group;
    }
    return out;
}

} // namespace brovane::chord_pads
