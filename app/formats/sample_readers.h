// Readers of set samples and multisample rows that the viewers and the built-in synth share: a sample's rate from its
// listed header, its audio as one 16-bit channel from the bytes of its bank file, and the key table and sample rate
// of a multisample's rows.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/sound_layout.h" // zoneIsFactory

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::formats {

// The rate field of the sample's header, from the entry already in memory. Errors of PcmSampleRef::header.
std::uint32_t pcmSampleRate(const PcmSampleRef& sample);

// The sample's chunk in the bytes of its bank file, proved to be the data that were listed (same body length, same
// content key): first at its recorded place, else searched by id. KorgFormatException path + ": sample \"" + name +
// "\" ndryshoi në disk pas leximit" when the file no longer holds it.
SharedBytes locatePcmSampleChunk(const PcmSampleRef& sample, const SharedBytes& fileBytes);

// The sample as one 16-bit channel (channels mixed by their truncated mean), found again in its bank file's bytes;
// none for a format that does not decode. Compressed samples use the coefficients of the multisample row that names
// them, or the fixed pair without one. Errors of locatePcmSampleChunk, and KorgFormatException when the data are
// shorter than the header promises.
std::optional<std::vector<std::int16_t>>
pcmMonoSamples(const PcmSampleRef& sample, const SharedBytes& fileBytes,
               std::optional<PredictorCoefficients> coefficients = std::nullopt);

// The 128 bytes of the multisample's key table: byte k is the zone of MIDI key k, 255 none. std::out_of_range when
// the row is too short to hold them.
std::array<std::uint8_t, 128> multisampleKeyMap(const Multisample& multisample);

// The zone's sample rate in Hz: the big-endian 32-bit number ending one byte after the layout's rate offset; 0 for a
// factory zone (its sample row is all zero) or a row too short to hold it.
int kmpZoneSampleRate(const KmpZone& zone);

} // namespace brovane::formats
