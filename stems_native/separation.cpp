// Segmented separation: st_separate, st_segment and st_sources.
//
// The model takes a fixed segment, so longer audio is cut into segments that overlap by a quarter of their
// length; the overlaps are cross-faded and the weight sum of every frame is divided out at the end.
//
// Two kinds of model are run. One of a single input answers six sources of audio for the segment's audio; its
// segments are cross-faded linearly. A hybrid model takes the segment's spectrogram as a second input and answers
// spectra and audio for each source, the stems being the inverse of the spectra plus the audio; its segments are
// weighted by a triangle over the whole segment and a short last segment is centred on the audio around it, as the
// model's own reference code does, so the stems equal that code's.

#include "stems_native/runtime.h"
#include "stems_native/segment_transform.h"
#include "stems_native/stems_api.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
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

// The shape of a hybrid model, or nothing (with the reason in `error`) when the session is not one.
struct HybridShape {
    size_t mixInput = 0;
    size_t spectrumInput = 1;
    size_t spectrumOutput = 0;
    size_t audioOutput = 1;
    int64_t sources = 0;
};

bool fitsDimensions(const std::vector<int64_t>& declared, std::initializer_list<int64_t> wanted)
{
    if (declared.size() != wanted.size())
        return false;
    size_t i = 0;
    for (int64_t w : wanted) {
        const int64_t d = declared[i++];
        if (d >= 0 && w >= 0 && d != w)
            return false;
    }
    return true;
}

// "[inputs] -> [outputs]" as the model declares them.
std::u16string foundShapes(const ModelSession& record)
{
    std::u16string found;
    for (const auto& shape : record.inputShapes)
        found += (found.empty() ? u"" : u", ") + shapeText(shape);
    found += u" -> ";
    for (size_t i = 0; i < record.outputShapes.size(); ++i)
        found += (i > 0 ? u", " : u"") + shapeText(record.outputShapes[i]);
    return found;
}

bool isHybrid(const ModelSession& record)
{
    return record.inputNames.size() == 2;
}

// A refusal sets the last error and answers its text in `error`.
std::optional<HybridShape> hybridShape(const ModelSession& record, std::u16string& error)
{
    const auto refuse = [&] {
        const std::u16string found = foundShapes(record);
        setLastErrorSource(u"Modeli {f} nuk është model ndarjeje: pritej hyrja [1, 2, 343980] dhe spektrogrami "
                           u"[1, 4, 2048, 336], daljet [1, 4, 4, 2048, 336] dhe [1, 4, 2, 343980] (4 ose 6 burime); "
                           u"u gjet {s}",
                           {{u"f", record.modelPath}, {u"s", found}});
        error = lastError();
        return std::nullopt;
    };
    if (record.inputShapes.size() != 2 || record.outputShapes.size() < 2)
        return refuse();
    HybridShape shape;
    if (fitsDimensions(record.inputShapes[1], {1, 2, kSpectrumSegment}) &&
        fitsDimensions(record.inputShapes[0], {1, 4, kBins, kFrames}))
        std::swap(shape.mixInput, shape.spectrumInput);
    if (!fitsDimensions(record.inputShapes[shape.mixInput], {1, 2, kSpectrumSegment}) ||
        !fitsDimensions(record.inputShapes[shape.spectrumInput], {1, 4, kBins, kFrames}))
        return refuse();
    if (record.outputShapes[0].size() == 4 && record.outputShapes[1].size() == 5)
        std::swap(shape.spectrumOutput, shape.audioOutput);
    const auto& spectra = record.outputShapes[shape.spectrumOutput];
    const auto& audio = record.outputShapes[shape.audioOutput];
    if (!fitsDimensions(spectra, {1, -1, 4, kBins, kFrames}) || !fitsDimensions(audio, {1, -1, 2, kSpectrumSegment}))
        return refuse();
    shape.sources = spectra[1] >= 0 ? spectra[1] : audio[1] >= 0 ? audio[1] : 4;
    if (shape.sources != 4 && shape.sources != 6)
        return refuse();
    if (audio[1] >= 0 && audio[1] != shape.sources)
        return refuse();
    return shape;
}

// Six sources of two channels for every frame of the input, from a hybrid model.
int32_t separateHybrid(ModelSession& record, const HybridShape& shape, const float* input, int64_t frames,
                       float* output, float* progress, int32_t* cancel)
{
    constexpr int64_t kOverlapStride = kSegment * 3 / 4; // 257985
    const int64_t segments = (frames + kOverlapStride - 1) / kOverlapStride;
    const int64_t sources = shape.sources;

    // A triangle peaking at the middle of the segment, its peak 1.
    std::vector<float> weight(kSegment);
    const int64_t half = kSegment / 2;
    for (int64_t i = 0; i <= half; ++i)
        weight[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    for (int64_t i = half + 1; i < kSegment; ++i)
        weight[static_cast<size_t>(i)] = static_cast<float>(kSegment - i);
    const float peak = static_cast<float>(half + 1);
    for (float& w : weight)
        w /= peak;

    SpectrogramTransform transform;
    std::vector<float> audio(static_cast<size_t>(kChannels * kSegment));
    std::vector<float> spectrogram(static_cast<size_t>(4 * kSpectrumPlane));
    std::vector<float> spectra(static_cast<size_t>(sources * 4 * kSpectrumPlane));
    std::vector<float> stems(static_cast<size_t>(sources * kChannels * kSegment));
    std::vector<float> weightSum(static_cast<size_t>(frames), 0.0f);

    const int64_t mixShape[] = {1, kChannels, kSegment};
    const int64_t spectrumShape[] = {1, 4, kBins, kFrames};
    ModelInput inputs[2];
    inputs[shape.mixInput] = {record.inputNames[shape.mixInput].c_str(), audio.data(), mixShape, 3};
    inputs[shape.spectrumInput] = {record.inputNames[shape.spectrumInput].c_str(), spectrogram.data(), spectrumShape,
                                   4};
    // The runtime writes both outputs straight into these buffers: no copy of them is made per segment.
    const int64_t spectraShape[] = {1, sources, 4, kBins, kFrames};
    const int64_t stemsShape[] = {1, sources, kChannels, kSegment};
    ModelInput results[2];
    results[0] = {record.outputNames[shape.spectrumOutput].c_str(), spectra.data(), spectraShape, 5};
    results[1] = {record.outputNames[shape.audioOutput].c_str(), stems.data(), stemsShape, 4};

    std::fill_n(output, static_cast<size_t>(kStems * kChannels * frames), 0.0f);
    for (int64_t i = 0; i < segments; ++i) {
        if (cancel != nullptr && std::atomic_ref<int32_t>(*cancel).load(std::memory_order_relaxed) != 0)
            return 2;
        const int64_t offset = i * kOverlapStride;
        const int64_t length = std::min(frames - offset, kSegment);
        // A segment shorter than the model's is centred on the audio around it, zeros beyond the ends.
        const int64_t trim = (kSegment - length) / 2;
        const int64_t start = offset - trim;
        for (int64_t c = 0; c < kChannels; ++c)
            for (int64_t k = 0; k < kSegment; ++k) {
                const int64_t t = start + k;
                audio[static_cast<size_t>(c * kSegment + k)] = t >= 0 && t < frames ? input[2 * t + c] : 0.0f;
            }
        transform.forward(audio.data(), spectrogram.data());

        // An output of another size than the model declared is refused by the runtime with its text.
        if (runModelInto(record, inputs, 2, results, 2) != 0) {
            setLastErrorSource(u"Modeli {f}: {e}", {{u"f", record.modelPath}, {u"e", lastError()}});
            return 1;
        }
        transform.inverseAdd(spectra.data(), sources, stems.data());

        for (int64_t plane = 0; plane < sources * kChannels; ++plane) {
            const float* from = stems.data() + plane * kSegment + trim;
            float* to = output + plane * frames + offset;
            for (int64_t k = 0; k < length; ++k)
                to[k] += weight[static_cast<size_t>(k)] * from[k];
        }
        for (int64_t k = 0; k < length; ++k)
            weightSum[static_cast<size_t>(offset + k)] += weight[static_cast<size_t>(k)];

        if (progress != nullptr)
            std::atomic_ref<float>(*progress).store(static_cast<float>(i + 1) / static_cast<float>(segments),
                                                    std::memory_order_relaxed);
    }
    for (int64_t plane = 0; plane < sources * kChannels; ++plane) {
        float* to = output + plane * frames;
        for (int64_t t = 0; t < frames; ++t)
            to[t] /= weightSum[static_cast<size_t>(t)];
    }
    return 0;
}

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

// Six for a model of one input; a hybrid model's own count, or 0 with the reason in the last error when its
// shape is not one this library can run.
ST_EXPORT std::int32_t st_sources(StSession session)
{
    if (session == nullptr)
        return 0;
    const auto& record = *static_cast<ModelSession*>(session);
    if (!isHybrid(record)) {
        // A model of one input: the segment's audio in, six sources of it out.
        if (record.inputShapes.size() == 1 && !record.outputShapes.empty() &&
            fitsDimensions(record.inputShapes[0], {1, kChannels, kSegment}) &&
            fitsDimensions(record.outputShapes[0], {1, kStems, kChannels, kSegment}))
            return static_cast<std::int32_t>(kStems);
        setLastErrorSource(u"Modeli {f} nuk është model ndarjeje: pritej hyrja [1, 2, 343980] dhe dalja "
                           u"[1, 6, 2, 343980], ose një model hibrid me spektrogramin [1, 4, 2048, 336]; u gjet {s}",
                           {{u"f", record.modelPath}, {u"s", foundShapes(record)}});
        return 0;
    }
    std::u16string error;
    if (const auto shape = hybridShape(record, error))
        return static_cast<std::int32_t>(shape->sources);
    return 0; // hybridShape has set the last error
}

ST_EXPORT std::int32_t st_separate(StSession session, const float* input, std::int64_t frames, float* output,
                                   float* progress, std::int32_t* cancel)
{
    if (session == nullptr || input == nullptr || output == nullptr || frames <= 0)
        return -1;
    try {
        auto& record = *static_cast<ModelSession*>(session);
        if (isHybrid(record)) {
            std::u16string error;
            const auto shape = hybridShape(record, error);
            if (!shape)
                return 1; // hybridShape has set the last error
            return separateHybrid(record, *shape, input, frames, output, progress, cancel);
        }
        return separate(record, input, frames, output, progress, cancel);
    }
    catch (const std::exception&) { // the working buffers did not fit in memory
        setLastErrorSource(u"Mungon memoria", {});
        return 1;
    }
}
