/*
 * Reduces the main MIDI leaf of a pad archive to a single playable track and lists the keys a pad
 * strikes. padContentOfKstPad gathers the channel events of all tracks, puts them on one channel,
 * sorts them and adds an end event of its own; padNotes reads pads of that shape.
 */
#include "app/merge/kst_pad_content.h"

#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"

#include <algorithm>

namespace brovane::merge {

namespace {

constexpr int kMeta = 0xFF;
constexpr int kDrumKitMsb = 120;
constexpr int kDrumChannel = 9;

} // namespace

std::optional<PadContent> padContentOfKstPad(formats::ByteView bytes)
{
    const formats::KstNode root = formats::parseKstArchive(bytes);
    const formats::KstNode* main = root.child("Main.mid");
    if (!main || main->data.empty())
        return std::nullopt;
    const formats::MidiFile file = formats::readMidiFile(main->data.view());
    const formats::MidiSoundSelection selection = formats::firstSoundSelection(file);
    std::int64_t length = 0;
    std::vector<formats::MidiEvent> kept;
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events) {
            // Meta events are not kept, yet they can extend the length; system messages above 0xEF
            // are dropped without counting towards it.
            if (event.status == kMeta) {
                length = std::max(length, event.tick);
                continue;
            }
            if (event.status > 0xEF)
                continue;
            kept.push_back(event);
            length = std::max(length, event.tick);
        }
    if (kept.empty())
        return std::nullopt;
    const int channel = selection.msb == kDrumKitMsb ? kDrumChannel : 0;
    formats::MidiTrack track;
    for (formats::MidiEvent& event : kept) {
        // Only the channel bits change: 0x95 becomes 0x99 for a drum kit and 0x90 otherwise.
        event.status = (event.status & 0xF0) | channel;
        track.events.push_back(std::move(event));
    }
    // The tracks were gathered one after another, so the sort interleaves them, with events on the
    // same tick keeping their order. The end event is added afterwards, at a tick no kept event
    // exceeds.
    track.sortStable();
    formats::MidiEvent end;
    end.tick = length;
    end.status = kMeta;
    end.metaType = 0x2F;
    track.events.push_back(end);
    PadContent pad;
    pad.midi.format = 0;
    pad.midi.division = file.division;
    pad.midi.tracks.push_back(std::move(track));
    pad.length = length;
    pad.sound = selection.address();
    return pad;
}

std::set<int> padNotes(const PadContent& pad)
{
    // In MIDI a note-on with velocity 0 releases the key, so it does not count as a played note.
    std::set<int> notes;
    for (const formats::MidiTrack& track : pad.midi.tracks)
        for (const formats::MidiEvent& event : track.events)
            if (event.status != kMeta && event.status <= 0xEF && (event.status & 0xF0) == 0x90 &&
                event.data.size() >= 2 && event.data[1] > 0)
                notes.insert(event.data[0]);
    return notes;
}

} // namespace brovane::merge
