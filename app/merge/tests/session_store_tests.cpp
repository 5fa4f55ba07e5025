/*
 * Exercises the edit journal from writing to replay. A store is started and appended to inside a
 * scratch folder, its file is compared byte for byte or read back, and malformed, oversized or
 * overly nested files must come back as an empty result rather than an exception. Ops that were
 * read still count as unchecked input: a separate check throws a user error on a bad field, and a
 * replay check turns the first such error into a message with its position. The edit op names, the
 * base64 codec and the file name rule that these ops rely on are tested in between, and stored
 * seed files run through the same reader and checker.
 */
#include "app/merge/base64.h"
#include "app/merge/edit_op.h"
#include "app/merge/fuzz/journal_fuzz.h"
#include "app/merge/session_store.h"
#include "app/merge/set_relative_path.h"
#include "app/shell/safe_write.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace brovane::merge {
namespace {

using testing::ScratchFolder;

// Takes the op by value, so the caller's copy stays as it was. A new key goes in last, which is
// why "digest" closes the ops in the exact text expected below.
EditOp withDigest(EditOp op, std::int64_t digest)
{
    op["digest"] = digest;
    return op;
}

TEST(SessionStore, WritesOpsInOrderWithKeyOrderAndSignedDigests)
{
    ScratchFolder scratch;
    const auto file = scratch / "data" / "sesioni.json"; // the folder does not exist yet
    SessionStore store(file);
    store.start(ops::openA("/sets/A.SET"));
    store.append(ops::openB("/sets/B.SET"));
    // The two extreme 64-bit values show that digests are written and read as signed integers. A
    // detour through a double, with its 53 bits of precision, would turn INT64_MAX into 2^63.
    store.append(withDigest(
        ops::plan("USER01.STY", {0, 5}, "USER02.STY", std::nullopt, std::map<int, int>{{0, 3}, {5, 7}}, true),
        INT64_MIN));
    store.append(withDigest(ops::plan("USER01.STY", {2}, "USER02.STY", 4, std::nullopt, false), INT64_MAX));
    store.append(withDigest(ops::rename("USER02.STY", 3, "Pop Ballad"), -42));
    // Comparing the whole text pins what a looser JSON comparison would miss: key order, no
    // whitespace, map keys written as strings ("0":3), and an absent startSlot or slotMap written
    // as null instead of being left out.
    EXPECT_EQ(shell::readWholeFile(file),
              R"({"clean":false,"ops":[{"op":"openA","path":"/sets/A.SET"},{"op":"openB","path":"/sets/B.SET"},)"
              R"({"op":"plan","sourceBank":"USER01.STY","slots":[0,5],"targetBank":"USER02.STY","startSlot":null,)"
              R"("slotMap":{"0":3,"5":7},"skip":true,"digest":-9223372036854775808},)"
              R"({"op":"plan","sourceBank":"USER01.STY","slots":[2],"targetBank":"USER02.STY","startSlot":4,)"
              R"("slotMap":null,"skip":false,"digest":9223372036854775807},)"
              R"({"op":"rename","bank":"USER02.STY","slot":3,"name":"Pop Ballad","digest":-42}]})");
    // The journal is written through a sibling named with ".tmp", which must be gone once the
    // write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    const auto read = readSessionFile(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->ops.size(), 5u);
    EXPECT_EQ(editOpDigest(read->ops[2]), INT64_MIN);
    EXPECT_EQ(editOpDigest(read->ops[3]), INT64_MAX);
    EXPECT_EQ(editOpDigest(read->ops[4]), -42);
    // openA was stored without a digest, so asking for one gives an empty result, not zero.
    EXPECT_FALSE(editOpDigest(read->ops[0]));

    store.markClean();
    EXPECT_TRUE(readSessionFile(file)->clean);
    // Being clean lasts only until the next edit: this append must put the flag back to false on
    // disk, while the five earlier ops stay and the count becomes six.
    store.append(withDigest(ops::undo(), 7));
    const auto afterClean = readSessionFile(file);
    EXPECT_FALSE(afterClean->clean);
    EXPECT_EQ(afterClean->ops.size(), 6u);

    // A new start replaces the journal without reading it.
    store.start(ops::newA());
    EXPECT_EQ(shell::readWholeFile(file), R"({"clean":false,"ops":[{"op":"newA"}]})");
}

TEST(SessionStore, AppendBeforeStartWritesNothing)
{
    ScratchFolder scratch;
    SessionStore store(scratch / "sesioni.json");
    // Without a start there is no journal to extend, so the op is dropped from memory as well as
    // from disk.
    store.append(ops::openB("/sets/B.SET"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "sesioni.json"));
    EXPECT_TRUE(store.ops().empty());
}

TEST(SessionStore, AFileSystemErrorKeepsTheOldJournalAndDoesNotThrow)
{
    ScratchFolder scratch;
    const auto file = scratch / "sesioni.json";
    SessionStore store(file);
    store.start(ops::openA("/a"));
    const std::string before = shell::readWholeFile(file);
    // The temporary sibling cannot be created: a folder stands where it would go.
    std::filesystem::create_directory(file.string() + ".tmp");
    // The file inside makes the folder non-empty, so a simple remove of the ".tmp" path cannot
    // clear the way for the write.
    std::ofstream(file.string() + ".tmp/x") << "x";
    EXPECT_NO_THROW(store.append(withDigest(ops::undo(), 1)));
    // The failed append must leave the earlier bytes complete, with the new undo missing from the
    // file instead of half written.
    EXPECT_EQ(shell::readWholeFile(file), before);

    // A journal whose folder cannot be made (a file in the way) is skipped silently.
    std::ofstream(scratch / "blocked") << "x";
    // "blocked" is a regular file, so a path below it can neither be opened nor have its parent
    // folder created.
    SessionStore blocked(scratch / "blocked" / "sesioni.json");
    EXPECT_NO_THROW(blocked.start(ops::newA()));
}

TEST(SessionStore, ReadingRefusesWhatIsNoJournal)
{
    ScratchFolder scratch;
    EXPECT_FALSE(readSessionFile(scratch / "missing.json"));
    // In order: no text, cut-off JSON, a root that is not an object, a numeric "clean", a missing
    // "ops", and an "ops" that is an object instead of an array.
    const std::vector<std::string> broken = {
        "", "{", "[]", R"({"clean":1,"ops":[]})", R"({"clean":true})", R"({"clean":false,"ops":{}})"};
    for (const std::string& text : broken) {
        shell::writeFileSafely(scratch / "j.json", text);
        EXPECT_FALSE(readSessionFile(scratch / "j.json")) << text;
    }
    // Digests are read as integers only: a float or an out-of-range value is no digest.
    shell::writeFileSafely(scratch / "j.json", R"({"clean":false,"ops":[{"op":"undo","digest":1.5},)"
                                               R"({"op":"undo","digest":9223372036854775808},)"
                                               R"({"op":"undo","digest":-9223372036854775807}]})");
    // The file itself is still accepted, since an unusable digest shows up only when it is asked
    // for. 9223372036854775808 is one more than INT64_MAX, while -9223372036854775807 is one above
    // INT64_MIN and therefore fits.
    const auto read = readSessionFile(scratch / "j.json");
    ASSERT_TRUE(read);
    EXPECT_FALSE(editOpDigest(read->ops[0]));
    EXPECT_FALSE(editOpDigest(read->ops[1]));
    EXPECT_EQ(editOpDigest(read->ops[2]), -9223372036854775807LL);
}

TEST(SessionStore, ReadingRefusesWhatIsNoRegularFileTooLargeOrTooDeep)
{
    ScratchFolder scratch;
    const auto file = scratch / "sesioni.json";
    // The brackets balance, so this is well-formed JSON and only its depth gives a reason to
    // refuse it. A parser that recursed per level could exhaust the stack here.
    const std::string deepOp = R"({"clean":false,"ops":[{"op":"undo","digest":1,"x":)" + std::string(100000, '[') +
                               std::string(100000, ']') + "}]}";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends,
    // so a reader that did not look at the file type and size first would hang or run out of
    // memory on these. The lambdas capture by reference and must run while file and deepOp are
    // alive.
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"nested 100,000 deep", [&] { shell::writeFileSafely(file, deepOp); }},
        {"over 256 MiB",
         [&] {
             shell::writeFileSafely(file, R"({"clean":false,"ops":[]})");
             // The limit is 256 * 2^20 = 268435456 bytes, and this is one byte more.
             std::filesystem::resize_file(file, (std::uintmax_t{256} << 20) + 1); // sparse: nothing is written
         }},
    };
    for (const auto& c : cases) {
        // mkfifo and create_symlink fail if the path exists, so the previous case has to go first.
        // Removing a symlink deletes the link and not its target, and on the first pass there is
        // nothing to remove, which is no error.
        std::filesystem::remove(file);
        c.make();
        EXPECT_FALSE(readSessionFile(file)) << c.what;
    }
    // 64 levels, the deepest a journal of ours may nest, still read.
    std::string deepest =
        R"({"clean":false,"ops":[{"op":"undo","digest":1,"x":)" + std::string(61, '[') + std::string(61, ']') + "}]}";
    // The root object, the "ops" array and the op object make three levels, and the 61 arrays
    // bring the total to 64.
    shell::writeFileSafely(file, deepest);
    EXPECT_TRUE(readSessionFile(file));
}

TEST(EditOps, KindsNamesAndDigestRule)
{
    int withoutDigest = 0;
    // Casting each index relies on the kinds being numbered from 0 without gaps. Every kind needs
    // a name that maps back to the same kind, because the journal stores the name.
    for (int i = 0; i < kEditOpKindCount; ++i) {
        const auto kind = static_cast<EditOpKind>(i);
        const auto name = editOpName(kind);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_EQ(editOpKind(name), kind);
        withoutDigest += editOpCarriesDigest(kind) ? 0 : 1;
    }
    EXPECT_EQ(withoutDigest, 4);
    EXPECT_FALSE(editOpCarriesDigest(EditOpKind::saved));
    EXPECT_TRUE(editOpCarriesDigest(EditOpKind::files));
    // Name lookup is case-sensitive: "undo" is a kind, "Undo" is not.
    EXPECT_FALSE(editOpKind("Undo"));
    // A missing element is written as null, because the key belongs to the op, whereas unset
    // members of the edit are left out altogether.
    EXPECT_EQ(
        ops::edit("USER01.STY", 1, std::nullopt, 2, {.sound = formats::SoundAddress{121, 0, 5}, .highKey = 90}).dump(),
        R"({"op":"edit","bank":"USER01.STY","slot":1,"element":null,"track":2,"edit":{"sound":[121,0,5],"high":90}})");
    // Here a missing placement list drops the "place" key entirely, but a missing last number
    // inside a placement is kept as null so that the entry still has four positions.
    EXPECT_EQ(ops::sounds({{32, 4}}, std::nullopt).dump(), R"({"op":"sounds","addrs":[[32,4]]})");
    EXPECT_EQ(ops::sounds({{32, 4}}, std::vector<ops::SoundPlacement>{{32, 4, 33, std::nullopt}}).dump(),
              R"({"op":"sounds","addrs":[[32,4]],"place":[[32,4,33,null]]})");
}

TEST(Base64, RoundTripsAndRefusesMalformedText)
{
    // The explicit length 3 keeps the trailing zero byte in the string. Its bits 11111111 11111110
    // 00000000 regroup into 63, 63, 56, 0, which are "//4A".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : cases) {
        const formats::ByteVector bytes(plain.begin(), plain.end());
        EXPECT_EQ(encodeBase64(bytes), encoded);
        EXPECT_EQ(decodeBase64(encoded), bytes) << encoded;
    }
    // These cover a length that is not a multiple of four, data after padding, a lone character
    // carrying just 6 bits, a character outside the alphabet, padding before the end, and a space.
    for (const std::string bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm 9"})
        EXPECT_FALSE(decodeBase64(bad)) << bad;
}

TEST(SetRelativePaths, FileNamesArePlainNames)
{
    // Two dots inside a longer name are fine; only the complete names "." and ".." are refused.
    for (const std::string good : {"USER01.STY", "My Bank.STY", "a..b"})
        EXPECT_TRUE(isSafeFileName(good)) << good;
    for (const std::string& bad :
         std::vector<std::string>{"", "  ", ".", "..", "a/b", "a\\b", "C:x", std::string("a\0b", 3), "x\t"})
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
}

TEST(JournalOps, ChecksPathsNamesAndDigestsBeforeUse)
{
    formats::KorfItem style;
    style.entries.push_back({formats::SharedBytes{1, 2, 3}, formats::SharedBytes{4, 5}});
    // The digests are made-up numbers and still pass, so this check looks at whether a digest is
    // present and an integer, not at whether it matches any state.
    const std::vector<EditOp> good = {
        ops::newA(),
        ops::openA("/any/where/A.SET"),
        withDigest(ops::file("SOUND/USER01.PCG"), 1),
        withDigest(ops::pads({{"PAD/USER01.PAD", 3}}), 1),
        withDigest(ops::add("USER01.STY", 2, "Shto", style), -1),
        withDigest(ops::move("USER01.STY", 0, "user02.sty", 47), 2),
        withDigest(ops::bankFile("KEYBOARDSET/USER01.PRF", "USER02.PRF"), 3),
        withDigest(ops::files("Riemërto", {{"SOUND/USER01.PCG", formats::SharedBytes{9}}}), 4),
        withDigest(ops::newBank("USER02.STY"), 5),
        withDigest(ops::plan("USER01.STY", {0}, "USER02.STY", std::nullopt, std::map<int, int>{{0, 1}}, false), 6),
    };
    for (const EditOp& op : good)
        EXPECT_NO_THROW(checkJournalOp(op)) << op.dump();

    // A digest of 1.0 is refused although its value is whole, because the JSON type counts. The
    // paths try to leave their folder by "..", a leading slash, a drive letter and backslashes.
    const std::vector<EditOp> bad = {
        Json::object(),
        Json{{"op", "format"}},
        ops::file("SOUND/USER01.PCG"), // no digest
        Json{{"op", "undo"}, {"digest", 1.0}},
        withDigest(ops::file("../../etc/passwd"), 1),
        withDigest(ops::file("/etc/passwd"), 1),
        withDigest(ops::file("C:\\Windows\\x"), 1),
        withDigest(ops::pads({{"PAD/../../x.PAD", 3}}), 1),
        withDigest(ops::moveEntry("KEYBOARDSET/USER01.PRF", 0, "../USER02.PRF", 1), 1),
        withDigest(ops::bankFile("KEYBOARDSET/USER01.PRF", "..\\..\\x"), 1),
        withDigest(ops::bankName("USER01.STY", "../x.STY"), 1),
        withDigest(ops::move("USER01.STY", 0, "STYLE/../../x.STY", 1), 1),
        withDigest(ops::remove("/USER01.STY", 0), 1),
        withDigest(ops::files("x", {{"../outside.bin", formats::SharedBytes{1}}}), 1),
        withDigest(ops::newBank(".."), 1),
        withDigest(
            Json{{"op", "add"}, {"bank", "USER01.STY"}, {"slot", 0}, {"label", "x"}, {"elements", {{"!!", "AA=="}}}},
            1),
        withDigest(Json{{"op", "move"}, {"bank", "USER01.STY"}, {"slot", "0"}, {"toBank", "USER01.STY"}, {"toSlot", 1}},
                   1),
    };
    // Another exception type, such as one from the JSON library, would fail here too: a bad field
    // has to be reported as a user error.
    for (const EditOp& op : bad)
        EXPECT_THROW(checkJournalOp(op), shell::UserError) << op.dump();

    const auto back = styleFromElementsJson(styleElementsJson(style));
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].record, style.entries[0].record);
    EXPECT_EQ(back.entries[0].chunk, style.entries[0].chunk);
}

TEST(JournalOps, EveryFieldHasItsTypeAndRange)
{
    // Adds a valid digest so that a missing one cannot be the reason for a refusal and hide the
    // field under test.
    const auto op = [](Json fields) { return withDigest(std::move(fields), 1); };
    // Overwrites top-level keys of a finished op, which allows values the typed builders cannot
    // produce, such as a text for "skip". The update is shallow: a new "edit" replaces the whole
    // nested object.
    const auto with = [](EditOp base, const Json& fields) {
        base.update(fields);
        return base;
    };
    // Many of these sit on the edge of a range: slot 47, element 14, track 7, and a meter of 31
    // over 128. The list below takes the next step, such as slot 48, element 15 and track 8.
    const std::vector<EditOp> good = {
        ops::openB("/sets/B.SET"),
        ops::saved("/sets/out.SET"),
        withDigest(ops::meter("USER01.STY", 47, 14, 31, 128), 1),
        withDigest(ops::edit("USER01.STY", 0, 3, 7, {.expression = 127, .sound = formats::SoundAddress{121, 0, 5}}), 1),
        withDigest(ops::edit("USER01.STY", 0, std::nullopt, 0, {}), 1),
        withDigest(ops::sounds({{32, 4}}, std::vector<ops::SoundPlacement>{{32, 4, 33, 255}}), 1),
        withDigest(ops::purge({{"style", "STYLE/USER01.STY", 3, std::string("x")}, {"pad", "PAD/USER01.PAD", 0, {}}}),
                   1),
        withDigest(ops::soundReplace({1, 2, 3}, {4, 5, 6}, {"style", "keyboardSet", "pad"}), 1),
        withDigest(ops::clean({"0123456789abcdef"}), 1),
        withDigest(ops::timeSlice("/audio/loop.wav", {0, 22050}, "Loop", {121, 0, 0}), 1),
        withDigest(ops::pattern("USER01.STY", 0, 2, 384, formats::ByteView{}), 1),
        withDigest(ops::moves({{"USER01.STY", 47}}, "USER02.STY", 0), 1),
        op({{"op", "plan"},
            {"sourceBank", "A.STY"},
            {"slots", {0, 47}},
            {"targetBank", "B.STY"},
            {"startSlot", nullptr},
            {"slotMap", nullptr}}), // a missing "skip" reads as true
    };
    for (const EditOp& each : good)
        EXPECT_NO_THROW(checkJournalOp(each)) << each.dump();

    const std::string longText(5000, 'x');
    // Matching a word of the message proves that the op was refused for the intended field. The
    // quotes around "n" and "d" are part of the match, since a bare letter would be found in
    // almost any message.
    const struct {
        EditOp op;
        const char* fault; // a word the refusal names
    } bad[] = {
        {ops::openA("sets/A.SET"), "path"},
        {ops::openB("/sets/../B.SET"), "path"},
        {ops::saved(std::string("/sets/A\0.SET", 13)), "path"},
        {ops::saved("/" + longText), "path"},
        {op(ops::move("USER01.STY", 48, "USER01.STY", 0)), "slot"},
        {op(ops::move("USER01.STY", -1, "USER01.STY", 0)), "slot"},
        {with(op(ops::remove("USER01.STY", 0)), {{"slot", UINT64_MAX}}), "slot"},
        {op(ops::meter("USER01.STY", 0, 15, 4, 4)), "element"},
        {op(ops::meter("USER01.STY", 0, 0, 0, 4)), "\"n\""},
        {op(ops::meter("USER01.STY", 0, 0, 4, 6)), "\"d\""},
        {op(ops::meter("USER01.STY", 0, 0, 4, 256)), "\"d\""},
        {op(ops::edit("USER01.STY", 0, 0, 8, {})), "track"},
        {op(ops::edit("USER01.STY", 0, 0, 0, {.lowKey = 128})), "low"},
        {op(with(ops::edit("USER01.STY", 0, 0, 0, {}), {{"edit", {{"exp", "loud"}}}})), "exp"},
        {op(with(ops::edit("USER01.STY", 0, 0, 0, {}), {{"edit", {{"volume", 1}}}})), "volume"},
        {op(with(ops::edit("USER01.STY", 0, 0, 0, {}), {{"edit", {{"sound", {1, 2}}}}})), "sound"},
        {op(with(ops::sounds({{32, 4}}, std::nullopt), {{"place", {{32, 4, 33}}}})), "place"},
        {op(ops::sounds({{256, 4}}, std::nullopt)), "addrs"},
        {with(op(ops::purge({{"style", "STYLE/USER01.STY", 0, {}}})),
              {{"targets", {{{"c", "style"}, {"bank", "STYLE/USER01.STY"}, {"slot", 0}, {"id", 7}}}}}),
         "id"},
        {op(ops::soundReplace({1, 2, 3}, {4, 5, 6}, {"song"})), "kinds"},
        {op(ops::soundReplace({1, 2, 3}, {4, 5, 128}, {"style"})), "to"},
        {op(with(ops::soundReplace({1, 2, 3}, {4, 5, 6}, {}), {{"kinds", {1}}})), "kinds"},
        {op(ops::clean({"0123456789ABCDEF"})), "ids"},
        {op(ops::timeSlice("loop.wav", {0}, "Loop", {0, 0, 0})), "wav"},
        {op(with(ops::timeSlice("/loop.wav", {0}, "Loop", {0, 0, 0}), {{"starts", {"0"}}})), "starts"},
        {op(ops::timeSlice("/loop.wav", {-1}, "Loop", {0, 0, 0})), "starts"},
        {op(ops::rename("USER01.STY", 0, longText)), "name"},
        {op(ops::pattern("USER01.STY", 0, 0, -1, formats::ByteView{})), "length"},
        {op(ops::plan("A.STY", {48}, "B.STY", std::nullopt, std::nullopt, true)), "slots"},
        {op(ops::plan("A.STY", {0}, "B.STY", std::nullopt, std::map<int, int>{{0, 48}}, true)), "slotMap"},
        {with(op(ops::plan("A.STY", {0}, "B.STY", std::nullopt, std::nullopt, true)), {{"slotMap", {{"00", 1}}}}),
         "slotMap"},
        {with(op(ops::plan("A.STY", {0}, "B.STY", std::nullopt, std::nullopt, true)), {{"skip", "yes"}}), "skip"},
        {op(ops::pads({{"PAD/USER01.PAD", 256}})), "slot"},
    };
    for (const auto& each : bad) {
        try {
            checkJournalOp(each.op);
            // A plain dump throws on text that is not valid UTF-8, so bad bytes are replaced to
            // keep the failure report itself from throwing. The cut at 200 keeps the
            // 5000-character cases readable.
            ADD_FAILURE() << "accepted " << each.op.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200);
        }
        catch (const shell::UserError& error) {
            EXPECT_NE(std::string(error.what()).find(each.fault), std::string::npos)
                << error.what() << " for "
                << each.op.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200);
        }
    }
}

TEST(JournalFuzzReplay, EverySeedIsReadOrRefusedAndEveryOpCheckedOrRefusedCleanly)
{
    const auto seedFolder = std::filesystem::path(BROVANE_SOURCE_DIR) / "app/merge/fuzz/journal_seeds";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seedFolder)) {
        const std::string bytes = shell::readWholeFile(entry.path());
        EXPECT_TRUE(journalFuzzCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path().filename();
        ++seeds;
    }
    // Guards against a loop that passes because the folder holds few seeds or none.
    EXPECT_GE(seeds, 5);
    // The seed of every kind is accepted whole; the seed of refused ops stops at its second op.
    const auto every = readSessionFile(seedFolder / "every_kind.json");
    ASSERT_TRUE(every);
    EXPECT_EQ(firstRejectedJournalOp(every->ops), std::nullopt);
    const auto refused = readSessionFile(seedFolder / "refused_ops.json");
    ASSERT_TRUE(refused);
    ASSERT_TRUE(firstRejectedJournalOp(refused->ops));
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the
    // message starts with this text. The reason that follows is left open.
    EXPECT_EQ(
        std::string(firstRejectedJournalOp(refused->ops)->what()).rfind("Rikthimi u ndal te veprimi 2 i ditarit: ", 0),
        0u);
}

TEST(JournalOps, AReplayStopsAtTheFirstRefusedOpNamingItsPosition)
{
    // Only the third op is bad, as 3 is not a power of two. It has index 2 but is reported as 3,
    // because positions count from one.
    const std::vector<EditOp> journal = {ops::openA("/sets/A.SET"), withDigest(ops::undo(), 1),
                                         withDigest(ops::meter("USER01.STY", 0, 0, 4, 3), 2),
                                         withDigest(ops::redo(), 3)};
    const auto refused = firstRejectedJournalOp(journal);
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->what(), "Rikthimi u ndal te veprimi 3 i ditarit: \"d\" nuk është fuqi e dyshit");
    // The wrapped reason reads in the language of the line around it.
    const shell::FailureText text = shell::userErrorSource(*refused);
    EXPECT_EQ(shell::translateTo("en", text.source, text.params),
              "The replay stopped at entry 3 of the journal: \"d\" is not a power of two");
    // Without the meter op the same journal passes, so the refusal came from that op alone and not
    // from its neighbours.
    EXPECT_EQ(firstRejectedJournalOp({journal[0], journal[1], journal[3]}), std::nullopt);
}

} // namespace
} // namespace brovane::merge
