#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::ByteVector;
using formats::KorfItem;
using formats::SoundAddress;
using testing::TempoForm;

bool sameItem(const KorfItem& a, const KorfItem& b)
{
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!a.entries[i].chunk.isSameSliceAs(b.entries[i].chunk))
            return false;
    return a.entries.size() == b.entries.size();
}

testing::StyleFixture withForm(TempoForm form)
{
    testing::StyleFixture fixture;
    fixture.tempoForm = form;
    fixture.tempo = 100;
    return fixture;
}

// The offsets whose bytes differ between two payloads of one size.
std::vector<std::size_t> changedBytes(const ByteVector& a, const ByteVector& b)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            out.push_back(i);
    return out;
}

TEST(StyleSettings, TempoFieldsOfEachForm)
{
    struct Case {
        TempoForm form;
        std::size_t copies;
    } cases[] = {{TempoForm::general, 0}, {TempoForm::plain, 0}, {TempoForm::tempoChunks, 3}};
    for (const Case& c : cases) {
        const KorfItem style = withForm(c.form).item();
        const ByteVector before = settingsBytes(style);
        EXPECT_EQ(tempoFieldOffsets(before).size(), c.copies) << static_cast<int>(c.form);
        const KorfItem faster = withTempo(style, 120);
        EXPECT_FALSE(sameItem(faster, style));
        EXPECT_EQ(formats::decodeSetStyle(faster).tempo(), std::optional<int>(120));
        const ByteVector after = settingsBytes(faster);
        // Each field holds 00 64 (100) before and 00 78 (120) after: only its low byte moves.
        std::vector<std::size_t> expected;
        if (const auto main = formats::styleTempoFieldOffset(before))
            expected.push_back(*main + 1);
        for (std::size_t at : tempoFieldOffsets(before))
            expected.push_back(at + 1);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(changedBytes(before, after), expected) << static_cast<int>(c.form);
        for (std::size_t at : expected)
            EXPECT_EQ(after[at], 0x78);
    }
    EXPECT_EQ(formats::styleTempoFieldOffset(settingsBytes(withForm(TempoForm::plain).item())),
              std::optional<std::size_t>(24));
    try {
        withTempo(withForm(TempoForm::shortGeneral).item(), 120);
        FAIL();
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka fushë Tempo të lexueshme.");
    }
    for (int bpm : {29, 251})
        EXPECT_THROW(withTempo(withForm(TempoForm::general).item(), bpm), shell::UserError);
    EXPECT_EQ(formats::decodeSetStyle(writeTempo(withForm(TempoForm::general).item(), 300)).tempo(), std::nullopt);
}

TEST(StyleSettings, PayloadsAndTheirReplacement)
{
    const KorfItem style = withForm(TempoForm::general).item();
    const ByteVector data = dataBytes(style);
    EXPECT_TRUE(sameItem(replaceStyleData(style, data, data), style));
    ByteVector broken = data;
    broken.resize(broken.size() - 3);
    EXPECT_THROW(replaceStyleData(style, data, broken), formats::KorgFormatException);
    const ByteVector settings = settingsBytes(style);
    ByteVector changed = settings;
    changed.back() ^= 1;
    const KorfItem replaced = replaceStyleSettings(style, settings, changed);
    EXPECT_EQ(settingsBytes(replaced), changed);
    EXPECT_TRUE(replaced.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));

    KorfItem bare = style;
    bare.entries.pop_back();
    try {
        settingsBytes(bare);
        FAIL();
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_NE(std::string(e.what()).find("Style settings chunk missing"), std::string::npos);
    }
    EXPECT_THROW(withSettingsPayload(bare, settings), std::logic_error);
}

TEST(StyleSettings, TrackSettingsRules)
{
    testing::StyleFixture fixture;
    fixture.elements[0].tracks[3] = {90, SoundAddress{121, 0, 0}, 10, 70};
    fixture.elements[5].tracks[3] = {100, SoundAddress{121, 0, 0}, 60, 127};
    const KorfItem style = fixture.item();
    const formats::SetStyle decoded = formats::decodeSetStyle(style);
    const std::optional<int> all;
    struct Case {
        std::optional<int> element;
        int track;
        TrackSettings settings;
        const char* message;
    } cases[] = {
        {0, 8, {}, "Track i panjohur"},
        {15, 3, {}, "Element i panjohur"},
        {0, 3, {128, {}, {}, {}}, "Expression duhet të jetë 0–127"},
        {0, 3, {{}, {}, -1, {}}, "Tastet duhet të jenë 0–127"},
        {0, 3, {{}, SoundAddress{121, 0, 128}, {}, {}}, "Tingulli duhet të ketë vlera 0–127"},
        {0, 0, {{}, {}, 40, {}}, "Track-et Drum dhe Perc s'kanë diapazon tastesh"},
        {0, 3, {{}, {}, 80, {}}, "Tasti i ulët është mbi tastin e lartë"},
        {all, 3, {{}, {}, {}, 50}, "Tasti i ulët është mbi tastin e lartë"}, // element 5's low key is 60
        {0, 3, {{}, {}, {}, 50}, nullptr},
    };
    for (const Case& c : cases) {
        const auto message = validateTrackSettings(decoded, c.element, c.track, c.settings);
        EXPECT_EQ(message, c.message ? std::optional<std::string>(c.message) : std::nullopt) << c.track;
        if (c.message) {
            EXPECT_THROW(setTrackSettings(style, c.settings, c.track, c.element), shell::UserError);
        }
    }
    EXPECT_TRUE(sameItem(setTrackSettings(style, {90, {}, {}, {}}, 3, 0), style)); // already 90
    EXPECT_TRUE(sameItem(setTrackSettings(style, {}, 3, 0), style));

    const formats::SetStyle one = formats::decodeSetStyle(setTrackSettings(style, {77, {}, {}, {}}, 3, 5));
    EXPECT_EQ(one.elements[5].tracks[3].expression, 77);
    EXPECT_EQ(one.elements[0].tracks[3].expression, 90);
    const formats::SetStyle every =
        formats::decodeSetStyle(setTrackSettings(style, {{}, SoundAddress{121, 9, 9}, {}, {}}, 4));
    for (const auto& e : every.elements)
        EXPECT_EQ(e.tracks[4].sound, (SoundAddress{121, 9, 9})) << e.index;
}

TEST(StyleSettings, MaskLayoutWritesOnlyTheElementsItHolds)
{
    testing::StyleFixture fixture;
    fixture.rootId = 0x0104;
    fixture.maskLayout = true;
    fixture.patterns = {{0x0200, 1536, {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(96, 36)}, {}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{0, 0, 1}}}};
    fixture.elements[0] = var1;
    const KorfItem style = fixture.item();
    EXPECT_TRUE(sameItem(setTrackSettings(style, {5, {}, {}, {}}, 3, 6), style)); // Fill1 is not held
    const KorfItem written = setTrackSettings(style, {5, {}, {}, {}}, 3);
    EXPECT_EQ(formats::decodeSetStyle(written).elements[0].tracks[3].expression, 5);
}

TEST(StyleSettings, BatchRequestsForOneTrackAddUp)
{
    const KorfItem style = testing::StyleFixture{}.item();
    const auto result =
        setTrackSettingsBatch(style, {{2, 3, {91, {}, {}, {}}}, {2, 3, {{}, SoundAddress{121, 1, 2}, {}, {}}}});
    EXPECT_TRUE(result.problems.empty());
    const formats::SetStyle after = formats::decodeSetStyle(result.style);
    const formats::ElementTrack& track = after.elements[2].tracks[3];
    EXPECT_EQ(track.expression, 91);
    EXPECT_EQ(track.sound, (SoundAddress{121, 1, 2}));
}

} // namespace
} // namespace brovane::style_ops
