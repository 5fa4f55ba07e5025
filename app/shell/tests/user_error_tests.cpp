// How an error reads to the user: the program's own errors by their source text and values, file-system errors in
// the program's words with their path, any other error by its own text.
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace brovane::shell {
namespace {

namespace fs = std::filesystem;

TEST(UserError, KeepsItsSourceForTheScreenAndFillsWhatForTheLog)
{
    const UserError error("Stili {s} nuk ekziston në bankën {b}", {{"s", "Pop 1"}, {"b", "USER01"}});
    EXPECT_STREQ(error.what(), "Stili Pop 1 nuk ekziston në bankën USER01");
    EXPECT_EQ(error.source(), "Stili {s} nuk ekziston në bankën {b}");
    const FailureText read = userErrorSource(error);
    EXPECT_EQ(read.source, error.source());
    EXPECT_EQ(read.params, (TextParams{{"s", "Pop 1"}, {"b", "USER01"}}));
    EXPECT_EQ(userErrorText(error), "Stili Pop 1 nuk ekziston në bankën USER01");
    // Caught as what it is, and as the runtime error every page already catches.
    EXPECT_THROW(throw UserError("Banka ekziston"), std::runtime_error);
}

TEST(UserError, TranslatedReadsTheSourceInTheTranslatorsLanguageWithItsValues)
{
    const Translator english("en");
    const Translator albanian("sq");
    const UserError refusal("nuk ka leje: {p}", {{"p", "/sets/A.SET"}});
    EXPECT_EQ(translatedUserError(english, refusal), "no permission: /sets/A.SET");
    EXPECT_EQ(translatedUserError(albanian, refusal), "nuk ka leje: /sets/A.SET");
    const fs::filesystem_error gone("open", fs::path("/sets/B.SET"),
                                    std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(translatedUserError(english, gone), "Does not exist: /sets/B.SET");
    // An error without a source text keeps its own words.
    EXPECT_EQ(translatedUserError(english, std::runtime_error("disk gone")), "disk gone");
}

TEST(UserError, AWrappedReasonReadsInTheLanguageOfTheLineAroundIt)
{
    // Rows of the program's own: a refusal of the session journal wrapping the check's reason, which has a value.
    const UserError inner("\"{k}\" nuk është tekst", {{"k", "bank"}});
    TextParams params = nestedText("r", userErrorSource(inner));
    params.emplace_back("n", "4");
    const UserError outer("Rikthimi u ndal te veprimi {n} i ditarit: {@r}", params);
    EXPECT_STREQ(outer.what(), "Rikthimi u ndal te veprimi 4 i ditarit: \"bank\" nuk është tekst");
    EXPECT_EQ(userErrorTextIn("en", outer), "The replay stopped at entry 4 of the journal: \"bank\" is not a text");
    EXPECT_EQ(userErrorTextIn("sq", outer), outer.what());
    // A reason with no row of its own stays as written inside the translated line.
    const UserError unknown("Rikthimi u ndal te veprimi {n} i ditarit: {@r}",
                            {{"n", "1"}, {"@r", "arsye pa rresht {x}"}, {"@r.x", "7"}});
    EXPECT_EQ(userErrorTextIn("en", unknown), "The replay stopped at entry 1 of the journal: arsye pa rresht 7");
}

TEST(UserError, EveryKindOfErrorReadsInTheProgramsWords)
{
    struct Case {
        const char* name;
        std::function<std::exception_ptr()> make;
        std::string source;
        TextParams params;
    };
    auto fileError = [](int code, const char* path) {
        return [code, path] {
            return std::make_exception_ptr(
                fs::filesystem_error("cannot open", fs::path(path), std::error_code(code, std::generic_category())));
        };
    };
    const Case cases[] = {
        {"a missing file names its path",
         fileError(ENOENT, "/sets/A/STYLE"),
         "Nuk ekziston: {p}",
         {{"p", "/sets/A/STYLE"}}},
        {"a file and a folder of one name",
         fileError(ENOTDIR, "x"),
         "një skedar dhe një dosje kanë të njëjtin emër: {p}",
         {{"p", "x"}}},
        {"no permission", fileError(EACCES, "y"), "nuk ka leje: {p}", {{"p", "y"}}},
        {"a full disk", fileError(ENOSPC, "z"), "disku është plot: {p}", {{"p", "z"}}},
        {"a read-only disk", fileError(EROFS, "r"), "disku është vetëm për lexim: {p}", {{"p", "r"}}},
        {"another code is named by number",
         fileError(EBUSY, "b"),
         "gabim i sistemit të skedarëve (kodi {c}): {p}",
         {{"c", std::to_string(EBUSY)}, {"p", "b"}}},
        {"without a path, no path",
         [] {
             return std::make_exception_ptr(
                 fs::filesystem_error("cannot", std::error_code(EIO, std::generic_category())));
         },
         "gabim leximi ose shkrimi në disk",
         {}},
        {"a source-text error without its class name",
         [] {
             return std::make_exception_ptr(
                 platform::SourceTextError("SomeFormatError: bajti {b}", "bajti {b}", {{"b", "12"}}));
         },
         "bajti {b}",
         {{"b", "12"}}},
        {"any other error by its own text",
         [] { return std::make_exception_ptr(std::invalid_argument("disk gone")); },
         "disk gone",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::rethrow_exception(c.make());
        }
        catch (const std::exception& error) {
            const FailureText read = userErrorSource(error);
            EXPECT_EQ(read.source, c.source);
            EXPECT_EQ(read.params, c.params);
            EXPECT_EQ(userErrorText(error), fillPlaceholders(c.source, c.params));
        }
    }
}

} // namespace
} // namespace brovane::shell
