// The home screen's Sampler page linked to the synth: while the synth is off its keys are disabled and the hint
// asks for the synth, and they follow the synth starting and stopping while the page is shown; once the synth runs
// a key plays the zone read from a file on the synth's preview part (channel 16), heard on its sound card, and the
// instrument saved is then in the synth's library list.
#include "app/synth_screen/ui/sampler_page_link.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/formats/bytes.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_screen/ui/synth_page.h"
#include "testing/audio_measures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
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
    auto* synth = dynamic_cast<SynthPage*>(road.home.pageWidget("synth"));
    ASSERT_NE(synth, nullptr);

    // A zone read from a file while the synth is off.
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

    // Started and stopped while the Sampler page is shown: its keys and hint follow without showing it again.
    for (const bool on : {true, false, true}) {
        synth->state().window().setEngineOn(on);
        ASSERT_EQ(synth->state().window().engineOn(), on);
        road.settle();
        QWidget* keys = road.samplerChild("samplerKeys");
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->isEnabled(), on) << "synth " << (on ? "on" : "off");
        EXPECT_EQ(road.samplerChild("samplerKeysHint") == nullptr, on) << "synth " << (on ? "on" : "off");
    }
    QWidget* keys = road.samplerChild("samplerKeys");
    ASSERT_NE(keys, nullptr);

    // What the sound card is given while a key is held, and while none is.
    const auto heard = [&road](const std::function<void()>& during) {
        road.wave.playAll();
        const std::size_t from = road.wave.writtenBytes.size();
        during();
        for (int i = 0; i < 15; ++i) {
            road.wave.playAll();
            road.fx.uiThread.advance(std::chrono::milliseconds(20));
            road.settle();
        }
        std::vector<double> left;
        for (std::size_t b = from; b < road.wave.writtenBytes.size(); ++b) {
            const auto& bytes = road.wave.writtenBytes[b];
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
                left.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)) / 32768.0);
        }
        return left;
    };
    const std::vector<double> quiet = heard([] {});
    road.sent.clear();
    const QPoint middle(keys->width() / 2, keys->height() * 3 / 4);
    const std::vector<double> held = heard([&] {
        QTest::mousePress(keys, Qt::LeftButton, {}, middle);
        road.settle();
    });
    QTest::mouseRelease(keys, Qt::LeftButton, {}, middle);
    road.settle();
    ASSERT_FALSE(held.empty()) << "the synth's output took no audio";
    EXPECT_GT(bt::rmsLevel(held), 0.01) << "the key plays the zone";
    EXPECT_LT(bt::rmsLevel(quiet), 0.001);
    const auto messages = road.onPreviewChannel();
    std::vector<std::vector<int>> notes;
    for (const auto& m : messages)
        if ((m[0] & 0xF0) == 0x90 || (m[0] & 0xF0) == 0x80)
            notes.push_back(m);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0][0], 0x9F);
    EXPECT_EQ(notes[1][0], 0x8F);
    EXPECT_EQ(notes[0][1], notes[1][1]);
    EXPECT_GT(notes[0][2], 0);

    // Saved: the instrument joins the running synth's library.
    sampler->state().saveToLibrary();
    const std::optional<std::filesystem::path> saved = sampler->state().lastSaved();
    ASSERT_TRUE(saved);
    const std::string stem = saved->stem().string();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        road.settle();
        for (const std::string& name : synth->state().soundLibrary().libraryNames())
            if (name.find(stem) != std::string::npos)
                return true;
        return false;
    })) << stem;
}

} // namespace
} // namespace brovane::synth_screen
