// A whole Pa4X set to convert into a Pa5X set, and the Pa5X template set it is poured into, written as folders. The
// banks are built byte by byte from the keyboard's layouts (the style, pad, keyboard-set and resource fixtures), never
// through the converter under test.
#pragma once

#include "testing/style_conversion_fixtures.h"

#include <filesystem>
#include <string>

namespace brovane::testing {

struct Pa4xConversionSetSpec {
    bool styleBanks = true;          // STYLE/USER01.STY (Jazz in slot 0, A/B in slot 5), STYLE/FAVORITE02.STY (Swing)
    bool pa5xMultisamples = false;   // MULTISMP/RAM.KMP already in the Pa5X layout
    bool firstSampleBank = true;     // PCM/RAM01.PCM, which the multisamples' zones play
    bool unsafeNames = false;        // banks "...STY", "...PAD", "CON.PAD" and entries "", ".", "..", "CON", "a/b"
    bool repeatedBankFolder = false; // STYLE/User1.STY, whose folder is that of USER01.STY, with Jazz in slot 0
};

// Every style calls the pad of USER06.PAD slot 3 ("Brass Hit"); Jazz also calls slot 7 of that bank, which is empty.
// PAD/USER01.PAD holds two pads named Intro, PAD/USER03.PAD is no Korg bank, KEYBOARDSET/USER01.PRF holds Piano (slot
// 0) and Strings (slot 1). SOUND/USER01.PCG holds two Sounds (chunk 0x1005), "Odd" (0x1009) and "Fine" (0x1008);
// MULTISMP/RAM.KMP and PCM/RAM01.PCM, RAM02.PCM are sampleFixtureResources (one sample in the predictive code).
void writePa4xConversionSet(const std::filesystem::path& folder, const Pa4xConversionSetSpec& spec = {});

// The names the set's styles carry, the pad bank the styles call and its slot.
inline constexpr int kCalledPadBank = 25;
inline constexpr int kCalledPadSlot = 3;

// A set of the size a full keyboard holds, for benchmarks: style banks FAVORITE01.. then USER01.. of styles that
// call pads, pad banks USER01.. of 24 pads, one keyboard-set bank, the Sounds, and 16-bit samples of 1 MiB each in
// PCM banks of 48, with their multisample file.
struct LargePa4xSetSpec {
    int styleBanks = 13;
    int stylesPerBank = 48;
    int padBanks = 10;
    std::size_t sampleBytes = 200u << 20;
};
void writeLargePa4xSet(const std::filesystem::path& folder, const LargePa4xSetSpec& spec);

struct Pa5xTemplateSetSpec {
    Pa5xTemplateSpec style;   // STYLE/User 01/000 Template.stg
    bool multisamples = true; // MULTISMP/RAM.KMP in the Pa5X layout
    bool samples = true;      // PCM/RAM01.PCM in the Pa5X form
};

// A Pa5X set with a template style, PAD/User 01/Hit.pdc, KEYBOARDSET/User 01/1 Grand.ksc and the resource banks.
void writePa5xTemplateSet(const std::filesystem::path& folder, const Pa5xTemplateSetSpec& spec = {});

// The template archives of that set.
formats::ByteVector templatePadArchive();
formats::ByteVector templateKeyboardSetArchive();

} // namespace brovane::testing
