// Pa5X keyboard sets into Pa4X: the part Sounds poured into a template keyboard set, the keyboard sets a Pa5X style
// carries, and their names and Sounds written into a Pa4X style's STS.
#include "app/convert/kst_keyboard_sets.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/midi_file.h"
#include "app/style_ops/style_settings.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_template_fixtures.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
using formats::ByteVector;
using formats::ChunkRef;
using formats::SoundAddress;

// Upper 1 selects 121/64/1; Upper 2 has no MIDI; Upper 3 has MSB and program but no LSB; Lower selects 121/65/4.
ByteVector pa5xKeyboardSet()
{
    return bt::kstKeyboardSetWithParts({bt::soundSelectMidi({121, 64, 1}), std::nullopt,
                                        bt::soundSelectMidi(121, std::nullopt, 3), bt::soundSelectMidi({121, 65, 4})});
}

TEST(KstKeyboardSets, PartSoundsGoIntoTheTemplatesLastFourPartChunks)
{
    struct Case {
        const char* name;
        bt::Bytes templateSet;
        std::array<SoundAddress, 4> sounds;
    };
    const std::vector<Case> cases = {
        {"three 0x0901 and four 0x0900: the 0x0900 chunks",
         bt::pa4xTemplateKeyboardSet(3, 4),
         {SoundAddress{121, 64, 1}, {2, 2, 1}, {2, 2, 2}, {121, 70, 9}}},
        {"eight 0x0901: the last four",
         bt::pa4xTemplateKeyboardSet(8, 0),
         {SoundAddress{121, 64, 1}, {1, 1, 5}, {1, 1, 6}, {121, 70, 9}}},
    };
    const formats::SoundAddressMap map = {{{121, 65, 4}, {121, 70, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector result = convertKstKeyboardSetToPa4x(pa5xKeyboardSet(), c.templateSet, map);
        EXPECT_EQ(keyboardSetSounds(result), c.sounds);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < result.size(); ++i)
            changed += result[i] != c.templateSet[i] ? 1 : 0;
        EXPECT_LE(changed, 6u); // the Sound bytes of two parts, nothing else
        EXPECT_EQ(result.size(), c.templateSet.size());
    }
}

TEST(KstKeyboardSets, RefusesATemplateWithoutFourPartsAndBrokenInput)
{
    try {
        convertKstKeyboardSetToPa4x(pa5xKeyboardSet(), bt::pa4xTemplateKeyboardSet(3, 3), {});
        ADD_FAILURE() << "converted";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Shablloni i Keyboard Set-it s'ka 4 pjesë");
    }
    EXPECT_THROW(convertKstKeyboardSetToPa4x(ByteVector{1, 2, 3}, bt::pa4xTemplateKeyboardSet(0, 4), {}),
                 formats::KorgFormatException);
    // A part whose MIDI does not read fails the whole keyboard set.
    auto broken = bt::kstKeyboardSetBranch("", {bt::soundSelectMidi({121, 64, 1}), {}, {}, {}});
    broken.children[0].children[0].children[0].children[0] =
        formats::KstNode::leaf("Main.mid", formats::SharedBytes(ByteVector{'M', 'T', 'h', 'x'}));
    EXPECT_THROW(convertKstKeyboardSetToPa4x(broken.encode(), bt::pa4xTemplateKeyboardSet(0, 4), {}),
                 formats::MidiFormatException);
}

TEST(KstKeyboardSets, AStyleGivesTheKeyboardSetsOfItsScenesInOrder)
{
    using formats::KstNode;
    const KstNode first = bt::kstKeyboardSetBranch("Piano Set  .ksc", {bt::soundSelectMidi({121, 64, 1}), {}, {}, {}});
    const KstNode third = bt::kstKeyboardSetBranch(
        formats::kstNameFromText("Café.KSC"),
        bt::KeyboardSetPartMidis{std::nullopt, std::nullopt, std::nullopt, bt::soundSelectMidi({121, 64, 4})});
    const KstNode style =
        KstNode::root({KstNode::branch("Main.ssn", {KstNode::branch("KbdSet1.scn", {first}),
                                                    KstNode::branch("KbdSet2.scn", {KstNode::leaf("Other.xml", {})}),
                                                    KstNode::branch("KbdSet3.scn", {third})})},
                      0x0100);
    const std::vector<StyleKeyboardSet> sets = kstStyleKeyboardSets(style.encode());
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], (StyleKeyboardSet{"Piano Set", {SoundAddress{121, 64, 1}, {}, {}, {}}}));
    EXPECT_EQ(sets[1], (StyleKeyboardSet{"Café", KeyboardSetPartSounds{std::nullopt, std::nullopt, std::nullopt,
                                                                       SoundAddress{121, 64, 4}}}));
    EXPECT_TRUE(kstStyleKeyboardSets(KstNode::root({}, 0x0100).encode()).empty());
}

// The STS of a settings payload: (name field bytes up to the first zero, the four part Sounds when there are four).
struct Sts {
    std::string name;
    std::vector<SoundAddress> sounds;
    friend bool operator==(const Sts&, const Sts&) = default;
};
std::vector<Sts> stsOf(const formats::KorfItem& style)
{
    const ByteVector payload = style_ops::styleSettingsPayload(style);
    std::vector<Sts> out;
    for (const ChunkRef& sts : ChunkRef(payload, 0).child(0x0100).children()) {
        if (sts.id() != 0x0300)
            continue;
        const ChunkRef body = sts.child(0x0A01);
        const auto field = body.child(0x0F00).body().subspan(4);
        Sts s{std::string(field.begin(), std::find(field.begin(), field.end(), 0)), {}};
        for (const ChunkRef& part : body.descendantsWithId(0x0901))
            s.sounds.push_back({part.body()[12], part.body()[13], part.body()[15]});
        out.push_back(s);
    }
    return out;
}

TEST(KstKeyboardSets, NamesAndSoundsGoIntoTheStyleSts)
{
    bt::StyleFixture fixture;
    const std::array<SoundAddress, 4> old = {SoundAddress{121, 0, 1}, {121, 0, 2}, {121, 0, 3}, {121, 0, 4}};
    for (const char* name : {"One", "Two", "Three", "Four"})
        fixture.singleTouch.push_back({name, old});
    const formats::KorfItem style = fixture.item();
    const ByteVector before = style_ops::styleSettingsPayload(style);

    const std::vector<StyleKeyboardSet> sets = {
        {"Piano Set", {SoundAddress{121, 64, 1}, {}, SoundAddress{121, 64, 3}, {}}},
        {"Caf\xC3\xA9 \xE2\x98\x85 \xF0\x9F\x8E\xB9!", {}},
    };
    const formats::KorfItem written = writeStyleKeyboardSets(style, sets);
    const std::vector<Sts> expected = {
        {"Piano Set", {{121, 64, 1}, old[1], {121, 64, 3}, old[3]}},
        {"Caf_ _ __!", {old.begin(), old.end()}},
        {"Three", {old.begin(), old.end()}},
        {"Four", {old.begin(), old.end()}},
    };
    EXPECT_EQ(stsOf(written), expected);
    EXPECT_EQ(style_ops::styleSettingsPayload(style), before);

    // The name field (37 bytes here) keeps its last byte zero.
    const formats::KorfItem longName = writeStyleKeyboardSets(style, {{std::string(50, 'x'), {}}});
    EXPECT_EQ(stsOf(longName)[0].name, std::string(36, 'x'));
}

TEST(KstKeyboardSets, StsWithoutFourPartsOrRoomForAName)
{
    const auto settings = [](std::size_t nameBody, int parts) {
        bt::Bytes body = bt::chunk(0x0F00, 0, 8, bt::Bytes(nameBody, 0));
        for (int p = 0; p < parts; ++p)
            body = bt::concat({body, bt::chunk(0x0901, 1, 8, bt::Bytes(24, 7))});
        return bt::chunk(0x0000, 0, 0, bt::chunk(0x0100, 0, 0, bt::chunk(0x0300, 0, 0, bt::chunk(0x0A01, 0, 0, body))));
    };
    const ByteVector data = bt::StyleFixture{}.dataPayload();
    const StyleKeyboardSet set{"Set", {SoundAddress{121, 64, 1}, {}, {}, {}}};

    const auto threeParts = bt::styleItem("S", data, settings(12, 3));
    const std::vector<Sts> written = stsOf(writeStyleKeyboardSets(threeParts, {set}));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "Set");
    EXPECT_EQ(written[0].sounds, std::vector<SoundAddress>(3, SoundAddress{7, 7, 7}));

    EXPECT_THROW(writeStyleKeyboardSets(bt::styleItem("S", data, settings(4, 4)), {set}), std::out_of_range);
    // Five bytes hold no character: the field stays zero.
    EXPECT_EQ(stsOf(writeStyleKeyboardSets(bt::styleItem("S", data, settings(5, 4)), {set}))[0].name, "");
}

} // namespace
} // namespace brovane::convert
