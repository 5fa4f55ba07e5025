#pragma once
// The engine library bound the way the app binds it: opened by path, every export looked up by name; and the
// outside programs its tests play against (a JACK server of the test's own, a JACK listener, the fake ASIO driver).

#include "engine/bv_api.h"
#include "engine/tests/fake_asio_driver.h"
#include "platform/dynlib.h"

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

struct EngineLibrary {
    platform::DynamicLibrary library;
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
        if (!library.open(BROVANE_VST_LIBRARY))
            return false;
        bool all = true;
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
        for (int slot = 0; slot < 17; ++slot)
            unload(slot);
    }
};

// Polls until the condition holds or the time is up; the test then checks the condition itself.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Interleaved 16-bit stereo frames of a sine at the given amplitude (of full scale).
inline std::vector<std::int16_t> sineFrames(int frames, double amplitude, double hz = 440.0, int rate = 48000)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        out[2 * static_cast<std::size_t>(i)] = v;
        out[2 * static_cast<std::size_t>(i) + 1] = v;
    }
    return out;
}

// Starts a program found on PATH; `arrange` sets up the child's descriptors. -1 when it could not start.
template <typename Arrange> pid_t spawnProgram(std::vector<std::string> args, Arrange&& arrange)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    arrange(&actions);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A JACK server of the test's own (dummy driver, 256 frames), seen only by this process through
// JACK_DEFAULT_SERVER. JACK keeps a machine-wide table of at most eight servers and frees a dead server's entry
// only when a server of the same name starts, so the tests take their names from a small fixed set: the first
// name no live server holds.
class JackServer {
  public:
    explicit JackServer(int rate = 48000)
    {
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // A name of this process's own and a new one for every server it starts: a server never takes over the
        // name of one that is still going away, and runs of other tests beside this one never meet it.
        static int started = 0;
        for (int k = 0; k < 4 && pid_ <= 0; ++k) {
            name_ = "brovane-engine-test-" + std::to_string(::getpid()) + "-" + std::to_string(started++);
            start(rate);
        }
    }
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return pid_ > 0; }

    void start(int rate = 48000)
    {
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        const std::string r = std::to_string(rate);
        pid_ = spawnProgram(
            {"jackd", "-n", name_, "--no-realtime", "-d", "dummy", "-r", r, "-p", "256", "-C", "2", "-P", "2"},
            [](posix_spawn_file_actions_t* actions) {
                posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
            });
        if (pid_ <= 0)
            return;
        // Ready once a client connects while our server still lives (a server that found its name taken ends).
        bool exited = false;
        const bool up = eventually(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited = true;
                    return true;
                }
                jack_status_t jackStatus;
                jack_client_t* probe = jack_client_open("brovane-probe", JackNoStartServer, &jackStatus);
                if (probe == nullptr)
                    return false;
                jack_client_close(probe);
                return true;
            },
            std::chrono::milliseconds(10000));
        if (exited)
            pid_ = -1;
        else if (!up)
            stop();
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

  private:
    std::string name_;
    pid_t pid_ = -1;
};

// Xvfb on the first free display, told back through -displayfd.
class VirtualDisplay {
  public:
    VirtualDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const int readEnd = fds[0];
        pid_ = spawnProgram(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
            [&](posix_spawn_file_actions_t* actions) {
                posix_spawn_file_actions_addclose(actions, readEnd);
                posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
            });
        ::close(fds[1]);
        char text[32] = {};
        std::size_t got = 0;
        while (pid_ > 0 && got < sizeof text - 1) {
            const ssize_t n = ::read(fds[0], text + got, sizeof text - 1 - got);
            if (n <= 0 || std::memchr(text, '\n', got + static_cast<std::size_t>(n)) != nullptr) {
                got += n > 0 ? static_cast<std::size_t>(n) : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        if (got > 0)
            name_ = ":" + std::string(text, std::strcspn(text, "\n"));
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A JACK client with two input ports that keeps everything it hears.
class JackListener {
  public:
    explicit JackListener(const char* name = "brovane-listen", std::size_t capacityFrames = 48000 * 4)
        : left_(capacityFrames), right_(capacityFrames)
    {
        jack_status_t status;
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackListener::process, this);
        jack_set_client_registration_callback(client_, &JackListener::registration, this);
        jack_activate(client_);
    }
    ~JackListener()
    {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ != nullptr; }
    // Times a client named "brovane_vst" appeared: one per device open.
    int engineOpens() const { return engineOpens_.load(); }
    jack_nframes_t frameTime() const { return jack_frame_time(client_); }

    void startRecording(std::size_t frames)
    {
        limit_.store(std::min(frames, left_.size()));
        written_.store(0);
        recording_.store(true);
    }
    bool finished() const { return written_.load() >= limit_.load(); }
    std::vector<float> left() const { return {left_.begin(), left_.begin() + static_cast<long>(written_.load())}; }
    std::vector<float> right() const { return {right_.begin(), right_.begin() + static_cast<long>(written_.load())}; }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* listener = static_cast<JackListener*>(self);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(listener->ports_[0], frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(listener->ports_[1], frames));
        if (!listener->recording_.load())
            return 0;
        std::size_t at = listener->written_.load();
        for (jack_nframes_t i = 0; i < frames && at < listener->limit_.load(); ++i, ++at) {
            listener->left_[at] = l[i];
            listener->right_[at] = r[i];
        }
        listener->written_.store(at);
        return 0;
    }

    static void registration(const char* name, int registered, void* self)
    {
        if (registered != 0 && std::string(name).rfind("brovane_vst", 0) == 0)
            static_cast<JackListener*>(self)->engineOpens_.fetch_add(1);
    }

    std::atomic<int> engineOpens_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    std::vector<float> left_;
    std::vector<float> right_;
    std::atomic<bool> recording_{false};
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> limit_{0};
};

// The fake ASIO driver's control functions, from the same library the engine loads.
struct FakeAsioDriver {
    platform::DynamicLibrary library;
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
        FakeAsioRecord out;
        read(&out);
        return out;
    }
};

inline double rms(const std::vector<float>& samples, std::size_t from = 0)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < samples.size(); ++i, ++n)
        sum += static_cast<double>(samples[i]) * samples[i];
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

} // namespace brovane::engine::testing
