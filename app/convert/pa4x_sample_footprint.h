// What one PCM sample costs in a Pa4X set's sample memory: the keyboard stores every sample as one channel, 16-bit
// when the sample is 16-bit or stereo (a stereo sample is mixed down), else 8 bits a frame.
#pragma once

#include "app/formats/pcm_bank.h"

#include <cstdint>

namespace brovane::convert {

// frameCount x 2 when the sample is 16-bit or stereo, else frameCount; the header reads' std::out_of_range for a
// stored chunk too short to hold the fields.
std::int64_t pa4xSampleFootprint(const formats::PcmSampleRef& sample);

} // namespace brovane::convert
