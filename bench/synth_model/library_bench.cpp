// Costs of the synth library, each against its baseline in the same run.
// BM_StreamBigBankMemory: the resident memory a 256 MB SF2 (written by the writer) adds when it is streamed (mapped
// and parsed over the mapping), against reading it into memory and parsing it; "streamed_vs_in_memory" should be at
// most 0.05.
// BM_LoadBigBankFromFile: parseLibraryFile of a 128 MB SF2 (written by the writer) read into memory, against
// reading the same file into memory; "load_vs_read" should be at most 3, and "peak_vs_file", the resident memory the
// load took at its peak as a share of the file, at most 1.2.
// BM_BankFromSet: buildSoundFontFromSet of a 64-Sound fixture set (the file written through the safe writer), against
// buildSoundFontBytes of the same samples and presets; "from_set_vs_writer" should be at most 3. "zones_vs_writer"
// is the share of asking the set for every key's zones alone.
#include "app/shell/safe_write.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "platform/file_mapping.h"
#include "platform/temporary_folders.h"

#include "testing/set_sound_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <unistd.h>

namespace {

using namespace brovane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A bank of `samples` samples of 32 Mi frames each (64 MB of sample data a sample), written by the writer.
void writeBigBank(const fs::path& file, int sampleCount)
{
    std::vector<std::vector<std::int16_t>> samples(sampleCount, std::vector<std::int16_t>(32 << 20));
    for (std::size_t s = 0; s < samples.size(); ++s) {
        for (std::size_t i = 0; i < samples[s].size(); ++i) {
            samples[s][i] = static_cast<std::int16_t>((i * (s + 3)) & 0x3fff);
        }
    }
    std::vector<synth_model::SoundFontPresetSpec> presets;
    for (int s = 0; s < sampleCount; ++s) {
        synth_model::SoundFontZoneSpec zone;
        zone.sampleIndex = s;
        presets.push_back({"Big " + std::to_string(s), 0, s, {zone}});
    }
    auto bytes = synth_model::buildSoundFontBytes("Big", samples, std::vector<int>(sampleCount, 44100), {}, presets);
    samples.clear();
    samples.shrink_to_fit();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_StreamBigBankMemory(benchmark::State& state)
{
    const platform::OwnTemporaryFolder folder("brovane-bench-stream-", fs::temp_directory_path());
    const fs::path file = folder.path() / "Big.sf2";
    // Four samples: 256 MB of sample data.
    writeBigBank(file, 4);
    long long streamed = 0, inMemory = 0;
    for (auto _ : state) {
        const long long before = residentBytes();
        const auto mapping = platform::mapFileForReading(file);
        const auto bank = synth_model::parseSoundFont("Big.sf2", mapping->bytes(), mapping);
        benchmark::DoNotOptimize(bank);
        const long long afterStream = residentBytes();
        std::vector<std::uint8_t> whole(fs::file_size(file));
        std::ifstream(file, std::ios::binary)
            .read(reinterpret_cast<char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
        const auto copied = synth_model::parseSoundFont("Big.sf2", whole);
        benchmark::DoNotOptimize(copied);
        const long long afterCopy = residentBytes();
        streamed = afterStream - before;
        inMemory = afterCopy - afterStream;
    }
    state.counters["streamed_MB"] = static_cast<double>(streamed) / 1048576.0;
    state.counters["in_memory_MB"] = static_cast<double>(inMemory) / 1048576.0;
    state.counters["streamed_vs_in_memory"] = static_cast<double>(streamed) / static_cast<double>(inMemory);
}
BENCHMARK(BM_StreamBigBankMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's peak resident memory since the last reset, and a reset of it (Linux keeps the peak in VmHWM).
long long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return 0;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

void BM_LoadBigBankFromFile(benchmark::State& state)
{
    const platform::OwnTemporaryFolder folder("brovane-bench-load-", fs::temp_directory_path());
    const fs::path file = folder.path() / "Big.sf2";
    // Two samples: 128 MB of sample data.
    writeBigBank(file, 2);
    const auto fileBytes = static_cast<double>(fs::file_size(file));
    benchmark::DoNotOptimize(shell::readWholeFile(file).size()); // both sides read from the page cache
    Clock::duration load{}, read{};
    double peakShare = 0;
    for (auto _ : state) {
        const long long before = residentBytes();
        const bool reset = resetPeakResident();
        const auto a = Clock::now();
        auto bank = synth_model::parseLibraryFile(file.string());
        benchmark::DoNotOptimize(bank);
        const auto b = Clock::now();
        if (reset) {
            peakShare = std::max(peakShare, static_cast<double>(peakResidentBytes() - before) / fileBytes);
        }
        bank.reset();
        const auto c = Clock::now();
        auto bytes = shell::readWholeFile(file);
        benchmark::DoNotOptimize(bytes.data());
        const auto d = Clock::now();
        load += b - a;
        read += d - c;
    }
    state.counters["file_MB"] = fileBytes / 1048576.0;
    state.counters["load_vs_read"] = std::chrono::duration<double>(load) / std::chrono::duration<double>(read);
    // The memory the load took at its peak, as a share of the file (0 where the peak cannot be reset).
    state.counters["peak_vs_file"] = peakShare;
}
BENCHMARK(BM_LoadBigBankFromFile)->Iterations(5)->Unit(benchmark::kMillisecond);

// 64 Sounds, each over one of the fixture's two multisamples, whose shared sample lasts 10 s as a USER sample may.
merge::ResourceIndexPtr sixtyFourSoundSet()
{
    namespace bt = brovane::testing;
    bt::SetFixture set{bt::sampleFixtureResources(bt::ResourceLayout::Pa4X), {}};
    set.resources.samples[1].audio = bt::ramp(441000, 13);
    for (std::uint8_t n = 0; n < 64; ++n) {
        set.sounds.push_back({"Sound " + std::to_string(n), 9, n, {bt::fixtureId(0x05, 0x31, 0x200 + n % 2)}});
    }
    return set.build();
}

void BM_BankFromSet(benchmark::State& state)
{
    const platform::OwnTemporaryFolder folder("brovane-bench-setsf2-", fs::temp_directory_path());
    ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1);
    const auto index = sixtyFourSoundSet();
    const auto content = synth_model::setSoundFontContent(index);
    if (content.presets.size() != 64) {
        state.SkipWithError(("the fixture set gave " + std::to_string(content.presets.size()) + " sounds of " +
                             std::to_string(index->userSoundsByAddress().size()) + ", skipped " +
                             std::to_string(content.skipped))
                                .c_str());
        return;
    }
    Clock::duration fromSet{}, writer{}, zonesOnly{};
    for (auto _ : state) {
        const auto a = Clock::now();
        const auto result = synth_model::buildSoundFontFromSet(index, "Bench.sf2");
        benchmark::DoNotOptimize(result);
        const auto b = Clock::now();
        const auto bytes =
            synth_model::buildSoundFontBytes("Bench", content.samples, content.sampleRates, {}, content.presets);
        benchmark::DoNotOptimize(bytes);
        const auto c = Clock::now();
        const auto contentAgain = synth_model::setSoundFontContent(index);
        benchmark::DoNotOptimize(contentAgain);
        const auto d = Clock::now();
        fromSet += b - a;
        writer += c - b;
        zonesOnly += d - c;
    }
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    state.counters["zones_vs_writer"] =
        std::chrono::duration<double>(zonesOnly).count() / std::chrono::duration<double>(writer).count();
    state.counters["from_set_vs_writer"] =
        std::chrono::duration<double>(fromSet).count() / std::chrono::duration<double>(writer).count();
}
BENCHMARK(BM_BankFromSet)->Unit(benchmark::kMillisecond);

} // namespace
