// The listening panel's test click through the sound card: a JACK server of the test's own, whose listener is the
// settings' audio output, hears the accented click and then the normal one.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/devices/ui/listening_panel.h"
#include "app/players/audio_click.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::devices {
namespace {

struct Burst {
    std::size_t start = 0;
    std::size_t end = 0;
    float peak = 0.0f;
};

// Runs of sound apart by more than a tenth of a second of silence.
std::vector<Burst> bursts(const std::vector<float>& samples)
{
    std::vector<Burst> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) {
            continue;
        }
        if (found.empty() || i - found.back().end > 4800) {
            found.push_back({i, i, 0.0f});
        }
        found.back().end = i;
        found.back().peak = std::max(found.back().peak, std::abs(samples[i]));
    }
    return found;
}

struct ClickOnJack : test::SettingsOutputOnJack {
    ClickOnJack() : SettingsOutputOnJack("listening") {}
    void TearDown() override
    {
        players::closeClickOutput();
        ::unsetenv("BROVANE_CLICK_AUDIO");
        SettingsOutputOnJack::TearDown();
    }
};

TEST_F(ClickOnJack, TheTestButtonPlaysTheAccentThenTheNormalClick)
{
    ::setenv("BROVANE_CLICK_AUDIO", "1", 1);
    players::setMetronomeVolume(1.0);
    players::setMetronomeSound(2); // the beep: 60 ms accented, 45 ms at 70 % for the normal beat
    testing::PageContextFixture page;
    ListeningPanel panel(page.context);
    auto* test = panel.findChild<QPushButton*>("monitorClickTest");
    ASSERT_NE(test, nullptr);

    listener->startRecording(48000);
    test->click();
    // The panel's own clock brings the second click; it runs once the first has been heard out.
    ASSERT_TRUE(test::runUntil(
        [&] {
            const std::vector<float> left = listener->left();
            const std::vector<Burst> first = bursts(left);
            return !first.empty() && left.size() > first.front().start + 48 * 200;
        },
        20'000));
    page.uiThread.advance(clickTestGap);
    ASSERT_TRUE(test::runUntil([&] { return listener->finished(); }, 20'000));

    const std::vector<Burst> heard = bursts(listener->left());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0].peak, 0.9, 0.01);
    EXPECT_NEAR(heard[1].peak, 0.9 * 0.7, 0.01);
    EXPECT_LT(heard[0].end - heard[0].start, 48u * 60);
    EXPECT_GT(heard[0].end - heard[0].start, 48u * 50);
    EXPECT_LT(heard[1].end - heard[1].start, 48u * 45);
    EXPECT_GT(heard[1].end - heard[1].start, 48u * 35);
    EXPECT_EQ(listener->left(), listener->right());
}

} // namespace
} // namespace brovane::devices
