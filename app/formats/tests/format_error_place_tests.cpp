#include "app/formats/chunk_sequence.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/oc31.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_events.h"
#include "app/formats/tests/style_test_support.h"

#include "app/shell/translate.h"

#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::KorfBankBuilder;
using brovane::testing::patternedPayload;
using brovane::testing::setBe32;

KorgFormatException caught(const std::function<void()>& read)
{
    try {
        read();
    }
    catch (const KorgFormatException& e) {
        return e;
    }
    ADD_FAILURE() << "no format error";
    return KorgFormatException("(none)");
}

KorfBankBuilder::Built twoSoundBank()
{
    KorfBankBuilder b(KorfBankBuilder::Form::Long);
    b.add({"One", 4, 9, 0}, 0x1003, patternedPayload(400, 1));
    b.add({"Two", 4, 9, 1}, 0x1003, patternedPayload(400, 2));
    return b.buildWithLayout();
}

TEST(FormatErrorPlace, ReadersNameTheStructureAndTheByte)
{
    const KorfBankBuilder::Built bank = twoSoundBank();
    Bytes overrun = bank.bytes;
    const std::size_t second = bank.chunkOffsets[1];
    setBe32(overrun, second + 4, 0x00FFFFFF);
    Bytes badRecord = bank.bytes;
    badRecord[bank.recordOffsets[0]] = 0x7F; // a property count the record cannot hold

    // Two chunks whose second claims more than the range holds: the break is at the second, not at the start.
    const Bytes first = brovane::testing::chunk(0x0100, 0, 8, {1, 2, 3});
    Bytes sequence = brovane::testing::concat({first, brovane::testing::chunk(0x0200, 0, 8, {4, 5})});
    setBe32(sequence, first.size() + 4, 40);
    const Bytes top = brovane::testing::chunk(0x0105, 0, 0, first);

    ByteVector block = encodeOc31(patternedPayload(300, 3));
    block.pop_back();

    const ByteVector shortKmp(4, 0);
    ByteVector countedKmp(10, 0);
    countedKmp[3] = 1; // one T1 row promised, none there

    struct Case {
        const char* name;
        std::function<void()> read;
        std::string message;
        std::string structure;
        std::optional<std::size_t> offset;
        // What the user reads: the source text and its values (the message itself for a text of the program's own).
        std::string source;
        platform::SourceTextError::Params params = {};
    };
    const std::string secondAt = std::to_string(second);
    const std::string recordAt = std::to_string(bank.recordOffsets[0] - 2);
    const std::vector<Case> cases{
        {"container data chunk",
         [&] { readKorfListing(SharedBytes(overrun)); },
         "Chunk overrun at " + secondAt,
         "data chunk",
         second,
         "Një copë del përtej bajtëve të saj te bajti {o}",
         {{"o", secondAt}}},
        {"long directory record",
         [&] { readKorfListing(SharedBytes(badRecord)); },
         "Directory entry invalid at " + recordAt,
         "long directory record",
         bank.recordOffsets[0] - 2,
         "Hyrje e pavlefshme e direktorisë te bajti {o}",
         {{"o", recordAt}}},
        {"chunk sequence",
         [&] { readChunkSequence(sequence, 0, sequence.size()); },
         "Invalid chunk sequence at 0.." + std::to_string(sequence.size()),
         "chunk sequence",
         first.size(),
         "Copat nuk i mbushin saktë bajtët {a}..{b}",
         {{"a", "0"}, {"b", std::to_string(sequence.size())}}},
        {"missing child",
         [&] { ChunkRef(top, 0).child(0x0200); },
         "Missing chunk 0x0200",
         "children of chunk 0x0105",
         0,
         "Mungon copa 0x{c}",
         {{"c", "0200"}}},
        {"OC31 block", [&] { decodeOc31(block); }, "OC31 truncated", "OC31 block", block.size(),
         "OC31: blloku është i prerë"},
        {"event stream",
         [&] { parseStyleEventStream(0, ByteVector{0x85}); },
         "Pattern ends at 5, declared 0",
         "pattern event stream",
         1,
         "Pattern-i mbaron te tick-u {t}, ndërsa thotë {l}",
         {{"t", "5"}, {"l", "0"}}},
        {"KMP header", [&] { parseKmpFileChecked(shortKmp); }, "KMP shumë i shkurtër", "KMP header", 0,
         "KMP shumë i shkurtër"},
        {"KMP tables", [&] { parseKmpFileChecked(countedKmp); }, "KMP: tabelat nuk mbulojnë saktë chunk-un",
         "KMP table counts", 2, "KMP: tabelat nuk mbulojnë saktë chunk-un"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KorgFormatException e = caught(c.read);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(std::string(e.what()), "KorgFormatException: " + c.message);
        EXPECT_EQ(e.place().structure, c.structure);
        EXPECT_EQ(e.place().offset, c.offset);
        EXPECT_EQ(e.source(), c.source);
        EXPECT_EQ(e.params(), c.params);
        // Named in a file later, it reads the same.
        EXPECT_EQ(e.inFile("X.STY").source(), c.source);
        EXPECT_EQ(e.inFile("X.STY").params(), c.params);
    }
}

// Only a message of a reader's form with values where its values stand reads as that reader's text.
TEST(FormatErrorPlace, AMessageOfNoReadersFormStandsAsItIs)
{
    for (const char* message : {"Chunk overrun at", "Chunk overrun at 12 and more", "Chunk overrun at x!",
                                "Not a KORF bank.", "OC31 truncated "}) {
        SCOPED_TRACE(message);
        const KorgFormatException e(message);
        EXPECT_EQ(e.source(), message);
        EXPECT_TRUE(e.params().empty());
    }
}

// The KST and multisample readers write their faults as whole texts with the values beside them: a screen reads them
// in its language, and the log keeps the Albanian filled in, as it always did.
TEST(FormatErrorPlace, KstAndKmpFaultsReadInEitherLanguage)
{
    const auto node = [](std::string_view head, std::uint32_t size, std::string_view tail) {
        Bytes bytes(head.begin(), head.end());
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(size >> shift));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    const Bytes endless{'R', 'o', 'o'};
    const Bytes unknown = node(std::string_view("Tw\xE9g\0", 5), 0, ""); // a Latin-1 name reads as UTF-8
    const Bytes pastEnd = node(std::string_view("Leaf\0Data\0", 10), 100, "ab");
    const Bytes trailing = node(std::string_view("Leaf\0A\0", 7), 0, "xx");

    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(testing::ResourceLayout::Pa4X));
    const std::size_t t3 = 10 + 4 * 111 + 2 * 48;
    const std::size_t t4 = t3 + 4 * 20;
    const ByteVector cut(pa4x.begin(), pa4x.end() - 1);
    ByteVector badZone = pa4x;
    badZone[t3 + 20 * 2 + 1] = 4;
    ByteVector twoKeyMapFaults = pa4x;
    twoKeyMapFaults[t4 + 28 + 70] = 0;
    twoKeyMapFaults[t3 + 4] = 61;
    const std::string cutSize = std::to_string(cut.size());

    const struct {
        const char* name;
        std::function<void()> read;
        std::string sq;
        std::string en;
    } cases[] = {
        {"KST name without its end", [&] { parseKstArchive(ByteView(endless)); }, "KST: emër pa fund te 0",
         "KST: a name with no end at byte 0"},
        {"KST unknown node", [&] { parseKstArchive(ByteView(unknown)); }, "KST: nyje e panjohur \"Twég\" te 0",
         "KST: unknown node \"Twég\" at byte 0"},
        {"KST body past the end", [&] { parseKstArchive(ByteView(pastEnd)); }, "KST: \"Data\" del jashtë skedarit",
         "KST: \"Data\" runs past the end of the file"},
        {"KST bytes after the tree", [&] { parseKstArchive(ByteView(trailing)); }, "KST: pema mbaron te 11 nga 13",
         "KST: the tree ends at byte 11 of 13"},
        {"KMP shorter than its header", [&] { parseKmpFileChecked(ByteVector(4, 0)); }, "KMP shumë i shkurtër",
         "KMP too short"},
        {"KMP chunk its tables do not cover", [&] { parseKmpFileChecked(cut, kKmpChunkIdPa4x); },
         "KMP: tabelat nuk mbulojnë saktë chunk-un (versioni 11 05, " + cutSize + " bajt, tabelat 4/2/4/2)",
         "KMP: the tables do not cover the chunk exactly (version 11 05, " + cutSize + " bytes, tables 4/2/4/2)"},
        {"KMP chunk of an unknown version", [&] { parseKmpFileChecked(pa4x, 0x1107); },
         "KMP: versioni i chunk-ut 11 07 nuk njihet", "KMP: chunk version 11 07 is not known"},
        {"KMP zone past the samples", [&] { parseKmpFileChecked(badZone); }, "KMP: indeksi i zonës 2",
         "KMP: the sample index of zone 2 lies past the sample table"},
        {"KMP key-map faults, each a text of its own", [&] { parseKmpFileChecked(twoKeyMapFaults); },
         "KMP: Piano: tasti 70 është jashtë zonës 0; Piano: zona 0 ka notën bazë 61, sampleri 60",
         "KMP: Piano: key 70 lies outside zone 0; Piano: zone 0 has root key 61, its sample 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KorgFormatException e = caught(c.read);
        EXPECT_EQ(e.message(), c.sq);
        EXPECT_EQ(std::string(e.what()), "KorgFormatException: " + c.sq);
        EXPECT_EQ(shell::translateTo("sq", e.source(), e.params()), c.sq);
        EXPECT_EQ(shell::translateTo("en", e.source(), e.params()), c.en);
        // Named in a file later, it still reads in English.
        const KorgFormatException named = e.inFile("STYLE/A.stg");
        EXPECT_EQ(shell::translateTo("en", named.source(), named.params()), c.en);
    }
}

TEST(FormatErrorPlace, ReadersToldTheFileNameItAndDescribeJoinsEverything)
{
    const Bytes notABank(40, 0);
    const KorgFormatException pcm = caught([&] { listPcmSamples(SharedBytes(notABank), "PCM/RAM01.PCM"); });
    EXPECT_EQ(pcm.message(), "Not a KORF bank");
    EXPECT_EQ(pcm.place().file, "PCM/RAM01.PCM");
    EXPECT_EQ(pcm.describe(), "Not a KORF bank [KORF header at byte 23 of PCM/RAM01.PCM]");

    const KorgFormatException pcg = caught([&] { listSoundEntries(SharedBytes(notABank), "SOUND/USER01.PCG"); });
    EXPECT_EQ(pcg.place().file, "SOUND/USER01.PCG");

    // A file already named stays; an error without a place describes as its message alone.
    EXPECT_EQ(pcm.inFile("elsewhere").place().file, "PCM/RAM01.PCM");
    EXPECT_EQ(KorgFormatException("Bare").inFile("X.STY").describe(), "Bare [X.STY]");
    EXPECT_EQ(KorgFormatException("Bare").describe(), "Bare");
}

TEST(FormatErrorPlace, UnforeseenStyleFaultKeepsItsKindAsTheMessageAndItsOwnTextBeside)
{
    StyleFixture f;
    f.name = "Plain";
    const ByteVector settings = f.settingsPayload();
    const ByteVector noTable = makeStyleChunk(
        0x0105, 0, 0, concatBytes({makeStyleChunk(0x0100, 0, 0, ByteVector{0}), makeStyleChunk(0x0200, 0, 0, {})}));
    const KorgFormatException e = caught([&] { decodeSetStyleChecked(noTable, settings); });
    EXPECT_EQ(e.message(), "Stil i dëmtuar: std::logic_error");
    EXPECT_EQ(e.cause(), "Pattern section without a reference table");
    EXPECT_EQ(e.describe(),
              "Stil i dëmtuar: std::logic_error: Pattern section without a reference table [style data or settings]");
}

TEST(FormatErrorPlace, StandardFaultNamesAreTheMostDerivedStandardClass)
{
    EXPECT_EQ(standardFaultName(std::out_of_range("x")), "out_of_range");
    EXPECT_EQ(standardFaultName(std::logic_error("x")), "logic_error");
    EXPECT_EQ(standardFaultName(std::overflow_error("x")), "overflow_error");
    EXPECT_EQ(standardFaultName(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(standardFaultName(std::bad_alloc()), "bad_alloc");
}

} // namespace
} // namespace brovane::formats
