#pragma once
// A JACK server of the test's own (the engine tests' fixed names and shared lock), a listener, and the Qt event
// loop that runs the UI thread's timers.
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/shell/app_settings.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "engine/tests/engine_library.h"
#include "testing/scratch_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace brovane::devices::test {

using engine::testing::JackListener;
using engine::testing::JackServer;

// Runs the event loop until `done` holds; false when `limitMs` passed first (a stuck server, not a timing check).
inline bool runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A 440 Hz sine at half scale on the left, continuing its phase from call to call; on the right each frame's
// number (1..16384, then again), so a listener can tell the frames' order and silence (0) apart.
struct Sine {
    std::int64_t frame = 0;
    bool numbered = false;
    void operator()(std::int16_t* samples, std::size_t count)
    {
        for (std::size_t i = 0; i + 1 < count; i += 2, ++frame) {
            const double phase = 2.0 * M_PI * 440.0 * static_cast<double>(frame) / 48000.0;
            const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase)));
            samples[i] = v;
            samples[i + 1] = numbered ? static_cast<std::int16_t>(frame % 16384 + 1) : v;
        }
    }
};

// The frame number a numbered right sample carries; 0 for silence.
inline int frameNumber(float right)
{
    return static_cast<int>(std::lround(right * 32768.0f));
}

// A JACK server of the test's own, a listener under a client name of this process alone (where another run's
// server answers under the same server name, its own listener must not be taken for this one), and the audio
// environment over the Qt UI thread, without the engine library.
struct ListeningOnJack : ::testing::Test {
    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackListener> listener;
    std::unique_ptr<shell::QtUiThread> ui;
    std::string listenerName;

    explicit ListeningOnJack(std::string prefix) : listenerName(prefix + "-listen-" + std::to_string(::getpid())) {}

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        server = std::make_unique<JackServer>();
        ASSERT_TRUE(server->running()) << "jackd did not start";
        listener = std::make_unique<JackListener>(listenerName.c_str());
        ASSERT_TRUE(listener->ok());
        ASSERT_FALSE(engineAvailable());
        ui = std::make_unique<shell::QtUiThread>();
        setAudioEnvironment({ui.get(), &systemWaveOut(), nullptr, nullptr, nullptr});
    }
    void TearDown() override { setAudioEnvironment({}); }

    std::uint32_t listenerPosition()
    {
        const auto names = listAudioOutputDevices();
        return static_cast<std::uint32_t>(std::find(names.begin(), names.end(), listenerName) - names.begin());
    }
};

// The listener of ListeningOnJack chosen as the audio output by the shared settings (in a scratch folder), at 48 kHz
// with 2048-frame buffers.
struct SettingsOutputOnJack : ListeningOnJack {
    testing::ScratchFolder folder;

    explicit SettingsOutputOnJack(std::string prefix) : ListeningOnJack(std::move(prefix)) {}

    void SetUp() override
    {
        ListeningOnJack::SetUp();
        if (HasFatalFailure())
            return;
        shell::AppSettings::resetShared(folder / "cilesimet.json");
        shell::AppSettings& settings = shell::AppSettings::shared();
        settings.set("audioOut", listenerName);
        settings.set("sampleRate", 48000);
        settings.set("bufferFrames", 2048);
    }
};

} // namespace brovane::devices::test
