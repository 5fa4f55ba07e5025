#pragma once
// The self-test that "--selftest <SET A> <SET B> <raporti.txt>" runs over copies of two sets.
//
// Report file: one line per check, "OK  <check>", "FAIL  <check>: <detail>" or "SKIP  <check>: <reason>" (a check
// the sets give nothing to work on, such as a copy of a Pad from a SET B without one, or the checks over the copies
// when a copy failed), warnings as "WARN  <check>: <detail>" under the check they belong to, then a last line with
// the counts, "N passed, M failed, K skipped".
// Exit code: 0 when no check failed (skipped ones do not fail the run), 1 when one failed, 2 for usage (arguments
// missing, or a report file that cannot be written).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace brovane::shell {

struct LaunchOptions;

class SelfTestRun {
  public:
    // Runs one check: it passes when `body` returns, and fails with the exception's text when it throws. True when
    // it passed.
    bool check(const std::string& name, const std::function<void()>& body);
    void fail(const std::string& name, const std::string& detail);
    // A check that cannot run because the sets lack what it needs: neither passed nor failed, counted apart.
    void skip(const std::string& name, const std::string& reason);
    // A finding that does not fail the check, such as a keyboard-written oddity the program keeps as it is.
    void warn(const std::string& name, const std::string& detail);

    bool allPassed() const { return m_failed == 0; }
    // "<passed> passed, <failed> failed, <skipped> skipped": the report's last line.
    std::string countLine() const;
    int exitCode() const { return allPassed() ? 0 : 1; }
    std::string reportText() const;

  private:
    std::vector<std::string> m_lines;
    int m_passed = 0;
    int m_failed = 0;
    int m_skipped = 0;
};

// The sets the checks work on: copies, so that nothing a check does can touch the user's folders.
struct SelfTestSets {
    std::filesystem::path setA;
    std::filesystem::path setB;
    std::filesystem::path workFolder; // a fresh temporary folder for anything the checks write
};

// Checks that the program's subsystems add; each gets the copies and the run to report into.
using SelfTestSuite = std::function<void(const SelfTestSets&, SelfTestRun&)>;

// Copies both sets into a temporary folder, runs `suite` over the copies, writes the report and removes the
// copies; then prints the count line and the report's path to `out`. Returns the exit code. The usage text goes to
// `err` when the arguments are incomplete, and one line naming the report file when it cannot be written: that is
// found out before any check runs.
// Copies that would not fit the free space of the temporary folder are not begun: both copy checks fail with a
// text that says so, with both figures. `freeSpace` tells the free bytes at a folder (the file system's figure when
// empty).
int runSelfTest(const LaunchOptions& options, const SelfTestSuite& suite, std::ostream& out, std::ostream& err,
                const std::function<std::uint64_t(const std::filesystem::path&)>& freeSpace = {});

} // namespace brovane::shell
