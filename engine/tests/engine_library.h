/*
 * Both library wrappers follow one pattern: open() loads a shared library and looks up typed
 * function pointers, and the other methods call through those pointers, so open() must have
 * returned true first. The pointer types come from the included headers, so a signature changed
 * there reaches the tests at compile time. VirtualDisplay instead ties an X server process to the
 * lifetime of an object. The free functions make test samples and measure their level.
 */
#pragma once
// The engine library bound the way the app binds it: opened by path, every export looked up by name; and the
// outside programs its tests play against (a JACK server of the test's own, a JACK listener, the fake ASIO driver).

#include "engine/bv_api.h"
#include "engine/tests/fake_asio_driver.h"
#include "platform/dynlib.h"
#include "testing/jack_capture.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brovane::engine::testing {

using ::brovane::testing::eventually;
using ::brovane::testing::JackListener;
using ::brovane::testing::JackServer;
using ::brovane::testing::spawnProgram;

struct EngineLibrary {
    platform::DynamicLibrary library;
// BV_FUNCTION(rate) becomes `decltype(&::bv_rate) rate = nullptr;`. The declaration is used for
// its type alone, so nothing here links against the engine.
#define BV_FUNCTION(name) decltype(&::bv_##name) name = nullptr;
    BV_FUNCTION(audio_config)
    BV_FUNCTION(asio_count)
    BV_FUNCTION(asio_name)
    BV_FUNCTION(asio_on)
    BV_FUNCTION(asio_frames)
    BV_FUNCTION(asio_panel)
    BV_FUNCTION(exclusive)
    BV_FUNCTION(rate)
    BV_FUNCTION(latency)
    BV_FUNCTION(xruns)
    BV_FUNCTION(pull_frames)
    BV_FUNCTION(since_pull_us)
    BV_FUNCTION(peak)
    BV_FUNCTION(master)
    BV_FUNCTION(silent)
    BV_FUNCTION(fast_engine)
    BV_FUNCTION(stream_open)
    BV_FUNCTION(stream_write)
    BV_FUNCTION(stream_fill)
    BV_FUNCTION(stream_under)
    BV_FUNCTION(stream_close)
    BV_FUNCTION(decode)
    BV_FUNCTION(free)
    BV_FUNCTION(load)
    BV_FUNCTION(unload)
    BV_FUNCTION(list)
    BV_FUNCTION(name)
    BV_FUNCTION(program_name)
    BV_FUNCTION(midi)
    BV_FUNCTION(all_off)
    BV_FUNCTION(render_note)
    BV_FUNCTION(render_note2)
    BV_FUNCTION(show)
    BV_FUNCTION(editor_open)
    BV_FUNCTION(close_editor)
#undef BV_FUNCTION

    bool open()
    {
        // On failure every pointer stays null; a test's teardown can check one, such as `unload`,
        // before it cleans up.
        if (!library.open(BROVANE_VST_LIBRARY))
            return false;
        bool all = true;
// BV_BIND(rate) looks up "bv_rate". A missing export makes the result false, but the remaining
// names are still bound. A function declared above and left out of this list would stay null while
// open() still returned true.
#define BV_BIND(name)                                                                                                  \
    name = library.function<decltype(name)>("bv_" #name);                                                              \
    all = all && name != nullptr;
        BV_BIND(audio_config)
        BV_BIND(asio_count)
        BV_BIND(asio_name)
        BV_BIND(asio_on)
        BV_BIND(asio_frames)
        BV_BIND(asio_panel)
        BV_BIND(exclusive)
        BV_BIND(rate)
        BV_BIND(latency)
        BV_BIND(xruns)
        BV_BIND(pull_frames)
        BV_BIND(since_pull_us)
        BV_BIND(peak)
        BV_BIND(master)
        BV_BIND(silent)
        BV_BIND(fast_engine)
        BV_BIND(stream_open)
        BV_BIND(stream_write)
        BV_BIND(stream_fill)
        BV_BIND(stream_under)
        BV_BIND(stream_close)
        BV_BIND(decode)
        BV_BIND(free)
        BV_BIND(load)
        BV_BIND(unload)
        BV_BIND(list)
        BV_BIND(name)
        BV_BIND(program_name)
        BV_BIND(midi)
        BV_BIND(all_off)
        BV_BIND(render_note)
        BV_BIND(render_note2)
        BV_BIND(show)
        BV_BIND(editor_open)
        BV_BIND(close_editor)
#undef BV_BIND
        return all;
    }

    void closeAllRings()
    {
        for (int ring = 0; ring < 4; ++ring)
            stream_close(ring);
    }
    void unloadAllSlots()
    {
        // Slots run from 0 to 16. `unload` is called unchecked, so the library must be bound.
        for (int slot = 0; slot < 17; ++slot)
            unload(slot);
    }
};

// Interleaved 16-bit stereo frames of a sine at the given amplitude (of full scale).
inline std::vector<std::int16_t> sineFrames(int frames, double amplitude, double hz = 440.0, int rate = 48000)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // Scaling by 32767 keeps an amplitude of 1.0 within 16 bits: the peak is 32767, where
        // 32768 would not fit. Amplitudes above 1.0 are not clamped.
        const auto v =
            static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        out[2 * static_cast<std::size_t>(i)] = v;
        out[2 * static_cast<std::size_t>(i) + 1] = v;
    }
    return out;
}

// Xvfb on the first free display, told back through -displayfd.
class VirtualDisplay {
  public:
    VirtualDisplay()
    {
        int fds[2];
        // Without a pipe the name stays empty and m_pid stays -1, so the destructor has nothing to
        // stop.
        if (::pipe(fds) != 0)
            return;
        const int readEnd = fds[0];
        // The child inherits the write end under the number given to -displayfd. The parent closes
        // its own copy before reading; otherwise a server that died without answering would leave
        // the read waiting for ever.
        m_pid = spawnProgram(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
            [&](posix_spawn_file_actions_t* actions) {
                posix_spawn_file_actions_addclose(actions, readEnd);
                posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
            });
        ::close(fds[1]);
        char text[32] = {};
        std::size_t got = 0;
        // The number and its newline may arrive in separate reads, so the search covers everything
        // received so far. One byte is kept back, which leaves the zero-filled text terminated.
        while (m_pid > 0 && got < sizeof text - 1) {
            const ssize_t n = ::read(fds[0], text + got, sizeof text - 1 - got);
            if (n <= 0 || std::memchr(text, '\n', got + static_cast<std::size_t>(n)) != nullptr) {
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        // An answer of "99\n" gives the name ":99".
        if (got > 0)
            m_name = ":" + std::string(text, std::strcspn(text, "\n"));
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waiting reaps the child, so no zombie is left. Close any Display on this server
            // first: Xlib's default I/O error handler ends the program when the connection breaks.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const std::string& name() const { return m_name; }

  private:
    pid_t m_pid = -1;
    std::string m_name;
};

// The fake ASIO driver's control functions, from the same library the engine loads.
struct FakeAsioDriver {
    platform::DynamicLibrary library;
    // Settings apply to the next driver created, so call this before the engine opens the ASIO
    // device.
    FakeAsioConfigure configure = nullptr;
    FakeAsioRead read = nullptr;
    FakeAsioStep step = nullptr;
    FakeAsioMessage message = nullptr;

    bool open()
    {
        if (!library.open(BROVANE_FAKE_ASIO_DRIVER))
            return false;
        configure = library.function<FakeAsioConfigure>("fake_asio_configure");
        read = library.function<FakeAsioRead>("fake_asio_read");
        step = library.function<FakeAsioStep>("fake_asio_step");
        message = library.function<FakeAsioMessage>("fake_asio_message");
        return configure && read && step && message;
    }
    FakeAsioRecord record() const
    {
        // A snapshot by value, over 64 KiB because of the two output buffers (2 x 4096 x 8 bytes).
        FakeAsioRecord out;
        read(&out);
        return out;
    }
};

// `from` counts samples, not frames: to skip 100 stereo frames, pass 200. A start at or past the
// end gives 0 instead of dividing by zero.
inline double rms(const std::vector<float>& samples, std::size_t from = 0)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < samples.size(); ++i, ++n)
        sum += static_cast<double>(samples[i]) * samples[i];
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

} // namespace brovane::engine::testing
