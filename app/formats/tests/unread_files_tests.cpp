#include "app/formats/korg_format_exception.h"
#include "app/formats/set_document.h"
#include "app/formats/unread_files.h"
#include "app/shell/user_error.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

TEST(UnreadFiles, EachReaderMessageGetsTheReasonAUserUnderstands)
{
    struct Case {
        UnreadFile file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"STYLE/USER02.STY", "Chunk overrun at 0", 0},
         "skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti 0"},
        {{"PCM/RAM01.PCM", "PCM sample header truncated", std::nullopt},
         "skedari mbaron para kohe (i cunguar ose i dëmtuar)"},
        {{"a.stg", "KST: pema mbaron te 40", std::nullopt}, "skedari mbaron para kohe (i cunguar ose i dëmtuar)"},
        {{"SONG/x.MID", "Not a Standard MIDI File", std::nullopt}, "s'është skedar i tastierës që programi njeh"},
        {{"STYLE/USER03.STY", "Pattern table inconsistent", 96},
         "përmbajtja s'përputhet me formatin e tastierës (skedar i dëmtuar), te bajti 96"},
    };
    const TranslateText sameText = [](std::string_view text, const auto& params) {
        std::string out(text);
        for (const auto& [name, value] : params)
            if (const auto at = out.find("{" + name + "}"); at != std::string::npos)
                out.replace(at, name.size() + 2, value);
        return out;
    };
    std::vector<UnreadFile> files;
    for (const Case& c : cases) {
        const SourceText reason = unreadFileReason(c.file);
        EXPECT_EQ(sameText(reason.text, reason.params), c.reason) << c.file.message;
        files.push_back(c.file);
    }
    EXPECT_EQ(unreadFilesText(files, sameText, 2),
              "STYLE/USER02.STY (skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti 0); PCM/RAM01.PCM "
              "(skedari mbaron para kohe (i cunguar ose i dëmtuar)); dhe 3 të tjerë");
}

TEST(UnreadFiles, ASetWithATruncatedBankListsItWithTheBytePlace)
{
    testing::ScratchFolder scratch;
    const fs::path set = scratch.path() / "Cut.SET";
    testing::writeMergeFixtureSet(set, 2, 2);
    const fs::path bank = set / "STYLE" / "USER02.STY";
    fs::resize_file(bank, fs::file_size(bank) / 2);
    // A link among the banks is a warning too, but no unread file.
    fs::create_symlink(set / "STYLE" / "USER01.STY", set / "STYLE" / "USER09.STY");
    const SetDocument document = readSetDocument(set);
    EXPECT_EQ(document.banks.size(), 1U);
    const std::vector<UnreadFile> unread = unreadFilesOf(document);
    ASSERT_EQ(unread.size(), 1U);
    EXPECT_EQ(unread[0].relativePath, "STYLE/USER02.STY");
    EXPECT_EQ(unread[0].message.rfind("Chunk overrun at ", 0), 0U) << unread[0].message;
    ASSERT_TRUE(unread[0].offset.has_value());
    EXPECT_EQ(unread[0].message, "Chunk overrun at " + std::to_string(*unread[0].offset));
}

TEST(UnreadFiles, AnErrorOnScreenCarriesNoExceptionClassName)
{
    // A reader's fault reads in the program's own words, filled in.
    EXPECT_EQ(shell::userErrorText(KorgFormatException("OC31 truncated")), "OC31: blloku është i prerë");
    EXPECT_EQ(shell::userErrorText(KorgFormatException("Chunk overrun at 12")),
              "Një copë del përtej bajtëve të saj te bajti 12");
    EXPECT_EQ(shell::userErrorText(std::runtime_error("disk gone")), "disk gone");
}

} // namespace
} // namespace brovane::formats
