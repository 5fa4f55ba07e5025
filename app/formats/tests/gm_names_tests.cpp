// The General MIDI program a keyboard Sound's name calls for, on names as keyboards and players write them.
#include "app/formats/gm_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace brovane::formats {
namespace {

TEST(GmProgramForSoundName, NamesOfEveryFamilyInBothLanguages)
{
    struct Case {
        const char* name;
        int program;
    };
    const std::vector<Case> cases{
        // A specific instrument before its family.
        {"E.Piano 1", 4},
        {"Piano Elektrik", 4},
        {"Piano i Madh", 0},
        {"Pianino", 0},
        {"Bassoon", 70},
        {"Accordion Bassoon", 21},
        {"English Horn", 69},
        {"French Horn", 60},
        {"Pan Flute", 75},
        {"Flute", 73},
        {"Muted Trumpet", 59},
        {"Harmon Mute", 59},
        {"Tinkle Bell", 112},
        {"Tubular Bells", 14},
        {"Violinçel", 42},
        {"Violinë Cigane", 40},
        // The priority rules' pad rule stands for a warm pad.
        {"Pad i Ngrohtë", 89},
        // Chromatic percussion and organ.
        {"Vibrafon", 11},
        {"Ksilofon", 13},
        {"Zile", 14},
        {"Organo Leslie", 18},
        {"Harmonikë", 21},
        // Guitars: the word after "Kitarë" picks the kind.
        {"Kitarë Akustike", 25},
        {"Kitare Klasike", 24},
        {"Kitarë Jazz", 26},
        {"Kitarë Elektrike", 27},
        {"Kitarë Distortion", 30},
        {"Kitarë", 24},
        // Bass: "bas akustik" before "bas".
        {"Bas Akustik", 32},
        {"Kontrabas", 32},
        {"Bas Sub Tube", 38},
        {"Bas Mono (i ulëti)", 38},
        {"Bas i fortë", 33},
        {"Basic Lead", 81},
        // Strings, ensembles, brass.
        {"Tela", 48},
        {"Orkestër Harqesh", 48},
        {"Kor", 52},
        {"Korg Thing", 0},
        {"Trumbetë Solo", 56},
        {"Trombon", 57},
        {"Seksion Bronzi", 61},
        // Reed and pipe.
        {"Saksofon Dasme", 65},
        {"Saksofon Tenor", 66},
        {"Saksofon Soprano", 64},
        {"Duduk i Butë", 69},
        {"Kaval Shqiptar", 77},
        {"Ney Breath", 77},
        {"Fyell Malësor", 73},
        {"Klarinet Ballkanik", 71},
        // Synth lead, pad and effects.
        {"Calliope", 82},
        {"Charang", 84},
        {"Poly Synth", 90},
        {"Bowed Glass", 92},
        {"Crystal", 98},
        {"Goblin", 101},
        {"Sci-Fi", 103},
        {"Synth Hit Lead", 55},
        {"Synth", 81},
        // Ethnic.
        {"Çifteli", 105},
        {"Cifteli", 105},
        {"Saz / Çifteli", 105},
        {"Sharki", 105},
        {"Qanun", 107},
        {"Lahuta", 110},
        {"Surla me Iso", 111},
        {"Zurna Dasme", 111},
        {"Gajde Ballkanike", 109},
        // Percussive and sound effects.
        {"Agogo", 113},
        {"Wood Block", 115},
        {"Synth Drum", 118},
        {"Reverse Cymbal", 119},
        {"Helicopter", 125},
        {"Applause", 126},
        {"Gun Shot", 127},
        // Nothing known: the piano.
        {"", 0},
        {"Qwzx 3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gmProgramForSoundName(c.name), c.program) << c.name;
}

} // namespace
} // namespace brovane::formats
