#pragma once
// The program's one sample-rate converter: band-limited interpolation with a Kaiser-windowed sinc of 24 zero
// crossings each side (beta 8.6), read from a table of 512 steps per crossing with linear interpolation between
// steps. Going down, the cut-off sits at 0.97 of the new Nyquist frequency. Every output frame is computed on its own
// from the input around it (the frames beyond the ends count as silence), in the same order whether the work is
// shared out on the worker pool or not, so a result never depends on how many threads made it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brovane::sampler {

// The length of `length` frames at rate `from` converted to rate `to`, rounded to the nearest frame.
std::size_t resampledLength(std::size_t length, int from, int to);

// 16-bit mono frames from rate `from` to rate `to`, resampledLength() frames long, rounded and clamped to 16 bits.
// The frames as they are for a rate below 1, equal rates or no frames.
std::vector<std::int16_t> resampleSinc(const std::vector<std::int16_t>& frames, int from, int to);

// Interleaved float frames of `channels` channels from rate `from` to rate `to`, `outFrames` frames long (the
// caller chooses how it rounds); samples are not clamped. The samples as they are for a rate or channel count below
// 1 or equal rates; an odd trailing sample that makes no whole frame is left out.
std::vector<float> resampleSinc(std::span<const float> interleaved, int channels, int from, int to,
                                std::size_t outFrames);

} // namespace brovane::sampler
