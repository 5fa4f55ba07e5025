// Small painters other screens draw with: the tone generator's envelope, oscillator wave and glide curve, the
// sampler's zone map and sample wave, and the stems page's octave keys and canvas texts. Like the piano roll's
// painters, each is a plain value made anew on every rebuild that draws on the size it is given and decides by
// comparison with the one it replaces whether to repaint.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class QPainter;

namespace brovane::midi_editor {

namespace screen_colours {
inline const QColor amber{0xE0, 0xA0, 0x30};
inline const QColor scoop{0x40, 0xC4, 0xFF};
} // namespace screen_colours

// Attack, decay and release as the envelope controls give them, the sustain a level 0..1.
struct EnvelopePainter {
    double attack = 0;
    double decay = 0;
    double sustain = 0;
    double release = 0;

    // The four widths (attack, decay, the sustain's hold, release) across `width`.
    std::vector<double> segmentWidths(double width) const;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const EnvelopePainter& old) const;
};

// One cycle of an oscillator's wave.
struct WaveThumbnailPainter {
    std::shared_ptr<const std::vector<double>> samples; // compared by identity

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const WaveThumbnailPainter& old) const { return samples != old.samples; }
};

// The glide curve of the voice settings, from the values the caller sampled along it (its glideCurvePoints, with
// segments() segments), the scoop setting, and the settings' JSON text that says when they changed.
struct GlideCurvePainter {
    std::vector<double> points;
    double scoop = 0;
    std::string settingsJson;
    bool thumbnail = false;

    static int segments(bool thumbnail) { return thumbnail ? 24 : 80; }
    double topMargin(double height) const { return thumbnail ? 0 : 0.18 * height; }
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const GlideCurvePainter& old) const { return settingsJson != old.settingsJson; }
};

struct ZoneBox {
    int lowKey = 0;
    int highKey = 127;
    int rootKey = 60;
    int lowVelocity = 0;
    int highVelocity = 127;
};

// The zones of a multisample over the 128 keys, by key and velocity range, with their root keys.
struct ZoneMapPainter {
    std::vector<ZoneBox> zones;
    std::optional<std::size_t> selected;

    // Where the zone is drawn on a canvas of that size.
    static QRectF zoneRect(const ZoneBox& zone, QSizeF size);
    static QColor zoneColour(std::size_t index, bool selected);
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ZoneMapPainter&) const { return true; }
};

// A zone's 16-bit samples, a line per pixel column from the smallest to the largest of its samples, and the loop.
struct SampleWavePainter {
    std::span<const std::int16_t> samples; // the caller keeps them while the painter lives
    bool loopOn = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const SampleWavePainter&) const { return true; }
};

// One octave of a small keyboard in `area`: the lit pitch classes gold (black keys amber), the root amber (black:
// dark amber).
void paintOctaveKeys(QPainter& painter, const QRectF& area, const std::set<int>& lit, std::optional<int> root);
// The text laid out left to right with its top left at `at`.
void layoutCanvasText(QPainter& painter, const QString& text, QPointF at, const QColor& colour, double size,
                      bool bold = false);

} // namespace brovane::midi_editor
