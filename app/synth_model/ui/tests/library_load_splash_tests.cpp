// The splash of the synth alone over the home screen while the sound library loads slowly (the loads' work held
// until the test lets it run): the file read and the files done, the splash gone at the end, the files that failed
// told; in Albanian and in English, grabbed to screenshots. Outside synth mode no splash shows.
#include "app/shell/ui/home_screen.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/ui/library_load_splash.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;

void writeSoundFont(const fs::path& path, const std::string& preset)
{
    SoundFontZoneSpec zone;
    const auto bytes =
        buildSoundFontBytes("Lib", {std::vector<std::int16_t>(64, 100)}, {44100}, {}, {{preset, 0, 4, {zone}}});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct SplashRoad {
    explicit SplashRoad(shell::LaunchModes modes, const std::string& language = "sq") : f(modes)
    {
        f.translator.setLanguage(language);
        installLibraryLoadSplash(home);
        home.resize(900, 560);
        home.show();
    }
    ~SplashRoad()
    {
        while (tasks.held() > 0)
            tasks.runAll();
        setLoadedLibraryBanks({});
    }
    QWidget* splash() { return home.findChild<QWidget*>("synthSplash"); }
    std::string text(const char* key)
    {
        auto* label = home.findChild<QLabel*>(key);
        EXPECT_NE(label, nullptr) << key;
        return label ? label->text().toStdString() : std::string();
    }
    void shoot(const std::string& state)
    {
        const auto image = testing::saveScreenshot(home, "synth-splash", state + "-" + f.translator.language());
        EXPECT_TRUE(image && testing::distinctColours(*image) > 2);
    }

    testing::PageContextFixture f;
    testing::HeldTaskRunner tasks;
    shell::HomeScreen home{f.context};
};

class SynthSplash : public ::testing::TestWithParam<std::string> {};

TEST_P(SynthSplash, ShowsTheFileReadAndTheFilesDoneUntilTheSlowLoadEndsThenTellsTheFailures)
{
    SplashRoad road({.bridge = true, .synth = true}, GetParam());
    ASSERT_NE(road.splash(), nullptr);
    EXPECT_FALSE(road.splash()->isVisible()) << "no load runs yet";

    const fs::path folder = road.f.folder.path();
    writeSoundFont(folder / "Piano.sf2", "Piano");
    writeSoundFont(folder / "Strings.sf2", "Strings");
    const fs::path missing = folder / "Mungon.sf2";
    loadSynthLibrary(road.tasks,
                     {(folder / "Piano.sf2").string(), missing.string(), (folder / "Strings.sf2").string()});

    auto* bar = road.home.findChild<QProgressBar*>("synthSplashProgress");
    ASSERT_NE(bar, nullptr);
    // The library folder is listed first, on a worker: the splash is up, with no file to count yet.
    ASSERT_TRUE(road.splash()->isVisible());
    EXPECT_EQ(bar->maximum(), 0) << "nothing counted before the files are listed";
    ASSERT_EQ(road.tasks.held(), 1u);
    road.tasks.runAll();
    struct Step {
        std::string file;
        int done;
    };
    for (const Step& step : {Step{"Piano.sf2", 0}, Step{"Mungon.sf2", 1}, Step{"Strings.sf2", 2}}) {
        SCOPED_TRACE(step.file);
        ASSERT_TRUE(road.splash()->isVisible());
        EXPECT_EQ(road.splash()->geometry(), road.home.rect()) << "the splash covers the whole home screen";
        EXPECT_EQ(road.text("synthSplashText"), road.f.translator(librarySplashText));
        EXPECT_EQ(road.text("synthSplashFile"),
                  road.f.translator(librarySplashFileText,
                                    {{"f", step.file}, {"i", std::to_string(step.done + 1)}, {"n", "3"}}));
        EXPECT_EQ(bar->maximum(), 3);
        EXPECT_EQ(bar->value(), step.done);
        if (GetParam() == "en") {
            const auto albanian = testing::albanianTextsShown(*road.splash());
            EXPECT_TRUE(albanian.empty()) << albanian.front();
        }
        if (step.done == 1)
            road.shoot("second-file");
        ASSERT_EQ(road.tasks.held(), 1u) << "one file is read at a time";
        road.tasks.runAll();
    }
    // The streamed libraries are linked last.
    ASSERT_TRUE(road.splash()->isVisible());
    EXPECT_EQ(road.text("synthSplashFile"), road.f.translator(librarySplashLinkText));
    EXPECT_EQ(bar->value(), 3);
    EXPECT_TRUE(road.f.interaction.told().empty());
    road.tasks.runAll();
    EXPECT_EQ(road.tasks.held(), 0u);

    EXPECT_FALSE(road.splash()->isVisible()) << "the load ended";
    EXPECT_EQ(loadedLibraryBanks().size(), 2u);
    road.f.uiThread.runPending();
    ASSERT_EQ(road.f.interaction.told().size(), 1u);
    const shell::Message& told = road.f.interaction.told().front();
    EXPECT_EQ(told.key, "synthLibraryErrors");
    EXPECT_EQ(told.text, libraryLoadFailedText);
    ASSERT_EQ(told.params.size(), 1u);
    EXPECT_EQ(told.params.front().first, "e");
    const std::string failures = told.params.front().second;
    EXPECT_NE(failures.find(missing.string()), std::string::npos) << failures;
    // In the splash's language, whatever the program-wide one is.
    EXPECT_NE(failures.find(road.f.translator("Nuk ekziston: {p}", {{"p", missing.string()}})), std::string::npos)
        << failures;
    EXPECT_EQ(failures.find("Piano.sf2"), std::string::npos) << "only the failed file is named";
    road.shoot("ended");

    // A load without failures tells nothing.
    loadSynthLibrary(road.tasks, {(folder / "Piano.sf2").string()});
    road.tasks.runAll(); // the folder listed
    EXPECT_TRUE(road.splash()->isVisible());
    EXPECT_EQ(road.text("synthSplashFile"),
              road.f.translator(librarySplashFileText, {{"f", "Piano.sf2"}, {"i", "1"}, {"n", "1"}}));
    EXPECT_EQ(bar->maximum(), 0) << "one file gives the bar no measure";
    road.shoot("one-file");
    while (road.tasks.held() > 0)
        road.tasks.runAll();
    road.f.uiThread.runPending();
    EXPECT_FALSE(road.splash()->isVisible());
    EXPECT_EQ(road.f.interaction.told().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Languages, SynthSplash, ::testing::Values("sq", "en"));

TEST(SynthSplashModes, OnlyTheSynthAloneGetsTheSplash)
{
    for (const shell::LaunchModes modes : {shell::LaunchModes{}, shell::LaunchModes{.bridge = true, .synth = false}}) {
        SplashRoad road(modes);
        loadSynthLibrary(road.tasks, {});
        EXPECT_EQ(road.splash(), nullptr) << modes.bridge;
    }
    // Built while a load runs already, the splash shows at once.
    testing::HeldTaskRunner tasks;
    loadSynthLibrary(tasks, {});
    SplashRoad road({.bridge = true, .synth = true});
    ASSERT_NE(road.splash(), nullptr);
    EXPECT_TRUE(road.splash()->isVisible());
    while (tasks.held() > 0)
        tasks.runAll();
    EXPECT_FALSE(road.splash()->isVisible());
}

} // namespace
} // namespace brovane::synth_model
