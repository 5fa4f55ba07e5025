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
    {R"(\b(e\.? ?piano|electric piano|piano elektri|ep\b|rhodes|tine|dyno))", 4},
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
    {R"(\b(tinkle))", 112},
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
    {R"(\b(bassoon|fagott))", 70},
    {R"(\b(acoustic bass|upright bass|ac\.? bass|double bass))", 32},
    {R"(\b(finger(ed)? bass))", 33},
    {R"(\b(pick(ed)? bass))", 34},
    {R"(\b(fretless))", 35},
    {R"(\b(slap))", 36},
    {R"(\b(synth bass|syn\.? bass|moog bass|analog bass))", 38},
    {R"(\b(bass))", 33},
    {R"(\b(violin(ç|c)el|violon(ç|c)el))", 42},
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
    {R"(\b(mute(d)? (trumpet|tpt)|harmon\b))", 59},
    {R"(\b(trumpet|tpt|cornet|flugel))", 56},
    {R"(\b(trombone|tbn))", 57},
    {R"(\b(tuba))", 58},
    {R"(\b(english horn|cor anglais))", 69},
    {R"(\b(french horn|horn))", 60},
    {R"(\b(synth brass|syn\.? brass))", 62},
    {R"(\b(brass))", 61},
    {R"(\b(soprano sax))", 64},
    {R"(\b(tenor))", 66},
    {R"(\b(bari))", 67},
    {R"(\b(sax|alto))", 65},
    {R"(\b(oboe))", 68},
    {R"(\b(clarinet|klarinet|gernet))", 71},
    {R"(\b(piccolo))", 72},
    {R"(\b(pan ?flute|pan ?pipe|nai\b))", 75},
    {R"(\b(flute|flaut|fyell))", 73},
    {R"(\b(recorder))", 74},
    {R"(\b(whistle))", 78},
    {R"(\b(ocarina))", 79},
    {R"(\b(square|chiptune))", 80},
    {R"(\b(saw|lead))", 81},
    {R"(\b(steel drum))", 114},
    {R"(\b(taiko))", 116},
    {R"(\b(tom|darbuka|tupan|tapan|dhol|tabla|conga|bongo))", 117},
    {R"(\b(fx|sfx|noise|effect))", 122},
};

// The names the priority rules leave: tried in order after them, one group per General MIDI family in program order
// (piano, chromatic percussion, organ, guitar, bass, strings, ensemble, brass, reed, pipe, synth lead, synth pad,
// synth effects, ethnic, percussive, sound effects), the most specific name first within a group ("bas akustik"
// before "bas"), the catch-all family words last. They hold the General MIDI names the priority rules do not
// reach and the Albanian words keyboard players name their Sounds with ("Kitarë", "Bas", "Tela", "Kor", "Bronz",
// "Trumbetë", "Saksofon", "Kaval", "Çifteli"...). Names are bytes, not decoded text: a word is matched by its
// stem, so "Kitare" and "Kitarë" both match, and a letter such as "ç" is listed in both cases.
constexpr NameRule kSoundNameRules[] = {
    // Piano and chromatic percussion.
    {R"(\b(pian|klavir))", 0},
    {R"(\b(celesta|çelest|Çelest))", 8},
    {R"(\b(metalofon|glockenspiel))", 9},
    {R"(\b(vibraf))", 11},
    {R"(\b(xilofon|ksilofon))", 13},
    {R"(\b(zile|kambana|k(ë|e)mban|carillon))", 14},
    // Organ.
    {R"(\b(orgel|orgue))", 16},
    {R"(\b(harmonik|armonik))", 21},
    // Guitar.
    {R"(\bkitar\S*\s+(klasik|spanj))", 24},
    {R"(\bkitar\S*\s+akustik)", 25},
    {R"(\bkitar\S*\s+jazz)", 26},
    {R"(\bkitar\S*\s+(distor|e fort|rock))", 30},
    {R"(\bkitar\S*\s+elektrik)", 27},
    {R"(\bkitar)", 24},
    {R"(\b(distortion|power chord))", 30},
    // Bass: the English word is the priority rules' own.
    {R"(\b(bas\s+akustik|kontrabas))", 32},
    {R"(\bbas\s+fretless)", 35},
    {R"(\b((synth|syn\.?|sub|mono|analog)\s*bas\b|bas\s+(synth|sub|mono|analog)))", 38},
    {R"(\bbas\b)", 33},
    // Strings and ensembles.
    {R"(\bviolon)", 40},
    {R"(\b(lahut|gusl|kemen|lyra\b|lir(ë|e|a)\b))", 110},
    {R"(\b(harq|hark|tela\b|telat\b))", 48},
    {R"(\b(orkest|orchest|symphon|simfon))", 48},
    {R"(\b(kor|kori|koral|korale)\b)", 52},
    {R"(\bvokal)", 52},
    {R"(\bstab\b)", 55},
    // Brass.
    {R"(\b(trumbet|trompet|tromba))", 56},
    {R"(\btrombon)", 57},
    {R"(\bkorno)", 60},
    {R"(\b(bronz|fanfar))", 61},
    // Reed: the duduk and its kin are darker double reeds than the oboe.
    {R"(\b(saks\S*\s+soprano|soprano))", 64},
    {R"(\bsaks)", 65},
    {R"(\bobo)", 68},
    {R"(\b(duduk|mey\b|balaban))", 69},
    {R"(\bfagot)", 70},
    {R"(\bg(ë|e)rnet)", 71},
    // Pipe: the kaval and the ney are end-blown and breathy like the shakuhachi.
    {R"(\bpikol)", 72},
    {R"(\bflojer)", 73},
    {R"(\b(blown bottle|bottle))", 76},
    {R"(\b(shakuhachi|kaval|ney\b|nay\b))", 77},
    {R"(\bokarin)", 79},
    // Synth lead.
    {R"(\b(sine|sinus))", 80},
    {R"(\bcalliope)", 82},
    {R"(\bchiff)", 83},
    {R"(\bcharang)", 84},
    {R"(\b(vox|solo vox)\b)", 85},
    {R"(\b(fifths?|kuint))", 86},
    // Synth pad.
    {R"(\b(new ?age|fantasia))", 88},
    {R"(\bwarm\b)", 89},
    {R"(\bpoly ?synth)", 90},
    {R"(\b(bowed|glass))", 92},
    {R"(\bmetal)", 93},
    // Synth effects.
    {R"(\brain\b)", 96},
    {R"(\b(soundtrack|movie))", 97},
    {R"(\b(crystal|kristal))", 98},
    {R"(\bbrightness)", 100},
    {R"(\bgoblin)", 101},
    {R"(\b(echoes|echo drop))", 102},
    {R"(\b(sci-?fi|star ?theme))", 103},
    // Ethnic: the long-necked lutes of the Balkans sound nearest the banjo among the General MIDI programs, as the
    // priority rules' saz and bouzouki do, and the plucked qanun nearest the koto.
    {R"(((\b[cq])|ç|Ç)ifteli)", 105},
    {R"(\b(sharki|tambur|llaut|oud\b))", 105},
    {R"(\b(qanun|kanun))", 107},
    {R"(\bsurl)", 111},
    // Percussive.
    {R"(\bagogo)", 113},
    {R"(\b(wood ?block))", 115},
    {R"(\b(synth drum|syn\.? ?drum|e\.? ?drum|electronic drum))", 118},
    {R"(\b(reverse|rev\.? cym))", 119},
    // Sound effects.
    {R"(\bfret)", 120},
    {R"(\bbreath)", 121},
    {R"(\b(seashore|ocean|waves?\b))", 122},
    {R"(\b(bird|zog))", 123},
    {R"(\b(telephone|phone))", 124},
    {R"(\bhelicopter)", 125},
    {R"(\b(applause|duartrok))", 126},
    {R"(\b(gun ?shot|gun\b))", 127},
    // The catch-all family words.
    {R"(\bkeys\b)", 4},
    {R"(\btastier)", 0},
    {R"(\b(synth|synt\b|sintetiz))", 81},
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

int gmProgramForSoundName(std::string_view name)
{
    if (const auto priority = gmPriorityProgram(name))
        return *priority == kPadRule ? 89 : *priority;
    static const auto rules = compile(kSoundNameRules);
    return firstRule(rules, name).value_or(0);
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
