// The home screen's Sampler page linked to the synth: while the synth is off its keys are disabled and the hint
// asks for the synth; once the synth runs the hint is gone and a key sends its note on and off once to the synth's
// preview part (channel 16); an instrument read from a file and saved is then in the synth's library list.
#include "app/synth_screen/ui/sampler_page_link.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/formats/bytes.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_screen/ui/synth_page.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;

struct SamplerRoad {
    SamplerRoad() : home(fx.context)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.sentToPort = [this](const std::vector<int>& message) { sent.push_back(message); };
            return s;
        });
        sampler::registerSamplerPage(
            home, nullptr, [this](sampler::SamplerDialogInputs& inputs) { linkSamplerPageToSynth(home, inputs); });
        home.resize(1500, 900);
        home.show();
    }
    ~SamplerRoad() { devices::setAudioEnvironment({}); }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    void click(const char* key)
    {
        settle();
        auto* button = home.findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isEnabled()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    QWidget* samplerChild(const char* key) const
    {
        QWidget* page = home.pageWidget("sampler");
        return page != nullptr ? page->findChild<QWidget*>(key) : nullptr;
    }
    std::vector<std::vector<int>> onPreviewChannel() const
    {
        std::vector<std::vector<int>> found;
        for (const auto& m : sent)
            if (!m.empty() && (m[0] & 0x0F) == 15)
                found.push_back(m);
        return found;
    }

    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    std::vector<std::vector<int>> sent;
};

TEST(SamplerPageLink, TheSamplerPagePlaysThroughTheRunningSynth)
{
    SamplerRoad road;
    road.click("page:synth");
    road.click("page:sampler");
    // The synth page is there but not started: the keys wait and the hint says why.
    ASSERT_NE(road.samplerChild("samplerKeys"), nullptr);
    EXPECT_FALSE(road.samplerChild("samplerKeys")->isEnabled());
    EXPECT_NE(road.samplerChild("samplerKeysHint"), nullptr);

    road.click("page:synth");
    road.click("synthPower");
    auto* synth = dynamic_cast<SynthPage*>(road.home.pageWidget("synth"));
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(synth->state().engineOn());
    road.click("page:sampler");
    QWidget* keys = road.samplerChild("samplerKeys");
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->isEnabled());
    EXPECT_EQ(road.samplerChild("samplerKeysHint"), nullptr);

    road.sent.clear();
    const QPoint middle(keys->width() / 2, keys->height() * 3 / 4);
    QTest::mousePress(keys, Qt::LeftButton, {}, middle);
    road.settle();
    QTest::mouseRelease(keys, Qt::LeftButton, {}, middle);
    road.settle();
    const auto messages = road.onPreviewChannel();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0][0], 0x9F);
    EXPECT_EQ(messages[1][0], 0x8F);
    EXPECT_EQ(messages[0][1], messages[1][1]);
    EXPECT_GT(messages[0][2], 0);

    // A zone read from a file, saved: the instrument joins the running synth's library.
    const bt::ScratchFolder folder;
    std::vector<int> frames(9600);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] =
            static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0)));
    formats::writeFileBytes(folder / "Linked A4.wav", bt::wavFile({bt::fmtChunk(1, 1, 48000, 16, 2),
                                                                   bt::wavChunk("data", bt::le16Bytes(frames))}));
    auto* sampler = dynamic_cast<sampler::SamplerPage*>(road.home.pageWidget("sampler"));
    ASSERT_NE(sampler, nullptr);
    sampler->state().addAudioFiles({folder / "Linked A4.wav"});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        road.settle();
        return !sampler->state().multisample().zones.empty();
    }));
    const std::optional<std::filesystem::path> saved = sampler->state().saveToLibrary();
    ASSERT_TRUE(saved);
    const std::string stem = saved->stem().string();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        road.settle();
        for (const std::string& name : synth->state().libraryNames())
            if (name.find(stem) != std::string::npos)
                return true;
        return false;
    })) << stem;
}

} // namespace
} // namespace brovane::synth_screen
