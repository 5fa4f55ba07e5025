// A Kontakt instrument that has been read becomes one SF2 of the synth library: the groups that play, one sound per
// keyswitch articulation, each zone's level, tuning, pan and envelope carried over, its sample found beside the
// instrument (or inside a monolith), and a report of what was left out.
#pragma once

#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/kontakt/kontakt_preset.h"

#include <filesystem>
#include <optional>

namespace brovane::sampler {

using synth_model::KontaktDetails;

inline constexpr const char* kontaktSamplesProtectedText =
    "Samples e këtij instrumenti janë brenda arkivit të mbrojtur të librarisë (.nkx/.nkc): nuk hapen dhe nuk "
    "deshifrohen.";
inline constexpr const char* kontaktSamplesNotFoundText =
    "Samples nuk u gjetën (p.sh. {f}). Lëre skedarin .nki brenda dosjes së librarisë, me dosjen Samples pranë, si "
    "në origjinal.";
inline constexpr const char* kontaktNoPlayingZonesText = "Instrumenti Kontakt nuk ka zona që luhen";
inline constexpr const char* kontaktSamplesUnreadText = "Samples nuk u lexuan: {e}";

// Sounds kept over one instrument; the rest are dropped without an error.
inline constexpr std::size_t maxKontaktSounds = 512;

// The sounds before the SF2 is built: the pool, the presets and what was left out; the failures of
// convertKontaktInstrument when no sound could be made.
struct KontaktSounds {
    ImportedInstrument instrument;
    KontaktDetails details;
};
KontaktSounds convertKontaktSounds(const std::filesystem::path& nkiPath, const KontaktInstrument& instrument);

// The SF2 bytes and the report (its kontaktDetails set); a format error when no sound could be made.
ImportResult convertKontaktInstrument(const std::filesystem::path& nkiPath, const KontaktInstrument& instrument,
                                      std::optional<int> targetRate);

// Opens the .nki, reads its instrument and converts it; the file is closed on every path.
ImportResult importKontaktFile(const std::filesystem::path& path, std::optional<int> targetRate);

} // namespace brovane::sampler
