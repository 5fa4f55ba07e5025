// The painters of the piano roll: the ruler, the key column, the note grid, the pointer overlay and the velocity
// lane. Each is a plain value built anew on every rebuild of the editor from its state; it draws on a canvas of the
// size the page gives it and decides by comparison with the painter it replaces whether to repaint.
#pragma once

#include "app/midi_editor/drum_names.h"
#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/quantize.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace brovane::midi_editor {

namespace roll_colours {
inline const QColor note{0xE0, 0xA0, 0x30};
inline const QColor selected{0x4F, 0xC3, 0xF7};
inline const QColor lit{0x21, 0x96, 0xF3};
inline const QColor blackKey{0x22, 0x22, 0x22};
inline const QColor whiteKey{0xDD, 0xDD, 0xDD};
inline const QColor blackRow{0x1B, 0x1D, 0x21};
inline const QColor whiteRow{0x24, 0x27, 0x2C};
inline const QColor snapLine{0x4A, 0x4F, 0x58};
inline const QColor beatLine{0x7A, 0x80, 0x8B};
inline const QColor barLine{0xD8, 0xDB, 0xE0};
inline const QColor loopEdge{0x66, 0xBB, 0x6A};
inline const QColor laneBackground{0x1A, 0x1C, 0x20};
} // namespace roll_colours

// "C4" for 60, with sharps.
std::string noteNameWithOctave(int pitch);
bool isBlackKey(int pitch);

using TickRange = std::pair<std::int64_t, std::int64_t>;

// One bar of the quantize panel's preview: a line at every target the settings give, as tall as the strength, and
// a short mark at every beat.
struct QuantizePreviewPainter {
    QuantizeSettings settings;
    std::int64_t barTicks = 1536;
    std::int64_t beatTicks = 384;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const QuantizePreviewPainter&) const { return true; }
};

struct RulerPainter {
    std::int64_t clipLength = 0;
    double pixelsPerTick = 0.12;
    std::int64_t playheadTick = 0;
    std::int64_t barTicks = 1536;
    std::int64_t beatTicks = 384;
    std::optional<TickRange> loop;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const RulerPainter& old) const;
};

struct KeyColumnPainter {
    bool drumMode = false;
    double rowHeight = 12;
    std::optional<std::vector<int>> drumRows;
    std::shared_ptr<const std::map<int, std::string>> drumNames; // compared by identity
    std::set<int> litPitches;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const KeyColumnPainter& old) const;
};

struct GhostTrack {
    EditClip clip;
    QColor colour;
};

struct NoteGridPainter {
    EditClip clip;
    std::optional<std::vector<QPointF>> shapePreview;
    std::set<NoteId> selection;
    double pixelsPerTick = 0.12;
    double rowHeight = 12;
    std::optional<QRectF> band;
    std::int64_t playheadTick = 0;
    std::int64_t barTicks = 1536;
    std::int64_t beatTicks = 384;
    std::int64_t snapTicks = 96;
    std::optional<std::vector<int>> drumRows;
    std::vector<GhostTrack> ghostTracks;
    std::optional<TickRange> loop;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const NoteGridPainter&) const { return true; }
};

struct ResizeMarker {
    QRectF note;
    bool rightEdge = true;
    friend bool operator==(const ResizeMarker&, const ResizeMarker&) = default;
};

struct NoteOverlayPainter {
    int hoverSource = 0; // which hover value the overlay follows
    std::optional<QPointF> hover;
    std::function<QRectF(QPointF)> pencilPreview;
    int pencilPreviewId = 0; // the preview function's identity
    std::optional<ResizeMarker> resizeMarker;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const NoteOverlayPainter& old) const;
};

struct VelocityLanePainter {
    EditClip clip;
    std::set<NoteId> selection;
    double pixelsPerTick = 0.12;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const VelocityLanePainter&) const { return true; }
};

} // namespace brovane::midi_editor
