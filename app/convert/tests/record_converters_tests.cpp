#include "app/convert/record_converters.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::ByteView;
using formats::KmpFile;
using testing::ResourceLayout;

// Every byte a distinct-ish value, so a misplaced copy shows.
ByteVector patternRow(std::size_t size, std::uint8_t seed)
{
    ByteVector row(size);
    for (std::size_t i = 0; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(seed + i * 3);
    return row;
}

std::uint32_t be32(const ByteVector& b, std::size_t at)
{
    return formats::readBe32(b.data() + at);
}

std::uint16_t be16(const ByteVector& b, std::size_t at)
{
    return formats::readBe16(b.data() + at);
}

KmpFile toPa5x(const KmpFile& file)
{
    return formats::parseKmpFileChecked(convertLayout(file, formats::pa5xKmpLayout(), pa4xSampleRowToPa5x,
                                                      pa4xDrumSampleRowToPa5x, pa4xZoneRowToPa5x,
                                                      pa4xMultisampleRowToPa5x));
}

KmpFile toPa4x(const KmpFile& file)
{
    return formats::parseKmpFileChecked(convertLayout(file, formats::pa4xKmpLayout(), pa5xSampleRowToPa4x,
                                                      pa5xDrumSampleRowToPa4x, pa5xZoneRowToPa4x,
                                                      pa5xMultisampleRowToPa4x));
}

TEST(RecordConverters, RowsTakeTheirTargetSizeAndShortRowsAreARangeError)
{
    struct Case {
        const char* name;
        std::function<ByteVector(ByteView)> convert;
        std::size_t sourceSize;
        std::size_t targetSize;
    };
    const std::vector<Case> cases{
        {"T1 4>5", pa4xSampleRowToPa5x, 111, 122}, {"T2 4>5", pa4xDrumSampleRowToPa5x, 48, 126},
        {"T3 4>5", pa4xZoneRowToPa5x, 20, 16},     {"T4 4>5", pa4xMultisampleRowToPa5x, 166, 176},
        {"T1 5>4", pa5xSampleRowToPa4x, 122, 111}, {"T2 5>4", pa5xDrumSampleRowToPa4x, 126, 48},
        {"T3 5>4", pa5xZoneRowToPa4x, 16, 20},     {"T4 5>4", pa5xMultisampleRowToPa4x, 176, 166},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVector row(c.sourceSize, 0);
        EXPECT_EQ(c.convert(row).size(), c.targetSize);
        row.pop_back();
        EXPECT_THROW(c.convert(row), std::out_of_range);
    }
}

TEST(RecordConverters, SampleIndexesWidenAndNarrowWithTheEmptyValue)
{
    for (const auto& [pa4x, pa5x] :
         std::vector<std::pair<std::uint16_t, std::uint32_t>>{{0xFFFF, 0xFFFFFFFF}, {5, 5}, {0xFFFE, 0xFFFE}, {0, 0}}) {
        SCOPED_TRACE(pa4x);
        ByteVector zone(20, 0);
        formats::writeBe16(zone.data(), pa4x);
        zone[3] = 72;
        zone[4] = 60;
        const ByteVector wide = pa4xZoneRowToPa5x(zone);
        EXPECT_EQ(be32(wide, 0), pa5x);
        EXPECT_EQ(ByteVector(wide.begin() + 6, wide.begin() + 12), (ByteVector{0x80, 0, 0x80, 0, 72, 60}));
        const ByteVector back = pa5xZoneRowToPa4x(wide);
        EXPECT_EQ(be16(back, 0), pa4x);
        EXPECT_EQ(back[2], 1);
        EXPECT_EQ(back[3], 72);
        EXPECT_EQ(back[4], 60);

        ByteVector drum = patternRow(48, 9);
        formats::writeBe16(drum.data(), pa4x);
        formats::writeBe16(drum.data() + 2, 7);
        const ByteVector wideDrum = pa4xDrumSampleRowToPa5x(drum);
        EXPECT_EQ(be32(wideDrum, 32), pa5x);
        EXPECT_EQ(be32(wideDrum, 36), 7u);
        EXPECT_EQ(be16(pa5xDrumSampleRowToPa4x(wideDrum), 0), pa4x);
    }
}

TEST(RecordConverters, AnIndexAboveWhatPa4xHoldsIsRefused)
{
    ByteVector zone(16, 0);
    formats::writeBe32(zone.data(), 0x10000);
    EXPECT_THROW(pa5xZoneRowToPa4x(zone), formats::KorgFormatException);
    formats::writeBe32(zone.data(), 0xFFFF); // would read back as "no sample"
    EXPECT_THROW(pa5xZoneRowToPa4x(zone), formats::KorgFormatException);

    ByteVector drum(126, 0);
    formats::writeBe32(drum.data() + 32, 1);
    formats::writeBe32(drum.data() + 36, 0x12345);
    try {
        pa5xDrumSampleRowToPa4x(drum);
        FAIL() << "no error";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Indeksi 74565 i mostrës në KMP është më i madh se 65534 që mban formati; "
                               "s'konvertohet");
    }
}

TEST(RecordConverters, SampleRowsCarryTheirFieldsAndFillTheRest)
{
    const ByteVector pa4x = patternRow(111, 1);
    const ByteVector pa5x = pa4xSampleRowToPa5x(pa4x);
    for (std::size_t i = 0; i < 122; ++i) {
        SCOPED_TRACE(i);
        if (i <= 5)
            EXPECT_EQ(pa5x[i], pa4x[i]);
        else if (i <= 58)
            EXPECT_EQ(pa5x[i], 0xFF);
        else if (i <= 74 || (i >= 91 && i <= 106))
            EXPECT_EQ(pa5x[i], 0);
        else if (i <= 90)
            EXPECT_EQ(pa5x[i], pa4x[i + 5]); // name
        else
            EXPECT_EQ(pa5x[i], pa4x[i - 11]); // id, bank, slot, the byte after it, rate, root key
    }

    const ByteVector back = pa5xSampleRowToPa4x(pa5x);
    for (std::size_t i = 0; i < 111; ++i) {
        SCOPED_TRACE(i);
        if (i <= 5 || i >= 80)
            EXPECT_EQ(back[i], pa4x[i]);
        else if (i == 6)
            EXPECT_EQ(back[i], 1);
        else if ((i >= 60 && i <= 71) || (i >= 76 && i <= 79))
            EXPECT_EQ(back[i], 0);
        else
            EXPECT_EQ(back[i], 0xFF);
    }
}

TEST(RecordConverters, DrumSampleRowsKeepTheirFlagNameAndIdBothWays)
{
    ByteVector pa4x = patternRow(48, 40);
    pa4x[8] = 0x85;
    const ByteVector pa5x = pa4xDrumSampleRowToPa5x(pa4x);
    EXPECT_EQ(pa5x[112], 0x05);
    EXPECT_EQ(pa5x[113], pa4x[9]);
    EXPECT_EQ(pa5x[114], pa4x[10]);
    EXPECT_EQ(ByteVector(pa5x.begin(), pa5x.begin() + 28), ByteVector(pa4x.begin() + 12, pa4x.begin() + 40));
    EXPECT_EQ(ByteVector(pa5x.begin() + 28, pa5x.begin() + 32), ByteVector(4, 0));
    EXPECT_EQ(ByteVector(pa5x.begin() + 48, pa5x.begin() + 52), (ByteVector{0x7F, 0xFF, 0x7F, 0xFF}));
    for (const std::size_t at : {68, 88, 108})
        EXPECT_EQ(ByteVector(pa5x.begin() + at, pa5x.begin() + at + 4), (ByteVector{0x80, 0, 0x80, 0}));
    for (const std::size_t at : {40, 47, 52, 67, 72, 87, 92, 107})
        EXPECT_EQ(pa5x[at], 0xFF) << at;
    EXPECT_EQ(ByteVector(pa5x.begin() + 115, pa5x.begin() + 118), ByteVector(3, 0));
    EXPECT_EQ(ByteVector(pa5x.begin() + 118, pa5x.end()), ByteVector(pa4x.begin() + 40, pa4x.end()));

    // Back: bytes 4..7 become 0xFF and 11 zero; everything else as it was.
    ByteVector expected = pa4x;
    std::fill(expected.begin() + 4, expected.begin() + 8, 0xFF);
    expected[11] = 0;
    EXPECT_EQ(pa5xDrumSampleRowToPa4x(pa5x), expected);
}

TEST(RecordConverters, MultisampleRowRoundTripResetsOnlyTheMarkerAndDroppedBytes)
{
    const ByteVector pa4x = patternRow(166, 77);
    const ByteVector pa5x = pa4xMultisampleRowToPa5x(pa4x);
    EXPECT_EQ(ByteVector(pa5x.begin() + 24, pa5x.begin() + 36), ByteVector(12, 0));
    EXPECT_EQ(pa5x[166], pa4x[156]);
    ByteVector expected = pa4x;
    expected[0] = 0x80;
    expected[1] = 0;
    expected[26] = 0; // the first-zone index, rewritten by the file encoder
    expected[27] = 0;
    expected[157] = 0;
    EXPECT_EQ(pa5xMultisampleRowToPa4x(pa5x), expected);
}

void expectSameContent(const KmpFile& a, const KmpFile& b)
{
    ASSERT_EQ(a.sampleRows.size(), b.sampleRows.size());
    for (std::size_t i = 0; i < a.sampleRows.size(); ++i) {
        EXPECT_EQ(formats::kmpSampleRowIdHex(*a.layout, a.sampleRows[i]),
                  formats::kmpSampleRowIdHex(*b.layout, b.sampleRows[i]));
        EXPECT_EQ(formats::readName16(a.sampleRows[i], a.layout->sampleNameOffset),
                  formats::readName16(b.sampleRows[i], b.layout->sampleNameOffset));
        EXPECT_EQ(a.layout->sampleRate(a.sampleRows[i]), b.layout->sampleRate(b.sampleRows[i]));
    }
    ASSERT_EQ(a.drumSampleRows.size(), b.drumSampleRows.size());
    for (std::size_t i = 0; i < a.drumSampleRows.size(); ++i)
        EXPECT_EQ(formats::kmpDrumSampleRowIndexes(*a.layout, a.drumSampleRows[i]),
                  formats::kmpDrumSampleRowIndexes(*b.layout, b.drumSampleRows[i]));
    ASSERT_EQ(a.multisamples.size(), b.multisamples.size());
    for (std::size_t m = 0; m < a.multisamples.size(); ++m) {
        const auto& x = a.multisamples[m];
        const auto& y = b.multisamples[m];
        EXPECT_EQ(x.name(), y.name());
        EXPECT_EQ(x.idHex(), y.idHex());
        EXPECT_EQ(x.sampleIds(), y.sampleIds());
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(x.zoneOfKey(key), y.zoneOfKey(key));
        ASSERT_EQ(x.zones.size(), y.zones.size());
        for (std::size_t z = 0; z < x.zones.size(); ++z) {
            EXPECT_EQ(x.zones[z].sampleIndex, y.zones[z].sampleIndex);
            EXPECT_EQ(x.zones[z].topKey(), y.zones[z].topKey());
            EXPECT_EQ(x.zones[z].rootKey(), y.zones[z].rootKey());
        }
    }
}

TEST(KmpLayoutConversion, WholeFilesReadBackInTheirTargetLayoutAndRoundTrip)
{
    const auto pa4xBytes = testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X));
    const KmpFile pa4x = formats::parseKmpFileChecked(pa4xBytes);
    ASSERT_EQ(pa4x.layout, &formats::pa4xKmpLayout());

    const ByteVector pa5xBytes = convertLayout(pa4x, formats::pa5xKmpLayout(), pa4xSampleRowToPa5x,
                                               pa4xDrumSampleRowToPa5x, pa4xZoneRowToPa5x, pa4xMultisampleRowToPa5x);
    EXPECT_EQ(pa5xBytes[0], 1);
    EXPECT_EQ(pa5xBytes[1], 3);
    EXPECT_EQ(&formats::detectKmpLayout(pa5xBytes), &formats::pa5xKmpLayout());
    const KmpFile pa5x = formats::parseKmpFileChecked(pa5xBytes);
    expectSameContent(pa4x, pa5x);

    const ByteVector backBytes = convertLayout(pa5x, formats::pa4xKmpLayout(), pa5xSampleRowToPa4x,
                                               pa5xDrumSampleRowToPa4x, pa5xZoneRowToPa4x, pa5xMultisampleRowToPa4x);
    EXPECT_EQ(backBytes[0], 0);
    EXPECT_EQ(&formats::detectKmpLayout(backBytes), &formats::pa4xKmpLayout());
    expectSameContent(pa4x, formats::parseKmpFileChecked(backBytes));

    // A Pa5X file made by the keyboard's layout goes the other way too.
    const KmpFile native5 =
        formats::parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X)));
    ASSERT_EQ(native5.layout, &formats::pa5xKmpLayout());
    const KmpFile as4 = toPa4x(native5);
    ASSERT_EQ(as4.layout, &formats::pa4xKmpLayout());
    expectSameContent(native5, as4);
    expectSameContent(native5, toPa5x(as4));
}

TEST(KmpLayoutConversion, ZonesNoMultisampleOwnsAreNotCarried)
{
    KmpFile file =
        formats::parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa4X)));
    ASSERT_GE(file.multisamples.size(), 2u);
    std::size_t zones = 0;
    for (const auto& m : file.multisamples)
        zones += m.zones.size();
    file.zoneRows.push_back(ByteVector(20, 0)); // read but owned by nobody
    const ByteVector out = convertLayout(file, formats::pa5xKmpLayout(), pa4xSampleRowToPa5x, pa4xDrumSampleRowToPa5x,
                                         pa4xZoneRowToPa5x, pa4xMultisampleRowToPa5x);
    EXPECT_EQ(be32(out, 10), zones);
    const KmpFile pa5x = formats::parseKmpFileChecked(out);
    // The second multisample's first zone is where the first one's zones end.
    EXPECT_EQ(be32(pa5x.multisamples[1].record, 32), file.multisamples[0].zones.size());
}

TEST(KmpLayoutConversion, TablesLargerThanTheTargetCountsAreRefusedWhole)
{
    KmpFile file =
        formats::parseKmpFileChecked(testing::kmpPayload(testing::sampleFixtureResources(ResourceLayout::Pa5X)));
    file.sampleRows.resize(65536, file.sampleRows[0]);
    try {
        toPa4x(file);
        FAIL() << "no error";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(),
                  "Tabela T1 e KMP-së do të kishte 65536 rreshta, më shumë se 65535 që mban formati; s'konvertohet");
    }
    file.sampleRows.resize(65535);
    EXPECT_NO_THROW(toPa4x(file));
}

#ifdef BROVANE_CORPUS_DIR
TEST(KmpLayoutConversion, KeyboardWrittenFilesRoundTrip)
{
    const std::filesystem::path root = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa";
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "no corpus";
    int converted = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename() != "RAM.KMP")
            continue;
        SCOPED_TRACE(entry.path().string());
        KmpFile source;
        try {
            const auto listing = formats::readKorfListing(formats::readFileBytes(entry.path()));
            source = formats::parseKmpFileChecked(formats::chunkPayload(listing.entries.at(0)));
        }
        catch (const formats::KorgFormatException&) {
            continue; // not a bank, or a form of another model
        }
        if (source.layout != &formats::pa4xKmpLayout())
            continue;
        const KmpFile pa5x = toPa5x(source);
        EXPECT_EQ(pa5x.layout, &formats::pa5xKmpLayout());
        expectSameContent(source, pa5x);
        expectSameContent(source, toPa4x(pa5x));
        ++converted;
    }
    EXPECT_GT(converted, 0);
}
#endif

} // namespace
} // namespace brovane::convert
