/*
 * Checks how a file that could not be read is told to the user, from the reader's message and byte
 * offset to the finished line on screen. The first test feeds hand-made messages through the
 * reason lookup and the list text; the next two damage real files in a scratch folder and let the
 * document readers produce the entries. The last tests follow thrown exceptions through the
 * shell's error text. Expected strings are compared whole, so rewording a reason or its
 * translation means changing them here too.
 */
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/unread_files.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

TEST(UnreadFiles, EachReaderMessageGetsTheReasonAUserUnderstands)
{
    struct Case {
        UnreadFile file;
        std::string reason;
    };
    // The place comes from the offset field alone: an offset of 0 is still shown as "te bajti 0",
    // while the 40 inside the third message stays out of its reason because that entry has no
    // offset.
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
    // Stands in for a translator by keeping the source text and filling in its parameters, so the
    // wording is tested without a language table. Each name is replaced once, at its first place;
    // the 2 added to its length covers the braces.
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
    // With a limit of 2, the first two of the five files are named in the order given and the
    // other 5 - 2 = 3 are only counted.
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
    // Half the bytes are gone but the sizes stored at the front remain, so a chunk claims more
    // than the file holds.
    fs::resize_file(bank, fs::file_size(bank) / 2);
    // A link among the banks is a warning too, but no unread file.
    fs::create_symlink(set / "STYLE" / "USER01.STY", set / "STYLE" / "USER09.STY");
    // Only USER01.STY counts as a bank: neither the cut file nor the link is among them.
    const SetDocument document = readSetDocument(set);
    EXPECT_EQ(document.banks.size(), 1U);
    const std::vector<UnreadFile> unread = unreadFilesOf(document);
    ASSERT_EQ(unread.size(), 1U);
    EXPECT_EQ(unread[0].relativePath, "STYLE/USER02.STY");
    EXPECT_EQ(unread[0].message.rfind("Chunk overrun at ", 0), 0U) << unread[0].message;
    ASSERT_TRUE(unread[0].offset.has_value());
    // The halfway point depends on the fixture's size, so the message is checked against the
    // entry's own offset instead of a fixed number.
    EXPECT_EQ(unread[0].message, "Chunk overrun at " + std::to_string(*unread[0].offset));
}

// A Pa5X set with damaged archives, shown on an English screen: the unread-files list and the error line of a
// screen that reads one of them hold no Albanian.
TEST(UnreadFiles, AKstWithDamagedArchivesReadsInEnglishOnAnEnglishScreen)
{
    testing::ScratchFolder scratch;
    const fs::path set = scratch.path() / "Damaged.KST";
    // The stream is a temporary, closed at the end of its statement, so the bytes are on file
    // before the set is read.
    const auto write = [&](const char* relative, std::string_view bytes) {
        fs::create_directories((set / relative).parent_path());
        std::ofstream(set / relative, std::ios::binary) << bytes;
    };
    // The explicit lengths keep the zero bytes, at which a plain literal would end. Here the size
    // byte at offset 5 is the last of six, so the one byte it announces lies past the end.
    write("PAD/User 01/Cut.pdc", std::string_view("Root\0\x01", 6));
    write("KEYBOARDSET/User 01/Odd.ksc", std::string_view("Twig\0\0\0\0\0", 9));
    const std::vector<UnreadFile> unread = unreadFilesOf(readKstDocument(set));
    ASSERT_EQ(unread.size(), 2U);
    const auto in = [](const char* language) -> TranslateText {
        return [language](std::string_view text, const auto& params) {
            return shell::translateTo(language, text, params);
        };
    };
    EXPECT_EQ(unreadFilesText(unread, in("en")),
              "KEYBOARDSET/User 01/Odd.ksc (its content does not fit the keyboard's format (a damaged file)); "
              "PAD/User 01/Cut.pdc (the file ends too early (cut short or damaged))");
    // The same entries give both languages, so they hold source text and the language is chosen
    // only when the list is built.
    EXPECT_EQ(unreadFilesText(unread, in("sq")),
              "KEYBOARDSET/User 01/Odd.ksc (përmbajtja s'përputhet me formatin e tastierës (skedar i dëmtuar)); "
              "PAD/User 01/Cut.pdc (skedari mbaron para kohe (i cunguar ose i dëmtuar))");

    const struct {
        const char* file;
        std::string sq;
        std::string en;
    } errors[] = {
        {"PAD/User 01/Cut.pdc", "KST: madhësi jashtë skedarit te 5", "KST: a size past the end of the file at byte 5"},
        {"KEYBOARDSET/User 01/Odd.ksc", "KST: nyje e panjohur \"Twig\" te 0", "KST: unknown node \"Twig\" at byte 0"},
    };
    // A parse that returns without throwing would skip the catch and its checks, hence the
    // explicit failure after the call.
    for (const auto& e : errors) {
        SCOPED_TRACE(e.file);
        try {
            parseKstArchive(readFileBytes(set / e.file));
            ADD_FAILURE() << "read";
        }
        catch (const KorgFormatException& error) {
            EXPECT_EQ(shell::userErrorTextIn("en", error), e.en);
            EXPECT_EQ(shell::userErrorTextIn("sq", error), e.sq);
        }
    }
}

TEST(UnreadFiles, AnErrorOnScreenCarriesNoExceptionClassName)
{
    // A reader's fault reads in the program's own words, filled in.
    EXPECT_EQ(shell::userErrorText(KorgFormatException("OC31 truncated")), "OC31: blloku është i prerë");
    // The 12 is lifted out of the reader's message and set into the sentence shown.
    EXPECT_EQ(shell::userErrorText(KorgFormatException("Chunk overrun at 12")),
              "Një copë del përtej bajtëve të saj te bajti 12");
    // An exception of another type keeps its own text unchanged, with no type name put before it.
    EXPECT_EQ(shell::userErrorText(std::runtime_error("disk gone")), "disk gone");
}

} // namespace
} // namespace brovane::formats
