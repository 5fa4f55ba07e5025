/*
 * Works out the extra notes that harmony voices and a drone add to a melody key, and stores the
 * presets describing them as JSON. A voice moves by semitones, scale degrees or chord tones;
 * transposeByScaleSteps and transposeByChordTones handle the last two, and inMidi drops results
 * outside 0..127. Stored objects carry a version mark, which decides at reading how
 * migrateHarmonyPart treats their part numbers. The factory table is built once and hands out new
 * presets. The changeable shared state is the scanned scale, which setScannedHarmonyScale replaces
 * and the scale name "Scan" reads.
 */
#include "app/synth_model/harmoniser.h"

#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace brovane::synth_model {

using Json = nlohmann::ordered_json;
using synth_engine::JsonFields;

namespace {

constexpr int currentVersion = 2;

// A missing, non-numeric or different "pv" means the older part numbers.
bool usesCurrentNumbering(const JsonFields& in)
{
    const auto* pv = in.find("pv");
    return pv != nullptr && pv->is_number() && pv->get<double>() == currentVersion;
}

// A table counts only as a list of exactly twelve numbers; anything else leaves the voice without one.
std::optional<std::array<int, 12>> tableFrom(const JsonFields& in)
{
    const auto* value = in.find("table");
    if (value == nullptr || !value->is_array() || value->size() != 12)
        return std::nullopt;
    std::array<int, 12> table{};
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& entry = (*value)[i];
        if (!entry.is_number())
            return std::nullopt;
        const double number = entry.get<double>();
        // The value is cut to -99..99 while still a double, because converting a double that does
        // not fit an int is undefined. So 3.9 becomes 3, 500 becomes 99 and then 24, and a
        // non-finite number becomes 0.
        table[i] = std::isfinite(number)
                       ? std::clamp(static_cast<int>(std::clamp(std::trunc(number), -99.0, 99.0)), -24, 24)
                       : 0;
    }
    return table;
}

// C++ division rounds towards zero, which would put notes below the root in the wrong octave: -3 /
// 7 is 0 there, but -1 here. b must not be 0.
int floorDiv(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::optional<int> inMidi(int note)
{
    if (note < 0 || note > 127)
        return std::nullopt;
    return note;
}

} // namespace

HarmonyVoice HarmonyVoice::fromJson(const Json& map)
{
    const JsonFields in(map, "harmony voice");
    HarmonyVoice v;
    v.steps = in.integer("steps", 2, -24, 24);
    v.chromatic = in.flag("chromatic", false);
    // The wide bounds let an unusual part number reach migrateHarmonyPart, which narrows it
    // according to the numbering it was written in.
    v.part = migrateHarmonyPart(in.integer("part", -1, -1000000, 1000000), usesCurrentNumbering(in));
    v.level = in.integer("level", 80, 1, 127);
    v.table = tableFrom(in);
    return v;
}

Json HarmonyVoice::toJson() const
{
    Json map = Json::object();
    map["steps"] = steps;
    map["chromatic"] = chromatic;
    map["part"] = part;
    map["level"] = level;
    // Must go with every written part: without it, part 3 would be taken for the old Lower and
    // come back as 12.
    map["pv"] = currentVersion;
    if (table)
        map["table"] = *table;
    return map;
}

HarmonyPreset HarmonyPreset::fromJson(const Json& map)
{
    const JsonFields in(map, "harmony");
    HarmonyPreset p(in.text("name", "Harmonia"));
    if (const auto* voices = in.find("voices")) {
        if (!voices->is_array())
            in.wrongKind("voices");
        for (const auto& voice : *voices) {
            if (!voice.is_object())
                in.wrongKind("voices");
            // Each voice goes by its own "pv"; the one on the preset governs isoPart alone.
            p.voices.push_back(HarmonyVoice::fromJson(voice));
        }
    }
    p.iso = in.flag("iso", false);
    p.isoFifth = in.flag("isoFifth", false);
    p.isoFollow = in.flag("isoFollow", false);
    p.chord = in.flag("chord", false);
    // The default 3 is the old number of the Lower part, so an object with neither "isoPart" nor
    // "pv" ends up on 12.
    p.isoPart = migrateHarmonyPart(in.integer("isoPart", 3, -1000000, 1000000), usesCurrentNumbering(in));
    p.isoOctave = in.integer("isoOctave", -1, -3, 2);
    p.isoLevel = in.integer("isoLevel", 70, 1, 127);
    p.isoNote = in.integer("isoNote", -1, -1, 11);
    return p;
}

Json HarmonyPreset::toJson() const
{
    Json map = Json::object();
    map["name"] = name;
    Json list = Json::array();
    for (const auto& voice : voices)
        list.push_back(voice.toJson());
    map["voices"] = std::move(list);
    map["iso"] = iso;
    map["isoPart"] = isoPart;
    map["pv"] = currentVersion;
    map["isoOctave"] = isoOctave;
    map["isoFifth"] = isoFifth;
    map["isoFollow"] = isoFollow;
    map["isoLevel"] = isoLevel;
    map["isoNote"] = isoNote;
    map["chord"] = chord;
    return map;
}

std::optional<int> HarmonyPreset::voiceNote(const HarmonyVoice& voice, std::string_view scale, int root, int melody,
                                            const ChordClasses& chordClasses) const
{
    // Chromatic is tested first, so such a voice moves by semitones in chord mode too and sounds
    // even when no chord is held.
    if (voice.chromatic)
        return inMidi(melody + voice.steps);
    if (chord)
        return transposeByChordTones(chordClasses, melody, voice.steps);
    return transposeByScaleSteps(scale, root, melody, voice.steps);
}

std::vector<int> HarmonyPreset::voiceNotes(std::string_view scale, int root, int melody,
                                           const ChordClasses& chordClasses) const
{
    std::vector<int> notes;
    for (const auto& voice : voices)
        if (const auto note = voiceNote(voice, scale, root, melody, chordClasses))
            notes.push_back(*note);
    return notes;
}

namespace {

VoicedNote voiced(const HarmonyVoice& voice, int note, int velocity, int defaultPart)
{
    // Velocity 100 at level 80 gives 80. Levels above 100 can pass 127 and are capped; the lower
    // bound of 1 matters because a MIDI note-on with velocity 0 counts as a note-off.
    const int level = static_cast<int>(std::lround(velocity * voice.level / 100.0));
    return {voice.part < 0 ? defaultPart : voice.part, note, std::clamp(level, 1, 127)};
}

} // namespace

std::vector<VoicedNote> HarmonyPreset::voiceEvents(std::string_view scale, int root, int key, int velocity,
                                                   int defaultPart) const
{
    std::vector<VoicedNote> out;
    for (const auto& voice : voices) {
        std::optional<int> note;
        // The table is indexed by the key's distance from the root within the octave: key 64 over
        // root 2 reads entry 2, and a 3 there gives note 67. The entry is an offset from the key,
        // so no scale is consulted.
        if (voice.table)
            note = inMidi(key + (*voice.table)[static_cast<std::size_t>(pitchClass(key - root))]);
        else if (voice.chromatic)
            note = inMidi(key + voice.steps);
        else
            note = transposeByScaleSteps(scale, root, key, voice.steps);
        if (note)
            out.push_back(voiced(voice, *note, velocity, defaultPart));
    }
    return out;
}

// Neither this nor voiceEvents looks at the preset's chord flag; choosing between them is up to
// the caller. With an empty chord only the chromatic voices remain.
std::vector<VoicedNote> HarmonyPreset::chordModeVoices(const ChordClasses& chordClasses, int key, int velocity,
                                                       int defaultPart) const
{
    std::vector<VoicedNote> out;
    for (const auto& voice : voices) {
        const auto note =
            voice.chromatic ? inMidi(key + voice.steps) : transposeByChordTones(chordClasses, key, voice.steps);
        if (note)
            out.push_back(voiced(voice, *note, velocity, defaultPart));
    }
    return out;
}

std::vector<PartNote> HarmonyPreset::isoNotes(int root, int melody) const
{
    std::vector<PartNote> notes;
    if (!iso)
        return notes;
    // A fixed drone is placed from note 60: root 2 with isoOctave -1 gives 2 + 60 - 12 = 50. When
    // following, the octave shift applies to the melody note instead.
    const int note = isoFollow ? melody + 12 * isoOctave : (isoNote >= 0 ? isoNote : root) + 60 + 12 * isoOctave;
    const int part = isoPart < 0 ? 0 : isoPart;
    if (inMidi(note))
        notes.emplace_back(part, note);
    // Checked apart from the drone, so the fifth can sound alone: melody 7 followed an octave down
    // gives -5, which is dropped, while its fifth, 2, stays.
    if (isoFifth && inMidi(note + 7))
        notes.emplace_back(part, note + 7);
    return notes;
}

// Uses voiceNote to find the first voice already sounding the touched note and removes it; failing
// that, it searches for the smallest step count that lands there. Over "Equal" with root 0 and
// melody 60, touching 64 gives 2 steps, while 61 is no degree and becomes a chromatic voice of 1.
// Touching the melody itself or a note outside 0..127 returns an unchanged copy, name included.
HarmonyPreset HarmonyPreset::toggleTouchedVoice(std::string_view scale, int root, int melody, int touched,
                                                const ChordClasses& chordClasses) const
{
    HarmonyPreset next = copy();
    if (touched == melody || !inMidi(touched))
        return next;
    const auto sounding = std::find_if(next.voices.begin(), next.voices.end(), [&](const HarmonyVoice& voice) {
        return next.voiceNote(voice, scale, root, melody, chordClasses) == touched;
    });
    if (sounding != next.voices.end()) {
        next.voices.erase(sounding);
    }
    else {
        HarmonyVoice voice;
        const int direction = touched > melody ? 1 : -1;
        std::optional<int> found;
        if (next.chord) {
            // Chord steps land on chord tones only, so for another pitch class the search would be
            // in vain and the voice becomes chromatic.
            if (chordClasses.contains(pitchClass(touched)))
                for (int n = 1; n <= 12 && !found; ++n)
                    if (transposeByChordTones(chordClasses, melody, direction * n) == touched)
                        found = direction * n;
        }
        else {
            // Fourteen steps span two octaves of a seven-degree scale, which matches the
            // 24-semitone limit of chromatic steps.
            for (int n = 1; n <= 14 && !found; ++n)
                if (transposeByScaleSteps(scale, root, melody, direction * n) == touched)
                    found = direction * n;
        }
        if (found) {
            voice.steps = *found;
        }
        else {
            voice.chromatic = true;
            voice.steps = std::clamp(touched - melody, -24, 24);
        }
        // The voice at the front, the one longest in the list, makes room for the new one.
        if (next.voices.size() >= 3)
            next.voices.erase(next.voices.begin());
        next.voices.push_back(voice);
    }
    // Once renamed, the preset no longer matches a factory row, so further touches do not add
    // another " +".
    if (findFactoryHarmonyPreset(next.name) != nullptr)
        next.name = next.name == "Pa harmoni" ? "Harmonia ime" : next.name + " +";
    return next;
}

// Under the old numbering 3 becomes 12 and higher numbers fall back to 2, the last old Upper part;
// -1 keeps its meaning in both.
int migrateHarmonyPart(int part, bool currentNumbering)
{
    if (currentNumbering)
        return std::clamp(part, -1, lowerPart);
    return part == 3 ? lowerPart : std::clamp(part, -1, 2);
}

// "Equal" must stay first, because scalePitchClasses takes the front entry as its fallback.
const std::vector<std::pair<std::string, std::vector<int>>>& harmonyScales()
{
    static const std::vector<std::pair<std::string, std::vector<int>>> scales{
        {"Equal", {0, 2, 4, 5, 7, 9, 11}},    {"Rast", {0, 2, 4, 5, 7, 9, 11}},
        {"Bayati", {0, 2, 3, 5, 7, 8, 10}},   {"Saba", {0, 2, 3, 4, 7, 8, 10}},
        {"Sikah", {0, 1, 3, 5, 7, 8, 10}},    {"Huzam", {0, 1, 4, 5, 7, 8, 10}},
        {"Ushak", {0, 2, 3, 5, 7, 8, 10}},    {"Hijaz", {0, 1, 4, 5, 7, 8, 10}},
        {"Hijazkar", {0, 1, 4, 5, 7, 8, 11}}, {"Nahawand", {0, 2, 3, 5, 7, 8, 11}},
        {"Kurd", {0, 1, 3, 5, 7, 8, 10}},     {"Ajam (Major)", {0, 2, 4, 5, 7, 9, 11}},
        {"Nikriz", {0, 2, 3, 6, 7, 9, 10}},   {"Minor", {0, 2, 3, 5, 7, 8, 10}},
    };
    return scales;
}

namespace {
// The function-local static is set up on first use. The reference that allows writing stays inside
// this file; others get the const view or go through the setter.
std::vector<int>& scannedScale()
{
    static std::vector<int> intervals{0, 2, 4, 5, 7, 9, 11};
    return intervals;
}
} // namespace

const std::vector<int>& scannedHarmonyScale()
{
    return scannedScale();
}

void setScannedHarmonyScale(std::vector<int> intervals)
{
    scannedScale() = std::move(intervals);
}

std::optional<std::vector<int>> scaleIntervals(std::string_view scale)
{
    if (scale == "Scan")
        return scannedHarmonyScale();
    for (const auto& [name, intervals] : harmonyScales())
        if (name == scale)
            return intervals;
    return std::nullopt;
}

// Wrapping breaks the ascending order, hence the sort: "Equal" over root 2 yields 2, 4, 6, 7, 9,
// 11, 1 and leaves as 1, 2, 4, 6, 7, 9, 11. An empty scanned scale also falls back to "Equal", so
// the result is never empty.
std::vector<int> scalePitchClasses(std::string_view scale, int root)
{
    auto intervals = scaleIntervals(scale);
    if (!intervals || intervals->empty())
        intervals = harmonyScales().front().second;
    std::vector<int> classes;
    for (const int interval : *intervals)
        classes.push_back(pitchClass(interval + root));
    std::sort(classes.begin(), classes.end());
    return classes;
}

// Finds the note's degree, counts steps from there and carries whole octaves. In "Equal" over root
// 0, note 64 is degree index 2; 5 steps down give -3, which is octave -1 and index 4, so 64 - 4 +
// 7 - 12 = 55. The degrees have to be ascending, and since there is at least one, the division by
// n holds.
std::optional<int> transposeByScaleSteps(std::string_view scale, int root, int note, int steps)
{
    const auto degrees = scalePitchClasses(scale, root);
    const int n = static_cast<int>(degrees.size());
    const int p = pitchClass(note);
    // Stays at the top degree when the pitch class lies below all the degrees: with 1, 2, 4, 6, 7,
    // 9, 11, note 60 then drops to 59, the 11 of the octave below.
    int e = n - 1;
    if (const auto hit = std::find(degrees.begin(), degrees.end(), p); hit != degrees.end()) {
        e = static_cast<int>(hit - degrees.begin());
    }
    else {
        for (int i = 0; i < n; ++i)
            if (degrees[i] < p)
                e = i;
        // A note off the scale is first lowered to the nearest degree beneath it, and the steps
        // count from that degree.
        note -= pitchClass(p - degrees[e]);
    }
    const int t = e + steps;
    const int o = floorDiv(t, n);
    const int i = t - o * n;
    return inMidi(note - degrees[e] + degrees[i] + 12 * o);
}

bool scaleContainsNote(std::string_view scale, int tonic, int key)
{
    // The early return is needed because "Equal" lists just seven degrees for stepping, and
    // scalePitchClasses would judge an unknown name by that same list.
    if (scale == "Equal" || !scaleIntervals(scale))
        return true;
    const auto classes = scalePitchClasses(scale, tonic);
    return std::find(classes.begin(), classes.end(), pitchClass(key)) != classes.end();
}

std::vector<int> scaleDegreesFromNotes(const std::vector<int>& pitchClasses, int tonic)
{
    // The set sorts and removes repeats: pitch classes 2, 9, 6 over tonic 2 give 0, 4, 7.
    std::set<int> degrees{0};
    for (const int entry : pitchClasses)
        degrees.insert(pitchClass(entry - tonic));
    return {degrees.begin(), degrees.end()};
}

// Reduces the keys to pitch classes, then tries each shape on each held class as root, adding the
// lowest key after a slash when it is not the root. Keys an octave apart leave one class and give
// a bare note name; a set no shape fits is spelled out with dashes.
std::optional<std::string> chordNameOfKeys(const std::set<int>& keys)
{
    if (keys.size() < 2)
        return std::nullopt;
    std::vector<int> classes; // distinct, in the order of the keys from the lowest
    for (const int key : keys)
        if (std::find(classes.begin(), classes.end(), pitchClass(key)) == classes.end())
            classes.push_back(pitchClass(key));
    const auto& names = harmonyNoteNames();
    const auto name = [&](int pc) { return std::string(names[static_cast<std::size_t>(pc)]); };
    if (classes.size() == 1)
        return name(classes.front());
    struct Template {
        const char* suffix;
        std::vector<int> intervals;
    };
    // The order settles chords with two readings: C, E, G, A fits both Am7 and C6, and as "m7"
    // comes before "6" it is named "Am7/C". Likewise "sus4" wins over "sus2".
    static const std::vector<Template> templates = {
        {"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}}, {"7", {0, 4, 7, 10}}, {"m7b5", {0, 3, 6, 10}},
        {"dim7", {0, 3, 6, 9}},  {"6", {0, 4, 7, 9}},   {"m6", {0, 3, 7, 9}}, {"mMaj7", {0, 3, 7, 11}},
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},      {"dim", {0, 3, 6}},   {"aug", {0, 4, 8}},
        {"sus4", {0, 5, 7}},     {"sus2", {0, 2, 7}},   {"7", {0, 4, 10}},    {"5", {0, 7}},
    };
    const std::set<int> held(classes.begin(), classes.end());
    const int bass = classes.front();
    for (const auto& shape : templates) {
        if (shape.intervals.size() != classes.size())
            continue;
        // Trying the bass first gives symmetric shapes such as "aug" and "dim7", which fit on
        // every one of their notes, the lowest key as root.
        for (const int root : classes) { // the bass comes first
            std::set<int> built;
            for (const int interval : shape.intervals)
                built.insert(pitchClass(root + interval));
            if (built == held)
                return name(root) + shape.suffix + (root == bass ? "" : "/" + name(bass));
        }
    }
    std::string joined;
    for (const int pc : classes)
        joined += (joined.empty() ? "" : "-") + name(pc);
    return joined;
}

// Walks semitone by semitone and counts the chord tones met. The starting note is not counted and
// need not belong to the chord: over 0, 4, 7, one step down from 62 gives 60 and two steps up give
// 67. Zero steps yield no note, so such a voice stays silent in chord mode.
std::optional<int> transposeByChordTones(const ChordClasses& chordClasses, int note, int steps)
{
    if (chordClasses.empty() || steps == 0)
        return std::nullopt;
    const int direction = steps > 0 ? 1 : -1;
    const int wanted = std::abs(steps);
    int counted = 0;
    // The limit of 48 semitones ends the walk when the chord has too few tones: a single pitch
    // class is met four times at most, so five steps give nothing.
    for (int move = 0; move < 48 && counted < wanted; ++move) {
        note += direction;
        if (chordClasses.contains(pitchClass(note)))
            ++counted;
    }
    return counted == wanted ? inMidi(note) : std::nullopt;
}

namespace {

struct VoiceRow {
    int steps;
    int level;
    bool chromatic = false;
};

// What the arguments do not cover keeps the HarmonyPreset defaults, such as the drone on the Lower
// part one octave down.
HarmonyPreset presetOf(std::string name, std::vector<VoiceRow> voices, bool iso = false, bool chord = false,
                       bool isoFifth = false)
{
    HarmonyPreset p(std::move(name));
    for (const auto& row : voices) {
        HarmonyVoice voice;
        voice.steps = row.steps;
        voice.level = row.level;
        voice.chromatic = row.chromatic;
        p.voices.push_back(voice);
    }
    p.iso = iso;
    p.chord = chord;
    p.isoFifth = isoFifth;
    return p;
}

std::vector<FactoryHarmonyPreset> buildFactoryTable()
{
    std::vector<FactoryHarmonyPreset> rows;
    const auto add = [&rows](std::string name, std::vector<VoiceRow> voices, bool iso = false, bool chord = false,
                             bool isoFifth = false) {
        // Captured by copy, since the parameters are gone by the time build is called; each call
        // then assembles its own preset.
        rows.push_back({name, [=] { return presetOf(name, voices, iso, chord, isoFifth); }});
    };
    add("Pa harmoni", {});
    add("Tercë sipër", {{2, 80}});
    add("Tercë poshtë", {{-2, 80}});
    add("Sekstë poshtë", {{-5, 80}});
    add("Kuartë poshtë", {{-3, 80}});
    add("Kuintë sipër", {{4, 80}});
    // The third value marks the step as semitones, so this is a plain octave in whatever scale;
    // rows without it count degrees.
    add("Oktavë poshtë", {{-12, 80, true}});
    add("Duet: sekstë + oktavë", {{-5, 80}, {-12, 60, true}});
    add("Trio: tercë + kuintë", {{-2, 80}, {-4, 70}});
    add("Kuartet bllok", {{-2, 80}, {-4, 80}, {-7, 70}});
    add("Iso (burdon)", {}, true);
    add("Iso + kuintë", {}, true, false, true);
    add("Iso + tercë poshtë", {{-2, 80}}, true);
    add("Polifoni: iso + kuartë", {{-3, 75}}, true);
    // The last true sets chord, which makes the steps count chord tones: over held 0, 4, 7 and
    // melody 72, the trio's -1 and -2 below give 67 and 64.
    add("Akord: duet (Real-Time)", {{-1, 80}}, false, true);
    add("Akord: trio (Real-Time)", {{-1, 80}, {-2, 75}}, false, true);
    add("Akord: bllok 4 zëra (Real-Time)", {{-1, 80}, {-2, 80}, {-3, 70}}, false, true);
    add("Akord: sipër + poshtë (Real-Time)", {{1, 70}, {-1, 80}}, false, true);

    // One voice a third above (or below) that follows a twelve-step table instead of the scale.
    const std::pair<const char*, std::array<int, 12>> tables[] = {
        {"Ballkan: maxhor natyror", {4, 4, 3, 4, 3, 4, 4, 4, 4, 3, 4, 3}},
        {"Ballkan: maxhor harmonik", {4, 4, 3, 4, 3, 3, 4, 4, 4, 3, 4, 3}},
        {"Ballkan: maxhor melodik", {4, 4, 3, 4, 3, 3, 4, 3, 4, 3, 4, 3}},
        {"Ballkan: maxhor serb (tercë poshtë)", {-3, -4, -3, -2, -4, -3, -4, -3, -3, -4, -2, -3}},
        {"Ballkan: minor natyror", {3, 4, 3, 4, 4, 3, 4, 3, 4, 4, 4, 3}},
        {"Ballkan: minor natyror (tercë poshtë)", {-4, -3, -3, -3, -4, -3, -4, -4, -3, -4, -3, -4}},
        {"Ballkan: minor harmonik", {3, 4, 3, 4, 4, 3, 4, 4, 4, 4, 4, 3}},
        {"Ballkan: minor melodik", {3, 4, 3, 4, 4, 3, 4, 4, 4, 3, 4, 3}},
        {"Ballkan: minor frigjian", {3, 4, 3, 4, 4, 3, 4, 3, 4, 4, 3, 3}},
        {"Ballkan: minor cigan (biharmonik)", {3, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 3}},
        {"Ballkan: Hixhaz", {4, 4, 3, 4, 3, 3, 3, 3, 4, 3, 3, 4}},
        {"Ballkan: unison", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Ballkan: iso", {0, -1, -1, -2, -4, -5, -6, -7, -8, -9, -10, -11}},
    };
    for (const auto& [name, table] : tables) {
        // The closure owns a string and a copy of the array, because tables is local and ends with
        // this function.
        rows.push_back({name, [name = std::string(name), intervals = table] {
                            // The 2 steps are only a base value here: voiceEvents reads the table
                            // before the steps.
                            auto p = presetOf(name, {{2, 80}});
                            p.voices.front().table = intervals;
                            return p;
                        }});
    }
    return rows;
}

} // namespace

const std::vector<FactoryHarmonyPreset>& factoryHarmonyPresets()
{
    // Built on the first call and never changed afterwards, so pointers from
    // findFactoryHarmonyPreset stay valid while the program runs.
    static const std::vector<FactoryHarmonyPreset> rows = buildFactoryTable();
    return rows;
}

const FactoryHarmonyPreset* findFactoryHarmonyPreset(std::string_view name)
{
    for (const auto& row : factoryHarmonyPresets())
        if (row.name == name)
            return &row;
    return nullptr;
}

const std::array<std::string_view, 12>& harmonyNoteNames()
{
    static const std::array<std::string_view, 12> names{"C",  "C#", "D",  "Eb", "E",  "F",
                                                        "F#", "G",  "Ab", "A",  "Bb", "B"};
    return names;
}

std::string noteNameWithOctave(int note)
{
    // Floor division keeps the octave in line with pitchClass below zero: -1 is "B" of octave -2,
    // where plain division would give -1.
    return std::string(harmonyNoteNames()[static_cast<std::size_t>(pitchClass(note))]) +
           std::to_string(floorDiv(note, 12) - 1);
}

} // namespace brovane::synth_model
