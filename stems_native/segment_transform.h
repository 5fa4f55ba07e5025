#pragma once
// The spectrogram a hybrid separation model takes beside the audio of its segment, and the inverse of the spectra
// it answers, framed as the model's reference code frames them: the segment is padded by three half hops on the
// left (and up to a whole number of hops on the right), framed by a periodic Hann window of 4096 centred on every
// hop of 1024 with padded ends, normalised by the square root of the window length, the Nyquist bin and the two
// edge frames on each side dropped. The inverse puts back the dropped bin and frames as zeros, overlap-adds the
// windowed frames, divides by the summed squared window and cuts the segment out again.

#include <cstdint>
#include <memory>

namespace brovane::stems_native {

inline constexpr int64_t kSpectrumSegment = 343980;
inline constexpr int64_t kFftSize = 4096;
inline constexpr int64_t kHop = 1024;
inline constexpr int64_t kBins = 2048;
inline constexpr int64_t kFrames = 336;
inline constexpr int64_t kSpectrumPlane = kBins * kFrames;

class SpectrogramTransform {
  public:
    SpectrogramTransform();
    ~SpectrogramTransform();
    SpectrogramTransform(const SpectrogramTransform&) = delete;
    SpectrogramTransform& operator=(const SpectrogramTransform&) = delete;

    // `audio` holds the two channels' kSpectrumSegment frames one after the other; `spectrogram` receives
    // [4][kBins][kFrames]: the real and then the imaginary part of the first channel, then of the second.
    void forward(const float* audio, float* spectrogram);
    // `spectra` holds [sources][4][kBins][kFrames] as forward writes them; the inverse of each source's two
    // channels is added to `audio`, [sources][2][kSpectrumSegment].
    void inverseAdd(const float* spectra, int64_t sources, float* audio);

  private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

} // namespace brovane::stems_native
