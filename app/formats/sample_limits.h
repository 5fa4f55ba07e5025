#pragma once
// What a sample from outside must be for an instrument to play it, on every road that takes audio in: a rate the
// synth can play and a few frames at least. Outside these the header is damaged or the sample is nothing a player
// hears, and converting it would cost memory out of all proportion to the file.
#include <cstdint>

namespace brovane::formats {

inline constexpr int minSampleRate = 1000;
inline constexpr int maxSampleRate = 384000;
// Fewer frames than this play as nothing, and players refuse such a zone.
inline constexpr int minPlayableFrames = 8;

inline constexpr bool playableSampleRate(long long rate)
{
    return rate >= minSampleRate && rate <= maxSampleRate;
}

// Why a sample was left out, for the caller to say by the sample's name ({n}).
struct SampleRefusal {
    enum class Kind { rate, tooShort } kind = Kind::rate;
    long long value = 0; // the rate it states, or the frames it has
};

// The refusals in the user's words, with {n} the sample, {r} the rate, {k} the frames and {m} minPlayableFrames.
inline constexpr const char* sampleRateNotTakenText =
    "Sample-i {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: nuk merret";
inline constexpr const char* shortSampleNotTakenText =
    "Sample-i {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u luajtur: nuk merret";

} // namespace brovane::formats
