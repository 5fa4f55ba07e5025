#include "app/viewers/sample_export.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/sample_readers.h"
#include "app/formats/wav_header.h"
#include "app/shell/translate.h"

#include <exception>

namespace brovane::viewers {

using formats::PcmSampleRef;

namespace {

void putLe(ByteVector& out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string errorText(const std::exception& e)
{
    if (const auto* korg = dynamic_cast<const formats::KorgFormatException*>(&e))
        return korg->message();
    return e.what();
}

} // namespace

ByteVector pcm16WavBytes(std::uint32_t sampleRate, int channels, std::span<const std::int16_t> samples)
{
    const std::uint64_t dataSize = std::uint64_t{samples.size()} * 2;
    ByteVector out = formats::wavHeader({sampleRate, static_cast<std::uint16_t>(channels), 16}, dataSize);
    out.reserve(formats::kWavHeaderBytes + dataSize);
    for (const std::int16_t s : samples)
        putLe(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

std::optional<formats::PredictorCoefficients> sampleCoefficients(const PcmSampleRef& sample,
                                                                 const merge::ResourceIndex& index)
{
    if (!index.kmpFile)
        return std::nullopt;
    const formats::KmpLayout& layout = *index.kmpFile->layout;
    const std::string id = sample.idHex();
    for (const ByteVector& row : index.kmpFile->sampleRows) {
        if (formats::kmpSampleRowIdHex(layout, row) == id)
            return formats::kmpSampleRowCoefficients(layout, row);
    }
    return std::nullopt;
}

std::optional<std::vector<std::int16_t>> decodeSampleFromSet(const PcmSampleRef& sample,
                                                             const merge::ResourceIndex& index)
{
    if (!sample.header().canDecode())
        return std::nullopt;
    const std::optional<SharedBytes> file = index.readFile(sample.path);
    if (!file)
        return std::nullopt;
    return formats::pcmMonoSamples(sample, *file, sampleCoefficients(sample, index));
}

std::optional<ByteVector> sampleWavBytes(const PcmSampleRef& sample, const merge::ResourceIndex& index)
{
    const formats::PcmSampleHeader header = sample.header();
    if (header.isCompressed()) {
        const auto mono = decodeSampleFromSet(sample, index);
        if (!mono)
            return std::nullopt;
        return pcm16WavBytes(header.sampleRate, 1, *mono);
    }
    if (!header.is16Bit())
        return std::nullopt;
    const std::optional<SharedBytes> file = index.readFile(sample.path);
    if (!file)
        return std::nullopt;
    const SharedBytes chunk = formats::locatePcmSampleChunk(sample, *file);
    const auto decoded =
        formats::decodePcmSampleBody(formats::storedChunkPayload(formats::KorfEntry{sample.entry.record, chunk}));
    if (!decoded)
        return std::nullopt;
    return pcm16WavBytes(decoded->sampleRate, decoded->channels, decoded->samples);
}

std::string suggestedWavFileName(std::string_view sampleName)
{
    std::string out;
    out.reserve(sampleName.size() + 4);
    for (const char c : sampleName) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            continue;
        out += std::string_view("\\/:*?\"<>|~").find(c) != std::string_view::npos ? '_' : c;
    }
    return out + ".wav";
}

void previewSample(const SampleActionHooks& hooks, const merge::ResourceIndex& index, const PcmSampleRef& sample)
{
    try {
        const std::optional<ByteVector> bytes = sampleWavBytes(sample, index);
        if (bytes && hooks.play(*bytes))
            return;
        hooks.log(shell::translate("Sample-i \"{n}\" s'u luajt", {{"n", sample.name}}));
    }
    catch (const std::exception& e) {
        hooks.log(shell::translate("Gabim: {e}", {{"e", errorText(e)}}));
    }
}

void saveSampleWav(const SampleActionHooks& hooks, const merge::ResourceIndex& index, const PcmSampleRef& sample)
{
    const std::optional<std::string> path = hooks.saveFile("Ruaj WAV", suggestedWavFileName(sample.name));
    if (!path)
        return;
    try {
        const std::optional<ByteVector> bytes = sampleWavBytes(sample, index);
        if (!bytes) {
            hooks.log(shell::translate("Sample-i \"{n}\" s'u lexua nga seti", {{"n", sample.name}}));
            return;
        }
        hooks.write(*path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        hooks.log(sample.header().isCompressed()
                      ? shell::translate("U ruajt {f} (i dekoduar nga formati i ngjeshur i Korg-ut, 16-bit mono)",
                                         {{"f", *path}})
                      : shell::translate("U ruajt {f}", {{"f", *path}}));
    }
    catch (const std::exception& e) {
        hooks.log(shell::translate("Gabim: {e}", {{"e", errorText(e)}}));
    }
}

} // namespace brovane::viewers
