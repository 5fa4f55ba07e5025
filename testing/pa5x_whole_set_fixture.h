// A whole Pa5X set as keyboards leave them, to convert into a Pa4X set: styles in several bank folders (two carrying
// the pad "Brass Hits" inside them), pads and keyboard sets in their folders, USER Sound banks of every kind the
// conversion meets, a Pa5X multisample file and sample banks with stereo samples and places no Pa4X bank has.
#pragma once

#include "app/formats/sound_address.h"
#include "testing/pa5x_kst_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brovane::testing {

// The style archive with a pad scene "PadSet1.scn" holding the named pads (each a one-note pad of its own MIDI).
formats::ByteVector kstStyleArchiveWithPads(const KstStyleSpec& spec, const std::vector<std::string>& padNames);

// What the whole set holds where a test looks for it.
struct WholePa5xSet {
    std::vector<std::string> styleFiles;          // relative paths, in writing order
    formats::SoundAddress movedSound{121, 70, 2}; // USER07 program 3: no Pa4X bank answers there
    std::string movedSoundName = "Far Lead";
};

// Writes the folder (which must not exist yet):
//   STYLE/Favorite 02/1 Ballad.stg, 2 Swing.stg  (both carry "Brass Hits"; Ballad also "Strings Pad", Swing "Stab")
//   STYLE/User 01/1 Pop.stg, STYLE/Latin/1 Salsa.stg (Salsa's Bass calls movedSound)
//   PAD/User 01/Hit.pdc, KEYBOARDSET/User 01/1 Grand.ksc
//   SOUND/USER01.PCG (Sounds at programs 0 and 5; program 5 in the Pa5X-only layout 0x2000), USER03, USER04, USER06,
//   USER07.PCG, USERDK01.PCG, Extra/user02.pcg, Old/USER05.PCG and New/USER05.PCG (one name in two folders, both with
//   a Sound at program 1), chunk id 0x1003 elsewhere
//   MULTISMP/RAM.KMP (Pa5X layout), PCM/RAM01.PCM, PCM/Far/FAR.PCM, PCM/RAM04.PCM: the Pa5X sample fixture, its
//   stereo "Kick" at bank 120 and "Unused" at bank 3 slot 200, both played by the multisample "Pad" here; USER01's
//   "Piano" plays both multisamples.
WholePa5xSet writeWholePa5xSet(const std::filesystem::path& folder);

} // namespace brovane::testing
