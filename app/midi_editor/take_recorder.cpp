#include "app/midi_editor/take_recorder.h"

#include "app/convert/text_edits.h"
#include "app/formats/text_pattern.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

TakeRecorder::TakeRecorder(std::int64_t loopLength, std::int64_t grid)
    : m_loopLength(std::max<std::int64_t>(1, loopLength)), m_grid(grid)
{
}

std::int64_t TakeRecorder::fold(std::int64_t tick) const
{
    return ((tick % m_loopLength) + m_loopLength) % m_loopLength;
}

std::int64_t TakeRecorder::placeStart(std::int64_t t) const
{
    if (m_grid <= 1)
        return t;
    const auto steps = static_cast<std::int64_t>(std::llround(static_cast<double>(t) / static_cast<double>(m_grid)));
    return fold(steps * m_grid);
}

std::int64_t TakeRecorder::heldLength(const formats::ClipNote& note, std::int64_t playedStart, std::int64_t t) const
{
    std::int64_t d = t - playedStart;
    if (d < 0)
        d += m_loopLength;
    return std::clamp<std::int64_t>(d, 1, std::max<std::int64_t>(1, m_loopLength - note.start));
}

void TakeRecorder::closeNote(int key, std::int64_t t, int releaseVelocity)
{
    const auto open = m_open.find(key);
    if (open == m_open.end())
        return;
    formats::ClipNote& note = m_notes[open->second.note];
    note.releaseVelocity = releaseVelocity;
    note.length = heldLength(note, open->second.playedStart, t);
    m_open.erase(open);
}

void TakeRecorder::feed(std::int64_t tick, const std::vector<std::uint8_t>& message)
{
    if (message.size() < 3)
        return;
    const std::int64_t t = fold(tick);
    const int kind = message[0] >> 4;
    const int key = message[1];
    if (kind == 9 && message[2] > 0) {
        closeNote(key, t, 64);
        formats::ClipNote note{placeStart(t), 1, key, message[2], 64};
        m_notes.push_back(note);
        m_open[key] = {m_notes.size() - 1, t, m_opened++};
        if (onNote)
            onNote(m_notes.size() - 1);
    }
    else if (kind == 8) {
        closeNote(key, t, message[2]);
    }
    else if (kind == 9) {
        closeNote(key, t, 64);
    }
}

void TakeRecorder::growOpenNotes(std::int64_t tick)
{
    const std::int64_t t = fold(tick);
    for (const auto& [key, open] : m_open) {
        formats::ClipNote& note = m_notes[open.note];
        note.length = heldLength(note, open.playedStart, t);
    }
}

const std::vector<formats::ClipNote>& TakeRecorder::finish(std::int64_t tick)
{
    std::vector<std::pair<std::uint64_t, int>> keys;
    for (const auto& [key, open] : m_open)
        keys.emplace_back(open.order, key);
    std::sort(keys.begin(), keys.end());
    for (const auto& entry : keys)
        feed(tick, {0x80, static_cast<std::uint8_t>(entry.second), 64});
    return m_notes;
}

namespace {

std::string cleanDeviceName(const std::string& name)
{
    static const formats::TextPattern noise(R"(\b(in|out|midi|\d+-?)\b)");
    static const formats::TextPattern blanks(R"(\s+)");
    const std::string lower = shell::lowerAscii(name);
    const auto by = [](std::string text) { return [text](const convert::MatchedText&) { return text; }; };
    std::string cleaned = convert::replaceEveryMatch(convert::replaceEveryMatch(lower, noise, by("")), blanks, by(" "));
    const auto first = cleaned.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

} // namespace

bool sameMidiDevice(const std::string& a, const std::string& b)
{
    return cleanDeviceName(a) == cleanDeviceName(b);
}

} // namespace brovane::midi_editor
