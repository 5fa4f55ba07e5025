// The binding to the separation library: where it is looked for, the decision each thread keeps, and the wrappers
// over the real library with the stand-in models. Every check that needs a fresh decision runs on a new thread, as
// a new worker would.
#include "app/shell/translate.h"
#include "app/stems/pitch_transcription.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_session.h"
#include "app/synth_model/shown_error.h"
#include "platform/dynlib.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

namespace brovane::stems {
namespace {

// Gives an empty string, and no error, for a path that cannot be opened.
std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The join comes before the return, so `fn` may refer to the caller's locals, and the caller
// changes environment variables only while no worker runs. An exception that leaves `fn` would end
// the whole program, so the bodies catch what they expect. An ASSERT inside `fn` leaves only `fn`,
// and the test goes on after the call.
template <class Fn> void onNewWorker(Fn fn)
{
    std::thread worker(fn);
    worker.join();
}

std::filesystem::path model(const char* name)
{
    return std::filesystem::path(BROVANE_STEMS_TEST_MODELS) / name;
}

// Tests start without the library variable and set it themselves where they need it. The data
// folder is named but not created, which the cache test relies on when it checks that a plain load
// makes no folder.
struct StemsBinding : ::testing::Test {
    testing::ScratchFolder scratch;
    void SetUp() override
    {
        ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
        ::unsetenv("BROVANE_STEMS_DLL");
        ::setenv("BROVANE_STEMS_MODEL", model("separation_standin.onnx").c_str(), 1);
    }
};

// The first worker has no library, so availability is false, loading throws and freeing a null
// model does nothing. The second worker is needed because the first has already settled on having
// none.
TEST_F(StemsBinding, TestModeWithoutTheVariableHasNoLibrary)
{
    onNewWorker([] {
        EXPECT_EQ(stemsLibrary(), nullptr);
        EXPECT_FALSE(separationEngineAvailable());
        EXPECT_EQ(stemsErrorText(), "brovane_stems.dll mungon");
        // Freeing null has to work even without a library, so that clean-up needs no check of its
        // own.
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
        // The same thread now says no, although its library is open: the model file is looked for
        // at each question, while the library is decided once.
        EXPECT_FALSE(separationEngineAvailable()) << "no model file";
    });
}

TEST_F(StemsBinding, AFailedOpeningStandsForTheWorkersLife)
{
    // The junk file has the name under which the real library is linked later, so the variable can
    // stay as it is and only the disk changes.
    const auto broken = scratch / "libbrovane_stems.so";
    std::ofstream(broken) << "not a shared library";
    ::setenv("BROVANE_STEMS_DLL", broken.c_str(), 1);
    onNewWorker([&] {
        EXPECT_EQ(stemsLibrary(), nullptr);
        // Mended on disk: this worker does not try again, a new one does.
        std::filesystem::remove(broken);
        std::filesystem::create_symlink(BROVANE_STEMS_LIBRARY, broken);
        // The path now leads to the real library, yet the answer stays null, which shows that a
        // failed opening is remembered too.
        EXPECT_EQ(stemsLibrary(), nullptr);
        EXPECT_FALSE(separationEngineAvailable());
    });
    onNewWorker([] { EXPECT_NE(stemsLibrary(), nullptr); });
}

TEST_F(StemsBinding, PathsAndABareName)
{
    ::setenv("BROVANE_STEMS_DLL", "libbrovane_stems.so", 1);
    // A bare name has no folder part and gives ".", but the check below shows that the library is
    // still not opened from there.
    EXPECT_EQ(stemsRuntimeFolder(), ".");
    onNewWorker([] { EXPECT_EQ(stemsLibrary(), nullptr) << "no code from the current folder"; });
    ::setenv("BROVANE_STEMS_DLL", "/opt/stems/libbrovane_stems.so", 1);
    EXPECT_EQ(stemsRuntimeFolder(), "/opt/stems");
    // The name is the model's stem with "_cpu" added, in the Stems folder under the data folder.
    EXPECT_EQ(optimizedModelCachePath(), scratch / "data" / "Stems" / "separation_standin_cpu.onnx");
    EXPECT_EQ(stemsModelPath(), model("separation_standin.onnx"));
    // One optimised copy per model: a copy of one never stands in for another.
    const std::pair<const char*, const char*> copies[] = {{"/m/htdemucs.onnx", "htdemucs_cpu.onnx"},
                                                          {"/m/htdemucs_6s_fp16weights.onnx", "htdemucs_6s_cpu.onnx"},
                                                          {"/elsewhere/mine.onnx", "mine_cpu.onnx"}};
    // The ending "_fp16weights" is dropped before "_cpu" is added, while "_6s" stays, so the
    // four-source and the six-stem model get different copies.
    for (const auto& [from, to] : copies)
        EXPECT_EQ(optimizedModelCachePath(from), scratch / "data" / "Stems" / to) << from;
    ::unsetenv("BROVANE_STEMS_MODEL");
    // The four-source model is the default; the six-stem one of earlier installs only where it is alone.
    const auto models = stemsModelPath().parent_path();
    EXPECT_EQ(models.filename(), "models");
    // Which models are installed depends on the machine, so the expected name is worked out from
    // the disk: the six-stem model only if it is there and the other is not.
    const bool onlySix = !std::filesystem::exists(models / "htdemucs.onnx") &&
                         std::filesystem::exists(models / "htdemucs_6s_fp16weights.onnx");
    EXPECT_EQ(stemsModelPath().filename(), onlySix ? "htdemucs_6s_fp16weights.onnx" : "htdemucs.onnx");
    ::unsetenv("BROVANE_STEMS_DLL");
    // Without the variable the path still carries the library's usual file name, although the
    // first test shows that nothing is opened then in test mode.
    EXPECT_EQ(stemsLibraryPath().filename(), "libbrovane_stems.so");
}

TEST_F(StemsBinding, LoadingWithAndWithoutTheCache)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([&] {
        // The plain load comes first, while the data folder does not exist yet; after the cached
        // load this check could not be made.
        StemsModel plain = loadStemsModel(model("separation_standin.onnx"));
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(std::filesystem::exists(scratch / "data")) << "no cache, no folder";
        freeStemsModel(plain);

        // With a cache path and true as the last argument, the load creates the folder and leaves
        // the optimised copy there. The stale copy below is put into that same folder.
        StemsModel cached = loadStemsModel(model("separation_standin.onnx"), optimizedModelCachePath(), true);
        ASSERT_NE(cached, nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(optimizedModelCachePath())) << "the optimised copy";
        freeStemsModel(cached);

        // A copy older than its model was made from another model: it is made again, not opened.
        const auto copy = scratch / "data" / "Stems" / "stale_cpu.onnx";
        std::filesystem::copy_file(model("separation_5.onnx"), copy);
        // The copy is dated a day back and the model is copied only afterwards, so the copy is
        // clearly the older of the two.
        std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        const auto fresh = scratch / "stale.onnx";
        std::filesystem::copy_file(model("separation_standin.onnx"), fresh);
        StemsModel remade = loadStemsModel(fresh, copy, true);
        ASSERT_NE(remade, nullptr);
        // The old bytes came from separation_5.onnx, so different bytes show that the copy was
        // written again.
        EXPECT_NE(fileBytes(copy), fileBytes(model("separation_5.onnx")));
        // The new copy is no longer older than its model, which was the reason for making it
        // again.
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
            // The exception and the last text of the library must agree on this thread, and
            // nothing may change that text between the throw and this call.
            EXPECT_EQ(error.what(), stemsErrorText()) << "the library's last text";
        }
    });
    // A library that loads but has none of the exports: the lookup names the export.
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_FAKE_RUNTIMES "/no_entry/libonnxruntime.so.1", 1);
    onNewWorker([&] {
        // Opening succeeds even without the exports, because they are looked up when a wrapper
        // needs them. The failure therefore appears in the load below and not here.
        ASSERT_NE(stemsLibrary(), nullptr);
        try {
            loadStemsModel(model("separation_standin.onnx"), optimizedModelCachePath());
            ADD_FAILURE() << "loaded";
        }
        catch (const StemsExportMissing& error) {
            EXPECT_STREQ(error.what(), "Eksporti mungon: st_load");
        }
        // Reading the error text needs an export of its own, so here it throws as well. With no
        // library at all it returns a text instead, as the first test shows.
        EXPECT_THROW(stemsErrorText(), StemsExportMissing);
    });
}

TEST_F(StemsBinding, OutputNamesOfThePitchModel)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    onNewWorker([] {
        StemsModel pitch = loadStemsModel(model("pitch_standin.onnx"));
        // Comparing whole vectors checks the order of the names too, and not just that they are
        // there.
        EXPECT_EQ(modelOutputNames(pitch), (std::vector<std::string>{"note", "onset", "contour"}));
        freeStemsModel(pitch);
    });
}

// The library's failures reach a page as source text and values: in English they name the model's file and what was
// expected, in Albanian they read as the library has always written them.
TEST_F(StemsBinding, ModelFailuresReadInTheUsersLanguage)
{
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    const auto cut = scratch / "cut.onnx";
    {
        // Half of a valid model serves as the damaged file for both the separation and the pitch
        // cases.
        const std::string whole = fileBytes(model("separation_standin.onnx"));
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    const std::string cutPath = cut.string();
    const std::string pitchPath = model("pitch_standin.onnx").string();
    const std::string separationPath = model("separation_standin.onnx").string();
    // A cut file already throws in the load. A whole model of the wrong kind opens, but has 0
    // sources, and the reason is then taken from the library's last error. The model is freed
    // first, so that the throw does not leak it, and the error has to outlast that call.
    const auto separateWith = [](const std::filesystem::path& file) {
        StemsModel opened = loadStemsModel(file);
        const int sources = stemsModelSources(opened);
        freeStemsModel(opened);
        if (sources == 0)
            throw stemsLastError();
    };
    // The pitch model is named through its variable, which stays set until the end of the test.
    // Two seconds of a constant 0.1 are enough input, as the run is expected to fail over the
    // model.
    const auto transcribeWith = [](const std::filesystem::path& file) {
        ::setenv("BROVANE_PITCH_MODEL", file.c_str(), 1);
        transcribePitched(std::vector<float>(2 * 22050, 0.1f), 22050, TranscribeMode::poly, StemKind::bass);
    };
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string englishStart; // the English text begins so and names the file
        std::vector<std::string> englishHas;
        // Used where the text goes on with a reason in brackets that is not fixed here. An empty
        // start or whole text means that this check is left out.
        std::string albanianStart;
        std::string albanianWhole; // when the whole Albanian text is known
    };
    // After "found" come the input shape and then the shapes of the pitch model's three outputs.
    const std::string separationExpected =
        "the input [1, 2, 343980] and the output [1, 6, 2, 343980] were expected, or a hybrid model with the "
        "spectrogram [1, 4, 2048, 336]; found [1, 43844, 1] -> [1, 172, 88], [1, 172, 88], [1, 172, 264]";
    const Case cases[] = {
        {"a cut separation model",
         [&] { separateWith(cut); },
         "The model did not open: " + cutPath + " (",
         {},
         "Modeli nuk u hap: " + cutPath + " (",
         {}},
        {"the pitch model where the separation model goes",
         [&] { separateWith(model("pitch_standin.onnx")); },
         "The model " + pitchPath + " is no separation model: ",
         {separationExpected},
         {},
         "Modeli " + pitchPath +
             " nuk është model ndarjeje: pritej hyrja [1, 2, 343980] dhe dalja [1, 6, 2, 343980], ose një model "
             "hibrid me spektrogramin [1, 4, 2048, 336]; u gjet [1, 43844, 1] -> [1, 172, 88], [1, 172, 88], "
             "[1, 172, 264]"},
        {"a cut pitch model",
         [&] { transcribeWith(cut); },
         "The model did not open: " + cutPath + " (",
         {},
         "Modeli nuk u hap: " + cutPath + " (",
         {}},
        {"the separation model where the pitch model goes",
         [&] { transcribeWith(model("separation_standin.onnx")); },
         "The model " + separationPath + " does not take this input: ",
         {"the input [1, 43844, 1] was expected; found [1, 2, 343980]"},
         {},
         "Modeli " + separationPath + " nuk pranon këtë hyrje: pritej hyrja [1, 43844, 1]; u gjet [1, 2, 343980]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new worker, so it opens the library itself and meets no error text left
        // by the case before.
        onNewWorker([&] {
            try {
                c.run();
                ADD_FAILURE() << "no failure";
            }
            catch (const StemsError& error) {
                // The error is turned into a source text and its values, and both languages are
                // made from that one pair, so the file name and the shapes are the same in each.
                const formats::SourceText shown = synth_model::shownErrorSource(error);
                const std::string english = shell::translateTo("en", shown.text, shown.params);
                const std::string albanian = shell::translateTo("sq", shown.text, shown.params);
                EXPECT_TRUE(english.starts_with(c.englishStart)) << english;
                for (const std::string& part : c.englishHas)
                    EXPECT_NE(english.find(part), std::string::npos) << english;
                // Catches an Albanian text that comes through untranslated.
                EXPECT_EQ(english.find("Modeli"), std::string::npos) << english;
                // The exception already carries the Albanian text, so translating the source text
                // to "sq" has to give exactly the same words.
                EXPECT_EQ(albanian, error.what());
                EXPECT_EQ(albanian, stemsErrorText()) << "the composed export still gives the same text";
                if (!c.albanianStart.empty()) {
                    EXPECT_TRUE(albanian.starts_with(c.albanianStart)) << albanian;
                }
                if (!c.albanianWhole.empty()) {
                    EXPECT_EQ(albanian, c.albanianWhole);
                }
            }
        });
    }
    ::unsetenv("BROVANE_PITCH_MODEL");
}

} // namespace
} // namespace brovane::stems
