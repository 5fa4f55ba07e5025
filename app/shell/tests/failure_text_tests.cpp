// Failures of the system under a file, in the user's words: the code names what is wrong, the file is named with
// its control characters escaped, and no English text of the library reaches the screen.
#include "app/shell/failure_text.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace brovane::shell {
namespace {

namespace fs = std::filesystem;

fs::filesystem_error fileSystemError(std::errc code, const char* path)
{
    return fs::filesystem_error("cannot create directories", fs::path(path), std::make_error_code(code));
}

TEST(FailureText, SystemFailuresReadInTheUsersWordsNamingTheFile)
{
    const struct {
        const char* name;
        std::function<void()> raise;
        std::string file;
        std::string english;
    } cases[] = {
        {"not a directory", [] { throw fileSystemError(std::errc::not_a_directory, "/sets/A/B"); }, "",
         "/sets/A/B: a part of the path is a file, not a folder"},
        {"name too long", [] { throw fileSystemError(std::errc::filename_too_long, "/x"); }, "/sets/long.mid",
         "/sets/long.mid: the name or the path is too long"},
        {"system error of a stream",
         [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); }, "out.wav",
         "out.wav: the disk is full"},
        // What the platform's own calls throw: codes of the system category, not the generic one.
        {"no such folder, as the system says it",
         [] { throw std::system_error(ENOENT, std::system_category(), "open"); }, "/gone/brovane-diagnostics.txt",
         "/gone/brovane-diagnostics.txt: the file or folder does not exist"},
        {"no permission, as the system says it",
         [] {
             throw fs::filesystem_error("create", fs::path("locked/x"),
                                        std::error_code(EACCES, std::system_category()));
         },
         "", "locked/x: permission denied"},
        {"code without a text of its own", [] { throw fileSystemError(std::errc::bad_file_descriptor, "/f"); }, "",
         "/f: system error (code " + std::to_string(static_cast<int>(std::errc::bad_file_descriptor)) + ")"},
        {"memory", [] { throw std::bad_alloc(); }, "big.wav", "big.wav: there is not enough memory for it"},
        {"memory, no file", [] { throw std::bad_alloc(); }, "", "There is not enough memory for this work"},
        {"control characters of the name", [] { throw std::bad_alloc(); }, "a\x1b[2Jb\nc.mid",
         "a\\x1B[2Jb\\x0Ac.mid: there is not enough memory for it"},
        {"the program's own text", [] { throw std::runtime_error("SoundFont i dëmtuar"); }, "", "Damaged SoundFont"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            FAIL();
        }
        catch (const std::exception& e) {
            const FailureText text = describeFailure(e, c.file);
            const std::string english = translateTo("en", text.source, text.params);
            EXPECT_EQ(english, c.english);
            EXPECT_EQ(english.find("filesystem error"), std::string::npos);
            EXPECT_EQ(english.find("std::"), std::string::npos);
            // Every text has its Albanian source of its own.
            EXPECT_NE(translateTo("sq", text.source, text.params), english);
        }
    }
}

} // namespace
} // namespace brovane::shell
