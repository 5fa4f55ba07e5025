#pragma once
// The synth's harmoniser: voices added to each melody note, moved by degrees of a named scale, by tones of the
// chord the left hand holds, or by plain semitones, and a drone ("iso") on the tonic, a chosen pitch class or the
// melody itself. Presets are values: every change works on a copy and hands it on.
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::synth_model {

// Part indexes: 0..11 are Upper 1..12, 12 is Lower.
inline constexpr int lowerPart = 12;

struct HarmonyVoice {
    int steps = 2;          // scale degrees, chord tones or (chromatic) semitones; -24..24, negative below
    bool chromatic = false; // steps count semitones
    int part = -1;          // -1..12; -1 = every part that plays the melody
    int level = 80;         // percent of the melody's velocity, 1..127
    // Semitones per pitch class of the melody counted from the harmony root; the note logic uses it in place of
    // steps in scale mode. Each -24..24.
    std::optional<std::array<int, 12>> table;

    // Throws synth_engine::StoredRecordError naming the key when a value has the wrong JSON kind.
    static HarmonyVoice fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const HarmonyVoice&, const HarmonyVoice&) = default;
};

using ChordClasses = std::set<int>;
using PartNote = std::pair<int, int>; // (part index, note)

// A harmony voice as it sounds for one melody key.
struct VoicedNote {
    int part = -1;
    int note = 0;
    int velocity = 0;
    friend bool operator==(const VoicedNote&, const VoicedNote&) = default;
};

struct HarmonyPreset {
    std::string name = "Harmonia";
    std::vector<HarmonyVoice> voices;
    bool iso = false;
    int isoPart = lowerPart; // -1..12; below 0 sounds on part 0
    int isoOctave = -1;      // -3..2
    bool isoFifth = false;
    bool isoFollow = false; // the drone doubles the melody
    int isoLevel = 70;      // velocity, 1..127
    int isoNote = -1;       // pitch class, -1 = the harmony root
    bool chord = false;     // voices count tones of the left-hand chord

    HarmonyPreset() = default;
    explicit HarmonyPreset(std::string presetName) : name(std::move(presetName)) {}

    // Throws synth_engine::StoredRecordError naming the key when a value has the wrong JSON kind; nothing is half-read.
    static HarmonyPreset fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    HarmonyPreset copy() const { return fromJson(toJson()); }

    bool isActive() const { return iso || !voices.empty(); }

    std::optional<int> voiceNote(const HarmonyVoice& voice, std::string_view scale, int root, int melody,
                                 const ChordClasses& chordClasses) const;
    // The notes of the voices in order, leaving out those that fall outside 0..127.
    std::vector<int> voiceNotes(std::string_view scale, int root, int melody, const ChordClasses& chordClasses) const;
    // The voices for a melody key along the scale (a voice's own table wins, a chromatic voice moves by semitones)
    // or along the left-hand chord (chromatic voices still by semitones). A voice without a part takes
    // `defaultPart`; the velocity is scaled by the voice's level; notes outside 0..127 are left out.
    std::vector<VoicedNote> voiceEvents(std::string_view scale, int root, int key, int velocity, int defaultPart) const;
    std::vector<VoicedNote> chordModeVoices(const ChordClasses& chordClasses, int key, int velocity,
                                            int defaultPart) const;
    // The drone notes with their parts: the drone, then its fifth when asked for.
    std::vector<PartNote> isoNotes(int root, int melody) const;
    // A copy with the voice that sounds `touched` removed, or a new voice that reaches it added (three at most);
    // a factory name is changed so the result never poses as the factory preset.
    HarmonyPreset toggleTouchedVoice(std::string_view scale, int root, int melody, int touched,
                                     const ChordClasses& chordClasses = {}) const;

    friend bool operator==(const HarmonyPreset&, const HarmonyPreset&) = default;
};

// Objects written before the parts were numbered as today knew three Upper parts and the Lower as 3.
int migrateHarmonyPart(int part, bool currentNumbering);

// The built-in scales as semitone intervals from the root, in the order the menus list them.
const std::vector<std::pair<std::string, std::vector<int>>>& harmonyScales();
// The intervals of a scale name; "Scan" is the scanned scale; nothing for an unknown name.
std::optional<std::vector<int>> scaleIntervals(std::string_view scale);
// The scale's pitch classes from `root`, ascending; an unknown name counts as "Equal".
std::vector<int> scalePitchClasses(std::string_view scale, int root);
std::optional<int> transposeByScaleSteps(std::string_view scale, int root, int note, int steps);
std::optional<int> transposeByChordTones(const ChordClasses& chordClasses, int note, int steps);

// False only for a key whose pitch class a known scale leaves out; "Equal" and unknown names hold every key.
bool scaleContainsNote(std::string_view scale, int tonic, int key);
// The degrees of played pitch classes over a tonic: sorted, distinct, always with 0.
std::vector<int> scaleDegreesFromNotes(const std::vector<int>& pitchClasses, int tonic);
// The name of the chord the keys make ("Am7/C", "Caug", "C-C#-D"); none for fewer than two keys.
std::optional<std::string> chordNameOfKeys(const std::set<int>& keys);

// The scale the synth window scanned from played notes; [0, 2, 4, 5, 7, 9, 11] until it scans one. UI thread.
const std::vector<int>& scannedHarmonyScale();
void setScannedHarmonyScale(std::vector<int> intervals);

struct FactoryHarmonyPreset {
    std::string name;
    std::function<HarmonyPreset()> build; // a fresh preset on every call
};
const std::vector<FactoryHarmonyPreset>& factoryHarmonyPresets();
const FactoryHarmonyPreset* findFactoryHarmonyPreset(std::string_view name);

// The pitch class names with flats, as the harmoniser prints them: "C", "C#", "D", "Eb", ...
const std::array<std::string_view, 12>& harmonyNoteNames();
// "C4" for 60, "C-1" for 0.
std::string noteNameWithOctave(int note);

inline int pitchClass(int note)
{
    return ((note % 12) + 12) % 12;
}

} // namespace brovane::synth_model
