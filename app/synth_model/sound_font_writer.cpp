#include "app/synth_model/sound_font_writer.h"

#include "app/shell/translate.h"
#include "app/synth_model/riff_encoders.h"

#include <algorithm>
#include <cmath>

namespace brovane::synth_model {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, int v)
{
    packFields(out, {{v, 2}});
}
void put32(Bytes& out, std::uint32_t v)
{
    packFields(out, {{v, 4}});
}
void putText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

int nearest(double x)
{
    return static_cast<int>(std::round(x));
}

int timecents(double seconds)
{
    if (seconds <= 0.001) {
        return -12000;
    }
    return std::clamp(nearest(1200.0 * std::log2(seconds)), -12000, 8000);
}

void zoneGenerators(Bytes& igen, int& generatorCount, const SoundFontZoneSpec& zone)
{
    const auto gen = [&](int op, int amount) {
        put16(igen, op);
        put16(igen, amount);
        ++generatorCount;
    };
    gen(43, (zone.keyLow & 0xFF) | ((zone.keyHigh & 0xFF) << 8));
    gen(44, (zone.velocityLow & 0xFF) | ((zone.velocityHigh & 0xFF) << 8));
    if (zone.pan != 0.0) {
        gen(17, nearest(zone.pan * 500.0));
    }
    if (zone.cutoffHz > 0.0) {
        gen(8, std::clamp(nearest(1200.0 * std::log2(zone.cutoffHz / 8.176)), 1500, 13500));
        gen(9, std::clamp(nearest(200.0 * std::log10(std::max(zone.resonance / 0.707, 1.0))), 0, 960));
        if (zone.filterEnvAmount != 0.0) {
            gen(11, std::clamp(nearest(zone.filterEnvAmount * 1200.0), -12000, 12000));
        }
    }
    if (zone.attack) {
        gen(34, timecents(*zone.attack));
    }
    if (zone.hold) {
        gen(35, timecents(*zone.hold));
    }
    if (zone.decay) {
        gen(36, timecents(*zone.decay));
    }
    if (zone.sustain) {
        gen(37, *zone.sustain <= 0.0 ? 1440
                                     : std::clamp(nearest(-200.0 * std::log10(std::min(*zone.sustain, 1.0))), 0, 1440));
    }
    gen(38, timecents(zone.release));
    if (zone.attenuationCb != 0) {
        gen(48, zone.attenuationCb);
    }
    if (zone.tuneCents != 0) {
        const int coarse = zone.tuneCents / 100;
        gen(51, coarse);
        gen(52, zone.tuneCents - 100 * coarse);
    }
    if (zone.loopOn) {
        gen(54, 1);
    }
    gen(58, zone.rootKey);
    gen(53, zone.sampleIndex);
}

int generatorsOf(const SoundFontZoneSpec& zone)
{
    const bool filter = zone.cutoffHz > 0.0;
    return 5 + (zone.pan != 0.0) + 2 * filter + (filter && zone.filterEnvAmount != 0.0) + zone.attack.has_value() +
           zone.hold.has_value() + zone.decay.has_value() + zone.sustain.has_value() + (zone.attenuationCb != 0) +
           2 * (zone.tuneCents != 0) + zone.loopOn;
}

void checkFits(const std::vector<std::vector<std::int16_t>>& samples, const std::vector<int>& sampleRates,
               const std::vector<SoundFontPresetSpec>& presets)
{
    constexpr std::size_t limit16 = 65535;
    if (presets.size() > limit16) {
        throw SoundFontWriteError(tooManyPresetsText, {});
    }
    unsigned long long positions = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i >= sampleRates.size() || sampleRates[i] <= 0) {
            throw SoundFontWriteError(missingRateText, "S" + std::to_string(i));
        }
        positions += samples[i].size() + 46;
    }
    if (positions > 0xFFFFFFFFull) {
        throw SoundFontWriteError(samplesPast32BitText, {});
    }
    std::size_t zones = 0;
    std::size_t generators = 0;
    const auto midi = [](int v) { return v >= 0 && v <= 127; };
    for (const SoundFontPresetSpec& preset : presets) {
        if (preset.bank < 0 || preset.bank > 65535 || preset.program < 0 || preset.program > 65535) {
            throw SoundFontWriteError(addressOutsideText, preset.name);
        }
        for (const SoundFontZoneSpec& zone : preset.zones) {
            if (zone.sampleIndex < 0 || static_cast<std::size_t>(zone.sampleIndex) >= samples.size()) {
                throw SoundFontWriteError(missingSampleText, preset.name);
            }
            if (!midi(zone.keyLow) || !midi(zone.keyHigh) || !midi(zone.velocityLow) || !midi(zone.velocityHigh)) {
                throw SoundFontWriteError(keyOutsideText, preset.name);
            }
            ++zones;
            generators += static_cast<std::size_t>(generatorsOf(zone));
        }
    }
    if (zones > limit16) {
        throw SoundFontWriteError(tooManyZonesText, {});
    }
    if (generators > limit16) {
        throw SoundFontWriteError(tooManyGeneratorsText, {});
    }
}

} // namespace

namespace {

std::string filled(std::string text, const std::string& what)
{
    if (const auto at = text.find("{what}"); at != std::string::npos) {
        text.replace(at, 6, what);
    }
    return text;
}

} // namespace

SoundFontWriteError::SoundFontWriteError(const char* source, std::string what)
    : std::runtime_error(filled(source, what)), source_(source), subject_(std::move(what))
{
}

std::string SoundFontWriteError::userText() const
{
    return shell::translate(source_, {{"what", subject_}});
}

std::vector<std::uint8_t> buildSoundFontBytes(const std::string& name,
                                              const std::vector<std::vector<std::int16_t>>& samples,
                                              const std::vector<int>& sampleRates,
                                              const std::vector<SoundFontLoop>& loops,
                                              const std::vector<SoundFontPresetSpec>& presets)
{
    checkFits(samples, sampleRates, presets);
    Bytes smpl;
    Bytes shdr;
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& data = samples[i];
        for (const std::int16_t v : data) {
            put16(smpl, v);
        }
        smpl.insert(smpl.end(), 92, 0);
        const auto length = static_cast<std::uint32_t>(data.size());
        std::uint32_t loopStart = 0;
        std::uint32_t loopEnd = length;
        if (i < loops.size() && loops[i]) {
            const long long s = std::clamp<long long>(loops[i]->first, 0, length);
            loopStart = static_cast<std::uint32_t>(s);
            loopEnd = static_cast<std::uint32_t>(std::clamp<long long>(loops[i]->second, s, length));
        }
        packName(shdr, "S" + std::to_string(i));
        put32(shdr, start);
        put32(shdr, start + length);
        put32(shdr, start + loopStart);
        put32(shdr, start + loopEnd);
        put32(shdr, static_cast<std::uint32_t>(i < sampleRates.size() ? sampleRates[i] : 0));
        shdr.push_back(60);
        shdr.push_back(0);
        put16(shdr, 0);
        put16(shdr, 1);
        start += length + 46;
    }
    packName(shdr, "EOS");
    shdr.insert(shdr.end(), 26, 0);

    Bytes phdr, pbag, pgen, inst, ibag, igen;
    int zoneCount = 0;
    int generatorCount = 0;
    const int presetCount = static_cast<int>(presets.size());
    for (int p = 0; p < presetCount; ++p) {
        const SoundFontPresetSpec& preset = presets[static_cast<std::size_t>(p)];
        packName(phdr, preset.name);
        put16(phdr, preset.program);
        put16(phdr, preset.bank);
        put16(phdr, p);
        phdr.insert(phdr.end(), 12, 0);
        put16(pbag, p);
        put16(pbag, 0);
        put16(pgen, 41);
        put16(pgen, p);
        packName(inst, preset.name);
        put16(inst, zoneCount);
        for (const SoundFontZoneSpec& zone : preset.zones) {
            put16(ibag, generatorCount);
            put16(ibag, 0);
            zoneGenerators(igen, generatorCount, zone);
            ++zoneCount;
        }
    }
    packName(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, presetCount);
    phdr.insert(phdr.end(), 12, 0);
    put16(pbag, presetCount);
    put16(pbag, 0);
    pgen.insert(pgen.end(), 4, 0);
    packName(inst, "EOI");
    put16(inst, zoneCount);
    put16(ibag, generatorCount);
    put16(ibag, 0);
    igen.insert(igen.end(), 4, 0);

    Bytes ifil;
    put16(ifil, 2);
    put16(ifil, 1);
    Bytes isng;
    putText(isng, "EMU8000");
    isng.push_back(0);
    const Bytes inam = infoText(name);

    const Bytes zeroModulator(10, 0);
    Bytes body;
    putText(body, "sfbk");
    for (const Bytes& part :
         {riffList("INFO", {riffChunk("ifil", ifil), riffChunk("isng", isng), riffChunk("INAM", inam)}),
          riffList("sdta", {riffChunk("smpl", smpl)}),
          riffList("pdta", {riffChunk("phdr", phdr), riffChunk("pbag", pbag), riffChunk("pmod", zeroModulator),
                            riffChunk("pgen", pgen), riffChunk("inst", inst), riffChunk("ibag", ibag),
                            riffChunk("imod", zeroModulator), riffChunk("igen", igen), riffChunk("shdr", shdr)})}) {
        body.insert(body.end(), part.begin(), part.end());
    }
    return riffChunk("RIFF", body);
}

} // namespace brovane::synth_model
