// The binding to the separation library: where it is looked for, the decision each thread keeps, and the wrappers
// over the real library with the stand-in models. Every check that needs a fresh decision runs on a new thread, as
// a new worker would.
#include "app/stems/stems_binding.h"
#include "app/stems/stems_session.h"
#include "platform/dynlib.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace brovane::stems {
namespace {

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Fn> void onNewWorker(Fn fn)
{
    std::thread worker(fn);
    worker.join();
}

std::filesystem::path model(const char* name)
{
    return std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / name;
}

struct StemsBinding : ::testing::Test {
    testing::ScratchFolder scratch;
    void SetUp() override
    {
        ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
        ::unsetenv("BROVANE_STEMS_DLL");
        ::setenv("BROVANE_STEMS_MODEL", model("separation_standin.onnx").c_str(), 1);
    }
};

TEST_F(StemsBinding, TestModeWithoutTheVariableHasNoLibrary)
{
    onNewWorker([] {
        EXPECT_EQ(stemsLibrary(), nullptr);
        EXPECT_FALSE(separationEngineAvailable());
        EXPECT_EQ(stemsErrorText(), "brovane_stems.dll mungon");
        EXPECT_NO_THROW(freeStemsModel(nullptr));
        try {
            loadStemsModel(model("separation_standin.onnx"));
            ADD_FAILURE() << "loaded";
        }
        catch (const StemsError& error) {
            EXPECT_STREQ(error.what(), "brovane_stems.dll mungon");
        }
    });
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([] {
        EXPECT_NE(stemsLibrary(), nullptr) << "named in test mode, it is opened";
        EXPECT_TRUE(separationEngineAvailable());
        ::setenv("BROVANE_STEMS_MODEL", (std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / "none.onnx").c_str(), 1);
        EXPECT_FALSE(separationEngineAvailable()) << "no model file";
    });
}

TEST_F(StemsBinding, AFailedOpeningStandsForTheWorkersLife)
{
    const auto broken = scratch / "libbrovane_stems.so";
    std::ofstream(broken) << "not a shared library";
    ::setenv("BROVANE_STEMS_DLL", broken.c_str(), 1);
    onNewWorker([&] {
        EXPECT_EQ(stemsLibrary(), nullptr);
        // Mended on disk: this worker does not try again, a new one does.
        std::filesystem::remove(broken);
        std::filesystem::create_symlink(BROVANE_STEMS_LIBRARY, broken);
        EXPECT_EQ(stemsLibrary(), nullptr);
        EXPECT_FALSE(separationEngineAvailable());
    });
    onNewWorker([] { EXPECT_NE(stemsLibrary(), nullptr); });
}

TEST_F(StemsBinding, PathsAndABareName)
{
    ::setenv("BROVANE_STEMS_DLL", "libbrovane_stems.so", 1);
    EXPECT_EQ(stemsRuntimeFolder(), ".");
    onNewWorker([] { EXPECT_EQ(stemsLibrary(), nullptr) << "no code from the current folder"; });
    ::setenv("BROVANE_STEMS_DLL", "/opt/stems/libbrovane_stems.so", 1);
    EXPECT_EQ(stemsRuntimeFolder(), "/opt/stems");
    EXPECT_EQ(optimizedModelCachePath(), scratch / "data" / "Stems" / "separation_standin_cpu.onnx");
    EXPECT_EQ(stemsModelPath(), model("separation_standin.onnx"));
    // One optimised copy per model: a copy of one never stands in for another.
    const std::pair<const char*, const char*> copies[] = {{"/m/htdemucs.onnx", "htdemucs_cpu.onnx"},
                                                          {"/m/htdemucs_6s_fp16weights.onnx", "htdemucs_6s_cpu.onnx"},
                                                          {"/elsewhere/mine.onnx", "mine_cpu.onnx"}};
    for (const auto& [from, to] : copies)
        EXPECT_EQ(optimizedModelCachePath(from), scratch / "data" / "Stems" / to) << from;
    ::unsetenv("BROVANE_STEMS_MODEL");
    // The four-source model is the default; the six-stem one of earlier installs only where it is alone.
    const auto models = stemsModelPath().parent_path();
    EXPECT_EQ(models.filename(), "models");
    const bool onlySix = !std::filesystem::exists(models / "htdemucs.onnx") &&
                         std::filesystem::exists(models / "htdemucs_6s_fp16weights.onnx");
    EXPECT_EQ(stemsModelPath().filename(), onlySix ? "htdemucs_6s_fp16weights.onnx" : "htdemucs.onnx");
    ::unsetenv("BROVANE_STEMS_DLL");
    EXPECT_EQ(stemsLibraryPath().filename(), "libbrovane_stems.so");
}

TEST_F(StemsBinding, LoadingWithAndWithoutTheCache)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([&] {
        StemsModel plain = loadStemsModel(model("separation_standin.onnx"));
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(std::filesystem::exists(scratch / "data")) << "no cache, no folder";
        freeStemsModel(plain);

        StemsModel cached = loadStemsModel(model("separation_standin.onnx"), optimizedModelCachePath(), true);
        ASSERT_NE(cached, nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(optimizedModelCachePath())) << "the optimised copy";
        freeStemsModel(cached);

        // A copy older than its model was made from another model: it is made again, not opened.
        const auto copy = scratch / "data" / "Stems" / "stale_cpu.onnx";
        std::filesystem::copy_file(model("separation_5.onnx"), copy);
        std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        const auto fresh = scratch / "stale.onnx";
        std::filesystem::copy_file(model("separation_standin.onnx"), fresh);
        StemsModel remade = loadStemsModel(fresh, copy, true);
        ASSERT_NE(remade, nullptr);
        EXPECT_NE(fileBytes(copy), fileBytes(model("separation_5.onnx")));
        EXPECT_GE(std::filesystem::last_write_time(copy), std::filesystem::last_write_time(fresh));
        freeStemsModel(remade);
    });
}

TEST_F(StemsBinding, FailuresCarryTheLibrarysText)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([&] {
        std::ofstream(scratch / "broken.onnx") << "no model";
        try {
            loadStemsModel(scratch / "broken.onnx");
            ADD_FAILURE() << "loaded";
        }
        catch (const StemsError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            EXPECT_EQ(error.what(), stemsErrorText()) << "the library's last text";
        }
    });
    // A library that loads but has none of the exports: the lookup names the export.
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_FAKE_RUNTIMES "/no_entry/libonnxruntime.so.1", 1);
    onNewWorker([&] {
        ASSERT_NE(stemsLibrary(), nullptr);
        try {
            loadStemsModel(model("separation_standin.onnx"), optimizedModelCachePath());
            ADD_FAILURE() << "loaded";
        }
        catch (const StemsExportMissing& error) {
            EXPECT_STREQ(error.what(), "Eksporti mungon: st_load");
        }
        EXPECT_THROW(stemsErrorText(), StemsExportMissing);
    });
}

TEST_F(StemsBinding, OutputNamesOfThePitchModel)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([] {
        StemsModel pitch = loadStemsModel(model("pitch_standin.onnx"));
        EXPECT_EQ(modelOutputNames(pitch), (std::vector<std::string>{"note", "onset", "contour"}));
        freeStemsModel(pitch);
    });
}

} // namespace
} // namespace brovane::stems
