#pragma once
// Runs the separation job the way the page does: a worker thread per task, its posts and the 150 ms timer on a UI
// thread the test turns by hand, the data folder, library and model named by the environment.
#include "app/shell/task_runner.h"
#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"
#include "testing/manual_ui_thread.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace brovane::stems::testing {

inline std::filesystem::path standInModel(const char* name)
{
    return std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / name;
}

// A 16-bit PCM WAV of `channels` interleaved channels.
inline void writeWav(const std::filesystem::path& path, const std::vector<int>& values, int channels, int rate)
{
    using namespace brovane::testing;
    const auto bytes = wavFile({fmtChunk(1, channels, rate, 16, 2 * channels), wavChunk("data", le16Bytes(values))});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A deterministic signal that is neither silent nor periodic over a chunk.
inline std::vector<int> songValues(std::int64_t frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    std::uint32_t seed = 12345;
    for (std::int64_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const double tone = 9000.0 * std::sin(static_cast<double>(f) * 0.0123);
        values[static_cast<std::size_t>(f)] = static_cast<int>(tone) + static_cast<int>(seed >> 20) - 2048 + 1500;
    }
    return values;
}

struct JobRun {
    std::optional<StemsSession> session;
    std::exception_ptr error;
    std::vector<SeparationProgress> progress;
    bool finishedAtOnce = false;

    std::string errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        }
        catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        }
        catch (const SeparationCancelled&) {
            return true;
        }
        catch (...) {
        }
        return false;
    }
};

inline JobRun runJob(const std::filesystem::path& song, std::shared_ptr<CancelToken> token = nullptr,
                     bool reuse = false, std::function<void(const SeparationProgress&)> watch = {})
{
    if (!token)
        token = std::make_shared<CancelToken>();
    brovane::testing::ManualUiThread ui;
    JobRun run;
    bool done = false;
    {
        shell::ThreadTaskRunner tasks(ui);
        runSeparationJob(
            tasks, ui, song, token,
            [&](const SeparationProgress& p) {
                run.progress.push_back(p);
                if (watch)
                    watch(p);
            },
            reuse,
            [&](shell::TaskResult<StemsSession> result) {
                done = true;
                if (result.failed())
                    run.error = result.error();
                else
                    run.session = std::move(result.get());
            });
        run.finishedAtOnce = done;
        while (!done) {
            ui.advance(std::chrono::milliseconds(150));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(ui.activeTimers(), 0u) << "the progress timer stops with the job";
    return run;
}

// The data folder, the library and the stand-in model of one test.
struct JobEnvironment {
    brovane::testing::ScratchFolder scratch;
    explicit JobEnvironment(const char* model = "separation_standin.onnx")
    {
        ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
        ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
        ::setenv("BROVANE_STEMS_MODEL", standInModel(model).c_str(), 1);
    }
};

} // namespace brovane::stems::testing
