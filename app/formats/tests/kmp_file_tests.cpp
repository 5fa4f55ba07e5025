#include "app/formats/kmp_file.h"

#include "app/formats/korg_format_exception.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace brovane::formats {
namespace {

using testing::ResourceLayout;

struct LayoutCase {
    ResourceLayout fixture;
    const KmpLayout& layout;
};

std::vector<LayoutCase> bothLayouts()
{
    return {{ResourceLayout::Pa4X, pa4xKmpLayout()}, {ResourceLayout::Pa5X, pa5xKmpLayout()}};
}

std::string errorOf(const ByteVector& bytes)
{
    try {
        parseKmpFileChecked(bytes);
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "no error";
}

// The Pa4X fixture as the Pa600 writes it: every sample row without the 12 bytes from 60.
ByteVector withShortSampleRows(const ByteVector& pa4x)
{
    const std::size_t rows = (std::size_t{pa4x[2]} << 8) | pa4x[3];
    ByteVector out(pa4x.begin(), pa4x.begin() + 10);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = pa4x.begin() + static_cast<std::ptrdiff_t>(10 + r * 111);
        out.insert(out.end(), row, row + 60);
        out.insert(out.end(), row + 72, row + 111);
    }
    out.insert(out.end(), pa4x.begin() + static_cast<std::ptrdiff_t>(10 + rows * 111), pa4x.end());
    return out;
}

std::string chunkErrorOf(const ByteVector& bytes, std::uint16_t chunkId)
{
    try {
        parseKmpFileChecked(bytes, chunkId);
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "no error";
}

TEST(KmpFile, TheChunkVersionNamesTheLayoutAndAnUnknownVersionOrAWrongCoverIsRefusedWithItsNumbers)
{
    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const ByteVector pa5x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X));
    const ByteVector shortRows = withShortSampleRows(pa4x);
    ASSERT_EQ(shortRows.size(), pa4x.size() - 4 * 12);
    struct Case {
        const char* what;
        std::uint16_t chunkId;
        const ByteVector& bytes;
        const KmpLayout* layout; // none: refused with `error`
        std::string error;
    };
    const std::string shortSize = std::to_string(shortRows.size());
    const std::string longSize = std::to_string(pa4x.size());
    const std::vector<Case> cases{
        {"99-byte rows under 11 03", 0x1103, shortRows, &pa600KmpLayout(), ""},
        {"111-byte rows under 11 05", 0x1105, pa4x, &pa4xKmpLayout(), ""},
        {"Pa5X rows under 11 06", 0x1106, pa5x, &pa5xKmpLayout(), ""},
        {"99-byte rows under 11 05", 0x1105, shortRows, nullptr,
         "KMP: tabelat nuk mbulojnë saktë chunk-un (versioni 11 05, " + shortSize + " bajt, tabelat 4/2/4/2)"},
        {"111-byte rows under 11 03", 0x1103, pa4x, nullptr,
         "KMP: tabelat nuk mbulojnë saktë chunk-un (versioni 11 03, " + longSize + " bajt, tabelat 4/2/4/2)"},
        {"an unknown version", 0x1107, pa4x, nullptr, "KMP: versioni i chunk-ut 11 07 nuk njihet"},
        {"a version between the known ones", 0x1104, shortRows, nullptr, "KMP: versioni i chunk-ut 11 04 nuk njihet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.layout) {
            EXPECT_EQ(chunkErrorOf(c.bytes, c.chunkId), c.error);
            continue;
        }
        const KmpFile file = parseKmpFileChecked(c.bytes, c.chunkId);
        EXPECT_EQ(file.layout, c.layout);
        EXPECT_EQ(file.toBytes(), c.bytes);
        EXPECT_EQ(kmpChunkIdOf(*c.layout), c.chunkId);
    }
    // A payload read without its chunk: the rows that fill it exactly tell.
    EXPECT_EQ(&detectKmpPayloadLayout(shortRows), &pa600KmpLayout());
    EXPECT_EQ(&detectKmpPayloadLayout(pa4x), &pa4xKmpLayout());
    EXPECT_EQ(&detectKmpPayloadLayout(pa5x), &pa5xKmpLayout());
}

TEST(KmpFile, ShortSampleRowsReadEditAndWidenLikeTheLongOnes)
{
    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const KmpFile wide = parseKmpFileChecked(pa4x, kKmpChunkIdPa4x);
    KmpFile file = parseKmpFileChecked(withShortSampleRows(pa4x), kKmpChunkIdShortSampleRows);
    const KmpLayout& layout = *file.layout;
    ASSERT_EQ(file.sampleRows.size(), wide.sampleRows.size());
    for (std::size_t i = 0; i < file.sampleRows.size(); ++i) {
        const ByteVector& row = file.sampleRows[i];
        const ByteVector& longRow = wide.sampleRows[i];
        EXPECT_EQ(kmpSampleRowIdHex(layout, row), kmpSampleRowIdHex(*wide.layout, longRow));
        EXPECT_EQ(readName16(row, layout.sampleNameOffset), readName16(longRow, wide.layout->sampleNameOffset));
        EXPECT_EQ(layout.sampleRate(row), wide.layout->sampleRate(longRow));
        EXPECT_EQ(row[layout.sampleRootKeyOffset], longRow[wide.layout->sampleRootKeyOffset]);
        EXPECT_EQ(row[layout.samplePcmBankOffset], longRow[wide.layout->samplePcmBankOffset]);
        EXPECT_FALSE(kmpSampleRowCoefficients(layout, row));
    }
    ASSERT_EQ(file.multisamples.size(), wide.multisamples.size());
    EXPECT_EQ(file.multisamples[0].sampleIds(), wide.multisamples[0].sampleIds());
    EXPECT_EQ(file.drumSamples.size(), wide.drumSamples.size());
    EXPECT_TRUE(file.keyMapProblems().empty());

    // An edit moves the row's location bytes and keeps the row's size and every other byte.
    ByteVector moved = file.sampleRows[1];
    placeKmpSampleRow(layout, moved, 7, 9);
    EXPECT_EQ(moved.size(), 99u);
    EXPECT_EQ(moved[92], 7);
    EXPECT_EQ(moved[93], 9);
    std::vector<std::size_t> changed;
    for (std::size_t at = 0; at < moved.size(); ++at)
        if (moved[at] != file.sampleRows[1][at])
            changed.push_back(at);
    EXPECT_TRUE(changed.size() <= 2 &&
                std::all_of(changed.begin(), changed.end(), [](std::size_t at) { return at == 92 || at == 93; }));
    file.sampleRows[1] = moved;
    const KmpFile again = parseKmpFileChecked(file.toBytes(), kKmpChunkIdShortSampleRows);
    EXPECT_EQ(again.sampleRows[1], moved);

    // Widened back to 111 bytes the rows are the Pa4X ones but for the stretch before the name, which takes the
    // plain form a keyboard writes: a zero pair and memory place, then four bytes of all ones and four zeros.
    const KmpFile widened = kmpFileInPa4xRows(parseKmpFileChecked(withShortSampleRows(pa4x), 0x1103));
    EXPECT_EQ(widened.layout, &pa4xKmpLayout());
    for (std::size_t i = 0; i < widened.sampleRows.size(); ++i) {
        ByteVector expected = wide.sampleRows[i];
        std::fill(expected.begin() + 60, expected.begin() + 80, 0);
        std::fill(expected.begin() + 72, expected.begin() + 76, 0xFF);
        EXPECT_EQ(widened.sampleRows[i], expected) << i;
        EXPECT_TRUE(kmpSampleRowMiddleIsPlain(pa4xKmpLayout(), widened.sampleRows[i]));
    }
    EXPECT_THROW(kmpFileInPa4xRows(
                     parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X)))),
                 std::invalid_argument);
}

// A 111-byte row as the Pa1000 writes one of a compressed sample: its own pair, the memory place, all ones.
ByteVector compressedLongRow(const ByteVector& row, PredictorCoefficients pair)
{
    ByteVector out = row;
    out[5] = 0x52;
    writeBe16(out.data() + 60, static_cast<std::uint16_t>(pair.c1));
    writeBe16(out.data() + 62, static_cast<std::uint16_t>(pair.c2));
    out[71] = 0x2C;
    std::fill(out.begin() + 72, out.begin() + 76, 0xFF);
    return out;
}

TEST(KmpFile, SampleRowsConvertBetweenTheTwoLengthsKeepingWhatBothHold)
{
    const KmpLayout& wide = pa4xKmpLayout();
    const KmpLayout& narrow = pa600KmpLayout();
    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const KmpFile longFile = parseKmpFileChecked(pa4x, kKmpChunkIdPa4x);
    const KmpFile shortFile = parseKmpFileChecked(withShortSampleRows(pa4x), kKmpChunkIdShortSampleRows);
    const PredictorCoefficients ownPair{30000, -14000};
    struct Case {
        const char* what;
        const KmpLayout& from;
        ByteVector row;
        bool plain;                      // nothing of it is lost
        PredictorCoefficients decodesAs; // a compressed sample of the row, before the conversion
    };
    const std::vector<Case> cases{
        {"a Pa600 row", narrow, shortFile.sampleRows[0], true, kDefaultPredictor},
        {"a plain 111-byte row", wide, kmpSampleRowInLayout(narrow, wide, shortFile.sampleRows[1]), true,
         kDefaultPredictor},
        {"a compressed 111-byte row with its own pair", wide, compressedLongRow(longFile.sampleRows[0], ownPair), false,
         ownPair},
        {"a compressed 111-byte row with the fixed pair", wide,
         compressedLongRow(longFile.sampleRows[1], kDefaultPredictor), false, kDefaultPredictor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KmpLayout& to = c.from == wide ? narrow : wide;
        EXPECT_EQ(kmpSampleRowMiddleIsPlain(c.from, c.row), c.plain);
        EXPECT_EQ(kmpSampleRowDecodingPair(c.from, c.row), c.decodesAs);
        const ByteVector converted = kmpSampleRowInLayout(c.from, to, c.row);
        ASSERT_EQ(converted.size(), to.sampleRowSize);
        EXPECT_TRUE(kmpSampleRowMiddleIsPlain(to, converted));
        // Every field the readers use stands where the other layout reads it, and the first 60 bytes are as read.
        EXPECT_EQ(kmpSampleRowIdHex(to, converted), kmpSampleRowIdHex(c.from, c.row));
        EXPECT_EQ(readName16(converted, to.sampleNameOffset), readName16(c.row, c.from.sampleNameOffset));
        EXPECT_EQ(to.sampleRate(converted), c.from.sampleRate(c.row));
        EXPECT_EQ(converted[to.sampleRootKeyOffset], c.row[c.from.sampleRootKeyOffset]);
        EXPECT_EQ(converted[to.samplePcmBankOffset], c.row[c.from.samplePcmBankOffset]);
        EXPECT_EQ(converted[to.samplePcmSlotOffset], c.row[c.from.samplePcmSlotOffset]);
        EXPECT_EQ(kmpSampleRowIsCompressed(to, converted), kmpSampleRowIsCompressed(c.from, c.row));
        EXPECT_TRUE(std::equal(c.row.begin(), c.row.begin() + 60, converted.begin()));
        EXPECT_EQ(sampleRowSharedContent(to, converted), sampleRowSharedContent(c.from, c.row));
        // A compressed sample decodes with the fixed pair once converted: a pair of its own does not survive.
        EXPECT_EQ(kmpSampleRowDecodingPair(to, converted), kDefaultPredictor);
        // There and back: a plain row comes back byte for byte.
        const ByteVector back = kmpSampleRowInLayout(to, c.from, converted);
        EXPECT_EQ(back == c.row, c.plain);
    }
    EXPECT_EQ(kmpSampleRowInLayout(wide, wide, longFile.sampleRows[0]), longFile.sampleRows[0]);
    EXPECT_THROW(kmpSampleRowInLayout(narrow, wide, longFile.sampleRows[0]), std::out_of_range);
    const KmpFile pa5x =
        parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X)));
    EXPECT_FALSE(kmpLayoutsShareTables(wide, pa5xKmpLayout()));
    EXPECT_THROW(kmpSampleRowInLayout(pa5xKmpLayout(), wide, pa5x.sampleRows[0]), std::invalid_argument);
}

TEST(KmpFile, ReadsBothLayoutsAndWritesThemBackByteForByte)
{
    for (const auto& c : bothLayouts()) {
        SCOPED_TRACE(c.layout.name);
        const auto resources = testing::sampleFixtureResources(c.fixture);
        const ByteVector payload = testing::kmpPayload(resources);
        EXPECT_EQ(&detectKmpLayout(payload), &c.layout);
        const KmpFile kmp = parseKmpFileChecked(payload);
        EXPECT_EQ(kmp.layout, &c.layout);
        EXPECT_EQ(kmp.toBytes(), payload);
        ASSERT_EQ(kmp.sampleRows.size(), 4u);
        EXPECT_EQ(readName16(kmp.sampleRows[1], c.layout.sampleNameOffset), "Shared A3");
        EXPECT_EQ(c.layout.sampleRate(kmp.sampleRows[1]), 44100u);
        EXPECT_EQ(kmp.sampleRows[2][c.layout.sampleRootKeyOffset], 36);

        ASSERT_EQ(kmp.multisamples.size(), 2u);
        const Multisample& piano = kmp.multisamples[0];
        const Multisample& pad = kmp.multisamples[1];
        EXPECT_EQ(piano.name(), "Piano");
        EXPECT_EQ(piano.idHex(), "053110200000"
                                 "0200");
        EXPECT_EQ(piano.zoneOfKey(59), 0);
        EXPECT_EQ(piano.zoneOfKey(60), 1);
        // The shared sample is named by both; the zone without a set sample plays a zero row and is left out.
        const std::string shared = kmpSampleRowIdHex(c.layout, kmp.sampleRows[1]);
        EXPECT_EQ(piano.sampleIds(), (std::set<std::string>{kmpSampleRowIdHex(c.layout, kmp.sampleRows[0]), shared}));
        EXPECT_EQ(pad.sampleIds(), std::set<std::string>{shared});
        EXPECT_FALSE(pad.zones[1].sampleIndex);
        EXPECT_EQ(pad.zones[1].sample, ByteVector(c.layout.sampleRowSize, 0));
        EXPECT_EQ(pad.zones[1].rootKey(), 90);
        EXPECT_EQ(kmp.sampleEntries().size(), 4u);
        EXPECT_EQ(kmp.sampleIdSet.size(), 4u);

        // Every T2 row is kept for writing; only the one that names a sample is a drum sample.
        EXPECT_EQ(kmp.drumSampleRows.size(), 2u);
        ASSERT_EQ(kmp.drumSamples.size(), 1u);
        const KmpDrumSample* kick = kmp.drumSampleById("0531102000000100");
        ASSERT_NE(kick, nullptr);
        EXPECT_EQ(kick->name(), "Kick");
        EXPECT_EQ(kick->sampleIds(), std::vector<std::string>{kmpSampleRowIdHex(c.layout, kmp.sampleRows[2])});
        EXPECT_EQ(kmp.drumSampleById("0531102000000101"), nullptr);
    }
}

TEST(KmpFile, CoefficientsComeFromPa4xRowsOnly)
{
    const auto pa4x = parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X)));
    const auto pairs = pa4x.sampleCoefficientsById();
    EXPECT_EQ(pairs.at("452b102000000001"), (PredictorCoefficients{31066, -14785}));
    EXPECT_EQ(pairs.at("452b102000000002"), (PredictorCoefficients{0, 0}));
    const auto pa5x = parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X)));
    EXPECT_TRUE(pa5x.sampleCoefficientsById().empty());
}

TEST(KmpFile, ToBytesWritesRunningFirstZonesAndCounts)
{
    auto resources = testing::sampleFixtureResources(ResourceLayout::Pa5X);
    KmpFile kmp = parseKmpFileChecked(testing::kmpPayload(resources));
    // Dropping the first multisample moves the second one's zones to the front of T3.
    kmp.multisamples.erase(kmp.multisamples.begin());
    resources.multisamples.erase(resources.multisamples.begin());
    EXPECT_EQ(kmp.toBytes(), testing::kmpPayload(resources));
}

TEST(KmpFile, DetectsPa5xOnlyWhenTheCountsCoverTheBytes)
{
    ByteVector pa5x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X));
    pa5x.push_back(0);
    EXPECT_EQ(&detectKmpLayout(pa5x), &pa4xKmpLayout());
    EXPECT_EQ(&detectKmpLayout(ByteVector{1, 3, 0}), &pa4xKmpLayout());
    EXPECT_EQ(&detectKmpLayout(ByteVector{1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), &pa5xKmpLayout());
}

TEST(KmpFile, DamagedFilesReachEveryErrorText)
{
    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const ByteVector pa5x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X));
    const std::size_t t3Pa4x = 10 + 4 * 111 + 2 * 48;
    const std::size_t t4Pa4x = t3Pa4x + 4 * 20;
    const std::size_t t3Pa5x = 18 + 4 * 122 + 2 * 126;
    const std::size_t t4Pa5x = t3Pa5x + 4 * 16;
    struct Case {
        const char* what;
        const ByteVector& base;
        std::function<void(ByteVector&)> damage;
        std::string error;
    };
    const std::vector<Case> cases{
        {"shorter than the header", pa4x, [](ByteVector& b) { b.resize(9); }, "KMP shumë i shkurtër"},
        {"one byte missing", pa4x, [](ByteVector& b) { b.pop_back(); }, "KMP: tabelat nuk mbulojnë saktë chunk-un"},
        {"row count past the table", pa4x,
         [](ByteVector& b) {
             b[2] = 0xFF;
             b[3] = 0xFF;
         },
         "KMP: tabelat nuk mbulojnë saktë chunk-un"},
        {"Pa5X count near 2^32", pa5x, [](ByteVector& b) { b[2] = 0xFF; }, "KMP: tabelat nuk mbulojnë saktë chunk-un"},
        {"zone index past the samples", pa4x, [&](ByteVector& b) { b[t3Pa4x + 20 * 2 + 1] = 4; },
         "KMP: indeksi i zonës 2"},
        {"Pa5X zone index past the samples", pa5x, [&](ByteVector& b) { b[t3Pa5x + 16 * 3 + 2] = 1; },
         "KMP: indeksi i zonës 3"},
        {"first zone not the running count", pa4x, [&](ByteVector& b) { b[t4Pa4x + 166 + 27] = 0; },
         "KMP: multisample 1 nuk është i njëpasnjëshëm"},
        {"zones past T3", pa5x, [&](ByteVector& b) { b[t4Pa5x + 176 + 166] = 3; },
         "KMP: multisample 1 nuk është i njëpasnjëshëm"},
        {"key names a missing zone", pa5x, [&](ByteVector& b) { b[t4Pa5x + 36 + 10] = 7; },
         "KMP: Piano: tasti 10 thërret zonën 7 nga 2"},
        {"Pa4X key outside its zone", pa4x, [&](ByteVector& b) { b[t4Pa4x + 28 + 70] = 0; },
         "KMP: Piano: tasti 70 është jashtë zonës 0"},
        {"Pa4X zone root differs from its sample", pa4x, [&](ByteVector& b) { b[t3Pa4x + 4] = 61; },
         "KMP: Piano: zona 0 ka notën bazë 61, sampleri 60"},
    };
    for (const auto& c : cases) {
        ByteVector bytes = c.base;
        c.damage(bytes);
        EXPECT_EQ(errorOf(bytes), c.error) << c.what;
    }
    // The Pa5X layout does not check key ranges or root keys.
    ByteVector relaxed = pa5x;
    relaxed[t4Pa5x + 36 + 70] = 0;
    relaxed[t3Pa5x + 11] = 61;
    EXPECT_NO_THROW(parseKmpFileChecked(relaxed));
    EXPECT_THROW(pa4xKmpLayout().readIndex(ByteVector{1}, 0), std::out_of_range);
}

TEST(KmpFile, AZoneRootedAwayFromItsSampleReadsInThePa5XLayoutAndIsAFaultInThePa4XFamily)
{
    // Piano's upper zone plays "Shared A3", whose own root is 57. The Pa5X layout roots a zone where it likes; the
    // Pa4X layout and its 99-byte rows keep a zone's root equal to its sample's.
    struct Case {
        const char* what;
        ResourceLayout fixture;
        bool shortRows;
        std::uint16_t chunkId;
        std::uint8_t zoneRoot;
        std::string fault; // empty when the zone is no fault
    };
    const std::vector<Case> cases{
        {"Pa5X, two octaves down", ResourceLayout::Pa5X, false, kKmpChunkIdPa5x, 33, ""},
        {"Pa5X, an octave up", ResourceLayout::Pa5X, false, kKmpChunkIdPa5x, 69, ""},
        {"Pa5X, the lowest key", ResourceLayout::Pa5X, false, kKmpChunkIdPa5x, 0, ""},
        {"Pa5X, the highest key", ResourceLayout::Pa5X, false, kKmpChunkIdPa5x, 127, ""},
        {"Pa4X, the sample's own root", ResourceLayout::Pa4X, false, kKmpChunkIdPa4x, 57, ""},
        {"99-byte rows, the sample's own root", ResourceLayout::Pa4X, true, kKmpChunkIdShortSampleRows, 57, ""},
        {"Pa4X, an octave up", ResourceLayout::Pa4X, false, kKmpChunkIdPa4x, 69,
         "Piano: zona 1 ka notën bazë 69, sampleri 57"},
        {"Pa4X, the lowest key", ResourceLayout::Pa4X, false, kKmpChunkIdPa4x, 0,
         "Piano: zona 1 ka notën bazë 0, sampleri 57"},
        {"99-byte rows, a semitone up", ResourceLayout::Pa4X, true, kKmpChunkIdShortSampleRows, 58,
         "Piano: zona 1 ka notën bazë 58, sampleri 57"},
    };
    for (const Case& c : cases) {
        auto resources = testing::sampleFixtureResources(c.fixture);
        resources.multisamples[0].zones[1].rootKey = c.zoneRoot;
        ByteVector bytes = testing::kmpPayload(resources);
        if (c.shortRows)
            bytes = withShortSampleRows(bytes);
        if (!c.fault.empty()) {
            EXPECT_EQ(chunkErrorOf(bytes, c.chunkId), "KMP: " + c.fault) << c.what;
            EXPECT_EQ(errorOf(bytes), "KMP: " + c.fault) << c.what;
        }
        // Read as it is, the zone keeps its root, the fault is Piano's alone and the file writes back as it was.
        KmpFile file;
        ASSERT_NO_THROW(file = c.fault.empty() ? parseKmpFileChecked(bytes, c.chunkId)
                                               : parseKmpFileKeepingKeyMapFaults(bytes, c.chunkId))
            << c.what;
        ASSERT_EQ(file.multisamples.size(), 2u) << c.what;
        const KmpZone& zone = file.multisamples[0].zones[1];
        EXPECT_EQ(zone.rootKey(), c.zoneRoot) << c.what;
        EXPECT_EQ(zone.sample[file.layout->sampleRootKeyOffset], 57) << c.what;
        EXPECT_EQ(multisampleKeyMapProblems(file.multisamples[0]),
                  c.fault.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fault})
            << c.what;
        EXPECT_TRUE(multisampleKeyMapProblems(file.multisamples[1]).empty()) << c.what;
        EXPECT_EQ(file.toBytes(), bytes) << c.what << ": written back byte for byte";
        if (c.fault.empty()) { // the reader without a chunk at hand reads it alike
            EXPECT_EQ(parseKmpFileChecked(bytes).multisamples[0].zones[1].rootKey(), c.zoneRoot) << c.what;
        }
    }
}

TEST(KmpFile, AKeyMapFaultIsTheFaultyMultisamplesOwnAndOnlyTheTablesRefuseAFileKeptForItsFaults)
{
    const ByteVector pa4x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const ByteVector pa5x = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X));
    const ByteVector pa600 = withShortSampleRows(pa4x);
    const std::size_t t3Pa4x = 10 + 4 * 111 + 2 * 48;
    const std::size_t t3Pa600 = 10 + 4 * 99 + 2 * 48;
    const std::size_t t4Pa4x = t3Pa4x + 4 * 20;
    const std::size_t t4Pa5x = 18 + 4 * 122 + 2 * 126 + 4 * 16;
    struct Case {
        const char* what;
        const ByteVector& base;
        std::uint16_t chunkId;
        std::function<void(ByteVector&)> damage;
        std::size_t faulty;
        std::string fault;
    };
    const std::vector<Case> cases{
        {"Pa5X key names a missing zone", pa5x, kKmpChunkIdPa5x, [&](ByteVector& b) { b[t4Pa5x + 36 + 10] = 7; }, 0,
         "Piano: tasti 10 thërret zonën 7 nga 2"},
        {"Pa4X key outside its zone", pa4x, kKmpChunkIdPa4x, [&](ByteVector& b) { b[t4Pa4x + 28 + 70] = 0; }, 0,
         "Piano: tasti 70 është jashtë zonës 0"},
        {"Pa4X second multisample's key past its zones", pa4x, kKmpChunkIdPa4x,
         [&](ByteVector& b) { b[t4Pa4x + 166 + 28 + 5] = 2; }, 1, "Pad: tasti 5 thërret zonën 2 nga 2"},
        {"Pa4X second multisample's zone rooted away from its sample", pa4x, kKmpChunkIdPa4x,
         [&](ByteVector& b) { b[t3Pa4x + 20 * 2 + 4] = 58; }, 1, "Pad: zona 0 ka notën bazë 58, sampleri 57"},
        {"99-byte rows, second multisample's zone rooted away", pa600, kKmpChunkIdShortSampleRows,
         [&](ByteVector& b) { b[t3Pa600 + 20 * 2 + 4] = 45; }, 1, "Pad: zona 0 ka notën bazë 45, sampleri 57"},
    };
    for (const Case& c : cases) {
        ByteVector bytes = c.base;
        c.damage(bytes);
        EXPECT_EQ(chunkErrorOf(bytes, c.chunkId), "KMP: " + c.fault) << c.what;
        KmpFile kept;
        ASSERT_NO_THROW(kept = parseKmpFileKeepingKeyMapFaults(bytes, c.chunkId)) << c.what;
        ASSERT_EQ(kept.multisamples.size(), 2u) << c.what;
        for (std::size_t m = 0; m < kept.multisamples.size(); ++m)
            EXPECT_EQ(multisampleKeyMapProblems(kept.multisamples[m]),
                      m == c.faulty ? std::vector<std::string>{c.fault} : std::vector<std::string>{})
                << c.what << ", multisample " << m;
        // For a screen, the fault is one source text whose values fill it; the multisample's name is one of them.
        const std::vector<SourceText> faults = kept.keyMapFaults();
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_EQ(filledSourceText(faults[0]), c.fault) << c.what;
        EXPECT_TRUE(faults[0].text.starts_with("{m}: ")) << c.what;
        EXPECT_EQ(faults[0].text.find_first_of("0123456789"), std::string::npos) << c.what << ": " << faults[0].text;
        EXPECT_EQ(kept.toBytes(), bytes) << c.what << ": kept whole, as read";
    }
    // A file whose tables do not hold together is refused even so, with the text the checked reader gives.
    ByteVector cut = pa4x;
    cut.pop_back();
    EXPECT_THROW(parseKmpFileKeepingKeyMapFaults(cut, kKmpChunkIdPa4x), KorgFormatException);
    ByteVector zoneOutside = pa4x;
    zoneOutside[10 + 4 * 111 + 2 * 48 + 20 * 2 + 1] = 4;
    try {
        parseKmpFileKeepingKeyMapFaults(zoneOutside, kKmpChunkIdPa4x);
        ADD_FAILURE() << "a zone index past the samples reads";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "KMP: indeksi i zonës 2");
    }
    EXPECT_THROW(parseKmpFileKeepingKeyMapFaults(pa4x, 0x1109), KorgFormatException);
}

TEST(KmpFile, ReadName16CutsAtZeroTrimsAndStopsAtTheEnd)
{
    const char raw[] = "  Grand\0junk     more";
    const ByteVector bytes(raw, raw + sizeof raw - 1);
    EXPECT_EQ(readName16(bytes, 0), "Grand");
    EXPECT_EQ(readName16(bytes, 8), "junk     more");
    EXPECT_EQ(readName16(bytes, 18), "ore");
    EXPECT_EQ(readName16(bytes, 99), "");
}

} // namespace
} // namespace brovane::formats
