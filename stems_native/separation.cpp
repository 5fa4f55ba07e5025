// Segmented separation: st_separate, st_segment and st_sources.
//
// The model takes a fixed segment, so longer audio is cut into segments that overlap by a quarter of their
// length; the overlaps are cross-faded linearly and the weight sum of every frame is divided out at the end.

#include "stems_native/runtime.h"
#include "stems_native/stems_api.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace brovane::stems_native {
namespace {

constexpr int64_t kSegment = 343980;
constexpr int64_t kFade = 85995;
constexpr int64_t kStep = kSegment - kFade; // 257985
constexpr float kRampDivisor = 85996.0f;
constexpr int64_t kStems = 6;
constexpr int64_t kChannels = 2;
constexpr int64_t kModelOutput = kStems * kChannels * kSegment;

int32_t separate(ModelSession& record, const float* input, int64_t frames, float* output, float* progress,
                 int32_t* cancel)
{
    const int64_t segments = std::max<int64_t>(1, (frames + 171989) / kStep);

    std::vector<float> window(kSegment, 1.0f);
    for (int64_t j = 0; j < kFade; ++j) {
        const float w = static_cast<float>(j + 1) / kRampDivisor;
        window[static_cast<size_t>(j)] = w;
        window[static_cast<size_t>(kSegment - 1 - j)] = w;
    }
    std::vector<float> modelInput(static_cast<size_t>(kChannels * kSegment));
    std::vector<float> modelOutput(static_cast<size_t>(kModelOutput), 0.0f);
    std::vector<float> weightSum(static_cast<size_t>(frames), 0.0f);
    std::fill_n(output, static_cast<size_t>(kStems * kChannels * frames), 0.0f);

    static constexpr int64_t shape[] = {1, kChannels, kSegment};
    static constexpr int64_t capacity[] = {kModelOutput};
    float* outputs[] = {modelOutput.data()};
    std::vector<float> gains(static_cast<size_t>(kSegment));

    for (int64_t i = 0; i < segments; ++i) {
        if (cancel != nullptr && std::atomic_ref<int32_t>(*cancel).load(std::memory_order_relaxed) != 0)
            return 2;
        const int64_t start = i * kStep;
        const int64_t length = std::min(frames - start, kSegment);

        std::fill(modelInput.begin(), modelInput.end(), 0.0f);
        float* left = modelInput.data();
        float* right = left + kSegment;
        const float* source = input + 2 * start;
        for (int64_t k = 0; k < length; ++k) {
            left[k] = source[2 * k];
            right[k] = source[2 * k + 1];
        }

        if (runInference(record, modelInput.data(), shape, 3, outputs, capacity, nullptr, 1) != 0)
            return 1;

        // No fade-in at the start of the audio and no fade-out at its end.
        for (int64_t k = 0; k < length; ++k) {
            float g = window[static_cast<size_t>(k)];
            if ((i == 0 && k < kFade) || (i == segments - 1 && k >= kStep))
                g = 1.0f;
            gains[static_cast<size_t>(k)] = g;
            weightSum[static_cast<size_t>(start + k)] += g;
        }
        for (int64_t plane = 0; plane < kStems * kChannels; ++plane) {
            const float* from = modelOutput.data() + plane * kSegment;
            float* to = output + plane * frames + start;
            for (int64_t k = 0; k < length; ++k)
                to[k] += gains[static_cast<size_t>(k)] * from[k];
        }

        if (progress != nullptr)
            std::atomic_ref<float>(*progress).store(static_cast<float>(i + 1) / static_cast<float>(segments),
                                                    std::memory_order_relaxed);
    }

    for (int64_t t = 0; t < frames; ++t) {
        const float m = weightSum[static_cast<size_t>(t)];
        if (m > 0.0f && m != 1.0f)
            for (int64_t plane = 0; plane < kStems * kChannels; ++plane)
                output[plane * frames + t] /= m;
    }
    return 0;
}

} // namespace
} // namespace brovane::stems_native

using namespace brovane::stems_native;

ST_EXPORT std::int32_t st_segment()
{
    return static_cast<std::int32_t>(kSegment);
}

ST_EXPORT std::int32_t st_sources(StSession session)
{
    return session != nullptr ? static_cast<std::int32_t>(kStems) : 0;
}

ST_EXPORT std::int32_t st_separate(StSession session, const float* input, std::int64_t frames, float* output,
                                   float* progress, std::int32_t* cancel)
{
    if (session == nullptr || input == nullptr || output == nullptr || frames <= 0)
        return -1;
    try {
        return separate(*static_cast<ModelSession*>(session), input, frames, output, progress, cancel);
    }
    catch (const std::exception&) { // the working buffers did not fit in memory
        setLastError(u"Mungon memoria");
        return 1;
    }
}
