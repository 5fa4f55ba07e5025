/*
 * Turns transcribed notes into compact JSON, cuts a stem's notes to a time range, and picks the
 * transcription mode for a kind of stem. All of it works on plain values and leaves its inputs
 * unchanged.
 */
#include "app/stems/transcription.h"

#include <algorithm>

namespace brovane::stems {

nlohmann::ordered_json TranscribedNote::toJson() const
{
    // The ordered object keeps the keys in the order written here.
    nlohmann::ordered_json object = {{"s", start}, {"e", end}, {"p", pitch}, {"v", velocity}};
    if (!bends.empty()) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& [time, semitones] : bends)
            list.push_back({time, semitones});
        object["b"] = std::move(list);
    }
    return object;
}

StemTranscription StemTranscription::cutToRange(double from, double to) const
{
    StemTranscription cut{label, stem, mode, {}};
    for (const TranscribedNote& note : notes) {
        // The start alone decides: for the range 10 to 20, a note from 9.5 to 12 is dropped, while
        // one from 18 to 23 becomes 8 to 10.
        if (note.start < from || note.start >= to)
            continue;
        TranscribedNote kept{note.start - from, std::min(note.end, to) - from, note.pitch, note.velocity, {}};
        for (const auto& [time, semitones] : note.bends)
            if (time >= from && time < to)
                kept.bends.emplace_back(time - from, semitones);
        cut.notes.push_back(std::move(kept));
    }
    return cut;
}

TranscribeMode transcribeModeFor(StemKind kind)
{
    switch (kind) {
    case StemKind::drums:
        return TranscribeMode::drums;
    case StemKind::vocals:
    case StemKind::bass:
        return TranscribeMode::mono;
    default:
        return TranscribeMode::poly;
    }
}

} // namespace brovane::stems
