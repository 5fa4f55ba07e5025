/*
 * Turns a stored clip into notes with ids, edits them and turns them back. The editing methods
 * share one unordered vector: they find a note by id, change it in place or append, and return
 * copies of what went in or out. Ids come from the counter in newNoteId, which EditNote::from
 * draws on, so each conversion gives a note a new identity. Pointers from find and byId point into
 * the vector and hold only until notes are added or erased.
 */
#include "app/midi_editor/edit_clip.h"

#include <algorithm>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <set>

namespace brovane::midi_editor {

NoteId newNoteId()
{
    // Counting starts at 1, so the default id 0 of an EditNote is never handed out.
    static std::atomic<NoteId> next{1};
    return next.fetch_add(1);
}

EditNote EditNote::from(const formats::ClipNote& note)
{
    return {newNoteId(), note.start, note.length, note.pitch, note.velocity, note.releaseVelocity};
}

EditClip EditClip::from(const formats::NoteClip& clip)
{
    EditClip out;
    out.length = clip.length;
    out.events = clip.events;
    out.notes.reserve(clip.notes.size());
    for (const formats::ClipNote& note : clip.notes)
        out.notes.push_back(EditNote::from(note));
    return out;
}

formats::NoteClip EditClip::value() const
{
    formats::NoteClip out;
    out.length = length;
    out.events = events;
    out.notes.reserve(notes.size());
    for (const EditNote& note : notes)
        out.notes.push_back(note.value());
    return out;
}

EditClip EditClip::copy() const
{
    EditClip out = *this;
    for (EditNote& note : out.notes)
        note.id = newNoteId();
    return out;
}

std::optional<EditNote> EditClip::splitAt(NoteId note, std::int64_t cut)
{
    EditNote* left = find(note);
    if (!left || cut <= left->start || cut >= left->end())
        return std::nullopt;
    // Built before the left part is shortened, because end() depends on its length: 0..384 cut at
    // 96 gives lengths 96 and 288. The left length is also set before push_back, which may
    // reallocate and leave the pointer dangling.
    const EditNote right = EditNote::from({cut, left->end() - cut, left->pitch, left->velocity, left->releaseVelocity});
    left->length = cut - left->start;
    notes.push_back(right);
    return right;
}

std::optional<EditNote> EditClip::glueNext(NoteId note)
{
    const EditNote* self = find(note);
    if (!self)
        return std::nullopt;
    auto partner = notes.end();
    for (auto it = notes.begin(); it != notes.end(); ++it)
        if (it->id != note && it->pitch == self->pitch && it->start >= self->start &&
            (partner == notes.end() || it->start < partner->start))
            partner = it;
    if (partner == notes.end())
        return std::nullopt;
    // Copied out before the erase below destroys the partner. With 0..100 and a partner 150..200
    // the kept note becomes 200 long; a partner ending inside it leaves its length alone.
    const EditNote swallowed = *partner;
    EditNote* kept = find(note);
    kept->length = std::max(kept->end(), swallowed.end()) - kept->start;
    notes.erase(std::ranges::find(notes, swallowed.id, &EditNote::id));
    return swallowed;
}

std::optional<std::pair<int, int>> EditClip::pitchRange() const
{
    if (notes.empty())
        return std::nullopt;
    const auto [low, high] = std::minmax_element(
        notes.begin(), notes.end(), [](const EditNote& a, const EditNote& b) { return a.pitch < b.pitch; });
    return std::pair{low->pitch, high->pitch};
}

EditNote* EditClip::find(NoteId id)
{
    for (EditNote& note : notes)
        if (note.id == id)
            return &note;
    return nullptr;
}

std::vector<EditNote> EditClip::addShapeNotes(const std::function<double(double)>& curve, std::int64_t startTick,
                                              std::int64_t endTick, int startPitch, int endPitch, std::int64_t step,
                                              std::int64_t noteLength)
{
    std::vector<EditNote> added;
    const std::int64_t low = std::min(startTick, endTick);
    const std::int64_t high = std::max(startTick, endTick);
    for (std::int64_t t = low; t <= high && t < length; t += std::max<std::int64_t>(1, step)) {
        // Equal ticks give one note at u = 0 instead of a division by zero. From tick 0 to 384 on
        // a straight curve from pitch 60 to 72, t = 96 gives u = 0.25 and pitch 63; drawn from 384
        // to 0 it gives 0.75 and 69.
        double u = high == low ? 0.0 : static_cast<double>(t - low) / static_cast<double>(high - low);
        if (endTick < startTick)
            u = 1 - u;
        const int pitch =
            std::clamp(static_cast<int>(std::lround(curve(u) * (endPitch - startPitch) + startPitch)), 0, 127);
        added.push_back(
            EditNote::from({t, std::max<std::int64_t>(1, std::min(noteLength, length - t)), pitch, 100, 64}));
    }
    notes.insert(notes.end(), added.begin(), added.end());
    return added;
}

std::unordered_map<NoteId, EditNote*> EditClip::byId()
{
    std::unordered_map<NoteId, EditNote*> out;
    out.reserve(notes.size());
    for (EditNote& note : notes)
        out.emplace(note.id, &note);
    return out;
}

std::unordered_map<NoteId, const EditNote*> EditClip::byId() const
{
    std::unordered_map<NoteId, const EditNote*> out;
    out.reserve(notes.size());
    for (const EditNote& note : notes)
        out.emplace(note.id, &note);
    return out;
}

const EditNote* EditClip::find(NoteId id) const
{
    // The cast picks the other overload, which itself changes nothing; without it this would call
    // itself endlessly.
    return const_cast<EditClip*>(this)->find(id);
}

bool EditClip::sameContent(const EditClip& other) const
{
    return length == other.length && events == other.events &&
           std::equal(notes.begin(), notes.end(), other.notes.begin(), other.notes.end(),
                      [](const EditNote& a, const EditNote& b) { return a.sameValue(b); });
}

std::vector<EditNote> EditClip::insert(const std::vector<formats::ClipNote>& given, chord_pads::PadFilter filter,
                                       std::int64_t from, chord_pads::PadOverlap overlap, std::int64_t to)
{
    const std::optional<std::pair<int, int>> range = pitchRange();
    std::vector<EditNote> candidates;
    std::set<std::pair<std::int64_t, int>> taken;
    for (const formats::ClipNote& note : given) {
        if (note.start < 0 || note.start >= length)
            continue;
        int pitch = note.pitch;
        if (range && filter != chord_pads::PadFilter::off) {
            const auto [low, high] = *range;
            // Folding needs a span of 12 keys, so that each pitch has an octave inside it: in
            // 48..60, 65 becomes 53. In a narrower range nothing is moved and pitches outside are
            // skipped.
            if (filter == chord_pads::PadFilter::fold && high - low >= 11) {
                while (pitch < low)
                    pitch += 12;
                while (pitch > high)
                    pitch -= 12;
            }
            if (pitch < low || pitch > high)
                continue;
        }
        if (pitch < 0 || pitch > 127)
            continue;
        // Checked after folding, so in that range 65 and 53 at the same start collapse into
        // whichever came first.
        if (!taken.insert({note.start, pitch}).second)
            continue;
        EditNote added = EditNote::from(note);
        added.pitch = pitch;
        added.length = std::max<std::int64_t>(1, std::min(note.length, length - note.start));
        added.velocity = std::clamp(note.velocity, 1, 127);
        added.releaseVelocity = 64;
        candidates.push_back(added);
    }

    std::vector<EditNote> kept;
    if (overlap == chord_pads::PadOverlap::cutPrevious) {
        // Notes starting inside from..to go whole, while one sounding across from is cut to end
        // there.
        std::erase_if(notes, [&](const EditNote& n) { return n.start >= from && n.start < to; });
        for (EditNote& n : notes)
            if (n.start < from && n.end() > from)
                n.length = from - n.start;
        kept = candidates;
    }
    else {
        for (EditNote candidate : candidates) {
            std::optional<std::int64_t> earliest;
            bool dropped = false;
            // Candidates are tested against the clip's own notes, not one another, as kept joins
            // the clip after the loop. Ends are exclusive, so notes that merely touch do not
            // collide.
            for (const EditNote& n : notes) {
                if (n.pitch != candidate.pitch || !(n.start < candidate.end() && candidate.start < n.end()))
                    continue;
                if (n.start <= candidate.start) {
                    dropped = true;
                    break;
                }
                earliest = earliest ? std::min(*earliest, n.start) : n.start;
            }
            if (dropped)
                continue;
            // 100..300 against a clip note at 200 becomes 100..200. That start lies after the
            // candidate's, so at least one tick remains.
            if (earliest)
                candidate.length = *earliest - candidate.start;
            kept.push_back(candidate);
        }
    }
    notes.insert(notes.end(), kept.begin(), kept.end());
    return kept;
}

} // namespace brovane::midi_editor
