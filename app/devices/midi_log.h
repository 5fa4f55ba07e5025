#pragma once
// The MIDI connection log: every native step of the MIDI input layer with its duration and outcome, the first
// message of each kind a port receives and each change of the device list, in logs/midi-lidhja.log of the data
// folder. A user reads it (through the MIDI analyser) to learn why a keyboard did not connect.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brovane::devices {

class MidiLog {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::filesystem::path file;
        bool enabled = true;
        Clock clock; // steady time when empty
    };

    explicit MidiLog(Options options);

    // The program's log: midi-lidhja.log in the data folder's "logs", silent in test mode.
    static MidiLog& shared();
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }

    // Appends one entry under the local date and time. Control characters in the text (a device name may hold
    // any) become U+FFFD, so every entry stays one line. A file-system failure loses the entry and is not reported.
    void write(std::string_view entry);

    // Runs `action` as a logged step: "→ label" first when forced or in the verbose window, then "✓ label (N ms)"
    // when forced, in the window or slow (150 ms and more); a failure always writes "✗ label: text (N ms)" and
    // is rethrown.
    template <class Action>
    std::invoke_result_t<Action&> step(std::string_view label, Action&& action, bool force = true)
    {
        using Result = std::invoke_result_t<Action&>;
        const bool verbose = force || inVerboseWindow();
        if (verbose) {
            write("→ " + std::string(label));
        }
        const auto started = now();
        if constexpr (std::is_void_v<Result>) {
            runStep(label, started, action);
            stepDone(label, started, verbose);
        }
        else {
            Result value = runStep(label, started, action);
            stepDone(label, started, verbose);
            return value;
        }
    }

    // True while the log's clock (started the first time this is asked) is inside the verbose window: the first
    // 60 seconds, and 60 seconds after each extension.
    bool inVerboseWindow();
    void extendWindow();

    // The last 80 lines (all of a shorter file); empty when there is no log or it cannot be read.
    std::vector<std::string> readTail() const;

  private:
    template <class Action>
    std::invoke_result_t<Action&> runStep(std::string_view label, std::chrono::steady_clock::time_point started,
                                          Action& action)
    {
        try {
            return action();
        }
        catch (const std::exception& e) {
            stepFailed(label, e.what(), started);
            throw;
        }
        catch (...) {
            stepFailed(label, "?", started);
            throw;
        }
    }

    std::chrono::steady_clock::time_point now() const;
    void stepDone(std::string_view label, std::chrono::steady_clock::time_point started, bool verbose);
    void stepFailed(std::string_view label, std::string_view error, std::chrono::steady_clock::time_point started);
    long long elapsedMs(std::chrono::steady_clock::time_point started) const;

    std::filesystem::path file_;
    bool enabled_;
    Clock m_clock;
    bool m_clockStarted = false;
    std::chrono::steady_clock::time_point m_clockStart{};
    std::chrono::steady_clock::duration m_verboseUntil = std::chrono::seconds(60);
};

// The program log's verbose window moves to 60 seconds from now.
void extendMidiLogWindow();
// The last 80 lines of the program's log.
std::vector<std::string> readMidiLogTail();

} // namespace brovane::devices
