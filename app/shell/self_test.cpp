#include "app/shell/self_test.h"

#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/translate.h"
#include "platform/system.h"

#include <chrono>
#include <ostream>
#include <random>
#include <system_error>

namespace brovane::shell {

namespace fs = std::filesystem;

void SelfTestRun::check(const std::string& name, const std::function<void()>& body)
{
    try {
        body();
        lines_.push_back("OK  " + name);
        ++passed_;
    }
    catch (const std::exception& e) {
        fail(name, e.what());
    }
}

void SelfTestRun::fail(const std::string& name, const std::string& detail)
{
    lines_.push_back("FAIL  " + name + ": " + detail);
    ++failed_;
}

std::string SelfTestRun::reportText() const
{
    std::string text;
    for (const auto& line : lines_)
        text += line + "\n";
    text += std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed\n";
    return text;
}

namespace {

fs::path freshTemporaryFolder()
{
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate =
            platform::temporaryFolder() / ("brovane-selftest-" + std::to_string(stamp) + "-" + std::to_string(rd()));
        if (fs::create_directory(candidate))
            return candidate;
    }
    throw fs::filesystem_error("cannot create a temporary folder", platform::temporaryFolder(),
                               std::make_error_code(std::errc::file_exists));
}

void copySet(const fs::path& source, const fs::path& target)
{
    if (!fs::is_directory(source))
        throw std::runtime_error(source.string() + ": " + translate("Nuk ekziston"));
    fs::copy(source, target, fs::copy_options::recursive);
}

}  // namespace

int runSelfTest(const LaunchOptions& options, const SelfTestSuite& suite, std::ostream& err)
{
    if (!options.selfTest) {
        err << translate("Përdorimi: brovane --selftest <SET A> <SET B> <raporti.txt>") << "\n";
        return 2;
    }

    SelfTestRun run;
    fs::path root;
    try {
        root = freshTemporaryFolder();
    }
    catch (const std::exception& e) {
        run.fail("prepare copies", e.what());
    }

    if (!root.empty()) {
        // Keep the folder names: a set's kind is read from its name (".SET", ".KST").
        SelfTestSets sets{root / "A" / fs::path(options.setA).lexically_normal().filename(),
                          root / "B" / fs::path(options.setB).lexically_normal().filename(), root / "work"};
        if (sets.setA.filename().empty())
            sets.setA = root / "A" / "SET_A";
        if (sets.setB.filename().empty())
            sets.setB = root / "B" / "SET_B";
        bool copied = true;
        run.check("copy SET A", [&] {
            fs::create_directories(sets.setA.parent_path());
            copySet(options.setA, sets.setA);
        });
        run.check("copy SET B", [&] {
            fs::create_directories(sets.setB.parent_path());
            copySet(options.setB, sets.setB);
        });
        copied = fs::is_directory(sets.setA) && fs::is_directory(sets.setB);
        if (copied) {
            fs::create_directories(sets.workFolder);
            if (suite)
                suite(sets, run);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    try {
        writeFileSafely(options.reportFile, run.reportText());
    }
    catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return run.exitCode();
}

}  // namespace brovane::shell
