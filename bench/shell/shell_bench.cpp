// The settings record at a size far beyond any real one, reported as a ratio against a baseline timed in the same
// iterations: loading a file of 100,000 keys and saving it again, against the JSON library alone parsing the same text
// into its own (unordered) object and writing it out. A load that searched every key for each key would show here as
// a ratio in the hundreds.

#include "app/shell/app_settings.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 100000;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keys in no sorted order with short values, as many as fit in the size a settings file may have.
std::string settingsText()
{
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) {
        std::string name;
        for (int n = (i * 7919) % kKeys; n > 0 || name.empty(); n /= 36)
            name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        text += std::string(i == 0 ? "" : ",") + "\"K" + name + "\":" + std::to_string(i % 10);
    }
    return text + "}\n";
}

void BM_SettingsLoadAndSave100kKeys(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("brovane-settings-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "cilesimet.json";
    const std::string text = settingsText();
    std::ofstream(file, std::ios::binary) << text;
    double settings = 0;
    double library = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            brovane::shell::AppSettings loaded = brovane::shell::AppSettings::load(file);
            if (loaded.values().size() != static_cast<std::size_t>(kKeys) || !loaded.save()) {
                state.SkipWithError("the settings did not load or save whole");
                break;
            }
        }
        settings += secondsSince(start);
        start = Clock::now();
        {
            const nlohmann::json parsed = nlohmann::json::parse(text);
            const std::string dumped = parsed.dump(2);
            benchmark::DoNotOptimize(dumped.data());
        }
        library += secondsSince(start);
    }
    state.counters["ratio_to_ParseAndDumpJson100kKeys"] = settings / library;
    fs::remove_all(folder);
}

BENCHMARK(BM_SettingsLoadAndSave100kKeys)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
