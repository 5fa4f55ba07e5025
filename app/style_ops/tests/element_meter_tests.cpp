/*
 * Checks setElementTimeSignature, which rewrites the meter of one element in a style. The meter is
 * a single byte, numerator * 8 plus the power of two of the denominator, and the tests compare the
 * decoded style before and after to show that the rest stays put. Values that do not fit the byte
 * raise UserError, while an element the style does not contain raises KorgFormatException.
 */
#include "app/shell/user_error.h"
#include "app/style_ops/element_meter.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::KorfItem;

testing::StyleFixture musicInVar2()
{
    testing::StyleFixture fixture;
    fixture.patterns.push_back({0x0200, 1536, {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(96, 36)}});
    testing::FixtureElement var2;
    var2.chordVariations.push_back({1536, {{0, 0, 1}}});
    fixture.elements[1] = var2;
    return fixture;
}

// A difference in size counts as that many differing bytes, added to the mismatches in the part
// both have.
std::size_t differingBytes(formats::ByteView a, formats::ByteView b)
{
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += a[i] != b[i] ? 1 : 0;
    return count;
}

TEST(ElementMeter, StoresNumeratorTimesEightPlusTheExponent)
{
    struct Case {
        int element, numerator, denominator, stored;
    };
    // 6/8 is 6 * 8 + 3 = 51, and 31/128 is 31 * 8 + 7 = 255, the largest value. A denominator of 3
    // gets exponent 2, the same as 4, so 3/3 is stored as 26.
    const std::vector<Case> cases{
        {0, 3, 4, 26},  {1, 6, 8, 51},  {2, 12, 8, 99},    {3, 3, 3, 26},
        {14, 5, 1, 40}, {7, 7, 16, 60}, {4, 31, 128, 255}, {0, 4, 4, 34},
    };
    const KorfItem style = musicInVar2().item();
    const formats::SetStyle before = formats::decodeSetStyle(style);
    for (const Case& c : cases) {
        const KorfItem changed = setElementTimeSignature(style, c.element, c.numerator, c.denominator);
        const formats::SetStyle after = formats::decodeSetStyle(changed);
        EXPECT_EQ(after.elements[static_cast<std::size_t>(c.element)].meterByte, c.stored)
            << c.numerator << "/" << c.denominator;
        // Only the meter byte moves: the other elements, the notes and the settings entry stay.
        EXPECT_LE(differingBytes(before.dataPayload, after.dataPayload), 1u);
        // One byte appended at the end would still pass the limit above, so the size is checked by
        // itself.
        EXPECT_EQ(after.dataPayload.size(), before.dataPayload.size());
        for (int e = 0; e < formats::kStyleElementCount; ++e)
            if (e != c.element) {
                EXPECT_EQ(after.elements[static_cast<std::size_t>(e)].meterByte,
                          before.elements[static_cast<std::size_t>(e)].meterByte);
            }
        // An assertion that stops the test, because the checks below index into the entries.
        ASSERT_EQ(changed.entries.size(), style.entries.size());
        EXPECT_TRUE(changed.entries[1].chunk.isSameSliceAs(style.entries[1].chunk));
        EXPECT_TRUE(changed.entries[0].record.isSameSliceAs(style.entries[0].record));
    }
}

TEST(ElementMeter, RefusesAMeterTheByteCannotHold)
{
    const KorfItem style = musicInVar2().item();
    struct Case {
        int element, numerator, denominator;
    };
    // The numerator must be 1 to 31 and the exponent at most 7: 32 * 8 is already 256, and a
    // denominator of 256 needs exponent 8.
    for (const Case c : {Case{0, 0, 4}, Case{0, 32, 4}, Case{0, 4, 0}, Case{0, 4, 256}, Case{0, -3, 4}, Case{15, 4, 4},
                         Case{-1, 4, 4}})
        EXPECT_THROW(setElementTimeSignature(style, c.element, c.numerator, c.denominator), shell::UserError)
            << c.element << " " << c.numerator << "/" << c.denominator;
}

TEST(ElementMeter, AStyleWithoutTheElementIsRefusedAsOld)
{
    testing::StyleFixture fixture = musicInVar2();
    fixture.maskLayout = true; // only Var2 is written
    fixture.rootId = 0x0104;
    const KorfItem style = fixture.item();
    // The element that is present can still be changed, so the refusal below comes from the
    // missing element and not from the kind of style.
    EXPECT_EQ(formats::decodeSetStyle(setElementTimeSignature(style, 1, 3, 4)).elements[1].meterByte, 26);
    try {
        setElementTimeSignature(style, 0, 3, 4);
        ADD_FAILURE() << "an absent element was changed";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Ky stil i vjetër nuk e ka këtë element.");
    }
}

} // namespace
} // namespace brovane::style_ops
