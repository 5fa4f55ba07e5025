// The audio side of the start without the engine library: the stored settings reach the output and the automatic
// buffer, and measured stalls are written back.
#include "app/devices/audio_output.h"
#include "app/devices/audio_start.h"
#include "app/devices/auto_buffer.h"
#include "app/shell/heavy_screen.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::devices {
namespace {

// The stalls, volume, automatic buffer switch and heavy screen flag are shared by the whole
// process, so they go back to their defaults after each test. The save callback goes first,
// because the test's own settings object no longer exists at this point.
struct AudioStart : ::testing::Test {
    testing::ScratchFolder folder;
    void TearDown() override
    {
        setMeasuredStallsSaveCallback(nullptr);
        measuredStallsMs() = {0.0, 0.0};
        setOutputVolume(1.0);
        setAutoBufferEnabled(true);
        shell::setHeavyScreenOpen(false);
    }
};

TEST_F(AudioStart, StoredValuesAreTakenAndStallsWrittenBack)
{
    const auto file = folder / "cilesimet.json";
    {
        // This object lives just long enough to write the file; the values checked below come from
        // a fresh load. In autoBufferMs the first number is for live play, the second for heavy
        // screens.
        shell::AppSettings settings(file);
        settings.set("autoBufferMs", shell::Json::array({3.5, 100.0}));
        settings.set("autoBuffer", false);
        settings.set("synthFast", true);
        settings.set("outputVolume", 0.5);
        ASSERT_TRUE(settings.save());
    }
    shell::AppSettings settings = shell::AppSettings::load(file);
    bool fast = false;
    startAudioDevices(settings, {nullptr, nullptr, &fast, nullptr});
    EXPECT_EQ(measuredStallsMs(), (std::array<double, 2>{3.5, 100.0}));
    EXPECT_FALSE(autoBufferEnabled());
    EXPECT_TRUE(fast);
    EXPECT_EQ(masterOutputGain(), 0.5);

    // A heavy screen's new stalls reach the file.
    shell::setHeavyScreenOpen(true);
    // The automatic buffer is switched off in the settings, yet a controller driven directly still
    // records stalls.
    AutoBufferController controller(12000, 192, false, 12000, 192, 48000);
    // Two equal stalls are fed because a single long one is not taken as a pattern. 150,000 µs
    // becomes 150 ms and replaces the stored 100, while the live play figure stays 3.5.
    controller.update(150'000, false);
    controller.update(150'000, false);
    EXPECT_DOUBLE_EQ(measuredStallsMs()[1], 150.0);
    const shell::AppSettings reread = shell::AppSettings::load(file);
    EXPECT_EQ(reread.get("autoBufferMs"), shell::Json::array({3.5, 150.0}));
}

TEST_F(AudioStart, UnreadableStallsStartFromZero)
{
    // A string gives zeros for both slots, and so do a negative number and a text inside an array.
    // A one-element array is still used for its slot: 7.0 stays and the missing second value
    // becomes 0.
    for (const shell::Json& stored : {shell::Json("12"), shell::Json::array({-4.0, "x"}), shell::Json::array({7.0})}) {
        shell::AppSettings settings(folder / "s.json");
        settings.set("autoBufferMs", stored);
        // Non-zero figures beforehand show that the start overwrites both slots and does not
        // merely leave them alone.
        measuredStallsMs() = {9.0, 9.0};
        startAudioDevices(settings, {});
        EXPECT_EQ(measuredStallsMs()[1], 0.0) << stored.dump();
        EXPECT_EQ(measuredStallsMs()[0], stored.is_array() && stored.size() == 1 ? 7.0 : 0.0) << stored.dump();
    }
}

} // namespace
} // namespace brovane::devices
