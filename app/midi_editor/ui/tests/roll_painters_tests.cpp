// The piano roll's painters drawn into images and probed at known pixels: note colours by velocity and selection,
// loop shading, the playhead, ruler labels by beat width, drum names, velocity bars, and the repaint rules.
#include "app/midi_editor/ui/roll_painters.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace brovane::midi_editor {
namespace {

template <typename Painter> QImage render(const Painter& painter, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    painter.paint(p, QSizeF(width, height));
    return image;
}

QColor blend(const QColor& over, double alpha, const QColor& under)
{
    return QColor::fromRgbF(static_cast<float>(over.redF() * alpha + under.redF() * (1 - alpha)),
                            static_cast<float>(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            static_cast<float>(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

int pixelsLike(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                ++count;
        }
    return count;
}

EditNote note(std::int64_t start, std::int64_t length, int pitch, int velocity)
{
    return EditNote::from({start, length, pitch, velocity, 64});
}

TEST(MidiEditorGridPainter, NotesTakeTheirColourRoles)
{
    NoteGridPainter grid;
    grid.clip.length = 3072;
    grid.pixelsPerTick = 0.1;
    grid.rowHeight = 12;
    grid.clip.notes = {note(96, 500, 60, 127), note(96, 500, 62, 1), note(96, 500, 64, 64), note(1700, 0, 65, 100)};
    grid.selection = {grid.clip.notes[2].id};
    grid.playheadTick = 2500;
    const QImage image = render(grid, 308, 128 * 12);
    const auto centre = [&](int pitch, double x) {
        return image.pixelColor(static_cast<int>(x), (127 - pitch) * 12 + 6);
    };
    expectNear(centre(60, 30), roll_colours::note); // full velocity: opaque amber
    // Velocity 1 over a white-key row (62 is D): alpha 0.45 + 0.55 / 127.
    expectNear(centre(62, 30), blend(roll_colours::note, 0.45 + 0.55 / 127, roll_colours::whiteRow));
    expectNear(centre(64, 30), roll_colours::selected);
    // A note of length 0 is still 3 px wide.
    expectNear(centre(65, 171.5), roll_colours::note, 40);
    // The playhead line, away from every note, over a black-key row (61 is C#).
    expectNear(image.pixelColor(250, (127 - 61) * 12 + 6), roll_colours::note, 40);
    // Rows of black and white keys, and the second bar a little lighter.
    expectNear(image.pixelColor(100, (127 - 61) * 12 + 6), roll_colours::blackRow, 2);
    expectNear(image.pixelColor(200, (127 - 61) * 12 + 6), blend(Qt::white, 10 / 255.0, roll_colours::blackRow), 2);
    expectNear(image.pixelColor(100, (127 - 72) * 12 + 6), roll_colours::whiteRow, 8);
}

TEST(MidiEditorGridPainter, LoopShadesOutsideAndDrawsItsEdges)
{
    NoteGridPainter grid;
    grid.clip.length = 3072;
    grid.pixelsPerTick = 0.1;
    grid.snapTicks = 3072; // keep grid lines out of the probes
    grid.beatTicks = 3072;
    grid.barTicks = 3072;
    grid.playheadTick = 3072;
    grid.loop = TickRange{1000, 2000};
    const QImage image = render(grid, 308, 128 * 12);
    const int y = (127 - 72) * 12 + 6;
    expectNear(image.pixelColor(50, y), blend(Qt::black, 0.4, roll_colours::whiteRow), 3);
    expectNear(image.pixelColor(150, y), roll_colours::whiteRow, 3);
    expectNear(image.pixelColor(250, y), blend(Qt::black, 0.4, roll_colours::whiteRow), 3);
    expectNear(image.pixelColor(100, y), roll_colours::loopEdge, 40);
}

TEST(MidiEditorRulerPainter, BeatLabelsOnlyWhenABeatIsWiderThan34Pixels)
{
    const auto labelPixels = [](double zoom) {
        RulerPainter ruler;
        ruler.clipLength = 1536;
        ruler.pixelsPerTick = zoom;
        ruler.playheadTick = 0;
        const QImage image = render(ruler, static_cast<int>(1536 * zoom) + 1, 35);
        const int beat2 = static_cast<int>(384 * zoom);
        return pixelsLike(image, QRect(beat2 + 3, 15, 20, 12), QColor(0x9A, 0x96, 0x8E), 60);
    };
    EXPECT_GT(labelPixels(0.1), 0);  // 38.4 px beats
    EXPECT_EQ(labelPixels(0.08), 0); // 30.7 px beats
    // The bar label is amber, always; the playhead marker too.
    RulerPainter ruler{3072, 0.05, 1536, 1536, 384, std::nullopt};
    const QImage image = render(ruler, 155, 35);
    EXPECT_GT(pixelsLike(image, QRect(79, 15, 14, 12), roll_colours::note, 60), 0);
    expectNear(image.pixelColor(76, 15), roll_colours::note, 10);
}

TEST(MidiEditorKeyPainter, DrumRowsShowNamesAndLitKeys)
{
    KeyColumnPainter keys;
    keys.drumMode = true;
    keys.rowHeight = 20;
    keys.drumRows = std::vector<int>{38, 90};
    keys.litPitches = {90};
    const QImage image = render(keys, 170, 40);
    // "Snare" in the name colour right of "D2  "; 90 has no name.
    const QColor nameColour(0xC8, 0xCC, 0xD2);
    EXPECT_GT(pixelsLike(image, QRect(60, 2, 100, 16), nameColour, 60), 8);
    EXPECT_EQ(pixelsLike(image, QRect(60, 22, 100, 16), nameColour, 30), 0);
    expectNear(image.pixelColor(9, 30), roll_colours::lit);
    expectNear(image.pixelColor(9, 10), QColor(0xE6, 0xE6, 0xE6)); // 38 is a D: a white key
}

TEST(MidiEditorLanePainter, BarsGrowWithVelocityAndSelectionColoursThem)
{
    VelocityLanePainter lane;
    lane.pixelsPerTick = 0.1;
    lane.clip.length = 1536;
    lane.clip.notes = {note(100, 400, 60, 127), note(800, 400, 60, 64)};
    lane.selection = {lane.clip.notes[1].id};
    const QImage image = render(lane, 154, 62);
    expectNear(image.pixelColor(14, 6), roll_colours::note);      // 127 reaches 4 px below the top
    expectNear(image.pixelColor(84, 60), roll_colours::selected); // the selected bar
    expectNear(image.pixelColor(84, 20), roll_colours::laneBackground);
    expectNear(image.pixelColor(100, 60), roll_colours::laneBackground); // bars are at most 8 px wide
}

TEST(MidiEditorRepaint, RulesFollowTheirFields)
{
    const RulerPainter ruler{1536, 0.1, 0, 1536, 384, std::nullopt};
    RulerPainter moved = ruler;
    EXPECT_FALSE(moved.shouldRepaint(ruler));
    moved.playheadTick = 10;
    EXPECT_TRUE(moved.shouldRepaint(ruler));
    const auto names = std::make_shared<const std::map<int, std::string>>();
    const KeyColumnPainter keys{true, 12, std::vector<int>{36}, names, {}};
    KeyColumnPainter same = keys;
    EXPECT_FALSE(same.shouldRepaint(keys));
    same.drumNames = std::make_shared<const std::map<int, std::string>>(); // equal content, another map
    EXPECT_TRUE(same.shouldRepaint(keys));
    EXPECT_TRUE(NoteGridPainter{}.shouldRepaint(NoteGridPainter{}));
    EXPECT_EQ(gmDrumNames().at(38), "Snare");
    EXPECT_EQ(gmDrumNames().size(), 47u);
}

} // namespace
} // namespace brovane::midi_editor
