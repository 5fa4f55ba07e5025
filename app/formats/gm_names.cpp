#include "app/formats/gm_names.h"

#include "app/formats/text_pattern.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace brovane::formats {
namespace {

constexpr int kPadRule = -1;

struct NameRule {
    const char* pattern;
    int program;
};

// Tried in order: a specific instrument before its family ("e.piano" before "piano", "string pad" before
// "strings"), and the pad rule before the families a pad is often named after.
constexpr NameRule kPriorityRules[] = {
    {R"(\b(e\.? ?piano|electric piano|ep\b|rhodes|tine|dyno))", 4},
    {R"(\b(wurl|suitcase))", 5},
    {R"(\b(clav))", 7},
    {R"(\b(harpsi|cembalo))", 6},
    {R"(\b(honky|tack piano))", 3},
    {R"(\b(cp ?[0-9]|electric grand))", 2},
    {R"(\b(pad|warm (air|string)|halo|atmos|sweep|choir pad|string pad))", kPadRule},
    {R"(\b(bright piano|pop piano|rock piano))", 1},
    {R"(\b(piano|grand|upright))", 0},
    {R"(\b(celest))", 8},
    {R"(\b(glock))", 9},
    {R"(\b(music ?box))", 10},
    {R"(\b(vibe|vibraphone))", 11},
    {R"(\b(marimba|balafon))", 12},
    {R"(\b(xylo))", 13},
    {R"(\b(tubular|bells?\b|chime))", 14},
    {R"(\b(dulcimer|santur|cimbalom|cymbalum))", 15},
    {R"(\b(perc(ussive)? organ|click organ))", 17},
    {R"(\b(rock organ|leslie|distorted organ|dist\.? organ))", 18},
    {R"(\b(church|pipe organ|cathedral))", 19},
    {R"(\b(reed organ|harmonium))", 20},
    {R"(\b(tango|bandoneon))", 23},
    {R"(\b(harmonica|blues harp))", 22},
    {R"(\b(accordion|musette|fisarmonica|akordeon|fizarmonik))", 21},
    {R"(\b(organ|drawbar|jazz organ|b-?3\b))", 16},
    {R"(\b(nylon|classic(al)? guitar|spanish guitar))", 24},
    {R"(\b(12 ?str|steel guitar|folk guitar|acoustic guitar|ac\.? guitar))", 25},
    {R"(\b(jazz guitar|hollow))", 26},
    {R"(\b(clean guitar|clean gtr|strat))", 27},
    {R"(\b(mute(d)? (guitar|gtr)))", 28},
    {R"(\b(overdrive|crunch))", 29},
    {R"(\b(dist(ortion)? (guitar|gtr)|lead guitar|heavy))", 30},
    {R"(\b(harmonics))", 31},
    {R"(\b(saz|baglama|bouzouki|mandolin|buzuk|cifteli|qifteli))", 105},
    {R"(\b(sitar))", 104},
    {R"(\b(banjo))", 105},
    {R"(\b(shamisen))", 106},
    {R"(\b(koto))", 107},
    {R"(\b(kalimba|mbira))", 108},
    {R"(\b(bagpipe|gaida|gajde))", 109},
    {R"(\b(fiddle))", 110},
    {R"(\b(shanai|shehnai|zurna|zurla|surle|mizmar))", 111},
    {R"(\b(guitar|gtr))", 24},
    {R"(\b(acoustic bass|upright bass|ac\.? bass|double bass))", 32},
    {R"(\b(finger(ed)? bass))", 33},
    {R"(\b(pick(ed)? bass))", 34},
    {R"(\b(fretless))", 35},
    {R"(\b(slap))", 36},
    {R"(\b(synth bass|syn\.? bass|moog bass|analog bass))", 38},
    {R"(\b(bass))", 33},
    {R"(\b(violin))", 40},
    {R"(\b(viola))", 41},
    {R"(\b(cello))", 42},
    {R"(\b(contrabass))", 43},
    {R"(\b(tremolo str|trem\.? str))", 44},
    {R"(\b(pizz))", 45},
    {R"(\b(harp))", 46},
    {R"(\b(timpani))", 47},
    {R"(\b(synth str|syn\.? str))", 50},
    {R"(\b(slow str))", 49},
    {R"(\b(str(ings?)?\b|ensemble))", 48},
    {R"(\b(choir|aah|vocal|voice))", 52},
    {R"(\b(ooh|doo))", 53},
    {R"(\b(orch(estra)? hit|hit\b))", 55},
    {R"(\b(trumpet|tpt|cornet|flugel))", 56},
    {R"(\b(trombone|tbn))", 57},
    {R"(\b(tuba))", 58},
    {R"(\b(mute(d)? (trumpet|tpt)|harmon))", 59},
    {R"(\b(french horn|horn))", 60},
    {R"(\b(synth brass|syn\.? brass))", 62},
    {R"(\b(brass))", 61},
    {R"(\b(soprano sax))", 64},
    {R"(\b(tenor))", 66},
    {R"(\b(bari))", 67},
    {R"(\b(sax|alto))", 65},
    {R"(\b(oboe))", 68},
    {R"(\b(english horn))", 69},
    {R"(\b(bassoon|fagott))", 70},
    {R"(\b(clarinet|klarinet|gernet))", 71},
    {R"(\b(piccolo))", 72},
    {R"(\b(flute|flaut|fyell))", 73},
    {R"(\b(recorder))", 74},
    {R"(\b(pan ?flute|pan ?pipe|nai\b))", 75},
    {R"(\b(whistle))", 78},
    {R"(\b(ocarina))", 79},
    {R"(\b(square|chiptune))", 80},
    {R"(\b(saw|lead))", 81},
    {R"(\b(steel drum))", 114},
    {R"(\b(taiko))", 116},
    {R"(\b(tom|darbuka|tupan|tapan|dhol|tabla|conga|bongo))", 117},
    {R"(\b(fx|sfx|noise|effect))", 122},
};

// Tried in order; the word end matters where a short word is the start of many others ("rap" and "rapid").
constexpr NameRule kDrumKitRules[] = {
    {R"(\bbrush)", 40},
    {R"(\b(jazz|lounge|cool))", 32},
    {R"(\borch)", 48},
    {R"(\b(sfx|fx)\b)", 56},
    {R"(\b(808|909|analog|hip|rap\b|tr-))", 25},
    {R"(\b(elec|dance|techno|trance|house|club|disco))", 24},
    {R"(\b(power|rock|gate))", 16},
    {R"(\broom)", 8},
    {R"(\b(standard|std\b|pop\b|funk|studio|real\b|vintage))", 0},
};

template <std::size_t N> std::vector<std::pair<TextPattern, int>> compile(const NameRule (&rules)[N])
{
    std::vector<std::pair<TextPattern, int>> compiled;
    compiled.reserve(N);
    for (const NameRule& rule : rules)
        compiled.emplace_back(TextPattern(std::string("(?i)") + rule.pattern), rule.program);
    return compiled;
}

std::optional<int> firstRule(const std::vector<std::pair<TextPattern, int>>& rules, std::string_view name)
{
    for (const auto& [pattern, program] : rules)
        if (pattern.firstMatch(name))
            return program;
    return std::nullopt;
}

} // namespace

std::optional<int> gmPriorityProgram(std::string_view name)
{
    static const auto rules = compile(kPriorityRules);
    return firstRule(rules, name);
}

int gmDrumKitForName(std::string_view name, int program)
{
    static const auto rules = compile(kDrumKitRules);
    if (const auto kit = firstRule(rules, name))
        return *kit;
    constexpr std::array<int, 9> kits = {0, 8, 16, 24, 25, 32, 40, 48, 56};
    return std::find(kits.begin(), kits.end(), program) != kits.end() ? program : 0;
}

} // namespace brovane::formats
