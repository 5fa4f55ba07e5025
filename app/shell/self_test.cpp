#include "app/shell/self_test.h"

#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/file_io.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <system_error>

#include <sys/stat.h>

namespace brovane::shell {

namespace fs = std::filesystem;

bool SelfTestRun::check(const std::string& name, const std::function<void()>& body)
{
    // Warnings the body gives follow the check's own line.
    const auto at = static_cast<std::ptrdiff_t>(m_lines.size());
    try {
        body();
        m_lines.insert(m_lines.begin() + at, "OK  " + name);
        ++m_passed;
        return true;
    }
    catch (const std::exception& e) {
        m_lines.insert(m_lines.begin() + at, "FAIL  " + name + ": " + e.what());
        ++m_failed;
        return false;
    }
}

void SelfTestRun::fail(const std::string& name, const std::string& detail)
{
    m_lines.push_back("FAIL  " + name + ": " + detail);
    ++m_failed;
}

void SelfTestRun::skip(const std::string& name, const std::string& reason)
{
    m_lines.push_back("SKIP  " + name + ": " + reason);
    ++m_skipped;
}

void SelfTestRun::warn(const std::string& name, const std::string& detail)
{
    m_lines.push_back("WARN  " + name + ": " + detail);
}

std::string SelfTestRun::reportText() const
{
    std::string text;
    for (const auto& line : m_lines)
        text += line + "\n";
    return text + countLine() + "\n";
}

std::string SelfTestRun::countLine() const
{
    return std::to_string(m_passed) + " passed, " + std::to_string(m_failed) + " failed, " + std::to_string(m_skipped) +
           " skipped";
}

namespace {

fs::path freshTemporaryFolder()
{
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = platform::temporaryFolder() / (std::string(platform::kSelfTestFolderPrefix) +
                                                            std::to_string(stamp) + "-" + std::to_string(rd()));
        if (fs::create_directory(candidate))
            return candidate;
    }
    throw fs::filesystem_error("cannot create a temporary folder", platform::temporaryFolder(),
                               std::make_error_code(std::errc::file_exists));
}

void copySet(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    if (fs::exists(source, ec) && !fs::is_directory(source, ec))
        throw std::runtime_error(source.string() + ": " + translate("Nuk është dosje"));
    if (!fs::is_directory(source, ec))
        throw std::runtime_error(source.string() + ": " + translate("Nuk ekziston"));
    // As the set reader sees the set: a link is copied as the link it is, never followed, so that nothing from
    // outside the set lands in the copy and the reader of the copy finds (and reports) the same links.
    fs::create_directories(target);
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path to = target / it->path().lexically_relative(source);
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), to);
        }
        else if (fs::is_directory(status)) {
            fs::create_directory(to);
        }
        else if (fs::is_regular_file(status)) {
            // A sparse file stays sparse: a file of gigabytes with kilobytes of data takes kilobytes in the copy.
            platform::copyFileKeepingHoles(it->path(), to);
        }
        else if (fs::is_fifo(status)) {
            if (::mkfifo(to.c_str(), 0600) != 0)
                throw fs::filesystem_error("cannot copy", it->path(), std::error_code(errno, std::generic_category()));
        }
        else {
            throw std::runtime_error(it->path().string() + ": " + translate("nuk është skedar i zakonshëm"));
        }
    }
}

// What the copy of a set takes on the disk: the blocks its files hold (the copy keeps their holes), and a block for
// each folder and link.
std::uint64_t bytesTheCopyTakes(const fs::path& source)
{
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0)
            continue;
        bytes += S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_blocks) * 512u : 4096u;
    }
    return bytes;
}

// Why the report cannot be written there, or none: a folder in the file's place, a folder that cannot be made, or a
// file that cannot be created (no right, a read-only disk). The probe is removed again.
std::optional<std::string> reportUnwritable(const fs::path& report)
{
    std::error_code ec;
    if (fs::is_directory(report, ec))
        return translate("është dosje");
    const fs::path folder = report.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return ec.message();
    }
    fs::path probe = report;
    probe += ".tmp";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr)
        return std::generic_category().message(errno);
    std::fclose(file);
    fs::remove(probe, ec);
    return std::nullopt;
}

void reportUnwritableLine(std::ostream& err, const fs::path& report, const std::string& why)
{
    err << translate("Raporti nuk mund të shkruhet: {p} ({e})", {{"p", report.string()}, {"e", why}}) << "\n";
}

} // namespace

int runSelfTest(const LaunchOptions& options, const SelfTestSuite& suite, std::ostream& out, std::ostream& err,
                const std::function<std::uint64_t(const fs::path&)>& freeSpace)
{
    if (!options.selfTest) {
        err << translate("Përdorimi: brovane --selftest <SET A> <SET B> <raporti.txt>") << "\n";
        return 2;
    }
    const fs::path report = options.reportFile;
    if (const auto why = reportUnwritable(report)) {
        reportUnwritableLine(err, report, *why);
        return 2;
    }

    SelfTestRun run;
    fs::path root;
    // Held while the checks run: a killed run leaves a folder that the next start can tell from one in use.
    std::optional<platform::TemporaryFolderLock> lock;
    try {
        root = freshTemporaryFolder();
        lock.emplace(root);
    }
    catch (const std::exception& e) {
        run.fail("prepare copies", e.what());
    }

    if (!root.empty()) {
        // Keep the folder names, a trailing separator or not: a set's kind is read from its name (".SET", ".KST"),
        // and so is a folder an interrupted save left, which is never taken for a set.
        const auto nameOf = [](const std::string& given) {
            fs::path clean = fs::path(given).lexically_normal();
            if (!clean.has_filename())
                clean = clean.parent_path();
            return clean.filename();
        };
        SelfTestSets sets{root / "A" / nameOf(options.setA), root / "B" / nameOf(options.setB), root / "work"};
        if (sets.setA.filename().empty())
            sets.setA = root / "A" / "SET_A";
        if (sets.setB.filename().empty())
            sets.setB = root / "B" / "SET_B";
        bool copied = true;
        const auto copy = [&](const char* name, const std::function<void()>& body) {
            copied = run.check(name, body) && copied;
        };
        // Both copies are measured before either begins: a copy that cannot fit is refused, not left to fill the
        // disk.
        std::optional<std::string> noSpace;
        try {
            const std::uint64_t need = bytesTheCopyTakes(options.setA) + bytesTheCopyTakes(options.setB);
            const std::uint64_t free = freeSpace ? freeSpace(root) : platform::freeBytesAt(root);
            if (need > free)
                noSpace = translate("Kopjet e seteve nuk zënë vend në dosjen e përkohshme: duhen {n}, ka të lira {f}",
                                    {{"n", formatMemorySize(need)}, {"f", formatMemorySize(free)}});
        }
        catch (const std::exception&) {
            // The copy itself reports what it meets.
        }
        const auto refuseSavingFolder = [&](const fs::path& copyPath) {
            if (platform::isTemporarySaveFolderName(copyPath.filename().string()))
                throw std::runtime_error(
                    translate("Kjo dosje është dosja e përkohshme e një ruajtjeje që nuk mbaroi, jo një set"));
        };
        copy("copy SET A", [&] {
            refuseSavingFolder(sets.setA);
            if (noSpace)
                throw std::runtime_error(*noSpace);
            fs::create_directories(sets.setA.parent_path());
            copySet(options.setA, sets.setA);
        });
        copy("copy SET B", [&] {
            refuseSavingFolder(sets.setB);
            if (noSpace)
                throw std::runtime_error(*noSpace);
            fs::create_directories(sets.setB.parent_path());
            copySet(options.setB, sets.setB);
        });
        // Checks over a partial copy would judge something else than the user's set.
        if (!copied)
            run.skip("checks over the copies", "a copy failed");
        if (copied) {
            fs::create_directories(sets.workFolder);
            if (suite)
                suite(sets, run);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
        lock.reset();
    }

    try {
        writeFileSafely(report, run.reportText());
    }
    catch (const std::exception& e) {
        reportUnwritableLine(err, report, e.what());
        return 2;
    }
    out << run.countLine() << "\n" << translate("Raporti: {p}", {{"p", report.string()}}) << "\n";
    return run.exitCode();
}

} // namespace brovane::shell
