#pragma once
// Outside programs a test listens through: a JACK server of the test's own and a JACK client that keeps
// everything it hears, with the small process helpers they stand on.

#include "platform/jack_client.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brovane::testing {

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
        for (int k = 0; k < 4 && m_pid <= 0; ++k) {
            m_name = "brovane-engine-test-" + std::to_string(::getpid()) + "-" + std::to_string(started++);
            start(rate);
        }
    }
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return m_pid > 0; }

    void start(int rate = 48000)
    {
        ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        const std::string r = std::to_string(rate);
        m_pid = spawnProgram(
            {"jackd", "-n", m_name, "--no-realtime", "-d", "dummy", "-r", r, "-p", "256", "-C", "2", "-P", "2"},
            [](posix_spawn_file_actions_t* actions) {
                posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
            });
        if (m_pid <= 0)
            return;
        // Ready once a client connects while our server still lives (a server that found its name taken ends).
        bool exited = false;
        const bool up = eventually(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    exited = true;
                    return true;
                }
                jack_status_t jackStatus;
                jack_client_t* probe = jack_client_open(platform::ownJackClientName("brovane-probe").c_str(),
                                                        JackNoStartServer, &jackStatus);
                if (probe == nullptr)
                    return false;
                jack_client_close(probe);
                return true;
            },
            std::chrono::milliseconds(10000));
        if (exited)
            m_pid = -1;
        else if (!up)
            stop();
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

  private:
    std::string m_name;
    pid_t m_pid = -1;
};

// A JACK client with two input ports that keeps everything it hears.
class JackListener {
  public:
    // Under `name` as given: a caller that picks the listener by its name gives one of its own
    // (platform::ownJackClientName).
    explicit JackListener(const std::string& name = platform::ownJackClientName("brovane-listen"),
                          std::size_t capacityFrames = 48000 * 4)
        : m_left(capacityFrames), m_right(capacityFrames)
    {
        jack_status_t status;
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        m_ports[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_ports[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackListener::process, this);
        jack_set_client_registration_callback(client_, &JackListener::registration, this);
        jack_set_xrun_callback(client_, &JackListener::xrun, this);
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
    int engineOpens() const { return m_engineOpens.load(); }
    jack_nframes_t frameTime() const { return jack_frame_time(client_); }
    // The server's xruns since the listener came: on a loaded machine the dummy driver has its own.
    int xruns() const { return m_xruns.load(); }

    void startRecording(std::size_t frames)
    {
        limit_.store(std::min(frames, m_left.size()));
        m_written.store(0);
        m_recording.store(true);
    }
    bool finished() const { return m_written.load() >= limit_.load(); }
    std::vector<float> left() const { return {m_left.begin(), m_left.begin() + static_cast<long>(m_written.load())}; }
    std::vector<float> right() const
    {
        return {m_right.begin(), m_right.begin() + static_cast<long>(m_written.load())};
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* listener = static_cast<JackListener*>(self);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(listener->m_ports[0], frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(listener->m_ports[1], frames));
        if (!listener->m_recording.load())
            return 0;
        std::size_t at = listener->m_written.load();
        for (jack_nframes_t i = 0; i < frames && at < listener->limit_.load(); ++i, ++at) {
            listener->m_left[at] = l[i];
            listener->m_right[at] = r[i];
        }
        listener->m_written.store(at);
        return 0;
    }

    static void registration(const char* name, int registered, void* self)
    {
        if (registered != 0 && std::string(name).rfind("brovane_vst", 0) == 0)
            static_cast<JackListener*>(self)->m_engineOpens.fetch_add(1);
    }

    static int xrun(void* self)
    {
        static_cast<JackListener*>(self)->m_xruns.fetch_add(1);
        return 0;
    }

    std::atomic<int> m_engineOpens{0};
    std::atomic<int> m_xruns{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* m_ports[2] = {nullptr, nullptr};
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::atomic<bool> m_recording{false};
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> limit_{0};
};

} // namespace brovane::testing
