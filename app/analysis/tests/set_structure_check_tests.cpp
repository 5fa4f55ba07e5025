// The structure check over sets built byte by byte with each fault, in memory and on disk, and the chunk dump its
// OC31 step rests on.
#include "app/analysis/korf_chunk_dump.h"
#include "app/analysis/set_structure_check.h"

#include "app/formats/korf_container.h"
#include "app/formats/oc31.h"
#include "app/formats/set_document.h"
#include "app/shell/translate.h"

#include "testing/korf_builder.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::analysis {
namespace {

using testing::Bytes;
using testing::KorfBankBuilder;

// The expected texts are Albanian because textForm() called without a translator returns the
// source words.
const std::string kEntryCheckWord = "checksum-i i hyrjes (4 bajtet e fundit) nuk përputhet";

// A style that decodes, in long records: its data and its settings entry at one slot.
KorfBankBuilder& addStyle(KorfBankBuilder& bank, const std::string& name, std::uint8_t slot)
{
    testing::StyleFixture style;
    style.name = name;
    // Both records carry the same slot, so the reader groups them into one item. Each call adds
    // two records, which matters wherever a test picks a record by its index.
    return bank.add({name, 2, 17, slot}, 0x0600, style.dataPayload())
        .add({name, 2, 17, slot}, 0x0900, style.settingsPayload());
}

formats::StyleBank bankOf(const std::string& key, Bytes bytes)
{
    return {key, formats::readKorfContainer(formats::SharedBytes(std::move(bytes)))};
}

formats::SetDocument memoryDocument(std::vector<formats::StyleBank> banks, std::vector<std::string> warnings = {})
{
    // There is no folder behind this document, so the findings come from the banks and warnings
    // alone. The name given here is the path under which the warnings are listed.
    return formats::SetDocument(std::nullopt, "Provë", "STYLE", std::move(banks), {}, std::move(warnings));
}

std::vector<std::string> textForms(const std::vector<RawIntegrityIssue>& issues)
{
    std::vector<std::string> forms;
    for (const RawIntegrityIssue& issue : issues)
        forms.push_back(issue.textForm());
    return forms;
}

// The byte before the check word of record i: part of what the checksum covers.
void damageRecord(KorfBankBuilder::Built& built, std::size_t i, std::size_t recordSize)
{
    // The check word fills the last four bytes, so size - 5 is the last byte in front of it. In a
    // record of 64 bytes the word would take 60 to 63 and the flip would hit 59. One changed bit
    // is enough, and the record's length and place stay as they were.
    built.bytes[built.recordOffsets[i] + recordSize - 5] ^= 0x01;
}

// The size is read from a copy of the bytes. It serves for the other records only because a test's
// records are all written in one form, and it still works after damageRecord, since a wrong
// checksum does not stop the reader.
std::size_t firstRecordSize(const KorfBankBuilder::Built& built)
{
    const formats::KorfContainer container = formats::readKorfContainer(formats::SharedBytes(Bytes(built.bytes)));
    return container.items.front().entries.front().record.size();
}

TEST(SetStructureCheck, AnEmptyDocumentHasNoIssue)
{
    EXPECT_TRUE(checkSetStructure(memoryDocument({})).empty());
}

TEST(SetStructureCheck, InMemoryFaultsAreListedInStepOrderWithTheirLabels)
{
    KorfBankBuilder first;
    addStyle(first, "Ballad", 0);
    addStyle(first, "Pop", 2);
    // The payload is a plain pattern, no style data, but its checksum is right. The only fault
    // left is that it does not decode.
    first.add({"Opaque", 2, 17, 3}, 0x0600, testing::patternedPayload(300, 7));
    KorfBankBuilder::Built built = first.buildWithLayout();
    const std::size_t recordSize = firstRecordSize(built);
    // Each style takes two records: Ballad has 0 and 1, Pop has 2 and 3.
    damageRecord(built, 2, recordSize); // Pop's data record
    damageRecord(built, 3, recordSize); // and its settings record: two issues

    KorfBankBuilder second;
    addStyle(second, "Again", 2); // the slot of Pop in another bank is no fault
    // Two items of one slot cannot come out of a reader, which groups entries by slot: move one by hand.
    formats::StyleBank secondBank = bankOf("USER02.STY", second.build());
    KorfBankBuilder twin;
    addStyle(twin, "Twin", 4);
    addStyle(twin, "Twin2", 5);
    formats::StyleBank twins = bankOf("USER03.STY", twin.build());
    // A copy is needed because the next statement overwrites the item it was taken from.
    const formats::KorfItem moved = twins.file.items[1];
    twins.file.items[1] = formats::KorfItem{{moved.entries[0].withSlot(4), moved.entries[1].withSlot(4)}};

    // The document's warnings come first, then checksum faults, styles that do not decode, and
    // doubled slots. Slots count from 0 in the bytes and from 1 in the labels, so Pop at slot 2
    // reads as 3 and the moved Twin2 at slot 4 as 5.
    const std::vector<RawIntegrityIssue> issues = checkSetStructure(
        memoryDocument({bankOf("USER01.STY", built.bytes), secondBank, twins}, {"Lidhja \"x\" u anashkalua"}));
    // This guards the indexes below. The exact count is checked last, so that a wrong text is
    // reported by itself first.
    ASSERT_GE(issues.size(), 5u);
    EXPECT_EQ(issues[0].textForm(), "[error] Provë: Lidhja \"x\" u anashkalua");
    EXPECT_EQ(issues[1].textForm(), "[error] USER01.STY/3 \"Pop\": " + kEntryCheckWord);
    EXPECT_EQ(issues[2].textForm(), "[error] USER01.STY/3 \"Pop\": " + kEntryCheckWord);
    EXPECT_EQ(issues[3].path, "USER01.STY/4 \"Opaque\"");
    // Only the presence of a reason is checked, as its wording belongs to the decoder.
    EXPECT_FALSE(issues[3].text.empty());
    EXPECT_EQ(issues[4].textForm(), "[error] USER03.STY/5 \"Twin2\": slot i dyfishuar");
    EXPECT_EQ(issues.size(), 5u) << ::testing::PrintToString(textForms(issues));
}

TEST(SetStructureCheck, AChangeOnlyInTheCheckWordsFlagBitsStillMatches)
{
    KorfBankBuilder bank;
    addStyle(bank, "Flags", 0);
    KorfBankBuilder::Built built = bank.buildWithLayout();
    const std::size_t recordSize = firstRecordSize(built);
    // The mask flips the five lowest bits of the record's last byte. They lie within the check
    // word but take no part in the comparison, so the record still counts as matching.
    built.bytes[built.recordOffsets[0] + recordSize - 1] ^= 0x1F;
    EXPECT_TRUE(checkSetStructure(memoryDocument({bankOf("USER01.STY", built.bytes)})).empty());
}

// Korg files on disk, each with one fault; the set is read from the folder.
TEST(SetStructureCheck, KorgFilesOnDiskAreExaminedAsTheyLie)
{
    KorfBankBuilder seven;
    // Seven faults are more than the message names: it gives the full count but only the first
    // five entries.
    for (std::uint8_t slot = 0; slot < 7; ++slot)
        seven.add({"R" + std::to_string(slot + 1), 2, 17, slot}, 0x0600, testing::patternedPayload(40, slot));
    KorfBankBuilder::Built sevenBuilt = seven.buildWithLayout();
    const std::size_t recordSize = firstRecordSize(sevenBuilt);
    for (std::size_t i = 0; i < 7; ++i)
        damageRecord(sevenBuilt, i, recordSize);

    Bytes overrun = KorfBankBuilder().add({"Ok", 2, 17, 0}, 0x0600, testing::patternedPayload(40, 1)).build();
    // The big-endian length at offset 4 leaves out the 8 head bytes, so size - 8 would be exact.
    // One more makes the container announce a byte the file does not have: a file of 100 bytes
    // would say 93 instead of 92.
    testing::setBe32(overrun, 4, static_cast<std::uint32_t>(overrun.size() - 8 + 1));

    const Bytes good = testing::patternedPayload(600, 3);
    Bytes block = formats::encodeOc31(good);
    // Spoiling the last byte of the packed block leaves the chunks around it whole, so the fault
    // shows only when the block is unpacked.
    block.back() ^= 0xFF;
    const Bytes damagedOc31 =
        KorfBankBuilder()
            .addRaw(testing::longRecord({"Packed", 2, 17, 0}), testing::chunk(0x0600, 0, 0x38, block))
            .build();

    testing::ScratchFolder scratch;
    const std::filesystem::path folder = scratch / "Test.SET";
    testing::Pa4xSetBuilder()
        .file("PAD/BAD.PAD", sevenBuilt.bytes)
        .file("PAD/GONE.PAD", KorfBankBuilder().build())
        .file("PAD/OVER.PAD", overrun)
        .file("PAD/PACKED.PAD", damagedOc31)
        .file("NOTES.TXT", Bytes{'n', 'o'})
        .writeTo(folder);
    const formats::SetDocument document = formats::readSetDocument(folder);
    // The file has to go after the set was read and before the check, which shows that the check
    // opens the files again at its own time.
    std::filesystem::remove(folder / "PAD/GONE.PAD");

    const std::vector<RawIntegrityIssue> issues = checkSetStructure(document);
    ASSERT_EQ(issues.size(), 4u) << ::testing::PrintToString(textForms(issues));
    // Files outside the style banks get one summary line per file, whereas a style bank gets one
    // line per record.
    EXPECT_EQ(issues[0].textForm(), "[error] PAD/BAD.PAD: checksum i pasaktë te 7 hyrje: R1, R2, R3, R4, R5");
    EXPECT_EQ(issues[1].path, "PAD/GONE.PAD");
    // A file that went is named in the program's words, in the language the check is shown in.
    const std::string gone = (folder / "PAD/GONE.PAD").string();
    EXPECT_EQ(issues[1].textForm(), "[error] PAD/GONE.PAD: Nuk ekziston: " + gone);
    // The translator receives the text with its parameters apart, so the words change and the path
    // stays.
    EXPECT_EQ(
        issues[1].textForm([](std::string_view text, const std::vector<std::pair<std::string, std::string>>& params) {
            return shell::translateTo("en", text, params);
        }),
        "[error] PAD/GONE.PAD: Does not exist: " + gone);
    EXPECT_EQ(issues[2].textForm(), "[error] PAD/OVER.PAD: struktura KORF e prishur");
    EXPECT_EQ(issues[3].textForm(), "[error] PAD/PACKED.PAD: OC31 GABIM: OC31: checksum-i nuk përputhet");
}

// The check's own texts are whole messages in each language; the logs keep them filled in Albanian.
TEST(SetStructureCheck, TheFaultsReadAsWholeMessagesInBothLanguages)
{
    KorfBankBuilder seven;
    for (std::uint8_t slot = 0; slot < 7; ++slot)
        seven.add({"R" + std::to_string(slot + 1), 2, 17, slot}, 0x0600, testing::patternedPayload(40, slot));
    KorfBankBuilder::Built sevenBuilt = seven.buildWithLayout();
    for (std::size_t i = 0; i < 7; ++i)
        damageRecord(sevenBuilt, i, firstRecordSize(sevenBuilt));
    Bytes block = formats::encodeOc31(testing::patternedPayload(600, 3));
    block.back() ^= 0xFF;
    Bytes overrun = KorfBankBuilder().add({"Ok", 2, 17, 0}, 0x0600, testing::patternedPayload(40, 1)).build();
    // As in the test before, the length announces one byte more than there is.
    testing::setBe32(overrun, 4, static_cast<std::uint32_t>(overrun.size() - 8 + 1));
    KorfBankBuilder styles;
    addStyle(styles, "Pop", 0);
    addStyle(styles, "Rock", 1);
    testing::StyleFixture odd;
    odd.name = "Odd";
    // Only the data record carries bank 18. The style decodes all the same, so the odd bank is a
    // warning and not an error.
    styles.add({"Odd", 2, 18, 2}, 0x0600, odd.dataPayload()).add({"Odd", 2, 17, 2}, 0x0900, odd.settingsPayload());
    // Forty equal bytes make no valid chunk, because the length read from them runs far past the
    // end. The settings beside them are sound, so the fault lies in the data alone.
    styles.add({"Junk", 2, 17, 3}, 0x0600, Bytes(40, 0xAB)).add({"Junk", 2, 17, 3}, 0x0900, odd.settingsPayload());

    testing::ScratchFolder scratch;
    const std::filesystem::path folder = scratch / "Test.SET";
    testing::Pa4xSetBuilder()
        .file("STYLE/USER01.STY", styles.build())
        .file("PAD/BAD.PAD", sevenBuilt.bytes)
        .file("PAD/ONE.PAD", Bytes{'K', 'O', 'R', 'F', 0, 0, 0, 0})
        .file("PAD/OVER.PAD", overrun)
        .file("PAD/PACKED.PAD",
              KorfBankBuilder()
                  .addRaw(testing::longRecord({"Packed", 2, 17, 0}), testing::chunk(0x0600, 0, 0x38, block))
                  .build())
        .writeTo(folder);
    // The reader's notes on files it passes over: a link, and a name that differs from another only in case.
    std::filesystem::create_symlink(folder / "PAD/BAD.PAD", folder / "PAD/LINK.PAD");
    std::ofstream(folder / "NOTES.TXT") << "one";
    // The two names are two files only on a file system that tells upper from lower case;
    // elsewhere the second write would replace the first and the expected note would not appear.
    std::ofstream(folder / "notes.txt") << "two";
    const std::vector<RawIntegrityIssue> issues = checkSetStructure(formats::readSetDocument(folder));
    // This makes a translator for one language in the form textForm() takes. It keeps the bare
    // pointer, so the language must be a literal or outlive the translator.
    const auto in = [](const char* language) {
        return [language](std::string_view text, const std::vector<std::pair<std::string, std::string>>& params) {
            return shell::translateTo(language, text, params);
        };
    };
    // The rows stand in the order the check reports: the reader's notes under the set's name, the
    // style bank, then the other files by name. The bank fault shows the path within the set, the
    // decoding fault only the bank's file name.
    const struct {
        const char* sq;
        const char* en;
    } rows[] = {
        {"[error] Test.SET: PAD/LINK.PAD: lidhje simbolike, u anashkalua",
         "[error] Test.SET: PAD/LINK.PAD: a symbolic link, left out"},
        {"[error] Test.SET: notes.txt: emri ndryshon vetëm në shkronja të mëdha ose të vogla nga një skedar tjetër; "
         "përdoret NOTES.TXT",
         "[error] Test.SET: notes.txt: the name differs from another file's only in upper or lower case; NOTES.TXT is "
         "used"},
        {"[warning] STYLE/USER01.STY/3 \"Odd\": banka 18 në vend të 17",
         "[warning] STYLE/USER01.STY/3 \"Odd\": bank 18 instead of 17"},
        // A reader's own fault over a style's bytes that do not decode.
        {"[error] USER01.STY/4 \"Junk\": Një copë del përtej bajtëve të saj te bajti 0",
         "[error] USER01.STY/4 \"Junk\": Chunk overrun at 0"},
        {"[error] PAD/BAD.PAD: checksum i pasaktë te 7 hyrje: R1, R2, R3, R4, R5",
         "[error] PAD/BAD.PAD: wrong checksum in 7 entries: R1, R2, R3, R4, R5"},
        {"[info] PAD/ONE.PAD: directory jo 0501; checksum-i i hyrjeve s'kontrollohet",
         "[info] PAD/ONE.PAD: directory not 0501; the entries' checksums are not checked"},
        {"[error] PAD/OVER.PAD: struktura KORF e prishur", "[error] PAD/OVER.PAD: broken KORF structure"},
        {"[error] PAD/PACKED.PAD: OC31 GABIM: OC31: checksum-i nuk përputhet",
         "[error] PAD/PACKED.PAD: OC31 ERROR: OC31 checksum mismatch"},
    };
    std::vector<std::string> sq;
    std::vector<std::string> en;
    for (const RawIntegrityIssue& issue : issues) {
        // Translating into Albanian must give back the source text unchanged.
        EXPECT_EQ(issue.textForm(), issue.textForm(in("sq")));
        sq.push_back(issue.textForm());
        en.push_back(issue.textForm(in("en")));
    }
    std::vector<std::string> sqRows;
    std::vector<std::string> enRows;
    for (const auto& row : rows) {
        sqRows.push_back(row.sq);
        enRows.push_back(row.en);
    }
    // Whole lists are compared, so an issue that is missing, added or out of order fails as well.
    EXPECT_EQ(sq, sqRows);
    EXPECT_EQ(en, enRows);
}

TEST(SetStructureCheck, TheBackgroundFormDescribesTheDocumentAsItWasAtTheCall)
{
    KorfBankBuilder bank;
    addStyle(bank, "Kept", 0);
    formats::SetDocument document = memoryDocument({bankOf("USER01.STY", bank.build())});
    auto pending = checkSetIntegrityInBackground(document);
    // A warning becomes an issue of its own, so if the background check still looked at the
    // caller's document, this one could show up in the result. The empty result shows that it
    // works on the state at the call.
    document.warnings.push_back("later");
    EXPECT_TRUE(pending.get().empty());
}

TEST(KorfChunkDump, ListsChunksDecodesOc31AndStopsWhereTheBytesDoNotTile)
{
    const Bytes inner = testing::concat({testing::chunk(0x0101, 0, 0, Bytes(8, 1)), testing::chunk(0x0102, 0, 0, {})});
    const Bytes packed = formats::encodeOc31(inner);
    Bytes badBlock = packed;
    badBlock.back() ^= 0xFF;
    // The three children are a block that unpacks, the same block with its last byte spoiled, and
    // three bytes, too few for a chunk head, which therefore stay a leaf without a note.
    const Bytes tree =
        testing::chunk(0x0100, 0, 0,
                       testing::concat({testing::chunk(0x0200, 0, 0, packed), testing::chunk(0x0300, 0, 0, badBlock),
                                        testing::chunk(0x0400, 0, 0, {1, 2, 3})}));
    struct Case {
        int depth;
        std::vector<std::string> lines; // depth, id and note
    };
    const auto describe = [](const std::vector<KorfChunkLine>& lines) {
        std::vector<std::string> out;
        for (const KorfChunkLine& line : lines)
            out.push_back(std::to_string(line.depth) + " " + std::to_string(line.id) + " " + line.note);
        return out;
    };
    // The size is that of the unpacked bytes: 8 + 8 for the first chunk and 8 for the empty one
    // make 24.
    const std::string ok = "OC31 → " + std::to_string(inner.size()) + "B, checksum OK";
    // Ids appear in decimal, so 0x0200 is 512. Depth 1 already unpacks and checks the blocks; only
    // depth 2 also lists the chunks inside, right after their block. A block that fails is noted
    // and the walk goes on with its sibling.
    const std::vector<Case> cases = {
        {0, {"0 256 "}},
        {1, {"0 256 ", "1 512 " + ok, "1 768 OC31 GABIM: OC31 checksum mismatch", "1 1024 "}},
        {2, {"0 256 ", "1 512 " + ok, "2 257 ", "2 258 ", "1 768 OC31 GABIM: OC31 checksum mismatch", "1 1024 "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(dumpKorfChunkTree(tree, c.depth)), c.lines) << "depth " << c.depth;

    Bytes overrun = tree;
    testing::setBe32(overrun, 4, static_cast<std::uint32_t>(tree.size() - 8 + 1));
    // If the top chunk runs past the bytes, no line comes out at all, not even one for the chunk
    // itself.
    EXPECT_TRUE(dumpKorfChunkTree(overrun, 2).empty());
}

TEST(KorfChunkDump, StopsAtTheLineCap)
{
    const Bytes empty = testing::chunk(0x0101, 0, 0, {});
    Bytes many;
    for (std::size_t i = 0; i < korfChunkDumpLineCap + 5; ++i)
        many.insert(many.end(), empty.begin(), empty.end());
    // The chunks all lie side by side at depth 0, so the cap limits the number of lines and not
    // the depth.
    EXPECT_EQ(dumpKorfChunkTree(many, 0).size(), korfChunkDumpLineCap);
}

Bytes corpusFile(const std::filesystem::path& relative)
{
    std::ifstream in(std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / relative, std::ios::binary);
    // A file that is missing gives no bytes and no error here, which is why the test asserts the
    // size before it indexes into them.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A keyboard-written style cut at any byte reads as cut short, with the length its chunks announce, once one whole
// chunk lies before the cut; before that, and for bytes of no structure, it does not.
TEST(KorfCutShortLength, AStyleCutAnywhereAfterItsFirstWholeChunkAndNeverRandomBytes)
{
    const Bytes style = corpusFile("styles/pa600/empty.SET/STYLE/FAVORITE01.STY");
    ASSERT_GT(style.size(), 100u);
    ASSERT_FALSE(dumpKorfChunkTree(style, 5).empty());
    EXPECT_EQ(korfCutShortLength(style), std::nullopt) << "a whole file is not cut";
    // The top chunk's first child (8 head bytes, then a 12-byte body) ends at byte 28.
    const std::size_t firstWhole = 8 + 8 + formats::readBe32(style.data() + 12);
    ASSERT_EQ(firstWhole, 28u);
    // The cuts start at 0, so the empty file is covered, and stop one byte short of the whole,
    // which was checked above.
    for (std::size_t cut = 0; cut < style.size(); ++cut) {
        const Bytes head(style.begin(), style.begin() + static_cast<std::ptrdiff_t>(cut));
        // From byte 28 on, the answer is the full length, although the bytes behind the cut are
        // gone: it comes from the length in the top chunk's head.
        EXPECT_EQ(korfCutShortLength(head), cut < firstWhole ? std::nullopt : std::optional(style.size()))
            << "cut at " << cut;
    }
    // A style whose compressed body the cut runs through.
    const Bytes compressed = corpusFile("styles/pa600/simple_maqsum.SET/STYLE/FAVORITE01.STY");
    // Here the last chunk started is packed data that cannot be unpacked, so the heads alone have
    // to give the length.
    EXPECT_EQ(korfCutShortLength(Bytes(compressed.begin(), compressed.begin() + 600)), compressed.size());

    std::uint32_t seed = 2024;
    int flagged = 0;
    for (int i = 0; i < 2000; ++i) {
        Bytes noise(16 + static_cast<std::size_t>(i % 400));
        for (std::uint8_t& byte : noise) {
            // A generator written out with a fixed seed gives the same noise on every run and
            // platform. The unsigned product wraps at 32 bits, and the top byte is used because
            // the low bits of such a generator repeat soon.
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(seed >> 24);
        }
        flagged += korfCutShortLength(noise).has_value() ? 1 : 0;
    }
    EXPECT_EQ(flagged, 0);
    // A chunk that overruns the one around it is no cut: the heads must fit one another.
    Bytes overrun = style;
    // The offset is the first child's length field, behind the top chunk's 8 head bytes. The top
    // chunk's own length stays, so the 200 bytes do look cut, and only the misfit between the two
    // lengths rules it out.
    testing::setBe32(overrun, 8 + 4, 5000);
    EXPECT_EQ(korfCutShortLength(Bytes(overrun.begin(), overrun.begin() + 200)), std::nullopt);
}

} // namespace
} // namespace brovane::analysis
