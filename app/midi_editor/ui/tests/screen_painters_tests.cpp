// The painters of the tone generator, sampler and stems screens drawn into images and probed at known pixels, with
// their repaint rules; each is also written as painters-<name>.png on sample data.
#include "app/midi_editor/ui/screen_painters.h"

#include "testing/qt/screenshots.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::midi_editor {
namespace {

// Each image starts from this fill, so the colours expected of translucent shapes further down are
// computed as blends with it.
const QColor kBackground(0x20, 0x22, 0x26);

template <typename Draw> QImage drawn(int width, int height, Draw draw)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter p(&image);
    draw(p);
    return image;
}
// The painter is given the image's own size, so one painter unit is one pixel and the tests can
// compute probe positions straight from the layout's numbers.
template <typename Painter> QImage render(const Painter& painter, int width, int height)
{
    return drawn(width, height, [&](QPainter& p) { painter.paint(p, QSizeF(width, height)); });
}

// Compares channel by channel and ignores alpha. The default tolerance of 40 lets the softened
// edge pixels of a thin line still count as the line's colour.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
// Whether any pixel within `radius` of (x, y) is near the colour.
bool colourAround(const QImage& image, int x, int y, const QColor& colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint at(x + dx, y + dy);
            // A probe may reach over the edge: around x = 198 with radius 2 it covers 196 to 200,
            // and 200 is outside an image 200 wide. Such points are skipped, not read.
            if (image.rect().contains(at) && near(image.pixelColor(at), colour))
                return true;
        }
    return false;
}
// Counts over the whole image with a tolerance of 24, tighter than the default of `near`, so fewer
// blended pixels pass for the colour.
int countNear(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), colour, 24) ? 1 : 0;
    return count;
}
void save(const QImage& image, const char* name)
{
    const std::filesystem::path path = testing::screenshotFolder() / (std::string("painters-") + name + ".png");
    // Only the saved copy is enlarged; the probes read the image at its drawn size. A picture that
    // can't be written fails the test.
    EXPECT_TRUE(image.scaled(image.size() * 3).save(QString::fromStdString(path.string()))) << name;
}

const QColor& amber = screen_colours::amber;

TEST(EnvelopePainter, SegmentsAreLogarithmicAndAZeroEnvelopeKeepsOnlyItsHold)
{
    const EnvelopePainter zero{0, 0, 0.5, 0};
    // The third field is the sustain's level, not a time, so it adds nothing to a width. With the
    // three times at zero, the hold takes the full 200 pixels.
    EXPECT_EQ(zero.segmentWidths(200), (std::vector<double>{0, 0, 200, 0}));
    const QImage flat = render(zero, 200, 40);
    // Up and down at the left edge, level at the sustain (40 − 0.5 × 38 = 21), then straight down at the right.
    EXPECT_TRUE(colourAround(flat, 100, 21, amber));
    // Radius 3 covers y 7 to 13, well above the sustain line at 21, so a sloping attack or decay
    // drawn across the middle would be caught here.
    EXPECT_FALSE(colourAround(flat, 100, 10, amber, 3));
    EXPECT_TRUE(colourAround(flat, 1, 5, amber));
    EXPECT_TRUE(colourAround(flat, 198, 35, amber));

    const EnvelopePainter shaped{0.5, 1.0, 0.25, 2.0};
    const std::vector<double> widths = shaped.segmentWidths(400);
    // A time t weighs ln(1 + 20t): 0.5 gives ln 11, 1.0 gives ln 21 and 2.0 gives ln 41, while the
    // hold has the fixed weight ln 13. The total is about 11.72, so of 400 pixels the attack gets
    // about 81.8 and the release about 126.7.
    const double total = std::log(11.0) + std::log(21.0) + std::log(13.0) + std::log(41.0);
    EXPECT_NEAR(widths[0], std::log(11.0) / total * 400, 1e-9);
    EXPECT_NEAR(widths[3], std::log(41.0) / total * 400, 1e-9);
    const QImage image = render(shaped, 400, 40);
    EXPECT_TRUE(colourAround(image, static_cast<int>(widths[0]), 2, amber)); // the attack's peak
    save(image, "envelope");

    EXPECT_FALSE(shaped.shouldRepaint(EnvelopePainter{0.5, 1.0, 0.25, 2.0}));
    // A change of the sustain level alone, which moves no segment sideways, must still cause a
    // repaint.
    EXPECT_TRUE(shaped.shouldRepaint(EnvelopePainter{0.5, 1.0, 0.3, 2.0}));
}

TEST(WaveThumbnailPainter, ASilentWaveIsAFlatLineAndAWaveFillsNineTenths)
{
    // All samples are zero, so there is no peak to scale by; the painter must still draw a line
    // through the middle, at 15 of 30, from edge to edge.
    auto silent = std::make_shared<const std::vector<double>>(64, 0.0);
    const QImage flat = render(WaveThumbnailPainter{silent}, 70, 30);
    for (int x : {2, 35, 67})
        EXPECT_TRUE(colourAround(flat, x, 15, amber)) << x;
    EXPECT_FALSE(colourAround(flat, 35, 4, amber, 2));

    std::vector<double> sine;
    // One full period over 63 steps puts the crest a quarter of the way along, at x 17.5 of 70,
    // and the trough at 52.5. The low amplitude of 0.3 makes the scaling visible: unscaled, the
    // crest would rise only 4.5 pixels, to y 10.5, outside the probe.
    for (int i = 0; i < 64; ++i)
        sine.push_back(0.3 * std::sin(2 * std::numbers::pi * i / 63));
    const WaveThumbnailPainter wave{std::make_shared<const std::vector<double>>(sine)};
    const QImage image = render(wave, 70, 30);
    // Scaled to its peak: the crest 0.9 of the half height above the middle (15 − 13.5).
    EXPECT_TRUE(colourAround(image, 17, 2, amber, 2));
    EXPECT_TRUE(colourAround(image, 52, 28, amber, 2));
    save(image, "wave-thumbnail");

    EXPECT_FALSE(wave.shouldRepaint(WaveThumbnailPainter{wave.samples}));
    // The rule compares the shared pointer, not the samples: equal numbers in a new vector still
    // repaint. Samples changed in place behind the same pointer would therefore go unnoticed.
    EXPECT_TRUE(wave.shouldRepaint(WaveThumbnailPainter{std::make_shared<const std::vector<double>>(sine)}));
}

TEST(GlideCurvePainter, TheGraphHasItsGuidesAndScoopTheThumbnailOnlyItsCurve)
{
    std::vector<double> rising;
    // A curve of n segments has n + 1 points, hence the `<=`. Squaring i / 80 gives 0.25 at point
    // 40 and 1 at point 80, the two heights probed below.
    for (int i = 0; i <= GlideCurvePainter::segments(false); ++i)
        rising.push_back(std::pow(i / 80.0, 2));
    GlideCurvePainter graph{rising, 150, R"({"glide":0.2,"scoop":150})", false};
    const QImage image = render(graph, 200, 92);
    const int top = static_cast<int>(std::lround(graph.topMargin(92))); // 0.18 × 92
    EXPECT_TRUE(colourAround(image, 198, top, amber, 2));               // the curve reaches 1 at the right
    // Halfway the value is 0.25: a quarter of the way up from the bottom to the top margin.
    EXPECT_TRUE(colourAround(image, 100, static_cast<int>(std::lround(92 - 0.25 * (92 - 0.18 * 92))), amber, 2));
    EXPECT_TRUE(colourAround(image, 40, top, QColor(0x5F, 0x61, 0x64), 1)); // the white guide at alpha 0.24
    EXPECT_TRUE(colourAround(image, 180, top + 8, screen_colours::scoop, 2));
    save(image, "glide-graph");

    std::vector<double> thumbPoints;
    for (int i = 0; i <= GlideCurvePainter::segments(true); ++i)
        thumbPoints.push_back(i / 24.0);
    // The thumbnail gets the same scoop of 150 as the graph, so the zero count below shows that
    // the flag suppresses the mark, not a missing value. Its straight ramp passes 0.5 at the
    // image's centre, (11, 7).
    const GlideCurvePainter thumbnail{thumbPoints, 150, "{}", true};
    const QImage small = render(thumbnail, 22, 14);
    EXPECT_EQ(countNear(small, screen_colours::scoop), 0);
    EXPECT_TRUE(colourAround(small, 11, 7, amber, 1));
    save(small, "glide-thumbnail");

    // Here the points and the scoop differ but the settings text is the same, and no repaint is
    // asked for. The text stands for the whole curve, so whoever changes the points must pass a
    // changed text as well.
    EXPECT_FALSE(graph.shouldRepaint(GlideCurvePainter{{}, 0, graph.settingsJson, false}));
    EXPECT_TRUE(graph.shouldRepaint(GlideCurvePainter{rising, 150, R"({"glide":0.3,"scoop":150})", false}));
}

TEST(ZoneMapPainter, ZonesSitByKeyAndVelocityWithTheirRootsAndTheSelectionOutlined)
{
    // A zone is low key, high key, root, low velocity and high velocity; the final 1 is the index
    // of the selected zone.
    const ZoneMapPainter map{{{0, 47, 36, 0, 127}, {48, 71, 60, 64, 64}, {72, 127, 84, 0, 100}}, 1};
    const QSizeF size(512, 46);
    // Equal velocities still give two pixels.
    const QRectF thin = ZoneMapPainter::zoneRect(map.zones[1], size);
    EXPECT_DOUBLE_EQ(thin.height(), 2.0);
    EXPECT_DOUBLE_EQ(thin.left(), 48 * 4.0);
    // 512 pixels over 128 keys make 4 pixels a key. The high key belongs to the zone, so a zone up
    // to key 71 ends where key 72 begins, at 288.
    EXPECT_DOUBLE_EQ(thin.right(), 72 * 4.0);
    const QRectF full = ZoneMapPainter::zoneRect(map.zones[0], size);
    EXPECT_DOUBLE_EQ(full.top(), 0);
    // The full velocity range fills y 0 to 32, which leaves the lower 14 of the 46 pixels to the
    // keyboard strip probed at y 40.
    EXPECT_DOUBLE_EQ(full.bottom(), 32);

    const QImage image = render(map, 512, 46);
    EXPECT_TRUE(near(image.pixelColor(2, 40), Qt::white, 10));               // key 0
    EXPECT_TRUE(near(image.pixelColor(6, 40), QColor(0x04, 0x05, 0x05), 6)); // key 1, black over the background
    // The root's mark is in the middle of its key: 36 × 4 + 2 = 146.
    EXPECT_TRUE(colourAround(image, 146, 40, QColor(0xFF, 0x52, 0x52), 1));  // root 36
    const QColor first = ZoneMapPainter::zoneColour(0, false);
    // A zone that isn't selected is painted at 0.55 opacity, so the expected colour is 0.55 of the
    // zone's colour plus 0.45 of the background.
    const QColor unselected = QColor::fromRgbF(first.redF() * 0.55f + kBackground.redF() * 0.45f,
                                               first.greenF() * 0.55f + kBackground.greenF() * 0.45f,
                                               first.blueF() * 0.55f + kBackground.blueF() * 0.45f);
    EXPECT_TRUE(near(image.pixelColor(100, 16), unselected, 6));
    EXPECT_TRUE(colourAround(image, 240, static_cast<int>(thin.top()), Qt::white, 1)); // the selected zone's outline
    save(image, "zone-map");
}

TEST(SampleWavePainter, ColumnsSpanTheirSamplesAndOnlyAnActiveLoopIsShaded)
{
    // 4000 samples on 400 pixels make ten samples a column, so the crest at sample 100 falls in
    // column 10. By then the decay has taken about 5 percent off the 24000, which is why the probe
    // sits slightly lower than the undamped height.
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(24000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 400) *
                        std::exp(-static_cast<double>(i) / 2000)));
    SampleWavePainter wave{samples, false, 1000, 3000};
    const QImage plain = render(wave, 400, 90);
    EXPECT_TRUE(colourAround(plain, 10, 45 - static_cast<int>(24000 / 32768.0 * 45) + 2, amber, 2));
    EXPECT_EQ(countNear(plain, QColor(0x46, 0x54, 0x3A)), 0); // no loop shade with the loop off

    // The same painter is drawn again with only the flag changed, so the line and the shade found
    // below come from the loop alone.
    wave.loopOn = true;
    const QImage looped = render(wave, 400, 90);
    EXPECT_TRUE(near(looped.pixelColor(100, 2), QColor(0xB2, 0xFF, 0x59), 30)); // the loop's start line at 1000 / 4000
    const QColor shade = QColor::fromRgbF(0xB2 / 255.0f * 0.12f + kBackground.redF() * 0.88f,
                                          0xFF / 255.0f * 0.12f + kBackground.greenF() * 0.88f,
                                          0x59 / 255.0f * 0.12f + kBackground.blueF() * 0.88f);
    // Column 200 is sample 2000, inside the loop from 1000 to 3000. The wave there reaches only
    // about 12 pixels from the middle, so y 2 shows bare shade.
    EXPECT_TRUE(near(looped.pixelColor(200, 2), shade, 6));
    save(looped, "sample-wave");

    const std::vector<std::int16_t> one{20000};
    // A single sample spans no line, and nothing at all is drawn for it, not even the loop that is
    // switched on: all 4000 pixels keep the background.
    const QImage nothing = render(SampleWavePainter{one, true, 0, 1}, 100, 40);
    EXPECT_EQ(countNear(nothing, kBackground), 100 * 40);
}

TEST(OctaveKeys, RootLitAndOtherKeysTakeTheirColours)
{
    const QImage image = drawn(140, 40, [](QPainter& p) { paintOctaveKeys(p, QRectF(0, 0, 140, 40), {4, 7, 10}, 0); });
    const double k = 20;
    // `j` counts white keys, each 140 / 7 = 20 pixels wide, so E is 2 and not 4. The row at y 35
    // is below the ends of the black keys.
    const auto whiteKey = [&](int j) { return image.pixelColor(static_cast<int>(j * k + 8), 35); };
    // `f` is the left edge of a black key in white key widths: 5.75 × 20 + 6 puts the probe for A#
    // at x 121.
    const auto blackKey = [&](double f) { return image.pixelColor(static_cast<int>(f * k + 6), 10); };
    EXPECT_TRUE(near(whiteKey(0), amber, 4));                    // C, the root
    EXPECT_TRUE(near(whiteKey(2), QColor(0xF6, 0xC3, 0x5A), 4)); // E lit
    EXPECT_TRUE(near(whiteKey(1), QColor(0xF2, 0xEE, 0xE6), 4)); // D
    EXPECT_TRUE(near(blackKey(5.75), amber, 4));                 // A# lit
    EXPECT_TRUE(near(blackKey(0.65), QColor(0x15, 0x17, 0x1A), 4));
    save(image, "octave-keys");

    const QImage blackRoot = drawn(140, 40, [](QPainter& p) { paintOctaveKeys(p, QRectF(0, 0, 140, 40), {}, 1); });
    // A root on a black key has its own darker tone, unlike a black key that is merely lit, which
    // is plain amber.
    EXPECT_TRUE(near(blackRoot.pixelColor(static_cast<int>(0.65 * k + 6), 10), QColor(0xB8, 0x74, 0x1A), 4));
}

TEST(CanvasText, TextStartsAtItsPlaceAndBoldIsHeavier)
{
    const QColor ink(0x80, 0xD8, 0xFF);
    const QImage plain = drawn(160, 30, [&](QPainter& p) { layoutCanvasText(p, "Am7 / G", QPointF(10, 6), ink, 14); });
    const QImage bold =
        drawn(160, 30, [&](QPainter& p) { layoutCanvasText(p, "Am7 / G", QPointF(10, 6), ink, 14, true); });
    // Both start past the image's edge, so if no ink is found at all the upper bounds below fail
    // instead of passing by accident.
    int left = plain.width();
    int top = plain.height();
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (near(plain.pixelColor(x, y), ink, 60)) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    EXPECT_GE(left, 10);
    EXPECT_LE(left, 13);
    // The given point is the text's top left corner, not its baseline: with a baseline at y 6 most
    // of the ink would be above 6. The room up to 12 and 13 allows for the font's own spacing.
    EXPECT_GE(top, 6);
    EXPECT_LE(top, 12);
    EXPECT_GT(countNear(bold, ink), countNear(plain, ink));
    save(bold, "canvas-text");
}

} // namespace
} // namespace brovane::midi_editor
