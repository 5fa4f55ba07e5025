#pragma once
// What "Stems → MIDI" yields: notes in seconds from the start of a stem, and one list of them per stem.

#include "app/stems/stem_kind.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace brovane::stems {

enum class TranscribeMode { drums, mono, poly };

struct TranscribedNote {
    double start = 0.0;
    double end = 0.0;
    int pitch = 60;
    int velocity = 100;
    // (seconds from the start of the stem, semitones from pitch), in thirds of a semitone.
    std::vector<std::pair<double, double>> bends;

    // {"s", "e", "p", "v"} and "b" only when there are bends.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const TranscribedNote&, const TranscribedNote&) = default;
};

struct StemTranscription {
    std::string label;
    StemKind stem = StemKind::other;
    TranscribeMode mode = TranscribeMode::poly;
    std::vector<TranscribedNote> notes;

    // The notes starting in [from, to), their times made relative to from, ends cut at to.
    StemTranscription cutToRange(double from, double to) const;

    friend bool operator==(const StemTranscription&, const StemTranscription&) = default;
};

// drums for the drum stem, mono for vocals and bass, poly for the rest.
TranscribeMode transcribeModeFor(StemKind kind);

} // namespace brovane::stems
