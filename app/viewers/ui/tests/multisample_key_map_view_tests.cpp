// The keyboard map of a multisample as drawn: key colours and heights, tooltips and the zone rows.
#include "app/viewers/ui/multisample_key_map_view.h"

#include "app/shell/translator.h"
#include "app/synth_engine/synth_zone.h"
#include "app/viewers/tests/resource_index_support.h"

#include "testing/qt/screenshots.h"

#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

TEST(MultisampleKeyMapView, DrawsTheKeysByZoneAndListsTheZones)
{
    auto r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    std::vector<bt::FixtureZone> zones;
    for (int z = 0; z < 10; ++z)
        zones.push_back({z == 4 ? -1 : z % 2, static_cast<std::uint8_t>(z == 9 ? 127 : 10 * z + 19),
                         static_cast<std::uint8_t>(z % 2 ? 57 : 60)});
    r.multisamples.push_back({"Strings Ten", bt::fixtureId(0x05, 0x31, 0x202), zones});
    const auto index = test::indexOf(r);
    ASSERT_TRUE(index->kmpFile);
    shell::Translator translate;
    MultisampleKeyMapView view(index->kmpFile->multisamples.at(2), *index, translate);
    view.resize(768, 420);
    const auto shot = bt::saveScreenshot(view, "sounds", "multisamples-keymap");
    ASSERT_TRUE(shot);

    EXPECT_EQ(view.findChild<QLabel*>("sndKeyMapHeading")->text(), "Strings Ten  ·  10 zona");
    auto* list = view.findChild<QListWidget*>("sndZoneList");
    ASSERT_EQ(list->count(), 10);
    EXPECT_EQ(list->item(4)->text().toStdString(), "Sample i fabrikës\nroot C4 · deri në B3 · - Hz");
    EXPECT_EQ(list->item(1)->text().toStdString(), "Shared A3\nroot A3 · deri në F1 · 44100 Hz");

    auto* strip = view.findChild<KeyStrip*>("sndKeyStrip");
    ASSERT_TRUE(strip);
    const QImage keys = strip->grab().toImage();
    const double keyWidth = strip->width() / 128.0;
    const auto centre = [&](int key, int y) { return keys.pixelColor(int((key + 0.5) * keyWidth), y); };
    // Key 101 (F7) plays zone 9: amber, a white key full height. Key 102 (F#7), also zone 9, is a black key: amber
    // in the middle, nothing drawn above it.
    EXPECT_EQ(centre(101, 2), QColor(0xFF, 0xC1, 0x07));
    EXPECT_EQ(centre(102, KeyStrip::kHeight / 2), QColor(0xFF, 0xC1, 0x07));
    EXPECT_NE(centre(102, 2), QColor(0xFF, 0xC1, 0x07));
    EXPECT_EQ(centre(0, 30), QColor(0x00, 0x96, 0x88));
    EXPECT_EQ(strip->keyAt(QPoint(int(102.5 * keyWidth), 2)), -1);
    EXPECT_EQ(strip->keyAt(QPoint(int(102.5 * keyWidth), 30)), 102);
}

} // namespace
} // namespace brovane::viewers
