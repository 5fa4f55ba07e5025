#pragma once
// The General MIDI sound that plays in place of a keyboard sound address wherever the keyboard's own sounds are
// not at hand.
#include "app/formats/factory_sounds.h"
#include "app/shell/app_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct SoundAddress {
    int msb = 0;
    int lsb = 0;
    int program = 0;
    friend bool operator==(const SoundAddress&, const SoundAddress&) = default;
};

// The user's "soundMap" entry for the address ("msb.lsb.program" to "msb.lsb.program") wins; else a drum address
// (MSB 120 or 127) plays as the kit (120, 0, kit), the kit named after the catalogue's sound when it has one; a
// melodic sound of the catalogue plays as (0, 0, gmProgramForFactorySound); any other address comes back unchanged.
// Never fails: a stored value of another form counts as no entry.
SoundAddress gmSoundFor(const shell::AppSettings& settings, int msb, int lsb, int program);

// The General MIDI program of a melodic factory sound: its category's family range, the sound's own program when it
// lies in that range, else a name rule (none for "GM..." categories), else the family's first program ("ethnic"
// keeps the sound's own); a category of no family keeps the program.
int gmProgramForFactorySound(const formats::FactorySound& sound);

// A stored "soundMap" value: three decimal parts; a middle part above 127 after MSB 0 is a library bank number
// (MSB x 128 + LSB) as older versions wrote it, and is split into its MSB and LSB. None for any other form.
std::optional<SoundAddress> parseSoundMapValue(const std::string& text);
// The key and value texts of "soundMap": "msb.lsb.program".
std::string soundMapText(int msb, int lsb, int program);

// One preset of a loaded library bank: bank = MSB x 128 + LSB, 128 for drum kits.
struct LibraryPreset {
    int bank = 0;
    int program = 0;
    std::string name;
};

// A loaded library bank that can list its presets (an SF2 bank does); the Sound Map offers them.
class LibraryPresetList {
  public:
    virtual ~LibraryPresetList() = default;
    virtual std::vector<LibraryPreset> libraryPresetList() const = 0;
};

} // namespace brovane::synth_model
