#include "stems_native/segment_transform.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace brovane::stems_native {
namespace {

// Three half hops of reflection on the left; on the right, as many frames as make whole hops, plus the same.
constexpr int64_t kSidePad = kHop / 2 * 3;                                  // 1536
constexpr int64_t kRightPad = kSidePad + kFrames * kHop - kSpectrumSegment; // 1620
constexpr int64_t kPaddedLength = kSpectrumSegment + kSidePad + kRightPad;  // 347136
constexpr int64_t kCentre = kFftSize / 2;
constexpr int64_t kFramedLength = kPaddedLength + 2 * kCentre;
// Frames of the padded signal: the model sees frames 2 .. 2 + kFrames, the other four are zero on the way back.
constexpr int64_t kAllFrames = (kFramedLength - kFftSize) / kHop + 1; // 340
constexpr int64_t kFirstFrame = 2;
constexpr float kNorm = 1.0f / 64.0f; // 1 / sqrt(kFftSize)

// The planner is process-wide state that other code of the process uses too; once made thread-safe, every plan
// made anywhere in the process is serialised by FFTW itself.
std::once_flag plannerOnce;

struct FftwFree {
    void operator()(void* block) const { fftwf_free(block); }
};
template <typename T> using FftwBlock = std::unique_ptr<T[], FftwFree>;

template <typename T> FftwBlock<T> fftwBlock(size_t count)
{
    T* block = static_cast<T*>(fftwf_malloc(count * sizeof(T)));
    if (block == nullptr)
        throw std::bad_alloc();
    return FftwBlock<T>(block);
}

// The padding of the model's reference code, whose spectrogram the model is run on here so that the stems equal
// that code's: on the right a reflection about the last sample, without repeating it; on the left the first sample
// and then zeros (the reference fills its left side from places it has not written yet).
void referencePad(const float* from, int64_t length, int64_t left, int64_t right, float* to)
{
    for (int64_t i = 0; i < length; ++i)
        to[left + i] = from[i];
    if (left > 0) {
        to[0] = from[0];
        for (int64_t i = 1; i < left; ++i)
            to[i] = 0.0f;
    }
    for (int64_t i = 0; i < right; ++i)
        to[left + length + i] = to[left + length - 2 - i];
}

} // namespace

struct SpectrogramTransform::Buffers {
    FftwBlock<float> frame = fftwBlock<float>(kFftSize);
    FftwBlock<fftwf_complex> spectrum = fftwBlock<fftwf_complex>(kFftSize / 2 + 1);
    std::vector<float> window = std::vector<float>(kFftSize);
    std::vector<float> padded = std::vector<float>(kPaddedLength);
    std::vector<float> framed = std::vector<float>(kFramedLength);
    std::vector<float> sum = std::vector<float>(kSpectrumSegment);
    std::vector<float> windowSum = std::vector<float>(kSpectrumSegment);
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    ~Buffers()
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan(forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan(inversePlan);
    }
};

SpectrogramTransform::SpectrogramTransform() : m_buffers(std::make_unique<Buffers>())
{
    std::call_once(plannerOnce, [] { fftwf_make_planner_thread_safe(); });
    Buffers& b = *m_buffers;
    b.forwardPlan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), b.frame.get(), b.spectrum.get(), FFTW_ESTIMATE);
    b.inversePlan = fftwf_plan_dft_c2r_1d(static_cast<int>(kFftSize), b.spectrum.get(), b.frame.get(), FFTW_ESTIMATE);
    if (b.forwardPlan == nullptr || b.inversePlan == nullptr)
        throw std::bad_alloc();
    for (int64_t i = 0; i < kFftSize; ++i)
        b.window[static_cast<size_t>(i)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / kFftSize)));
    // Every frame's squared window, the four zero frames included, over the part of the signal that is kept.
    for (int64_t f = 0; f < kAllFrames; ++f) {
        const int64_t start = f * kHop - kCentre - kSidePad;
        for (int64_t i = 0; i < kFftSize; ++i) {
            const int64_t p = start + i;
            if (p >= 0 && p < kSpectrumSegment) {
                const float w = b.window[static_cast<size_t>(i)];
                b.windowSum[static_cast<size_t>(p)] += w * w;
            }
        }
    }
}

SpectrogramTransform::~SpectrogramTransform() = default;

void SpectrogramTransform::forward(const float* audio, float* spectrogram)
{
    Buffers& b = *m_buffers;
    for (int64_t channel = 0; channel < 2; ++channel) {
        referencePad(audio + channel * kSpectrumSegment, kSpectrumSegment, kSidePad, kRightPad, b.padded.data());
        referencePad(b.padded.data(), kPaddedLength, kCentre, kCentre, b.framed.data());
        float* real = spectrogram + 2 * channel * kSpectrumPlane;
        float* imaginary = real + kSpectrumPlane;
        for (int64_t t = 0; t < kFrames; ++t) {
            const float* from = b.framed.data() + (t + kFirstFrame) * kHop;
            for (int64_t i = 0; i < kFftSize; ++i)
                b.frame[i] = from[i] * b.window[static_cast<size_t>(i)] * kNorm;
            fftwf_execute(b.forwardPlan);
            for (int64_t bin = 0; bin < kBins; ++bin) {
                real[bin * kFrames + t] = b.spectrum[bin][0];
                imaginary[bin * kFrames + t] = b.spectrum[bin][1];
            }
        }
    }
}

void SpectrogramTransform::inverseAdd(const float* spectra, int64_t sources, float* audio)
{
    Buffers& b = *m_buffers;
    // The inverse transform is unnormalised: 1 / kFftSize, and the forward normalisation undone.
    constexpr float kScale = 1.0f / static_cast<float>(kFftSize) * 64.0f;
    for (int64_t row = 0; row < sources * 2; ++row) {
        const int64_t source = row / 2;
        const int64_t channel = row % 2;
        const float* real = spectra + (source * 4 + 2 * channel) * kSpectrumPlane;
        const float* imaginary = real + kSpectrumPlane;
        std::fill(b.sum.begin(), b.sum.end(), 0.0f);
        for (int64_t t = 0; t < kFrames; ++t) {
            for (int64_t bin = 0; bin < kBins; ++bin) {
                b.spectrum[bin][0] = real[bin * kFrames + t];
                b.spectrum[bin][1] = imaginary[bin * kFrames + t];
            }
            // A real signal has no imaginary part at DC; the Nyquist bin was dropped and comes back as zero.
            b.spectrum[0][1] = 0.0f;
            b.spectrum[kBins][0] = 0.0f;
            b.spectrum[kBins][1] = 0.0f;
            fftwf_execute(b.inversePlan);
            const int64_t start = (t + kFirstFrame) * kHop - kCentre - kSidePad;
            const int64_t from = std::max<int64_t>(0, -start);
            const int64_t to = std::min<int64_t>(kFftSize, kSpectrumSegment - start);
            for (int64_t i = from; i < to; ++i)
                b.sum[static_cast<size_t>(start + i)] += b.frame[i] * kScale * b.window[static_cast<size_t>(i)];
        }
        float* out = audio + row * kSpectrumSegment;
        for (int64_t p = 0; p < kSpectrumSegment; ++p) {
            const float w = b.windowSum[static_cast<size_t>(p)];
            out[p] += w > 1e-8f ? b.sum[static_cast<size_t>(p)] / w : b.sum[static_cast<size_t>(p)];
        }
    }
}

} // namespace brovane::stems_native
