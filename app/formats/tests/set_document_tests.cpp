/*
 * Takes set documents through reading, editing, saving, verifying and rereading, in scratch
 * folders that each test fills itself. Reading splits a folder into decoded style banks and plain
 * file references, with warnings for banks it could not take; saving combines those with staged
 * bytes and staged source files into a new folder. The tests then compare whole folder trees, so
 * leftovers and lost files show as well as wrong contents. Reads are also repeated on one thread,
 * which gives the order of results and errors that the worker pool must reproduce. The last test
 * needs a corpus folder named by the build.
 */
#include "app/formats/set_document.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_folder.h"
#include "app/formats/tests/scratch_test_support.h"
#include "platform/temporary_folders.h"
#include "platform/worker_pool.h"
#include "testing/pa4x_set_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

// Keeps the document's order, so comparing two results checks the order of the banks too.
std::vector<std::string> bankKeys(const SetDocument& document)
{
    std::vector<std::string> keys;
    for (const StyleBank& bank : document.banks) {
        keys.push_back(bank.key);
    }
    return keys;
}

// Documents read from two folders hold the same set.
void expectSameDocument(const SetDocument& a, const SetDocument& b)
{
    // The path and name are left out because the two folders may be called differently.
    EXPECT_EQ(a.styleFolderName, b.styleFolderName);
    ASSERT_EQ(bankKeys(a), bankKeys(b));
    for (std::size_t i = 0; i < a.banks.size(); ++i) {
        // Encoding both containers compares the bytes they would be saved as, not just the list of
        // styles.
        EXPECT_EQ(a.banks[i].file.encode(), b.banks[i].file.encode()) << a.banks[i].key;
    }
    ASSERT_EQ(a.files.size(), b.files.size());
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].relativePath, b.files[i].relativePath);
        EXPECT_EQ(a.files[i].isKorf, b.files[i].isKorf);
    }
    EXPECT_EQ(a.warnings, b.warnings);
}

TEST(ReadSetDocumentTest, ReadsBanksKeepsDamagedBanksAsFilesAndCountsTheRest)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    const SetDocument set = readSetDocument(scratch / "A.SET");

    EXPECT_EQ(set.path, scratch / "A.SET");
    EXPECT_EQ(set.name, "A.SET");
    EXPECT_EQ(set.styleFolderName, "STYLE");
    // USER03.STY is damaged and therefore missing here; it turns up among the files below, still
    // marked as a KORF file.
    EXPECT_EQ(bankKeys(set), (std::vector<std::string>{"USER01.STY", "USER02.STY"}));
    EXPECT_EQ(set.styleCount(), 4);
    ASSERT_EQ(set.warnings.size(), 1u);
    EXPECT_TRUE(set.warnings[0].starts_with("USER03.STY: ")) << set.warnings[0];
    // The warning is text for the user, so the name of the exception type must not leak into it.
    EXPECT_EQ(set.warnings[0].find("KorgFormatException"), std::string::npos);

    std::vector<std::string> paths;
    for (const SetFileRef& file : set.files) {
        paths.push_back(file.relativePath + (file.isKorf ? " korf" : ""));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"GLOBAL.SET", "PAD/USER01.PAD", "SOUND/USER01.PCG korf",
                                               "STYLE/USER03.STY korf", "empty.txt"}));
    // The empty key stands for the top of the set, here GLOBAL.SET and empty.txt. STYLE counts 1
    // because the two decoded banks are not in the file list.
    EXPECT_EQ(set.fileCountsByFolder(), (FolderCounts{{"", 2}, {"PAD", 1}, {"SOUND", 1}, {"STYLE", 1}}));

    try {
        readSetDocument(scratch / "missing.SET");
        FAIL() << "a missing set must fail";
    }
    catch (const SetFileError& error) {
        EXPECT_STREQ(error.what(), "Nuk ekziston");
    }
    // An error on the background thread has to come out of get() with its type intact.
    EXPECT_THROW(loadSetDocumentInBackground(scratch / "missing.SET").get(), SetFileError);
    EXPECT_EQ(loadSetDocumentInBackground(scratch / "A.SET").get().styleCount(), 4);
}

TEST(ReadSetDocumentTest, RepeatedAndNestedBanksStayFilesAndFolderCaseIsFollowed)
{
    ScratchFolder scratch;
    // The same valid bytes are used for each bank, so only the path can decide which one is taken
    // as a bank.
    const testing::Bytes bank =
        testing::KorfBankBuilder().add({"One", 2, 17, 0}, 0x0600, testing::patternedPayload(100, 1)).build();
    // Two of the names differ in case alone, so this needs a file system that tells them apart;
    // otherwise the second would overwrite the first.
    writeTree(scratch / "A.SET",
              {{"style/USER01.STY", bank}, {"style/user01.sty", bank}, {"style/OLD/USER02.STY", bank}});
    const SetDocument set = readSetDocument(scratch / "A.SET");
    EXPECT_EQ(set.styleFolderName, "style");
    EXPECT_EQ(bankKeys(set), (std::vector<std::string>{"USER01.STY"}));
    const std::string repeated = std::string(kRepeatedBankWarning);
    // The case clash comes ahead of the bank warnings, and those follow in path order, where OLD
    // sorts before user01.sty. The clashing bank is thus named twice, once for each reason.
    EXPECT_EQ(set.warnings, (std::vector<std::string>{
                                "style/user01.sty: " + std::string(kCaseClashWarning) + "style/USER01.STY",
                                "style/OLD/USER02.STY: " + repeated,
                                "style/user01.sty: " + repeated,
                            }));
    EXPECT_EQ(set.files.size(), 2u);

    // Banks at the top of a folder without STYLE: the folder itself is the set.
    writeTree(scratch / "loose", {{"USER05.STY", bank}, {"readme.txt", bytesOf("x")}});
    const SetDocument loose = readSetDocument(scratch / "loose");
    EXPECT_EQ(loose.styleFolderName, "");
    EXPECT_EQ(bankKeys(loose), (std::vector<std::string>{"USER05.STY"}));
    // With an empty style folder name the bank's path is its key alone, with no leading separator.
    EXPECT_EQ(loose.bankPath(loose.banks[0]), "USER05.STY");
}

TEST(SetDocumentSaveTest, ReadSaveReadGivesEqualDocumentsAndIdenticalFiles)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    const FileTree original = readTree(scratch / "A.SET");
    const SetDocument set = readSetDocument(scratch / "A.SET");

    EXPECT_EQ(set.saveTo(scratch / "B.SET"), std::nullopt);
    EXPECT_EQ(readTree(scratch / "B.SET"), original); // the damaged bank included, unchanged
    // The source is read again because a save must leave it untouched.
    EXPECT_EQ(readTree(scratch / "A.SET"), original);
    EXPECT_EQ(verifySavedSet(scratch / "B.SET", set), std::vector<std::string>{});
    expectSameDocument(set, readSetDocument(scratch / "B.SET"));
}

// A document that owns its staged files hands those of its work folder over to the new set; a staged file
// elsewhere is copied, and without the choice every staged file is.
TEST(SetDocumentSaveTest, OwnStagedFilesAreMovedIntoTheNewSetOthersCopied)
{
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move);
        ScratchFolder scratch;
        SetDocument set = newEmptySetDocument();
        writeTree(scratch / "work", {{"RAM01.PCM", bytesOf("own sample")}, {"sub/RAM02.PCM", bytesOf("second")}});
        writeTree(scratch / "other", {{"RAM03.PCM", bytesOf("not ours")}});
        set.tempFolder = scratch / "work";
        set.moveOwnStagedFiles = move;
        set.fileSources["PCM/RAM01.PCM"] = scratch / "work/RAM01.PCM";
        // The detour through sub/.. shows that a file counts as lying in the work folder by where
        // the path leads, not by how it is spelled.
        set.fileSources["PCM/RAM02.PCM"] = scratch / "work/sub/../sub/RAM02.PCM";
        set.fileSources["PCM/RAM03.PCM"] = scratch / "other/RAM03.PCM";

        set.saveTo(scratch / "B.SET");
        const FileTree saved = readTree(scratch / "B.SET");
        EXPECT_EQ(saved.at("PCM/RAM01.PCM"), bytesOf("own sample"));
        EXPECT_EQ(saved.at("PCM/RAM02.PCM"), bytesOf("second"));
        EXPECT_EQ(saved.at("PCM/RAM03.PCM"), bytesOf("not ours"));
        // A moved file is gone from the work folder and a copied one stays, so its existence is
        // the opposite of the flag.
        EXPECT_EQ(std::filesystem::exists(scratch / "work/RAM01.PCM"), !move);
        EXPECT_EQ(std::filesystem::exists(scratch / "work/sub/RAM02.PCM"), !move);
        // This file lies outside the document's own folder and must survive whether or not moving
        // is chosen.
        EXPECT_TRUE(std::filesystem::exists(scratch / "other/RAM03.PCM"));
    }
}

TEST(SetDocumentSaveTest, StagedFilesKeepTheExistingNameAndJoinTheSet)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    SetDocument set = readSetDocument(scratch / "A.SET");
    // Spelled in another case than PAD/USER01.PAD on purpose: the staged bytes must replace that
    // file under its existing name, not add a second one.
    set.fileBytes["pad/user01.pad"] = SharedBytes(bytesOf("new pad"));
    set.fileBytes["MULTISMP/RAM.KMP"] = SharedBytes(bytesOf("new kmp"));
    writeTree(scratch / "staged", {{"RAM01.PCM", bytesOf("staged sample")}});
    set.fileSources["PCM/RAM01.PCM"] = scratch / "staged/RAM01.PCM";
    set.banks[0].file.items.erase(set.banks[0].file.items.begin()); // drop the style in slot 1
    // Erasing from the container does not touch this flag, so an edit made directly has to set it.
    set.banks[0].changed = true;

    set.saveTo(scratch / "B.SET");
    const FileTree saved = readTree(scratch / "B.SET");
    EXPECT_EQ(saved.at("PAD/USER01.PAD"), bytesOf("new pad"));
    EXPECT_FALSE(saved.contains("pad/user01.pad"));
    EXPECT_EQ(saved.at("MULTISMP/RAM.KMP"), bytesOf("new kmp"));
    EXPECT_EQ(saved.at("PCM/RAM01.PCM"), bytesOf("staged sample"));
    EXPECT_EQ(verifySavedSet(scratch / "B.SET", set), std::vector<std::string>{});
    const SetDocument reread = readSetDocument(scratch / "B.SET");
    EXPECT_EQ(reread.styleCount(), 3);
    // Slots count from 0 in the code, so the style called slot 1 above is looked up as 0. The
    // other styles of the bank keep their slots.
    EXPECT_EQ(reread.banks[0].file.itemAtSlot(0), nullptr);

    // A staged path that leaves the set stops the save before anything is written.
    set.fileBytes["../escaped.txt"] = SharedBytes(bytesOf("x"));
    EXPECT_THROW(set.saveTo(scratch / "C.SET"), SetFileError);
    // Neither C.SET nor a half-written folder beside it may exist after the refusal.
    EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"A.SET", "B.SET", "staged"}));
}

// A set opened while the note of a save a kill stopped is still in it: the note is no file of the set, so it is
// never carried into a copy, and the set saves over itself as any other.
TEST(SetDocumentSaveTest, TheNoteOfAnInterruptedSaveIsNoFileOfTheSet)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    // Taken before the note is written, so both comparisons below fail if the note is carried
    // along or left behind.
    const FileTree original = readTree(scratch / "A.SET");
    platform::writeFinishedSaveMark(scratch / "A.SET", {"A.SET", "A.SET.saving-0a1b2c3d", "", true});
    const SetDocument set = readSetDocument(scratch / "A.SET");
    set.saveTo(scratch / "B.SET");
    EXPECT_EQ(readTree(scratch / "B.SET"), original);
    // The document is read from B.SET first, since saving into the folder a document was read from
    // is refused.
    readSetDocument(scratch / "B.SET").saveTo(scratch / "A.SET");
    EXPECT_EQ(readTree(scratch / "A.SET"), original);
}

TEST(SetDocumentSaveTest, RefusesTheSourceAndKeepsTheOldTargetOnFailure)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    writeTree(scratch / "B.SET", {{"old.txt", bytesOf("old")}});
    const FileTree original = readTree(scratch / "A.SET");
    const SetDocument set = readSetDocument(scratch / "A.SET");

    EXPECT_THROW(set.saveTo(scratch / "A.SET"), SetFileError);
    // A folder inside the source is refused as well as the source itself.
    EXPECT_THROW(set.saveTo(scratch / "A.SET/STYLE"), SetFileError);
    // Lets every step through except a rename whose path is not named B.SET, so the save fails
    // late, once the new files have been prepared.
    const SaveFaultHook failingRename = [](SaveStep step, const fs::path& path) {
        if (step == SaveStep::rename && path.filename() != "B.SET") {
            throw fs::filesystem_error("injected", path, std::make_error_code(std::errc::io_error));
        }
    };
    // The injected error must reach the caller as a file system error, not turned into a
    // SetFileError.
    EXPECT_THROW(set.saveTo(scratch / "B.SET", failingRename), fs::filesystem_error);
    EXPECT_EQ(readTree(scratch / "B.SET"), (FileTree{{"old.txt", bytesOf("old")}}));
    EXPECT_EQ(readTree(scratch / "A.SET"), original);
    // The listing also shows that no temporary folder of the failed save stays beside the target.
    EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"A.SET", "B.SET"}));
}

// Without a hook the files are written side by side: the failure reported is still the first in the plan's order,
// however the writers met them, and nothing of the save is left.
TEST(SetDocumentSaveTest, FilesGoneFromTheSourceFailTheSaveWithTheFirstOfThemAndKeepTheOldTarget)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    const SetDocument set = readSetDocument(scratch / "A.SET");
    writeTree(scratch / "B.SET", {{"old.txt", bytesOf("old")}});
    // The files vanish after the set was read, so the document still refers to them. GLOBAL.SET is
    // removed last but stands first in the document's order, and is the one the error must name.
    for (const char* gone : {"empty.txt", "SOUND/USER01.PCG", "GLOBAL.SET"})
        fs::remove(scratch / "A.SET" / gone);
    // Repeated because the writers may meet the missing files in a different order each time. Each
    // round also starts from what the failed one before it left.
    for (int round = 0; round < 3; ++round) {
        try {
            set.saveTo(scratch / "B.SET");
            ADD_FAILURE() << "saved without its files";
        }
        catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.path1(), scratch / "A.SET" / "GLOBAL.SET") << error.what();
        }
        EXPECT_EQ(readTree(scratch / "B.SET"), (FileTree{{"old.txt", bytesOf("old")}}));
        EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"A.SET", "B.SET"}));
    }
}

TEST(VerifySavedSetTest, ListsEveryDifferenceAgainstTheSourcesAndAgainstWhatTheSaveRecorded)
{
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "against the record" : "against the sources");
        ScratchFolder scratch;
        testing::smallPa4xSet().writeTo(scratch / "A.SET");
        const SetDocument set = readSetDocument(scratch / "A.SET");
        WrittenFiles written;
        set.saveTo(scratch / "B.SET", {}, &written);
        // One record for each plain file and each bank: 5 files and 2 banks make 7.
        EXPECT_EQ(written.size(), set.files.size() + set.banks.size());
        // Both ways of verifying must give the same list, so the rest of the test is written once
        // against this call.
        const auto verify = [&] {
            return recorded ? verifySavedSet(scratch / "B.SET", set, written) : verifySavedSet(scratch / "B.SET", set);
        };
        EXPECT_EQ(verify(), std::vector<std::string>{});

        // Tamper with the saved set: one style changed, one bank damaged, one file gone, two files changed (one of
        // them keeping its length), one extra.
        testing::Pa4xSetBuilder changed;
        // Just the style in slot 5 may come out as changed. The report counts slots from 1 and
        // calls it USER01.STY/6.
        changed.styleBank("USER01.STY", {{"Pop 8 Beat", 0}, {"Ballad", 1, 5000, 300, true}, {"Twist", 5, 601}});
        ByteVector sounds = readTree(scratch / "B.SET").at("SOUND/USER01.PCG");
        // A single flipped bit keeps the length, so comparing sizes would not find it.
        sounds[sounds.size() / 2] ^= 0x01;
        writeTree(scratch / "B.SET", {{"STYLE/USER01.STY", changed.files().at("STYLE/USER01.STY")},
                                      {"STYLE/USER02.STY", bytesOf("KORF? no")},
                                      {"GLOBAL.SET", bytesOf("not a container!")},
                                      {"SOUND/USER01.PCG", sounds},
                                      {"extra.txt", bytesOf("x")}});
        fs::remove(scratch / "B.SET/PAD/USER01.PAD");

        const std::vector<std::string> differences = verify();
        // The order is part of the check: plain files in document order, then banks and their
        // styles, then extra files, and new warnings at the end.
        const std::vector<std::string> expected{
            std::string(kChangedFileText) + "GLOBAL.SET",       std::string(kMissingFileText) + "PAD/USER01.PAD",
            std::string(kChangedFileText) + "SOUND/USER01.PCG", std::string(kChangedStyleText) + "USER01.STY/6",
            std::string(kMissingBankText) + "USER02.STY",       std::string(kExtraFileText) + "extra.txt",
        };
        // The one entry beyond the list is the warning for the bank that no longer decodes. Its
        // wording comes from the reader, so only its beginning is compared below. USER03.STY was
        // damaged from the start and adds no new warning.
        ASSERT_EQ(differences.size(), expected.size() + 1) << ::testing::PrintToString(differences);
        EXPECT_EQ(std::vector<std::string>(differences.begin(), differences.end() - 1), expected);
        EXPECT_TRUE(differences.back().starts_with(std::string(kNewWarningText) + "USER02.STY: "))
            << differences.back();
    }
}

TEST(VerifySavedSetTest, AFileThatDiffersFromWhatTheSaveWroteIsChangedEvenWhereItsStylesReadTheSame)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    const SetDocument set = readSetDocument(scratch / "A.SET");
    WrittenFiles written;
    set.saveTo(scratch / "B.SET", {}, &written);
    // As if the bytes had changed on their way to the disk: the bank still reads back with the same styles.
    written.at("STYLE/USER02.STY").low ^= 1;
    // Here the record is altered and the disk left alone; a differing size is enough to call the
    // file changed.
    written.at("PAD/USER01.PAD").size += 1;
    written.erase("GLOBAL.SET"); // not recorded: compared with its source
    // GLOBAL.SET is absent from the result because, without a record, it is compared with its
    // source and still matches.
    EXPECT_EQ(verifySavedSet(scratch / "B.SET", set, written),
              (std::vector<std::string>{std::string(kChangedFileText) + "PAD/USER01.PAD",
                                        std::string(kChangedFileText) + "STYLE/USER02.STY"}));
    writeTree(scratch / "B.SET", {{"GLOBAL.SET", bytesOf("not a containeR")}});
    // Once it does differ, GLOBAL.SET leads the list, as it comes first in the document's order.
    EXPECT_EQ(verifySavedSet(scratch / "B.SET", set, written).front(), std::string(kChangedFileText) + "GLOBAL.SET");
}

TEST(NewEmptySetDocumentTest, OneEmptyBankSavedAndReadBack)
{
    SetDocument set = newEmptySetDocument();
    EXPECT_EQ(set.path, std::nullopt);
    EXPECT_EQ(set.name, "SET i ri");
    EXPECT_EQ(set.styleFolderName, "STYLE");
    EXPECT_EQ(bankKeys(set), (std::vector<std::string>{"USER01.STY"}));
    EXPECT_FALSE(set.banks[0].changed);
    EXPECT_TRUE(set.files.empty());
    EXPECT_TRUE(set.warnings.empty());
    EXPECT_EQ(set.styleCount(), 0);

    set.name = "changed";
    // A new call must not see the edit above, which it would if the calls handed out one shared
    // document.
    EXPECT_EQ(newEmptySetDocument().name, "SET i ri");

    ScratchFolder scratch;
    set.saveTo(scratch / "NEW.SET");
    // The empty bank is written although it is not marked as changed and has no source file to
    // copy from.
    EXPECT_EQ(readTree(scratch / "NEW.SET").size(), 1u);
    const SetDocument reread = readSetDocument(scratch / "NEW.SET");
    EXPECT_EQ(bankKeys(reread), (std::vector<std::string>{"USER01.STY"}));
    // A bank without styles must count as present, neither missing nor damaged.
    EXPECT_EQ(verifySavedSet(scratch / "NEW.SET", set), std::vector<std::string>{});
}

TEST(SetDocumentWorkingCopyTest, EditsOfTheCopyLeaveTheDocumentAndShareTheStyles)
{
    ScratchFolder scratch;
    testing::smallPa4xSet().writeTo(scratch / "A.SET");
    SetDocument set = readSetDocument(scratch / "A.SET");
    // The staged bytes and the temporary folder are set so that the copy can be seen to take over
    // the first and not the second.
    set.fileBytes["PAD/USER01.PAD"] = SharedBytes(ByteVector{1, 2, 3});
    set.tempFolder = scratch / "owned";
    // Encoded before the copy is made, to compare with after the copy has been edited.
    const ByteVector bankBefore = set.banks[0].file.encode();
    const std::size_t filesBefore = set.files.size();

    SetDocument copy = set.workingCopy();
    EXPECT_EQ(copy.path, set.path);
    EXPECT_EQ(copy.name, set.name);
    EXPECT_EQ(copy.warnings, set.warnings);
    EXPECT_EQ(copy.fileBytes, set.fileBytes);
    EXPECT_EQ(copy.tempFolder, std::nullopt); // deleting it stays with the document's owner
    ASSERT_FALSE(copy.banks[0].file.items.empty());
    // Both documents point at the same stretch of memory, so a working copy does not duplicate the
    // style data.
    EXPECT_TRUE(
        copy.banks[0].file.items[0].entries[0].chunk.isSameSliceAs(set.banks[0].file.items[0].entries[0].chunk));

    // The edits touch the items of a bank, its flag, and the lists of banks, files and staged
    // bytes, so a part still shared with the document would show below.
    copy.banks[0].file.items.erase(copy.banks[0].file.items.begin());
    copy.banks[0].changed = true;
    copy.banks.push_back(StyleBank{"USER09.STY", emptyKorfContainer(), true});
    copy.files.pop_back();
    copy.fileBytes["GLOBAL.SET"] = SharedBytes(ByteVector{9});

    EXPECT_EQ(set.banks[0].file.encode(), bankBefore);
    EXPECT_FALSE(set.banks[0].changed);
    EXPECT_EQ(set.banks.size(), 2u);
    EXPECT_EQ(set.styleCount(), 4);
    EXPECT_EQ(set.files.size(), filesBefore);
    // Just the pad staged before copying; the copy's GLOBAL.SET must not appear.
    EXPECT_EQ(set.fileBytes.size(), 1u);
    EXPECT_EQ(set.tempFolder, scratch / "owned");
}

// The text of what `run` throws ("none" when it ends), on the pool or as a loop on this thread.
template <class Run> std::string errorOf(Run&& run, bool oneThread)
{
    // Held in an optional declared outside the if, so that the scope lasts for the whole run and
    // ends when the function returns.
    std::optional<platform::OneThreadScope> scope;
    if (oneThread)
        scope.emplace();
    try {
        run();
        return "none";
    }
    catch (const std::exception& e) {
        return e.what();
    }
}

// Read on the worker pool and as a loop over the files on one thread: the same document, warnings, error.
void expectReadAsOnOneThread(const fs::path& folder)
{
    // Filled only when the read returns, so an empty value afterwards means that it threw.
    std::optional<SetDocument> pooled;
    std::optional<SetDocument> alone;
    EXPECT_EQ(errorOf([&] { pooled.emplace(readSetDocument(folder)); }, false),
              errorOf([&] { alone.emplace(readSetDocument(folder)); }, true));
    ASSERT_EQ(pooled.has_value(), alone.has_value());
    // Both reads failed, and their error texts have already been compared.
    if (!pooled)
        return;
    expectSameDocument(*pooled, *alone);
    // Checked again here because a failed ASSERT in expectSameDocument leaves only that function;
    // without this the loop could index past the shorter list.
    ASSERT_EQ(pooled->files.size(), alone->files.size());
    for (std::size_t i = 0; i < pooled->files.size(); ++i) {
        // These fields are not covered by expectSameDocument, so they are compared here.
        EXPECT_EQ(pooled->files[i].folder, alone->files[i].folder);
        EXPECT_EQ(pooled->files[i].directoryKind, alone->files[i].directoryKind);
        EXPECT_EQ(pooled->files[i].headRead, alone->files[i].headRead);
    }
}

// Damaged banks of every kind among good ones: each stays a file with its warning in the place reading one file
// after the other gives it, whichever thread read it.
TEST(ReadSetDocumentTest, OnThePoolAsOnOneThreadWithDamagedBanksAmongGoodOnes)
{
    const testing::Bytes good = testing::KorfBankBuilder()
                                    .add({"One", 2, 17, 0}, 0x0600, testing::patternedPayload(700, 1))
                                    .add({"Two", 2, 17, 1}, 0x0600, testing::patternedPayload(300, 2))
                                    .build();
    const testing::KorfBankBuilder::Built built =
        testing::KorfBankBuilder()
            .add({"Three", 2, 17, 3}, 0x0600, testing::patternedPayload(500, 3))
            .buildWithLayout();
    testing::Bytes badDirectory = built.bytes;
    // Inverts the first byte of the first directory record and leaves the file's length as it was.
    badDirectory[built.recordOffsets[0]] ^= 0xFF;
    testing::Bytes badRoot = good;
    badRoot[7] ^= 1; // the root's size no longer that of the file
    const std::vector<std::pair<std::string, testing::Bytes>> damaged{
        {"not a bank", bytesOf("not a bank at all")},
        {"cut short", testing::Bytes(good.begin(), good.end() - 40)},
        {"root size", badRoot},
        {"directory", badDirectory},
        {"empty", {}},
    };
    struct Case {
        std::string name;
        FileTree tree;
        // How many warnings reading the tree must give.
        std::size_t warnings;
    };
    std::vector<Case> cases;
    // Starts with a lower-case name that will clash with the USER01.STY added by the loop, and a
    // bank in a nested folder.
    FileTree mixed{{"GLOBAL.SET", bytesOf("x")}, {"STYLE/user01.sty", good}, {"STYLE/OLD/USER40.STY", good}};
    for (std::size_t d = 0; d < damaged.size(); ++d) {
        char name[48];
        // Good and damaged banks alternate: d = 0 gives USER01 good and USER02 damaged, d = 4
        // gives USER09 good and USER10 damaged.
        std::snprintf(name, sizeof name, "STYLE/USER%02zu.STY", 2 * d + 1);
        mixed[name] = good;
        std::snprintf(name, sizeof name, "STYLE/USER%02zu.STY", 2 * d + 2);
        mixed[name] = damaged[d].second;
        cases.push_back({damaged[d].first,
                         {{"STYLE/USER01.STY", good},
                          {"STYLE/USER02.STY", damaged[d].second},
                          {"STYLE/USER03.STY", good},
                          {"SOUND/USER01.PCG", good}},
                         1});
    }
    // One warning for each of the 5 damages, and 3 more: the case clash, the clashing bank as a
    // repeated one, and the nested bank. That makes 8.
    cases.push_back({"every damage, a case clash and a nested bank", mixed, damaged.size() + 3});
    FileTree onlyDamaged;
    // The index wraps around the 5 kinds, so each occurs 6 times. A set without a single readable
    // bank must still open.
    for (std::size_t d = 0; d < 30; ++d)
        onlyDamaged["STYLE/BAD" + std::to_string(d) + ".STY"] = damaged[d % damaged.size()].second;
    cases.push_back({"nothing but damaged banks", onlyDamaged, 30});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        writeTree(scratch / "A.SET", c.tree);
        expectReadAsOnOneThread(scratch / "A.SET");
        const SetDocument set = readSetDocument(scratch / "A.SET");
        EXPECT_EQ(set.warnings.size(), c.warnings) << ::testing::PrintToString(set.warnings);
    }
    ScratchFolder scratch;
    // A folder that does not exist must fail with the same text both ways.
    expectReadAsOnOneThread(scratch / "missing.SET");
}

// Every style of every bank reaches the visitor once, with its bank; a visitor that throws fails the read with the
// error a loop over the banks in order would have met first, and the pool goes on.
TEST(ReadSetDocumentTest, EveryStyleIsVisitedOnThePoolAndTheFirstFailureInOrderIsThrown)
{
    ScratchFolder scratch;
    testing::Pa4xSetBuilder builder;
    // 6 banks of 20 styles give the 120 styles expected below, enough to be spread over several
    // threads.
    for (int b = 1; b <= 6; ++b) {
        std::vector<testing::FixtureStyle> styles;
        for (std::uint8_t s = 0; s < 20; ++s)
            styles.push_back({"Style " + std::to_string(s), s, 400u + s, 100});
        builder.styleBank("USER0" + std::to_string(b) + ".STY", styles);
    }
    // The damaged bank adds a warning but no styles, so the visitor must not be called for it.
    builder.damagedBank("USER07.STY").file("GLOBAL.SET", bytesOf("x"));
    builder.writeTo(scratch / "A.SET");

    std::mutex mutex;
    std::map<std::pair<std::string, int>, int> visits;
    const SetDocument set =
        readSetDocumentVisitingStyles(scratch / "A.SET", [&](const StyleBank& bank, const KorfItem& style) {
            // The visitor can run on several threads at once, and the map is shared between the
            // calls.
            std::lock_guard lock(mutex);
            ++visits[{bank.key, style.slot()}];
        });
    EXPECT_EQ(set.styleCount(), 120);
    EXPECT_EQ(set.warnings.size(), 1u);
    // Built from the finished document with a count of 1 each, so a style that is skipped or
    // visited twice makes the maps differ.
    std::map<std::pair<std::string, int>, int> expected;
    for (const StyleBank& bank : set.banks)
        for (const KorfItem& item : bank.file.items)
            expected[{bank.key, item.slot()}] = 1;
    EXPECT_EQ(visits, expected);

    const auto failing = [](const StyleBank& bank, const KorfItem& style) {
        // USER05 fails early in its bank and USER03 only from slot 11 on, so the pool may well
        // meet the later bank's error first. The one to report is still USER03.STY 11, the first
        // in bank and slot order.
        if ((bank.key == "USER05.STY" && style.slot() == 3) || (bank.key == "USER03.STY" && style.slot() >= 11))
            throw std::runtime_error(bank.key + " " + std::to_string(style.slot()));
    };
    const auto read = [&] { readSetDocumentVisitingStyles(scratch / "A.SET", failing); };
    EXPECT_EQ(errorOf(read, false), "USER03.STY 11");
    EXPECT_EQ(errorOf(read, true), "USER03.STY 11");
    // A plain read afterwards shows that the failed visits did not leave the pool stuck.
    EXPECT_EQ(readSetDocument(scratch / "A.SET").styleCount(), 120);
}

// Every set folder the keyboard wrote: read in place, saved to a scratch folder, identical byte for byte.
TEST(SetDocumentCorpusTest, EveryKeyboardWrittenSetRoundTrips)
{
    const fs::path corpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";
    if (!fs::is_directory(corpus)) {
        // A missing corpus fails the test instead of skipping it, so a wrong path cannot pass
        // unnoticed.
        FAIL() << "no corpus at " << corpus;
    }
    std::vector<fs::path> sets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus)) {
        // Sets are picked at any depth by what the folder is detected as, not by its name.
        if (entry.is_directory() && detectSetFolderKind(entry.path()) == SetFolderKind::pa4xSet) {
            sets.push_back(entry.path());
        }
    }
    // Without a lower bound an almost empty corpus would pass with hardly anything checked.
    ASSERT_GE(sets.size(), 30u);
    int styles = 0;
    for (const fs::path& folder : sets) {
        SCOPED_TRACE(folder);
        ScratchFolder scratch;
        const SetDocument set = readSetDocument(folder);
        EXPECT_TRUE(set.warnings.empty()) << ::testing::PrintToString(set.warnings);
        styles += set.styleCount();
        // Saved under the folder's own name in a scratch folder, so the corpus is only read.
        set.saveTo(scratch / folder.filename());
        EXPECT_EQ(readTree(scratch / folder.filename()), readTree(folder));
        EXPECT_EQ(verifySavedSet(scratch / folder.filename(), set), std::vector<std::string>{});
        expectSameDocument(set, readSetDocument(scratch / folder.filename()));
        expectReadAsOnOneThread(folder);
    }
    // Guards against a reader that finds no styles at all, since such sets could still be copied
    // byte for byte.
    EXPECT_GT(styles, 0);
}

} // namespace
} // namespace brovane::formats
