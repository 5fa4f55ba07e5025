/*
 * Converts the samples of a PCM bank between 16-bit linear and 8-bit predictive data, then brings
 * the sample rows of other containers into line. convertPcmBankSamples rewrites the bank and lists
 * each changed sample with its id and coefficients; updateKmpSampleFormats takes that list,
 * matches rows by id and sets their format, so the bank has to be converted first. A sample that
 * would lose too much by compression stays linear and is left out of the list, which keeps its
 * rows linear too. The remaining functions build the Albanian texts shown to the user before,
 * during and after a run.
 */
#include "app/formats/sample_conversion.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace brovane::formats {

namespace {

// Bounds the list of names only; the keptLinear count goes on past it.
constexpr std::size_t kMaxKeptLinearNames = 400;

// Ratio of the energy of x to the energy of the difference x - y, in decibels; samples missing
// from y count as zero. For x = {100, 100} and y = {99, 101} the signal is 20000 and the error 2,
// which gives 40 dB.
double signalToErrorDb(std::span<const std::int16_t> x, std::span<const std::int16_t> y)
{
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = static_cast<double>(x[i]) - (i < y.size() ? y[i] : 0);
        signal += static_cast<double>(x[i]) * x[i];
        error += d * d;
    }
    // Tested before the signal, so that a silent or empty input reproduced exactly counts as
    // perfect and not as a division of zero by zero.
    if (error == 0) {
        return std::numeric_limits<double>::infinity();
    }
    // Silence that came back as noise gets the lowest possible value and so falls below any finite
    // threshold.
    return signal == 0 ? -std::numeric_limits<double>::infinity() : 10 * std::log10(signal / error);
}

// Picks one channel out of interleaved frames: in stereo, channel 1 takes indexes 1, 3, 5 and so
// on. s.channels must not be zero.
std::vector<std::int16_t> channelOf(const DecodedSample& s, int c)
{
    std::vector<std::int16_t> out(s.samples.size() / static_cast<std::size_t>(s.channels));
    for (std::size_t j = 0; j < out.size(); ++j) {
        out[j] = s.samples[j * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(c)];
    }
    return out;
}

// The body with its header kept, the format byte and (prefixed form) the data length rewritten, and new data.
ByteVector rebuiltBody(ByteView body, const PcmSampleHeader& h, std::uint8_t format, ByteView data)
{
    // Everything before dataOffset is copied as it stands, so fields such as the frame count carry
    // over; whatever followed the header in the old body is replaced by data.
    ByteVector out(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(h.dataOffset));
    out[h.prefixLength + 9] = format;
    if (h.prefixLength == 8) {
        writeBe32(out.data() + 78, static_cast<std::uint32_t>(data.size()));
    }
    appendBytes(out, data);
    return out;
}

// body is empty exactly when keptLinear is set. Otherwise coefficients is the pair the codes were
// made with, which a decoder needs again.
struct SampleResult {
    std::optional<ByteVector> body;
    PredictorCoefficients coefficients;
    bool keptLinear = false;
};

// The caller must have checked that the body is linear and holds all its frames, since the decoded
// result is used without a test.
SampleResult compressSample(ByteView body, const PcmSampleHeader& h)
{
    const DecodedSample decoded = *decodePcmSampleBody(body);
    const std::size_t frames = h.frameCount;
    const int channels = decoded.channels;
    PredictorCoefficients pair = kDefaultPredictor;
    std::vector<ByteVector> codes;
    for (int c = 0; c < channels; ++c) {
        const auto x = channelOf(decoded, c);
        // Only the form without a prefix gets coefficients fitted to its audio, and from the first
        // channel alone. Later channels reuse that pair because one pair is stored per sample; the
        // prefixed form stays with the default pair.
        if (c == 0 && h.prefixLength == 0) {
            auto chosen = encodePredictive8(x);
            pair = chosen.coefficients;
            codes.push_back(std::move(chosen.codes));
        }
        else {
            codes.push_back(encodePredictive8(x, pair));
        }
        // Decodes the fresh codes again and measures the real loss. One channel below the
        // threshold keeps the whole sample linear, as the format byte covers all channels
        // together.
        if (signalToErrorDb(x, decodePredictive8(codes.back(), frames, pair)) < kKeepLinearBelowDb) {
            return SampleResult{std::nullopt, {}, true};
        }
    }
    ByteVector data(frames * static_cast<std::size_t>(channels));
    for (std::size_t j = 0; j < frames; ++j) {
        for (int c = 0; c < channels; ++c) {
            // Interleaves the codes again, one byte per channel: in stereo, frame 3 of channel 1
            // lands at 3 * 2 + 1 = 7.
            data[j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                codes[static_cast<std::size_t>(c)][j];
        }
    }
    if (h.prefixLength == 0) {
        // Has to follow the interleaving and the quality check, both of which work on codes in
        // plain frame order.
        data = swapPa4xCodePairs(data);
    }
    return SampleResult{rebuiltBody(body, h, kPcmFormatPredictive8, data), pair, false};
}

} // namespace

ByteVector decompressPcmSampleBody(ByteView body, PredictorCoefficients pair)
{
    const PcmSampleHeader h = readPcmSampleHeader(body);
    if (!h.isCompressed()) {
        throw std::invalid_argument("PCM sample is not compressed");
    }
    const DecodedSample decoded = *decodePcmSampleBody(body, pair);
    ByteVector data(decoded.samples.size() * 2);
    for (std::size_t i = 0; i < decoded.samples.size(); ++i) {
        // Going through the unsigned type keeps the two's complement bits: -2 becomes 0xFFFE,
        // written FE FF in little-endian order and FF FE otherwise.
        const auto v = static_cast<std::uint16_t>(decoded.samples[i]);
        const auto hi = static_cast<std::uint8_t>(v >> 8);
        const auto lo = static_cast<std::uint8_t>(v);
        data[2 * i] = h.littleEndian() ? lo : hi;
        data[2 * i + 1] = h.littleEndian() ? hi : lo;
    }
    return rebuiltBody(body, h, kPcmFormatLinear16, data);
}

void setKmpSampleRowFormat(const KmpLayout& layout, ByteVector& row, bool compressed, PredictorCoefficients pair)
{
    // The two values differ in bit 0x02, among others, and that is the bit updateKmpSampleFormats
    // reads to tell whether a row is already compressed.
    row.at(layout.sampleFormatOffset) = compressed ? 0x52 : 0x30;
    if (layout.sampleCoefficientsOffset) {
        // A linear row gets the value-initialised pair, so no coefficients of the former
        // compressed data stay behind.
        const PredictorCoefficients stored = compressed ? pair : PredictorCoefficients{};
        const std::size_t at = *layout.sampleCoefficientsOffset;
        if (row.size() < at + 4) {
            throw std::out_of_range("Sample row too short for its coefficients");
        }
        writeBe16(row.data() + at, static_cast<std::uint16_t>(stored.c1));
        writeBe16(row.data() + at + 2, static_cast<std::uint16_t>(stored.c2));
    }
}

namespace {

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

PcmBankConversion convertPcmBankSamples(const SharedBytes& bank, bool compress,
                                        const std::map<std::string, PredictorCoefficients>& coefficientsById)
{
    // Checked on the raw listing before the container is parsed, so a bank without an index is
    // refused before any sample is touched.
    if (!readKorfListing(bank).hasIndex) {
        throw KorgFormatException("Missing KBEG index", {"container index chunk", {}, {}});
    }
    KorfContainer container = readKorfContainer(bank);
    PcmBankConversion result;
    for (auto& item : container.items) {
        for (auto& entry : item.entries) {
            if (korfRecordKind(entry.record) != kPcmRecordKind) {
                continue;
            }
            ++result.samplesSeen;
            const ByteVector body = chunkPayload(entry);
            std::optional<PcmSampleHeader> header;
            try {
                header = readPcmSampleHeader(body);
            }
            catch (const KorgFormatException&) {
            }
            const std::uint64_t frames = header ? header->frameCount : 0;
            const auto channels = static_cast<std::uint64_t>(header ? header->channelCount() : 1);
            // The declared frames must really fit into the data, which compressSample relies on.
            // 1000 stereo frames need 4000 bytes here and 2000 in the coded test below. The 64-bit
            // operands keep the product from wrapping at 32 bits.
            const bool linear = header && header->is16Bit() && frames * channels * 2 <= header->dataLength;
            const bool coded = header && header->isCompressed() && frames * channels <= header->dataLength;
            const std::string name = korfEntryName(entry);
            std::optional<ByteVector> newBody;
            PredictorCoefficients pair{};
            if (compress && linear) {
                SampleResult r = compressSample(body, *header);
                if (r.keptLinear) {
                    ++result.keptLinear;
                    if (result.keptLinearNames.size() < kMaxKeptLinearNames) {
                        result.keptLinearNames.push_back(name);
                    }
                }
                newBody = std::move(r.body);
                pair = r.coefficients;
            }
            else if (!compress && coded) {
                const auto row = coefficientsById.find(header->idHex());
                // Decoding needs the pair the codes were made with, which comes from the caller's
                // map by sample id; a sample without an entry there is decoded with the default
                // pair.
                const PredictorCoefficients own =
                    row == coefficientsById.end() ? kDefaultPredictor : predictorForRow(row->second.c1, row->second.c2);
                newBody = decompressPcmSampleBody(body, own);
            }
            if (!newBody) {
                // A sample kept linear for its quality is already counted in keptLinear, so
                // samplesSeen stays the sum of changed, untouched and kept linear.
                if (!(compress && linear)) {
                    ++result.samplesUntouched;
                }
                continue;
            }
            entry = entry.withPayload(*newBody);
            ++result.samplesChanged;
            result.changedNames.insert(name);
            result.changed.push_back(ConvertedSample{name, header->idHex(), pair});
        }
    }
    // With nothing changed the original bytes go back as they were, not a re-encoded container
    // that might differ from them.
    result.bytes = result.samplesChanged == 0 ? bank.toVector() : container.encode();
    return result;
}

KmpFormatUpdate updateKmpSampleFormats(const SharedBytes& containerBytes, const std::vector<ConvertedSample>& converted,
                                       bool compress)
{
    KorfContainer container = readKorfContainer(containerBytes);
    KorfEntry* kmpEntry = nullptr;
    int kmpEntries = 0;
    for (auto& item : container.items) {
        for (auto& entry : item.entries) {
            if (isKmpChunkId(entry.chunkId())) {
                ++kmpEntries;
                kmpEntry = &entry;
            }
        }
    }
    // Only a container with exactly one such chunk is updated; with none or several it is returned
    // unchanged with a count of 0. The pointer stays valid because the container's lists are not
    // resized afterwards.
    if (kmpEntries != 1) {
        return KmpFormatUpdate{containerBytes.toVector(), 0};
    }
    std::map<std::string, PredictorCoefficients> byId;
    for (const auto& sample : converted) {
        // If an id occurs twice, the last coefficients win.
        byId[sample.idHex] = sample.coefficients;
    }
    KmpFile kmp = parseKmpEntryChecked(*kmpEntry);
    const KmpLayout& layout = *kmp.layout;
    int changed = 0;
    for (auto& row : kmp.sampleRows) {
        const auto it = byId.find(kmpSampleRowIdHex(layout, row));
        if (it == byId.end()) {
            continue;
        }
        const bool isCompressed = (row[layout.sampleFormatOffset] & 0x02) != 0;
        // A row already in the wanted format is skipped along with its coefficients, so a second
        // run in the same direction changes nothing.
        if (compress == isCompressed) {
            continue;
        }
        setKmpSampleRowFormat(layout, row, compress, it->second);
        ++changed;
    }
    if (changed == 0) {
        return KmpFormatUpdate{containerBytes.toVector(), 0};
    }
    *kmpEntry = kmpEntry->withPayload(kmp.toBytes());
    return KmpFormatUpdate{container.encode(), changed};
}

std::string sampleConversionStartText(bool compress)
{
    return compress ? "Duke kompresuar samplerat..." : "Duke dekompresuar samplerat...";
}

std::optional<std::string> sampleConversionProgressText(const std::string& text, double fraction)
{
    if (text.empty()) {
        return std::nullopt;
    }
    // fraction runs from 0 to 1 and is rounded to the nearest whole percent: 0.256 gives "(26%)".
    // It is not clamped.
    return text + " (" + std::to_string(std::lround(fraction * 100)) + "%)";
}

std::string sampleConversionSummary(const SampleConversionTally& t, const std::string& targetFolder)
{
    std::vector<std::string> parts;
    parts.push_back("U ruajt " + targetFolder + ".");
    parts.push_back("Samplera të ndryshuar: " + std::to_string(t.samplesChanged) + " nga " +
                    std::to_string(t.samplesSeen) + " (" + std::to_string(t.samplesUntouched) +
                    " ishin tashmë në atë format ose pa audio).");
    // The divisor is 1024 * 1024, so 1572864 bytes appear as 1.5 MB.
    parts.push_back("PCM: " + oneDecimal(static_cast<double>(t.bytesIn) / 1048576) + " MB → " +
                    oneDecimal(static_cast<double>(t.bytesOut) / 1048576) + " MB.");
    if (t.zonesUpdated > 0) {
        parts.push_back("Multisamples: u përditësua formati te " + std::to_string(t.zonesUpdated) + " zona.");
    }
    if (t.keptLinear > 0) {
        std::vector<std::string> names;
        for (const auto& n : t.keptLinearNames) {
            // Shows at most six different names as examples, in their original order, while the
            // sentence below gives the full count.
            if (names.size() < 6 && std::find(names.begin(), names.end(), n) == names.end()) {
                names.push_back(n);
            }
        }
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list += (i ? ", " : "") + names[i];
        }
        parts.push_back("Kompresimi i zgjuar: " + std::to_string(t.keptLinear) +
                        " samplera mbetën linear që të mos prishet tingulli (p.sh. " + list + ").");
    }
    if (!t.copiedUnchanged.empty()) {
        std::string list;
        for (std::size_t i = 0; i < t.copiedUnchanged.size(); ++i) {
            list += (i ? "; " : "") + t.copiedUnchanged[i];
        }
        parts.push_back("Skedarë të kopjuar pa ndryshim: " + list);
    }
    parts.push_back("Hape me Open Set për ta kontrolluar.");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i ? " " : "") + parts[i];
    }
    return text;
}

std::string sampleConversionUnsavedText()
{
    return "Seti A ka ndryshime të paruajtura: ruaje me \"Save Set As...\" dhe pastaj kompreso kopjen e ruajtur.";
}

} // namespace brovane::formats
