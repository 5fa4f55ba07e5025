// A short audio preview: WAV bytes played from memory on the default audio output, one preview at a time in the
// whole program. Playing starts a new preview in place of the one sounding; a preview that reaches its end lets
// its output go by itself.
#pragma once

#include <cstdint>
#include <span>

namespace brovane::viewers {

// Stops any preview, then plays the bytes. False when they are no audio the program decodes or no output opens.
bool playWavPreview(std::span<const std::uint8_t> wavBytes);
inline bool playWavBytes(std::span<const std::uint8_t> wavBytes)
{
    return playWavPreview(wavBytes);
}
// Stops the preview sounding, if any.
void stopPlaySound();
// True from a successful playWavPreview until its end or stopPlaySound.
bool wavPreviewPlaying();

} // namespace brovane::viewers
