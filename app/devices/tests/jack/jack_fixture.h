#pragma once
// A JACK server of the test's own (the engine tests' fixed names and shared lock), a listener, and the Qt event
// loop that runs the UI thread's timers.
#include "app/devices/audio_output.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "engine/tests/engine_library.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <functional>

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

// A 440 Hz sine at half scale, continuing its phase from call to call.
struct Sine {
    double phase = 0.0;
    void operator()(std::int16_t* samples, std::size_t count)
    {
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase)));
            samples[i] = v;
            samples[i + 1] = v;
            phase += 2.0 * M_PI * 440.0 / 48000.0;
        }
    }
};

} // namespace brovane::devices::test
