// Writing a whole Pa5X set as a new Pa4X set against the file work it cannot avoid, in one run: a set of 13 style
// folders of 48 styles (every fourth carrying pads inside), 96 pads, 48 keyboard sets and 200 MiB of samples (half
// of them stereo) played by the USER Sounds, converted into a saved and checked Pa4X set, against reading every file
// of the Pa5X set and writing the same bytes as a copy through the same safe folder save (each file flushed).
// Counters: `pa4x_vs_baseline` = conversion time / baseline time; `peak_mib` = the highest resident memory during
// the conversion, `peak_growth_mib` the part of it above what the process held before; `rusage_peak_above_start_mib`
// = the process's peak resident memory as getrusage tells it, less what it held at its start (the sets are generated
// in a child process, so that peak is the conversion's and the baseline's); `rusage_limit_mib` = twice the largest
// source file plus 64 MiB; `largest_pcm_mib` = the largest source sample bank. `pa4x_cpu_vs_baseline` = the processor
// time of every thread of the process during the conversion / during the baseline, a figure that other work on the
// machine sways far less than the times; `pa4x_cpu_s` and `baseline_cpu_s` = those times per run.
#include "app/convert/kst_to_pa4x_set.h"
#include "app/formats/bytes.h"
#include "app/formats/kst_document.h"
#include "app/formats/safe_folder_save.h"
#include "app/formats/set_document.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/pa5x_user_sound_fixtures.h"
#include "testing/pa5x_whole_set_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace brovane;
namespace fs = std::filesystem;
namespace bt = brovane::testing;

constexpr int kSamples = 100;
constexpr std::size_t kSampleBytes = 2u << 20; // 100 x 2 MiB = 200 MiB
constexpr int kSamplesPerBank = 10;

double maxResidentMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What the process held before any benchmark ran.
const double residentAtStartMib = maxResidentMib();

// Runs `work` in a child process, so that what it holds never counts in this process's peak.
bool inChildProcess(const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        }
        catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Processor time of every thread of the process.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of the process, restarted from the current resident memory once the heap has given back
// what the fixture left free (Linux).
void resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A field of /proc/self/status in MiB: "VmHWM:" the peak, "VmRSS:" the current resident memory.
double statusMib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

void writeLargeKst(const fs::path& folder)
{
    bt::KstFolderSpec parts;
    for (int i = 0; i < 96; ++i)
        parts.pads.push_back("Pad " + std::to_string(i));
    for (int i = 0; i < 48; ++i)
        parts.keyboardSets.push_back("Set " + std::to_string(i));
    parts.soundBanks = false;
    bt::writeKstFolder(folder, parts);

    bt::FileTree files;
    for (int f = 0; f < 13; ++f) {
        const std::string bank = f < 10 ? "Favorite " + std::string(f < 9 ? "0" : "") + std::to_string(f + 1)
                                        : "User 0" + std::to_string(f - 9);
        for (int s = 0; s < 48; ++s) {
            const std::string name = "S" + std::to_string(f) + "-" + std::to_string(s);
            const bt::KstStyleSpec spec = bt::typicalKstStyle(name, f * 48 + s);
            files["STYLE/" + bank + "/" + std::to_string(s + 1) + " " + name + ".stg"] =
                s % 4 == 0 ? bt::kstStyleArchiveWithPads(spec, {"Hit " + name}) : bt::kstStyleArchive(spec);
        }
    }

    // Every sample is played by a multisample of its own, ten multisamples by each USER Sound.
    bt::FixtureResources resources;
    resources.layout = bt::ResourceLayout::Pa5X;
    std::vector<bt::FixtureUserSound> sounds;
    for (int i = 0; i < kSamples; ++i) {
        bt::FixtureSample sample{"Sample " + std::to_string(i), bt::fixtureId(0x45, 0x2b, 1000 + i)};
        sample.channels = i % 2 == 0 ? 1 : 2;
        sample.audio.resize(kSampleBytes / 2);
        for (std::size_t k = 0; k < sample.audio.size(); ++k)
            sample.audio[k] = static_cast<std::int16_t>((k * 37 + i) & 0x7FFF);
        sample.pcmBank = static_cast<std::uint8_t>(i / kSamplesPerBank);
        sample.slot = static_cast<std::uint8_t>(i % kSamplesPerBank);
        resources.samples.push_back(std::move(sample));
        resources.multisamples.push_back(
            {"Multi " + std::to_string(i), bt::fixtureId(0x05, 0x31, 2000 + i), {{i, 127, 60}}});
    }
    for (int s = 0; s < kSamples / 10; ++s) {
        bt::FixtureSound sound{"Sound " + std::to_string(s), 9, static_cast<std::uint8_t>(s), {}};
        for (int m = 0; m < 10; ++m)
            sound.calls.push_back(resources.multisamples[static_cast<std::size_t>(s * 10 + m)].id);
        sounds.push_back({sound.name, sound.slot, 0x1003, bt::soundData(sound)});
    }
    files["SOUND/USER01.PCG"] = bt::pa5xUserSoundBank(sounds);
    files["MULTISMP/RAM.KMP"] = bt::kmpContainer(resources);
    for (int bank = 0; bank < kSamples / kSamplesPerBank; ++bank)
        files["PCM/RAM" + std::string(bank < 9 ? "0" : "") + std::to_string(bank + 1) + ".PCM"] =
            bt::pcmBank(resources, static_cast<std::uint8_t>(bank)).bytes;
    bt::writeTree(folder, files);
}

void WriteKstAsPa4xSet(benchmark::State& state)
{
    bt::ScratchFolder scratch;
    const fs::path source = scratch / "Large.KST";
    const fs::path templateFolder = scratch / "Template.SET";
    if (!inChildProcess([&] {
            writeLargeKst(source);
            bt::writePa4xConversionSet(templateFolder);
        })) {
        state.SkipWithError("the sets were not generated");
        return;
    }
    const formats::SetDocument templateSet = formats::readSetDocument(templateFolder);
    const formats::KorfItem templateStyle = bt::templateStyleOf(bt::conversionStyleFixture());
    std::uintmax_t largestPcm = 0;
    for (const fs::path& file : bt::filesBelow(source / "PCM"))
        largestPcm = std::max(largestPcm, fs::file_size(file));

    double conversion = 0;
    double baseline = 0;
    double conversionCpu = 0;
    double baselineCpu = 0;
    double peak = 0;
    double before = 0;
    int run = 0;
    for (auto _ : state) {
        const fs::path target = scratch / ("Large" + std::to_string(run) + ".SET");
        const fs::path copy = scratch / ("Copy" + std::to_string(run++));
        resetPeakMemory();
        before = statusMib("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        double cpuStart = processCpuSeconds();
        const convert::SetConversionReport report =
            convert::convertKstToPa4xSet(formats::readKstDocument(source), templateStyle, target, false, templateSet);
        conversion += secondsSince(start);
        conversionCpu += processCpuSeconds() - cpuStart;
        peak = std::max(peak, statusMib("VmHWM:"));
        if (!report.notConverted.empty())
            state.SkipWithError(report.notConverted.front().c_str());
        if (!report.problems.empty())
            state.SkipWithError(report.problems.front().c_str());

        start = std::chrono::steady_clock::now();
        cpuStart = processCpuSeconds();
        formats::saveFolderSafely(copy, std::nullopt, [&](formats::FolderWriter& writer) {
            for (const fs::path& file : bt::filesBelow(source)) {
                const formats::SharedBytes bytes = formats::readFileBytes(file);
                writer.writeFile(fs::relative(file, source).generic_string(), bytes.view());
            }
        });
        baseline += secondsSince(start);
        baselineCpu += processCpuSeconds() - cpuStart;

        state.PauseTiming();
        state.counters["styles"] = static_cast<double>(report.convertedStyles.size());
        std::uintmax_t written = 0;
        for (const fs::path& file : bt::filesBelow(target))
            written += fs::file_size(file);
        state.counters["output_mib"] = static_cast<double>(written) / (1 << 20);
        fs::remove_all(target);
        fs::remove_all(copy);
        state.ResumeTiming();
    }
    state.counters["pa4x_vs_baseline"] = conversion / baseline;
    state.counters["pa4x_cpu_vs_baseline"] = conversionCpu / baselineCpu;
    state.counters["pa4x_cpu_s"] = conversionCpu / run;
    state.counters["baseline_cpu_s"] = baselineCpu / run;
    state.counters["peak_mib"] = peak;
    state.counters["peak_growth_mib"] = peak - before;
    state.counters["largest_pcm_mib"] = static_cast<double>(largestPcm) / (1 << 20);
    state.counters["rusage_peak_above_start_mib"] = maxResidentMib() - residentAtStartMib;
    std::uintmax_t largestSource = 0;
    for (const fs::path& file : bt::filesBelow(source))
        largestSource = std::max(largestSource, fs::file_size(file));
    state.counters["rusage_limit_mib"] = 2.0 * static_cast<double>(largestSource) / (1 << 20) + 64;
}
BENCHMARK(WriteKstAsPa4xSet)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
