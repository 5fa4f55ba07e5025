/*
 * Appends timestamped lines to a log file and reads its tail back. Steps run by the header's
 * template end in stepDone or stepFailed, which format a line and pass it to write, the one place
 * that touches the file for output. Durations and the verbose window use the steady or injected
 * clock, while the stamp on a line comes from the system clock. The free functions at the end act
 * on the shared instance.
 */
#include "app/devices/midi_log.h"

#include "app/shell/app_modes.h"
#include "app/shell/data_folder.h"
#include "app/shell/text_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <system_error>

namespace brovane::devices {

namespace fs = std::filesystem;

namespace {

// Bytes; a file of exactly this size is still appended to, one byte more makes the next write
// rotate it.
constexpr std::uintmax_t rotateAbove = 524'288;

std::string localTimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same reading as the seconds, so both halves of the stamp belong to one
    // instant: 12,345,678 ms since the epoch gives 678.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%.*s.%03d", static_cast<int>(length), text, static_cast<int>(millis));
    return withMillis;
}

} // namespace

MidiLog::MidiLog(Options options)
    : file_(std::move(options.file)), enabled_(options.enabled), m_clock(std::move(options.clock))
{
}

fs::path MidiLog::defaultFile()
{
    return shell::dataFolderPath() / "logs" / "midi-lidhja.log";
}

MidiLog& MidiLog::shared()
{
    // Built on the first call, so test mode is read once and later changes to it have no effect
    // here.
    static MidiLog log(Options{defaultFile(), !shell::testModeEnabled(), {}});
    return log;
}

std::chrono::steady_clock::time_point MidiLog::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

long long MidiLog::elapsedMs(std::chrono::steady_clock::time_point started) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - started).count();
}

void MidiLog::write(std::string_view entry)
{
    if (!enabled_) {
        return;
    }
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (ec) {
        return;
    }
    // A file that does not exist yet sets the error code, which skips the rotation; the open below
    // then creates it.
    const std::uintmax_t size = fs::file_size(file_, ec);
    if (!ec && size > rotateAbove) {
        fs::path old = file_;
        old += ".old";
        fs::remove(old, ec);
        // Overwrites the error code of the removal, so only a failed rename drops the entry.
        fs::rename(file_, old, ec);
        if (ec) {
            return;
        }
    }
    const std::string line = localTimeStamp() + "  " + shell::withoutControlCharacters(entry) + "\n";
    // One open, append and close per entry: no handle stays open, and the line reaches the system at once.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::size_t written = 0;
    // The system may take fewer bytes than asked, so the rest is offered again from where it
    // stopped.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

bool MidiLog::inVerboseWindow()
{
    const auto t = now();
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_clockStart = t;
    }
    return t - m_clockStart < m_verboseUntil;
}

void MidiLog::extendWindow()
{
    inVerboseWindow(); // starts the clock when nothing has yet
    // Kept as an offset from the clock's start, not as a time: extending 200 s after the start
    // keeps the window open until 260 s.
    m_verboseUntil = (now() - m_clockStart) + std::chrono::seconds(60);
}

void MidiLog::stepDone(std::string_view label, std::chrono::steady_clock::time_point started, bool verbose)
{
    const long long ms = elapsedMs(started);
    // A quiet step of 149 ms leaves no line; at 150 ms it leaves a "✓" without a "→" before it.
    if (verbose || ms >= 150) {
        write("✓ " + std::string(label) + " (" + std::to_string(ms) + " ms)");
    }
}

void MidiLog::stepFailed(std::string_view label, std::string_view error, std::chrono::steady_clock::time_point started)
{
    write("✗ " + std::string(label) + ": " + std::string(error) + " (" + std::to_string(elapsedMs(started)) + " ms)");
}

std::vector<std::string> MidiLog::readTail() const
{
    std::vector<std::string> lines;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return lines;
    }
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        return {};
    }
    if (lines.size() > 80) {
        // Drops from the front: of 200 lines the first 120 go and the newest 80 stay, in file
        // order.
        lines.erase(lines.begin(), lines.end() - 80);
    }
    return lines;
}

void extendMidiLogWindow()
{
    MidiLog::shared().extendWindow();
}

std::vector<std::string> readMidiLogTail()
{
    return MidiLog::shared().readTail();
}

} // namespace brovane::devices
