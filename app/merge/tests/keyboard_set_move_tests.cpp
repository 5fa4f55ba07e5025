/*
 * Keyboard Set entries are moved between banks held in memory, without a workspace or files. A
 * table of moves is turned into banks, passed to moveKeyboardSetEntry and compared as text, either
 * the resulting layouts or the error. The other tests look at what such text cannot show: that
 * rebuilt banks keep their directory form and the moved chunk, that a damaged or mixed bank is
 * refused, and that record checks, bank numbers and the final read-back behave at their edges.
 */
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge/tests/workspace_test_support.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brovane::merge {
namespace {

using Form = testing::KorfBankBuilder::Form;

struct Entry {
    std::string name;
    std::uint8_t bank;
    std::uint8_t slot;
    // Needed by run, which recognises the kSame marker by comparing whole entry lists.
    bool operator==(const Entry&) const = default;
};

// The payload depends on the first letter of the name. Entries whose chunks are to be told apart
// need different initials, as One and Two have; Solo and Six would get the same payload.
formats::SharedBytes bankOf(Form form, const std::vector<Entry>& entries)
{
    testing::KorfBankBuilder builder(form);
    for (const Entry& entry : entries)
        builder.add({entry.name, 1, entry.bank, entry.slot}, 0x0000,
                    testing::patternedPayload(40, static_cast<std::uint32_t>(entry.name[0])));
    return formats::SharedBytes(builder.build());
}

std::string outcomeOf(const FileChanges& changes)
{
    // An empty change list means that nothing has to be written. Otherwise the files are joined in
    // the order of the list, the source before the target, and a deleted file reads as "-".
    if (changes.empty())
        return "no change";
    std::string text;
    for (const auto& [path, bytes] : changes)
        text += (text.empty() ? "" : "; ") + path + ": " + test::korfBankLayout(bytes);
    return text;
}

// A marker compared by value, so no real case may use this entry list. kMoves copies it during
// static initialisation, so it has to stay defined above that table.
const std::vector<Entry> kSame = {{"<same file>", 0, 0}};

struct MoveCase {
    const char* what;
    std::string file;
    std::vector<Entry> from;
    // Slots count from zero here, but the errors about an empty place count from one: slot 3 is
    // reported as USER01.PRF/4. The range error names the slot as given, 128 or -1.
    int slot;
    std::string toFile;
    std::optional<std::vector<Entry>> to; // none: the target file does not exist; kSame: the source file itself
    int toSlot;
    // Entries appear in directory order, not sorted by slot. An entry that changes banks goes to
    // the end of the target, as in "Ten@12/10 Two@12/6", while a swap inside one file changes the
    // slots and leaves the order alone.
    std::string expected; // the outcome, or the error's text
};

// clang-format off
const std::vector<MoveCase> kMoves = {
    {"only entry to a new bank", "KEYBOARDSET/USER01.PRF", {{"Solo", 11, 0}}, 0, "KEYBOARDSET/USER03.PRF", std::nullopt, 5,
     "KEYBOARDSET/USER01.PRF: -; KEYBOARDSET/USER03.PRF: Solo@13/5"},
    {"new bank in lower case", "KEYBOARDSET/USER01.PRF", {{"Solo", 11, 0}, {"Keep", 11, 1}}, 0, "KEYBOARDSET/user03.prf", std::nullopt, 2,
     "KEYBOARDSET/USER01.PRF: Keep@11/1; KEYBOARDSET/user03.prf: Solo@13/2"},
    {"USER12 is no bank", "USER01.PRF", {{"Solo", 11, 0}}, 0, "USER12.PRF", std::nullopt, 0,
     "USER12.PRF nuk është bankë Keyboard Set e organos"},
    {"any other name is no bank", "USER01.PRF", {{"Solo", 11, 0}}, 0, "KEYBOARDSET/MyKeys.PRF", std::nullopt, 0,
     "MyKeys.PRF nuk është bankë Keyboard Set e organos"},
    {"new bank of the source's own number", "A/USER02.PRF", {{"Solo", 12, 0}}, 0, "B/USER02.PRF", std::nullopt, 0,
     "USER02.PRF ka numrin e bankës USER02.PRF"},
    {"empty source slot, new target", "USER01.PRF", {{"Solo", 11, 0}}, 3, "USER02.PRF", std::nullopt, 0,
     "USER01.PRF/4 është bosh"},
    {"same slot of the same file", "USER01.PRF", {{"One", 11, 1}, {"Two", 11, 2}}, 2, "user01.prf", kSame, 2,
     "no change"},
    {"swap inside one file keeps the order", "USER01.PRF", {{"One", 11, 2}, {"Mid", 11, 4}, {"Two", 11, 9}}, 2, "USER01.PRF", kSame, 9,
     "USER01.PRF: One@11/9 Mid@11/4 Two@11/2"},
    {"to a free slot of the same file", "USER01.PRF", {{"One", 11, 2}, {"Two", 11, 9}}, 2, "USER01.PRF", kSame, 7,
     "USER01.PRF: One@11/7 Two@11/9"},
    {"occupant goes back to the freed slot", "USER01.PRF", {{"One", 11, 0}, {"Two", 11, 3}}, 3, "USER02.PRF", std::vector<Entry>{{"Six", 12, 6}, {"Ten", 12, 10}}, 6,
     "USER01.PRF: One@11/0 Six@11/3; USER02.PRF: Ten@12/10 Two@12/6"},
    {"only entry to an existing bank", "USER01.PRF", {{"Solo", 11, 0}}, 0, "USER02.PRF", std::vector<Entry>{{"Six", 12, 6}}, 1,
     "USER01.PRF: -; USER02.PRF: Six@12/6 Solo@12/1"},
    {"empty source slot, existing target", "USER01.PRF", {{"Solo", 11, 0}}, 9, "USER02.PRF", std::vector<Entry>{{"Six", 12, 6}}, 1,
     "USER01.PRF/10 është bosh"},
    {"existing target without entries", "USER01.PRF", {{"Solo", 11, 0}}, 0, "USER02.PRF", std::vector<Entry>{}, 1,
     "USER02.PRF është bosh"},
    {"target slot above the range", "USER01.PRF", {{"Solo", 11, 0}}, 0, "USER02.PRF", std::nullopt, 128,
     "Vendi 128 është jashtë intervalit 0..127"},
    {"target slot below the range", "USER01.PRF", {{"Solo", 11, 0}}, 0, "USER01.PRF", kSame, -1,
     "Vendi -1 është jashtë intervalit 0..127"},
};
// clang-format on

std::string run(const MoveCase& c, Form form, Form targetForm)
{
    const auto from = bankOf(form, c.from);
    std::optional<formats::SharedBytes> to;
    // For kSame the target is the very bytes of the source, in the source's form. Without a value
    // the move gets no target bank and has to create one.
    if (c.to)
        to = *c.to == kSame ? from : bankOf(targetForm, *c.to);
    // Format errors are compared by message(), other exceptions by what(), so one expected string
    // serves for refusals of either kind.
    try {
        return outcomeOf(moveKeyboardSetEntry(c.file, from, c.slot, c.toFile, to, c.toSlot));
    }
    catch (const formats::KorgFormatException& e) {
        return e.message();
    }
    catch (const std::exception& e) {
        return e.what();
    }
}

TEST(KeyboardSetMove, MovesRebuildBothFormsAndRefuseWhatTheKeyboardCannotRead)
{
    // Both directory forms have to give the same text, so the table holds one expectation per
    // move.
    for (const Form form : {Form::Long, Form::Compact})
        for (const MoveCase& c : kMoves)
            EXPECT_EQ(run(c, form, form), c.expected) << c.what << (form == Form::Long ? " (long)" : " (compact)");
}

TEST(KeyboardSetMove, RebuiltBanksKeepTheirFormAndTheMovedChunk)
{
    for (const Form form : {Form::Long, Form::Compact}) {
        // Slot 6 of the target is taken, so the move swaps and both files are rebuilt. That way
        // the checks below also cover the source bank.
        const auto from = bankOf(form, {{"One", 11, 0}, {"Two", 11, 3}});
        const auto to = bankOf(form, {{"Six", 12, 6}});
        const FileChanges changes = moveKeyboardSetEntry("USER01.PRF", from, 3, "USER02.PRF", to, 6);
        // An assertion, because changes[1] is read further down as the target.
        ASSERT_EQ(changes.size(), 2u);
        const auto wanted = form == Form::Long ? formats::kLongDirectory : formats::kCompactDirectory;
        for (const auto& [path, bytes] : changes) {
            ASSERT_TRUE(bytes) << path;
            const auto listing = formats::readKorfListing(*bytes);
            EXPECT_EQ(listing.directoryKind, wanted) << path;
            // The moved records get a new bank and slot, so their check has to hold for the
            // rewritten contents. Entries that stayed are checked along with them.
            for (const auto& entry : listing.entries)
                EXPECT_TRUE(entryRecordVerifies(entry.record)) << path;
        }
        const auto source = formats::readKorfListing(from).entries;
        const auto target = formats::readKorfListing(*changes[1].second).entries;
        // The moved entry stands last in the target. Its chunk is compared with the one in the
        // original source bytes, which the move leaves unchanged.
        EXPECT_EQ(target.back().chunk, source[1].chunk);
        EXPECT_EQ(formats::korfEntryName(target.back()), "Two");
    }
}

TEST(KeyboardSetMove, DamagedOrMixedBanksAreRefusedBeforeAnythingIsRebuilt)
{
    // A long record whose check word does not match its contents, in the source and in the target.
    testing::KorfBankBuilder damaged(Form::Long);
    damaged.add({"Bad", 1, 11, 0}, 0x0000, testing::patternedPayload(40, 1));
    damaged.add({"Good", 1, 11, 1}, 0x0000, testing::patternedPayload(40, 2));
    auto built = damaged.buildWithLayout();
    built.bytes[built.recordOffsets[0] + 70] ^= 0x40; // a byte of the system text; the check word stays
    const formats::SharedBytes bad(built.bytes);
    const auto good = bankOf(Form::Long, {{"Six", 12, 6}});
    // The refusal names Bad although none of the moves below touches that entry: they move Good
    // out of the bank, or Six into a free slot of it. One damaged record is enough to refuse the
    // whole bank.
    const std::string badRefusal = "\"Bad\": hyrja nuk verifikohet; nuk zhvendoset";
    // Returns "moved" when nothing is thrown, so a missing refusal shows up as a mismatch. The
    // return type is deduced, so what() has to be wrapped in a std::string to agree with the other
    // returns.
    auto message = [](auto&& move) {
        try {
            move();
        }
        catch (const formats::KorgFormatException& e) {
            return e.message();
        }
        catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("moved");
    };
    EXPECT_EQ(message([&] { moveKeyboardSetEntry("USER01.PRF", bad, 1, "USER02.PRF", good, 0); }), badRefusal);
    EXPECT_EQ(message([&] { moveKeyboardSetEntry("USER01.PRF", bad, 1, "USER03.PRF", std::nullopt, 0); }), badRefusal);
    EXPECT_EQ(message([&] { moveKeyboardSetEntry("USER02.PRF", good, 6, "USER01.PRF", bad, 4); }), badRefusal);

    EXPECT_EQ(message([&] {
                  // The source is compact and the target long, and both are intact, so the
                  // differing forms are the sole reason for the refusal.
                  moveKeyboardSetEntry("USER01.PRF", bankOf(Form::Compact, {{"One", 11, 0}}), 0, "USER02.PRF", good, 0);
              }),
              "USER01.PRF dhe USER02.PRF kanë format të ndryshëm");
    EXPECT_EQ(message([&] {
                  moveKeyboardSetEntry("USER01.PRF", formats::SharedBytes{1, 2, 3, 4}, 0, "USER02.PRF", good, 0);
              }),
              "Not a KORF bank");
}

TEST(KeyboardSetMove, RecordChecksAndBankNumbers)
{
    EXPECT_TRUE(entryRecordVerifies(formats::SharedBytes(testing::compactRecord({"A", 1, 11, 0}))));
    EXPECT_FALSE(entryRecordVerifies(formats::SharedBytes{0, 0, 0, 0}));
    auto record = testing::longRecord({"A", 1, 11, 0});
    EXPECT_TRUE(entryRecordVerifies(formats::SharedBytes(record)));
    // Flipping a single bit is enough to make the long record fail its check.
    record[10] ^= 1;
    EXPECT_FALSE(entryRecordVerifies(formats::SharedBytes(record)));

    // The bank is the file's number plus 10, from 11 for USER01 to 21 for USER11; folder and
    // letter case do not matter. Below are the numbers just outside that range, a single digit, a
    // longer ending, letters in place of digits and a free name.
    EXPECT_EQ(keyboardSetBankOfFile("KEYBOARDSET/USER01.PRF"), 11);
    EXPECT_EQ(keyboardSetBankOfFile("user11.prf"), 21);
    for (const char* name : {"USER00.PRF", "USER12.PRF", "USER1.PRF", "USER01.PRFX", "USERAB.PRF", "MyKeys.PRF"})
        EXPECT_EQ(keyboardSetBankOfFile(name), std::nullopt) << name;
}

TEST(KeyboardSetMove, VerificationNamesTheEntryThatDidNotReadBack)
{
    const auto bank = bankOf(Form::Long, {{"One", 11, 0}, {"Two", 11, 3}});
    const auto entries = formats::readKorfListing(bank).entries;
    // Each pair is a slot and the entry expected there. If all of them read back, the bank's bytes
    // are returned unchanged.
    EXPECT_EQ(verifyBankEntries(bank, {{0, entries[0]}, {3, entries[1]}}), bank);
    try {
        // Two lies in slot 3, so slot 4 is empty. The error counts from one and says 5.
        verifyBankEntries(bank, {{4, entries[1]}});
        ADD_FAILURE() << "verified a slot the bank does not hold";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Verifikimi i \"Two\" në vendin 5 dështoi");
    }
    // The same name in the slot but another chunk.
    try {
        // The name in the error comes from the record, so it says One, although the chunk belongs
        // to Two.
        verifyBankEntries(bank, {{0, formats::KorfEntry{entries[0].record, entries[1].chunk}}});
        ADD_FAILURE() << "verified another chunk";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Verifikimi i \"One\" në vendin 1 dështoi");
    }
}

} // namespace
} // namespace brovane::merge
