#include "app/players/chords.h"

#include <algorithm>

namespace brovane::players {

namespace {

constexpr std::array<std::string_view, formats::kChordTypeCount> kChordTypeNames = {
    "",  "6",     "M7",    "M7(b5)", "sus",     "sus2", "M7sus", "m",      "m6",  "m7",  "m7(b5)", "m(M7)",
    "7", "7(b5)", "7sus4", "dim",    "dim(M7)", "#5",   "7(#5)", "M7(#5)", "1+5", "1+8", "b5",     "dim7"};

constexpr std::array<std::string_view, 12> kRootNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                         "F#", "G",  "Ab", "A",  "Bb", "B"};

int pitchClass(int value)
{
    return ((value % 12) + 12) % 12;
}

} // namespace

const std::array<ChordType, formats::kChordTypeCount>& chordTypes()
{
    static const auto table = [] {
        std::array<ChordType, formats::kChordTypeCount> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = ChordType{static_cast<int>(i), kChordTypeNames[i], formats::kChordTypeIntervals[i]};
        return out;
    }();
    return table;
}

const ChordType& chordTypeClamped(int type)
{
    return chordTypes()[static_cast<std::size_t>(std::clamp(type, 0, formats::kChordTypeCount - 1))];
}

std::string PlayedChord::label() const
{
    std::string out(kRootNames[static_cast<std::size_t>(pitchClass(root))]);
    out += chordTypeClamped(type).name;
    return out;
}

int transposeForChord(int note, int recordedRoot, int recordedType, const PlayedChord& chord)
{
    const int h = pitchClass(note - recordedRoot);
    const int l = pitchClass(chord.root - recordedRoot);
    const int shift = l < 7 ? l : l - 12;
    const ChordType& src = chordTypeClamped(recordedType);
    const ChordType& dst = chordTypeClamped(chord.type);
    int m = note + shift;
    // Each correction looks at the note's place in the recorded chord; the first that applies wins.
    if (h == 4 && src.holds(4) && dst.isMinor())
        m -= 1;
    else if (h == 3 && src.isMinor() && dst.holds(4))
        m += 1;
    else if (h == 11 && src.holds(11) && dst.holds(10))
        m -= 1;
    else if (h == 10 && src.holds(10) && dst.holds(11))
        m += 1;
    else if (h == 7 && dst.holds(6) && !dst.holds(7))
        m -= 1;
    else if (h == 7 && dst.holds(8) && !dst.holds(7))
        m += 1;
    return std::clamp(m, 0, 127);
}

std::optional<PlayedChord> recognizeChord(const std::set<int>& held)
{
    if (held.empty())
        return std::nullopt;
    unsigned present = 0;
    for (int note : held)
        present |= 1u << pitchClass(note);
    for (int note : held) { // ascending: the lowest note is tried as the root first
        const int root = pitchClass(note);
        // The pitch classes seen from this root: rotate the twelve bits down by the root.
        const unsigned relative = ((present >> root) | (present << (12 - root))) & 0xFFFu;
        const auto& types = chordTypes();
        for (std::size_t t = 0; t < types.size(); ++t)
            if (types[t].intervals == relative)
                return PlayedChord{root, static_cast<int>(t)};
    }
    return std::nullopt;
}

std::optional<PlayedChord> ChordRecognizer::handleMessage(std::span<const std::uint8_t> message)
{
    if (message.size() < 3)
        return std::nullopt;
    const int note = message[1];
    if (note >= m_splitKey)
        return std::nullopt;
    const int kind = message[0] & 0xF0;
    if (kind == 0x90 && message[2] > 0) {
        held_.insert(note);
        const std::optional<PlayedChord> chord = recognizeChord(held_);
        if (chord && chord != m_last) {
            m_last = chord;
            return chord;
        }
        return std::nullopt;
    }
    if (kind == 0x80 || kind == 0x90)
        held_.erase(note);
    return std::nullopt;
}

} // namespace brovane::players
