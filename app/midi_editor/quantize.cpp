/*
 * Moves note starts toward a grid and, when asked, carries the events under the moved notes along.
 * quantizeWith rounds a start to a grid line number, asks gridPosition for that line's tick, lets
 * the catch and safe ranges decide whether the note takes part, and writes the new start and
 * length into the clip. The old spans it gathers go to shiftEvents after the note loop, so events
 * are matched against where the notes used to be. gridPositions lists lines through the same
 * gridPosition, which keeps the listed lines and the quantize targets in agreement.
 */
#include "app/midi_editor/quantize.h"

#include "app/style_ops/quantize.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <string_view>

namespace brovane::midi_editor {

using style_ops::roundTicks;

const std::vector<NoteLength>& noteLengthTable()
{
    static const std::vector<NoteLength> table = {
        {1536, "1/1"},        {768, "1/2"},         {384, "1/4"},         {192, "1/8"},          {96, "1/16"},
        {48, "1/32"},         {24, "1/64"},         {12, "1/128"},        {1024, "1/1 Triplet"}, {512, "1/2 Triplet"},
        {256, "1/4 Triplet"}, {128, "1/8 Triplet"}, {64, "1/16 Triplet"}, {32, "1/32 Triplet"},  {16, "1/64 Triplet"},
        {8, "1/128 Triplet"}, {2304, "1/1 Dotted"}, {1152, "1/2 Dotted"}, {576, "1/4 Dotted"},   {288, "1/8 Dotted"},
        {144, "1/16 Dotted"}, {72, "1/32 Dotted"},  {36, "1/64 Dotted"},  {18, "1/128 Dotted"},
    };
    return table;
}

std::string noteLengthLabel(int ticks)
{
    for (const NoteLength& entry : noteLengthTable())
        if (entry.ticks == ticks)
            return entry.label;
    return "—";
}

const std::vector<int>& quantizeTuplets()
{
    static const std::vector<int> tuplets = {1, 3, 5, 6, 7, 9, 10, 11, 12, 13};
    return tuplets;
}

shell::Json QuantizeSettings::toJson() const
{
    shell::Json json = shell::Json::object();
    // fromJson reads these same keys. A key renamed on one side alone raises no error there: the
    // setting silently falls back to its default.
    json["grid"] = grid;
    json["tuplet"] = tuplet;
    json["strength"] = strength;
    json["swing"] = swing;
    json["catch"] = catchRange;
    json["safe"] = safeRange;
    json["rough"] = rough;
    json["lengths"] = lengths;
    json["cc"] = controllers;
    return json;
}

namespace {

// True means "nothing wrong", which includes a missing key: into then keeps the default it came
// with. False is for a value of the wrong type or size.
bool readInt(const shell::Json& json, const char* key, int& into)
{
    if (!json.contains(key))
        return true;
    const shell::Json& v = json[key];
    // A number stored with a fraction part, such as 96.0, is a float to the JSON library and is
    // refused here, while readReal takes integers too.
    if (!v.is_number_integer())
        return false;
    const auto value = v.get<std::int64_t>();
    // A number that does not fit is no setting this editor can hold.
    if (value < -(1LL << 30) || value > (1LL << 30))
        return false;
    into = static_cast<int>(value);
    return true;
}

bool readReal(const shell::Json& json, const char* key, double& into)
{
    if (!json.contains(key))
        return true;
    const shell::Json& v = json[key];
    if (!v.is_number())
        return false;
    into = v.get<double>();
    // into is already overwritten when a non-finite value fails here, which fromJson can afford
    // because it throws the whole record away.
    return std::isfinite(into);
}

bool readBool(const shell::Json& json, const char* key, bool& into)
{
    if (!json.contains(key))
        return true;
    const shell::Json& v = json[key];
    if (!v.is_boolean())
        return false;
    into = v.get<bool>();
    return true;
}

} // namespace

std::optional<QuantizeSettings> QuantizeSettings::fromJson(const shell::Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    QuantizeSettings s;
    // Types and number sizes are checked, not meaning: a tuplet of 0 passes and is raised to 1
    // where the step is computed.
    const bool ok = readInt(json, "grid", s.grid) && readInt(json, "tuplet", s.tuplet) &&
                    readReal(json, "strength", s.strength) && readReal(json, "swing", s.swing) &&
                    readInt(json, "catch", s.catchRange) && readInt(json, "safe", s.safeRange) &&
                    readInt(json, "rough", s.rough) && readBool(json, "lengths", s.lengths) &&
                    readBool(json, "cc", s.controllers);
    if (!ok)
        return std::nullopt;
    return s;
}

bool QuantizeSettings::swingApplies() const
{
    // Counted in characters: the plain labels are "1/1" to "1/128", "—" (not in the table) is one.
    const std::string label = noteLengthLabel(grid);
    // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts a character once
    // however many bytes it takes.
    const auto characters = std::count_if(label.begin(), label.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    // "1/128" has five characters and passes, "1/1 Dotted" has ten and does not. A grid of 100
    // ticks is not in the table, gets the one-character label and so may swing.
    return tuplet <= 1 && characters <= 5;
}

std::int64_t QuantizeSettings::gridPosition(std::int64_t k, double step) const
{
    std::int64_t position = roundTicks(static_cast<double>(k) * step);
    if (k % 2 != 0 && swingApplies())
        position += roundTicks(grid * swing / 3.0);
    return position;
}

std::vector<std::int64_t> QuantizeSettings::gridPositions(std::int64_t span) const
{
    std::vector<std::int64_t> positions;
    if (grid <= 1)
        return positions;
    const double step = static_cast<double>(grid) / std::max(tuplet, 1);
    for (std::int64_t k = 0; static_cast<double>(k) * step < static_cast<double>(span); ++k)
        positions.push_back(gridPosition(k, step));
    return positions;
}

namespace {

// The old span of a moved note and the distance its start travelled.
struct Shift {
    std::int64_t from = 0;
    std::int64_t to = 0; // not included
    std::int64_t by = 0;
};

// Each event inside the span of some shift moves by the first shift (in the order made) holding it. A sweep over
// ticks in order keeps the spans that hold the present tick in a heap by their order, so this stays n log n.
void shiftEvents(std::vector<formats::PatternEvent>& events, const std::vector<Shift>& shifts, std::int64_t length)
{
    // Indices are sorted instead of the events, so the events keep their places in the vector and
    // results can be written back by index.
    std::vector<std::size_t> byTick(events.size());
    for (std::size_t i = 0; i < byTick.size(); ++i)
        byTick[i] = i;
    // Stored events are in tick order already; sorting is only for lists that are not.
    const auto earlierEvent = [&](std::size_t a, std::size_t b) { return events[a].tick < events[b].tick; };
    if (!std::is_sorted(byTick.begin(), byTick.end(), earlierEvent))
        std::stable_sort(byTick.begin(), byTick.end(), earlierEvent);
    std::vector<std::size_t> byStart(shifts.size());
    for (std::size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    const auto earlierShift = [&](std::size_t a, std::size_t b) { return shifts[a].from < shifts[b].from; };
    if (!std::is_sorted(byStart.begin(), byStart.end(), earlierShift))
        std::stable_sort(byStart.begin(), byStart.end(), earlierShift);
    // The smallest shift index is on top, so the earliest made shift wins. With shift 0 over 100
    // to 200 by -4 and shift 1 over 50 to 300 by +6, events at 60, 150 and 250 go to 66, 146 and
    // 256.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> open;
    std::size_t next = 0;
    std::vector<std::int64_t> newTicks(events.size());
    for (std::size_t e : byTick) {
        const std::int64_t tick = events[e].tick;
        // Ticks rise from one pass to the next, so next never has to step back and a shift enters
        // the heap once.
        while (next < byStart.size() && shifts[byStart[next]].from <= tick)
            open.push(byStart[next++]);
        // A span that ends at or before this tick ends before every later one too.
        while (!open.empty() && shifts[open.top()].to <= tick)
            open.pop();
        // The clamp needs length to be at least 1; quantizeWith sees to that in its call.
        newTicks[e] = open.empty() ? tick : std::clamp<std::int64_t>(tick + shifts[open.top()].by, 0, length - 1);
    }
    // Just the ticks change here, so the vector may no longer be in tick order afterwards.
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].tick = newTicks[i];
}

} // namespace

int quantizeWith(EditClip& clip, const std::vector<NoteId>& notes, const QuantizeSettings& settings,
                 std::mt19937_64& rough)
{
    const int grid = settings.grid;
    if (grid <= 1)
        return 0;
    const double step = static_cast<double>(grid) / std::max(settings.tuplet, 1);
    // Kept at 0 or more so that the clamp of the start has a valid range even for a clip of length
    // 0.
    const std::int64_t last = std::max<std::int64_t>(0, clip.length - 1);
    std::vector<Shift> shifts;
    int count = 0;
    // The whole page in page order needs no index; any other list gets one.
    std::optional<std::unordered_map<NoteId, EditNote*>> byId;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const NoteId id = notes[i];
        EditNote* note = nullptr;
        // Once one id is out of step with the page the index is built and serves the rest of the
        // list. Its pointers stay good because this loop neither adds nor removes notes.
        if (!byId && i < clip.notes.size() && clip.notes[i].id == id)
            note = &clip.notes[i];
        else {
            if (!byId)
                byId = clip.byId();
            const auto found = byId->find(id);
            if (found == byId->end())
                continue;
            note = found->second;
        }
        const std::int64_t k = roundTicks(static_cast<double>(note->start) / step);
        const std::int64_t target = settings.gridPosition(k, step);
        const std::int64_t distance = std::llabs(note->start - target);
        // Both limits include their own value: catch 20 moves a note 20 away and leaves one 21
        // away, safe 5 leaves a note 5 away and moves one 6 away. A note left out here keeps its
        // length as well.
        if ((settings.catchRange > 0 && distance > settings.catchRange) ||
            (settings.safeRange > 0 && distance <= settings.safeRange))
            continue;
        std::int64_t offset = 0;
        if (settings.rough >= 1)
            offset = std::uniform_int_distribution<std::int64_t>(-settings.rough, settings.rough)(rough);
        // Strength scales the way to the target: from 110 toward 96 at 0.5 is -7, giving 103. The
        // random offset is added unscaled, and the clamp comes last so that it cannot push the
        // start out of the clip.
        const std::int64_t start = std::clamp<std::int64_t>(
            note->start + roundTicks(static_cast<double>(target - note->start) * settings.strength) + offset, 0, last);
        const std::int64_t length =
            style_ops::quantizedLength(note->length, start, clip.length, grid, settings.lengths);
        if (start != note->start || length != note->length)
            ++count;
        // This has to come before the note is written, since the span and the distance are those
        // of the old position.
        if (settings.controllers && start != note->start)
            shifts.push_back({note->start, note->end(), start - note->start});
        note->start = start;
        note->length = length;
    }
    // One pass after the loop moves an event at most once; shifting note by note could catch the
    // same event again at its new tick.
    if (!shifts.empty())
        shiftEvents(clip.events, shifts, std::max<std::int64_t>(1, clip.length));
    return count;
}

} // namespace brovane::midi_editor
