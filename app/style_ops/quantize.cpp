#include "app/style_ops/quantize.h"

#include "app/formats/style_edit.h"

#include <algorithm>
#include <cmath>

namespace brovane::style_ops {

std::int64_t roundTicks(double value)
{
    return static_cast<std::int64_t>(std::llround(value));
}

std::int64_t quantizedLength(std::int64_t length, std::int64_t start, std::int64_t clipLength, int grid, bool lengths)
{
    if (lengths)
        length = std::max<std::int64_t>(grid, grid * roundTicks(static_cast<double>(length) / grid));
    return std::clamp<std::int64_t>(length, 1, std::max<std::int64_t>(1, clipLength - start));
}

int quantizeClipNotes(formats::NoteClip& clip, const std::vector<formats::ClipNote*>& notes, int grid, double swing,
                      double strength, bool lengths)
{
    if (grid <= 1)
        return 0;
    const std::int64_t last = std::max<std::int64_t>(0, clip.length - 1);
    int count = 0;
    for (formats::ClipNote* note : notes) {
        const std::int64_t line = roundTicks(static_cast<double>(note->start) / grid);
        std::int64_t target = grid * line;
        if (line % 2 != 0)
            target += roundTicks(swing * grid);
        const std::int64_t start = std::clamp<std::int64_t>(
            note->start + roundTicks(static_cast<double>(target - note->start) * strength), 0, last);
        const std::int64_t length = quantizedLength(note->length, start, clip.length, grid, lengths);
        if (start != note->start || length != note->length)
            ++count;
        note->start = start;
        note->length = length;
    }
    return count;
}

int quantizeClip(formats::NoteClip& clip, int grid, double swing, double strength, bool lengths)
{
    std::vector<formats::ClipNote*> notes;
    for (formats::ClipNote& n : clip.notes)
        notes.push_back(&n);
    return quantizeClipNotes(clip, notes, grid, swing, strength, lengths);
}

} // namespace brovane::style_ops
