// 96 voices of one looped sample in 512-frame blocks at 48 kHz on one core, each voice with its own 12 dB
// low-pass, side by side in one run with FluidSynth holding 96 notes of the same looped sample (its filter open,
// reverb and chorus off). Counters: "ours_vs_fluidsynth" is our time per block over FluidSynth's (at most 0.67 is
// the aim), "ours_x_realtime" how many times faster than real time our blocks render (at least 10). Run it as
// OMP_NUM_THREADS=1 taskset -c <core> so that both stay on one core and FluidSynth starts no OpenMP workers.
#include "app/synth_engine/synth_engine.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace brovane;
using Bytes = std::vector<char>;

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr int kSampleRate = 44000;
constexpr int kFrames = 4400; // 44 cycles of 440 Hz

std::vector<std::int16_t> sineCycles()
{
    std::vector<std::int16_t> data(kFrames);
    for (int i = 0; i < kFrames; ++i)
        data[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    return data;
}

void putInt(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putName(Bytes& out, const std::string& name, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < name.size() ? name[i] : '\0');
}

Bytes chunk(const char* id, const Bytes& body)
{
    Bytes out(id, id + 4);
    putInt(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

Bytes list(const char* kind, const char* outer, const std::vector<Bytes>& parts)
{
    Bytes body(kind, kind + 4);
    for (const auto& p : parts)
        body.insert(body.end(), p.begin(), p.end());
    return chunk(outer, body);
}

// A SoundFont of one preset over one instrument whose one zone loops the whole sample, rooted at A4.
Bytes loopedSoundFont(const std::vector<std::int16_t>& samples)
{
    Bytes ifil, isng, inam, smpl, phdr, pbag, pgen, inst, ibag, igen, shdr;
    putInt(ifil, 2, 2);
    putInt(ifil, 1, 2);
    putName(isng, "EMU8000", 8);
    putName(inam, "Bench", 6);
    for (auto s : samples)
        putInt(smpl, static_cast<std::uint16_t>(s), 2);
    for (int i = 0; i < 46; ++i)
        putInt(smpl, 0, 2);
    for (auto [name, bag] : {std::pair{"Sine", 0}, {"EOP", 1}}) {
        putName(phdr, name, 20);
        putInt(phdr, 0, 2);
        putInt(phdr, 0, 2);
        putInt(phdr, static_cast<std::uint32_t>(bag), 2);
        putInt(phdr, 0, 4);
        putInt(phdr, 0, 4);
        putInt(phdr, 0, 4);
    }
    for (int gen : {0, 1}) {
        putInt(pbag, static_cast<std::uint32_t>(gen), 2);
        putInt(pbag, 0, 2);
    }
    for (auto [oper, amount] : {std::pair{41, 0}, {0, 0}}) { // instrument 0
        putInt(pgen, static_cast<std::uint32_t>(oper), 2);
        putInt(pgen, static_cast<std::uint32_t>(amount), 2);
    }
    for (auto [name, bag] : {std::pair{"Sine", 0}, {"EOI", 1}}) {
        putName(inst, name, 20);
        putInt(inst, static_cast<std::uint32_t>(bag), 2);
    }
    for (int gen : {0, 3}) {
        putInt(ibag, static_cast<std::uint32_t>(gen), 2);
        putInt(ibag, 0, 2);
    }
    for (auto [oper, amount] : {std::pair{54, 1}, {58, 69}, {53, 0}, {0, 0}}) { // loop, root key, sample 0
        putInt(igen, static_cast<std::uint32_t>(oper), 2);
        putInt(igen, static_cast<std::uint32_t>(amount), 2);
    }
    const auto n = static_cast<std::uint32_t>(samples.size());
    for (auto [name, start, end, rate, type] :
         {std::tuple{"Sine", 0U, n, static_cast<std::uint32_t>(kSampleRate), 1U}, {"EOS", 0U, 0U, 0U, 0U}}) {
        putName(shdr, name, 20);
        putInt(shdr, start, 4);
        putInt(shdr, end, 4);
        putInt(shdr, start, 4);
        putInt(shdr, end, 4);
        putInt(shdr, rate, 4);
        putInt(shdr, 69, 1);
        putInt(shdr, 0, 1);
        putInt(shdr, 0, 2);
        putInt(shdr, type, 2);
    }
    const Bytes empty(10, '\0');
    return list(
        "sfbk", "RIFF",
        {list("INFO", "LIST", {chunk("ifil", ifil), chunk("isng", isng), chunk("INAM", inam)}),
         list("sdta", "LIST", {chunk("smpl", smpl)}),
         list("pdta", "LIST",
              {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", empty), chunk("pgen", pgen), chunk("inst", inst),
               chunk("ibag", ibag), chunk("imod", empty), chunk("igen", igen), chunk("shdr", shdr)})});
}

struct Source final : synth_engine::SoundSource {
    synth_engine::ZoneList zones;
    std::string name() const override { return "bench"; }
    synth_engine::ZoneList zonesFor(int, int, int, int note, int, bool) const override
    {
        // Every note its own cutoff, so no two voices share a filter design.
        auto zone = std::make_shared<synth_engine::SynthZone>(*zones.front());
        zone->cutoffHz = 2000 + 40.0 * note;
        return {zone};
    }
};

struct FluidSynth {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;

    explicit FluidSynth(const std::filesystem::path& font)
    {
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        synth = new_fluid_synth(settings);
        fluid_synth_sfload(synth, font.c_str(), 1);
    }
    ~FluidSynth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_NinetySixFilteredVoices(benchmark::State& state)
{
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    const auto data = sineCycles();
    const auto font = std::filesystem::temp_directory_path() / ("brovane-bench-" + std::to_string(::getpid()) + ".sf2");
    {
        const Bytes bytes = loopedSoundFont(data);
        std::ofstream(font, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    auto source = std::make_shared<Source>();
    synth_engine::SynthZone zone;
    zone.sampleData = std::make_shared<const synth_engine::SampleFrames>(data);
    zone.end = zone.loopEnd = kFrames;
    zone.sampleRate = kSampleRate;
    zone.rootKey = 69;
    source->zones = {std::make_shared<const synth_engine::SynthZone>(zone)};
    synth_engine::SynthEngine ours({source}, kRate);
    FluidSynth theirs(font);
    for (int i = 0; i < 96; ++i) {
        const int channel = i % 8;
        const int note = 36 + i / 2;
        ours.handleMidi({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), 100});
        fluid_synth_noteon(theirs.synth, channel, note, 100);
    }

    std::vector<std::int16_t> block(kBlock * 2);
    std::chrono::steady_clock::duration oursTime{}, theirTime{};
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        ours.render(block.data(), block.size());
        const auto b = std::chrono::steady_clock::now();
        fluid_synth_write_s16(theirs.synth, static_cast<int>(kBlock), block.data(), 0, 2, block.data(), 1, 2);
        const auto c = std::chrono::steady_clock::now();
        oursTime += b - a;
        theirTime += c - b;
        benchmark::DoNotOptimize(block.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["voices_ours"] = static_cast<double>(ours.voices.size());
    state.counters["voices_fluidsynth"] = fluid_synth_get_active_voice_count(theirs.synth);
    state.counters["ours_vs_fluidsynth"] = seconds(oursTime) / seconds(theirTime);
    state.counters["ours_x_realtime"] = (kBlock / static_cast<double>(kRate)) / (seconds(oursTime) / n);
    std::filesystem::remove(font);
}

BENCHMARK(BM_NinetySixFilteredVoices)->Unit(benchmark::kMicrosecond);

} // namespace
