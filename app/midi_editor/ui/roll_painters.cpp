/*
 * Draws the parts of the piano roll: quantize preview, ruler, key column, note grid, hover overlay
 * and velocity lane. Each painter is a value that holds what its paint reads, and paint changes
 * nothing in it. The ruler, grid and lane turn ticks into x by multiplying with pixelsPerTick, and
 * the key column and grid turn rows into y with rowHeight, so they line up only when given the
 * same scales. Within a paint the order of calls is the stacking order, later shapes covering
 * earlier ones. The shouldRepaint methods compare a new value with the previous one to tell
 * whether the picture can differ.
 */
#include "app/midi_editor/ui/roll_painters.h"

#include "app/shell/text_helpers.h"
#include "app/viewers/multisample_key_map.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

namespace {

// The clamp keeps computed opacities within the 0 to 1 that setAlphaF accepts, such as a note's
// when its velocity is above 127.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// Qt takes only pixel sizes above zero, so anything that rounds lower becomes 1.
QFont sized(QFont font, double pixels, int weight = QFont::Normal)
{
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Without drum rows the highest pitch is on top: 127 is row 0 and 60 is row 67. With them the row
// comes from drumRowOf, which the caller must have filled from the same list; a pitch not in it
// gives row 0.
int rowOf(int pitch, const std::optional<std::vector<int>>& drumRows, const std::map<int, int>& drumRowOf)
{
    if (!drumRows)
        return 127 - pitch;
    const auto found = drumRowOf.find(pitch);
    return found == drumRowOf.end() ? 0 : found->second;
}

} // namespace

std::string noteNameWithOctave(int pitch)
{
    return shell::keyNoteName(pitch);
}

bool isBlackKey(int pitch)
{
    return viewers::isBlackKey(pitch);
}

// --- ruler ---

void QuantizePreviewPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    painter.fillRect(QRectF(0, 0, w, h), Qt::black);
    // The bar spans the whole width, so tick 480 of 1920 on a width of 400 falls at x 100. The
    // minimum of 1 keeps an empty bar from dividing by zero.
    const double bar = static_cast<double>(std::max<std::int64_t>(1, barTicks));
    if (settings.grid > 1) {
        painter.setPen(QPen(QColor(0xFF, 0xB3, 0x00), 1.5));
        // The lines grow up from the bottom with the strength: at 0.75 on a height of 40 they run
        // from y 10 to 40.
        const double top = (1 - std::clamp(settings.strength, 0.0, 1.0)) * h;
        for (std::int64_t position : settings.gridPositions(barTicks)) {
            const double x = static_cast<double>(position) * w / bar;
            painter.drawLine(QPointF(x, top), QPointF(x, h));
        }
    }
    painter.setPen(QPen(withAlpha(Qt::white, 0.54), 1));
    // The step is at least 1, as a beat of 0 ticks would never end the loop. The bar's own end
    // gets no mark.
    for (std::int64_t t = 0; t < barTicks; t += std::max<std::int64_t>(1, beatTicks)) {
        const double x = static_cast<double>(t) * w / bar;
        painter.drawLine(QPointF(x, 0), QPointF(x, 8));
    }
}

void RulerPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    painter.fillRect(QRectF(0, 0, w, h), QColor(0x1A, 0x1C, 0x20));
    painter.fillRect(QRectF(0, 0, w, 13), QColor(0x26, 0x29, 0x2E));
    if (loop) {
        const double a = static_cast<double>(loop->first) * pixelsPerTick;
        const double b = static_cast<double>(loop->second) * pixelsPerTick;
        painter.fillRect(QRectF(a, 0, b - a, 13), withAlpha(QColor(0x43, 0xA0, 0x47), 0.8));
        // The direction points into the loop, so the start bracket opens to the right and the end
        // bracket to the left.
        for (const auto& [x, direction] : {std::pair{a, 1.0}, std::pair{b, -1.0}}) {
            painter.setPen(QPen(QColor(0xA5, 0xD6, 0xA7), 2));
            painter.drawLine(QPointF(x, 0), QPointF(x, h));
            painter.drawLine(QPointF(x, 1), QPointF(x + direction * 10, 1));
            painter.drawLine(QPointF(x, 12), QPointF(x + direction * 10, 12));
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE8, 0xF5, 0xE9));
            // Keeps the 6 pixel handle inside the loop too: a start at x 100 fills 100 to 106, an
            // end at 300 fills 294 to 300.
            const double left = direction > 0 ? x : x - 6;
            painter.drawRoundedRect(QRectF(left, 1, 6, 11), 2, 2);
            painter.setBrush(Qt::NoBrush);
        }
    }
    // Both lengths divide below and the beat is the loop's step, so neither may be 0.
    const std::int64_t beat = std::max<std::int64_t>(1, beatTicks);
    const std::int64_t bar = std::max<std::int64_t>(1, barTicks);
    // Beats are labelled only when there is room: 480 ticks at 0.1 pixels per tick make 48 pixels
    // and get labels, at 0.05 they make 24 and only the bars do.
    const bool beatLabels = static_cast<double>(beat) * pixelsPerTick > 34;
    painter.setFont(sized(painter.font(), 10));
    // The end is included so that a clip of whole beats gets its closing line.
    for (std::int64_t t = 0; t <= clipLength; t += beat) {
        const double x = static_cast<double>(t) * pixelsPerTick;
        const bool isBar = t % bar == 0;
        painter.setPen(QPen(isBar ? QColor(0x9A, 0x96, 0x8E) : QColor(0x4A, 0x4E, 0x55), 1));
        painter.drawLine(QPointF(x, isBar ? 15 : 23), QPointF(x, h));
        if (isBar || beatLabels) {
            // Bar and beat both count from 1: with bars of 1920 and beats of 480, tick 2400 reads
            // "2.2".
            const std::string label = std::to_string(t / bar + 1) + "." + std::to_string((t % bar) / beat + 1);
            painter.setPen(isBar ? roll_colours::note : QColor(0x9A, 0x96, 0x8E));
            painter.drawText(QRectF(x + 3, 14, 60, 14), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(label));
        }
    }
    // Drawn last so the playhead stays above lines and labels; the triangle's tip marks the tick.
    const double x = static_cast<double>(playheadTick) * pixelsPerTick;
    painter.setPen(Qt::NoPen);
    painter.setBrush(roll_colours::note);
    const QPointF triangle[] = {{x - 6, 13}, {x + 6, 13}, {x, 23}};
    painter.drawPolygon(triangle, 3);
    painter.setBrush(Qt::NoBrush);
}

// Covers every field that paint reads. A field newly used there must be added here, or its changes
// will not show.
bool RulerPainter::shouldRepaint(const RulerPainter& old) const
{
    return playheadTick != old.playheadTick || loop != old.loop || pixelsPerTick != old.pixelsPerTick ||
           clipLength != old.clipLength || barTicks != old.barTicks || beatTicks != old.beatTicks;
}

// --- key column ---

void KeyColumnPainter::paint(QPainter& painter, QSizeF size) const
{
    const double w = size.width();
    const double r = rowHeight;
    if (!drumMode) {
        painter.setFont(sized(painter.font(), 8));
        // Going up from pitch 0 paints the rows from the bottom to the top. On thin rows a C label
        // reaches below its own row, and this order keeps later fills from covering it.
        for (int p = 0; p <= 127; ++p) {
            const double top = (127 - p) * r;
            const QColor colour = litPitches.contains(p)
                                      ? roll_colours::lit
                                      : (isBlackKey(p) ? roll_colours::blackKey : roll_colours::whiteKey);
            painter.fillRect(QRectF(0, top, w, r), colour);
            if (p % 12 == 0) {
                painter.setPen(Qt::black);
                // Octaves are numbered so that pitch 60 is C4. The box is at least 9 high to leave
                // the text room on thin rows.
                painter.drawText(QRectF(2, top + 1, w - 2, std::max(r, 9.0)), Qt::AlignLeft | Qt::AlignTop,
                                 QString::fromStdString("C" + std::to_string(p / 12 - 1)));
            }
        }
        return;
    }
    // Without a list of its own the drum column shows all 128 pitches from the top down, the same
    // order the grid uses when it has no drum rows.
    std::vector<int> rows;
    if (drumRows)
        rows = *drumRows;
    else
        for (int p = 127; p >= 0; --p)
            rows.push_back(p);
    // The text grows in steps with the row: size 7 below 11 pixels, 9 below 16, otherwise 11. The
    // note name is set one pixel smaller than the drum name.
    const double f = r < 11 ? 7 : (r < 16 ? 9 : 11);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const int p = rows[j];
        const double top = static_cast<double>(j) * r;
        const bool lit = litPitches.contains(p);
        // Stripes follow the row index, not the pitch, because a drum list may skip or reorder
        // pitches.
        painter.fillRect(QRectF(0, top, w, r), j % 2 == 1 ? QColor(0x24, 0x27, 0x2C) : QColor(0x2B, 0x2F, 0x35));
        if (lit)
            painter.fillRect(QRectF(0, top, w, r), withAlpha(roll_colours::lit, 0.35));
        painter.fillRect(QRectF(0, top + 0.5, 18, std::max(r - 1, 1.0)),
                         lit ? roll_colours::lit
                             : (isBlackKey(p) ? QColor(0x11, 0x11, 0x11) : QColor(0xE6, 0xE6, 0xE6)));
        if (r >= 4) {
            painter.setPen(QPen(roll_colours::snapLine, 1));
            painter.drawLine(QPointF(0, top), QPointF(w, top));
        }
        // Lower rows have no room for text and keep only their colours and key mark.
        if (r < 7)
            continue;
        const QString name = QString::fromStdString(noteNameWithOctave(p) + "  ");
        QString drum;
        bool kitName = false;
        if (drumNames)
            if (const auto found = drumNames->find(p); found != drumNames->end()) {
                drum = QString::fromStdString(found->second);
                kitName = true;
            }
        // A name from the kit wins over the General MIDI one. With neither, drum stays empty and
        // only the note name is drawn.
        if (!kitName)
            if (const auto found = gmDrumNames().find(p); found != gmDrumNames().end())
                drum = QString::fromStdString(found->second);
        const QFont small = sized(painter.font(), f - 1);
        const QFont big = sized(painter.font(), f, kitName ? 600 : 400);
        // Text starts at x 22, past the key mark, and leaves 2 pixels free on the right, hence 24.
        const double maxWidth = std::max(0.0, w - 24);
        const QFontMetricsF smallMetrics(small);
        // Capped so that the width left for the drum name below cannot turn negative.
        const double nameWidth = std::min(maxWidth, smallMetrics.horizontalAdvance(name));
        painter.save();
        painter.setClipRect(QRectF(22, top, maxWidth, r));
        painter.setFont(small);
        painter.setPen(QColor(0x9A, 0xA0, 0xAA));
        painter.drawText(QRectF(22, top, nameWidth, r), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!drum.isEmpty()) {
            painter.setFont(big);
            painter.setPen(kitName ? QColor(Qt::white) : QColor(0xC8, 0xCC, 0xD2));
            const QString shown = QFontMetricsF(big).elidedText(drum, Qt::ElideRight, maxWidth - nameWidth);
            painter.drawText(QRectF(22 + nameWidth, top, maxWidth - nameWidth, r), Qt::AlignLeft | Qt::AlignVCenter,
                             shown);
        }
        // Lifts the clip set for this row's text; otherwise the next row's fills would be cut to
        // this row.
        painter.restore();
    }
}

// Compares all the fields paint reads, so a field added there belongs here as well.
bool KeyColumnPainter::shouldRepaint(const KeyColumnPainter& old) const
{
    return drumMode != old.drumMode || rowHeight != old.rowHeight || drumRows != old.drumRows ||
           drumNames != old.drumNames || litPitches != old.litPitches;
}

// --- note grid ---

void NoteGridPainter::paint(QPainter& painter, QSizeF size) const
{
    const double W = size.width();
    const double H = size.height();
    const double r = rowHeight;
    // Filled along with the row backgrounds below and read by rowOf; it stays empty when there are
    // no drum rows.
    std::map<int, int> drumRowOf;
    if (!drumRows) {
        for (int p = 0; p <= 127; ++p)
            painter.fillRect(QRectF(0, (127 - p) * r, W, r),
                             isBlackKey(p) ? roll_colours::blackRow : roll_colours::whiteRow);
    }
    else {
        for (std::size_t j = 0; j < drumRows->size(); ++j) {
            painter.fillRect(QRectF(0, static_cast<double>(j) * r, W, r),
                             j % 2 == 1 ? roll_colours::blackRow : roll_colours::whiteRow);
            drumRowOf[(*drumRows)[j]] = static_cast<int>(j);
        }
    }
    const std::int64_t bar = std::max<std::int64_t>(1, barTicks);
    const std::int64_t beat = std::max<std::int64_t>(1, beatTicks);
    // Lightens every second bar: k = 0 shades the second bar, k = 2 the fourth.
    for (std::int64_t k = 0; k * bar < clip.length; k += 2) {
        const double from = static_cast<double>((k + 1) * bar) * pixelsPerTick;
        const double to = static_cast<double>((k + 2) * bar) * pixelsPerTick;
        painter.fillRect(QRectF(from, 0, to - from, H), QColor(255, 255, 255, 10));
    }
    std::int64_t snap = std::max<std::int64_t>(1, snapTicks);
    // Snap lines closer than 4 pixels would blur into a solid area, so the beat takes over: 120
    // ticks at 0.02 are only 2.4 pixels apart.
    if (static_cast<double>(snap) * pixelsPerTick < 4)
        snap = beat;
    const auto lines = [&](std::int64_t step, const QColor& colour, double width) {
        painter.setPen(QPen(colour, width));
        for (std::int64_t t = 0; t <= clip.length; t += step) {
            const double x = static_cast<double>(t) * pixelsPerTick;
            painter.drawLine(QPointF(x, 0), QPointF(x, H));
        }
    };
    // From fine to coarse, so that where lines share an x the bar covers the beat and the beat
    // covers the snap line.
    lines(snap, roll_colours::snapLine, 1);
    lines(beat, roll_colours::beatLine, 1);
    lines(bar, roll_colours::barLine, 1.6);

    // Rows of 6 pixels or more leave a pixel free above and below the note: a row of 12 gives a
    // note 10 high, a row of 5 is filled whole.
    const double inset = r >= 6 ? 1 : 0;
    const double h = std::max(r - 2 * inset, 1.5);
    // The width is at least 3 pixels, so very short notes stay visible when zoomed out.
    const auto rectOf = [&](const EditNote& n) {
        return QRectF(static_cast<double>(n.start) * pixelsPerTick, rowOf(n.pitch, drumRows, drumRowOf) * r + inset,
                      std::max(static_cast<double>(n.length) * pixelsPerTick, 3.0), h);
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The other tracks come first so that the edited clip's notes lie over them.
    for (const GhostTrack& ghost : ghostTracks)
        for (const EditNote& n : ghost.clip.notes) {
            // A pitch without a row is left out here, since rowOf would place it on row 0.
            if (drumRows && !drumRowOf.contains(n.pitch))
                continue;
            painter.setBrush(withAlpha(ghost.colour, 0.38));
            // A pen of width 0 is always one pixel wide in Qt. On notes lower than 4 pixels that
            // outline would hide most of the fill, so it is dropped.
            painter.setPen(h >= 4 ? QPen(withAlpha(ghost.colour, 0.9), 0) : QPen(Qt::NoPen));
            painter.drawRoundedRect(rectOf(n), 2, 2);
        }
    for (const EditNote& n : clip.notes) {
        const bool chosen = selection.contains(n.id);
        // Velocity shows as opacity from 0.45 at 0 to 1 at 127, with 64 at about 0.73. Selected
        // notes take a plain colour that does not show it.
        painter.setBrush(chosen ? roll_colours::selected
                                : withAlpha(roll_colours::note, 0.45 + 0.55 * std::max(0, n.velocity) / 127.0));
        painter.setPen(h >= 4 ? QPen(Qt::black, 0) : QPen(Qt::NoPen));
        painter.drawRoundedRect(rectOf(n), 2, 2);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (loop) {
        const double a = static_cast<double>(loop->first) * pixelsPerTick;
        const double b = static_cast<double>(loop->second) * pixelsPerTick;
        // The dimming goes over the notes and lines outside the loop; the playhead and the
        // selection band, drawn later, stay at full strength.
        painter.fillRect(QRectF(0, 0, std::max(0.0, a), H), QColor(0, 0, 0, 102));
        painter.fillRect(QRectF(b, 0, std::max(0.0, W - b), H), QColor(0, 0, 0, 102));
        painter.setPen(QPen(roll_colours::loopEdge, 2));
        painter.drawLine(QPointF(a, 0), QPointF(a, H));
        painter.drawLine(QPointF(b, 0), QPointF(b, H));
    }
    const double x = static_cast<double>(playheadTick) * pixelsPerTick;
    painter.setPen(QPen(roll_colours::note, 1.5));
    painter.drawLine(QPointF(x, 0), QPointF(x, H));
    // A line needs at least two points.
    if (shapePreview && shapePreview->size() >= 2) {
        painter.setPen(QPen(roll_colours::selected, 2));
        painter.drawPolyline(shapePreview->data(), static_cast<int>(shapePreview->size()));
    }
    if (band) {
        painter.fillRect(*band, withAlpha(roll_colours::selected, 0.2));
        painter.setPen(QPen(roll_colours::selected, 0));
        painter.drawRect(*band);
    }
}

// --- overlay ---

namespace {

// The outline is laid out on a box of 26 units and scaled to the size. It is closed, so the caller
// can both stroke and fill it.
QPainterPath pencilGlyph(QPointF topLeft, double size)
{
    // A pencil pointing down to the left, its tip at the bottom-left corner of the glyph's box.
    const double s = size / 26.0;
    QPainterPath path;
    const QPointF o = topLeft;
    path.moveTo(o + QPointF(3 * s, 23 * s));
    path.lineTo(o + QPointF(5 * s, 16 * s));
    path.lineTo(o + QPointF(18 * s, 3 * s));
    path.lineTo(o + QPointF(23 * s, 8 * s));
    path.lineTo(o + QPointF(10 * s, 21 * s));
    path.closeSubpath();
    return path;
}

} // namespace

void NoteOverlayPainter::paint(QPainter& painter, QSizeF) const
{
    if (!hover)
        return;
    const QPointF p = *hover;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The resize marker takes precedence: this branch returns, so the pencil's preview is not
    // drawn with it.
    if (resizeMarker) {
        const QRectF& R = resizeMarker->note;
        const double x = resizeMarker->rightEdge ? R.right() : R.left();
        // The bracket's arms point into the note: for a right edge at x 200 they run back to 195.
        const double d = resizeMarker->rightEdge ? -5 : 5;
        painter.setPen(QPen(Qt::white, 2.5));
        const QPointF bracket[] = {
            {x + d, R.top() - 2}, {x, R.top() - 2}, {x, R.bottom() + 2}, {x + d, R.bottom() + 2}};
        painter.drawPolyline(bracket, 4);
        // The badge sits up and to the right of the pointer, so the cursor does not cover it.
        const double m = p.x() + 12;
        const double o = p.y() - 20;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 221));
        painter.drawRoundedRect(QRectF(QPointF(m - 2, o - 2), QPointF(m + 28, o + 16)), 4, 4);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(roll_colours::selected, 2));
        painter.drawLine(QPointF(m + 3, o + 7), QPointF(m + 23, o + 7));
        painter.drawLine(QPointF(m + 3, o + 7), QPointF(m + 7, o + 3));
        painter.drawLine(QPointF(m + 3, o + 7), QPointF(m + 7, o + 11));
        painter.drawLine(QPointF(m + 23, o + 7), QPointF(m + 19, o + 3));
        painter.drawLine(QPointF(m + 23, o + 7), QPointF(m + 19, o + 11));
        // The upright bar stands next to the arrowhead on the side of the edge being resized.
        const double k = resizeMarker->rightEdge ? 25 : 1;
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(m + k, o), QPointF(m + k, o + 14));
        return;
    }
    if (pencilPreview) {
        const QRectF rect = pencilPreview(p);
        const QColor cyan(0x00, 0xD5, 0xFF);
        painter.fillRect(rect, withAlpha(cyan, 0.333));
        painter.setPen(QPen(cyan, 0));
        painter.drawRect(rect);
        // The glyph's tip is at (3, 23) in its box, so this offset puts it within a quarter pixel
        // of the pointer.
        const QPainterPath glyph = pencilGlyph(p - QPointF(3.25, 22.75), 26);
        // Stroked before the fill, which covers the inner half of the 3 pixel line and leaves a
        // thin black rim.
        painter.strokePath(glyph, QPen(Qt::black, 3));
        painter.fillPath(glyph, Qt::white);
    }
}

// Functions cannot be compared, so pencilPreviewId stands for the preview: one that gives other
// rectangles needs another id. Likewise hoverSource is compared rather than hover, so it has to
// change whenever the overlay should follow the pointer.
bool NoteOverlayPainter::shouldRepaint(const NoteOverlayPainter& old) const
{
    return hoverSource != old.hoverSource || pencilPreviewId != old.pencilPreviewId ||
           static_cast<bool>(pencilPreview) != static_cast<bool>(old.pencilPreview) || resizeMarker != old.resizeMarker;
}

// --- velocity lane ---

void VelocityLanePainter::paint(QPainter& painter, QSizeF size) const
{
    const double L = size.height();
    painter.fillRect(QRectF(0, 0, size.width(), L), roll_colours::laneBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Notes are drawn in the clip's order, so of several with the same start the later ones cover
    // the earlier.
    for (const EditNote& n : clip.notes) {
        const QColor colour = selection.contains(n.id) ? roll_colours::selected : roll_colours::note;
        // Bars follow the note's length only between 3 and 8 pixels: 480 ticks at 0.1 would be 48
        // and are cut to 8.
        const double w = std::max(std::min(static_cast<double>(n.length) * pixelsPerTick, 8.0), 3.0);
        // The 4 pixels kept free leave room for the dot at full velocity: in a lane 64 high, 127
        // gives a bar of 60, and the dot's centre at y 4 with radius 2.5 stays inside.
        const double b = n.velocity * (L - 4) / 127.0;
        const double x = static_cast<double>(n.start) * pixelsPerTick;
        painter.fillRect(QRectF(x, L - b, w, b), colour);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x + 1.5, L - b), 2.5, 2.5);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace brovane::midi_editor
