// A Pa5X Pad (a ".pdc" archive) read into something playable, and the notes any Pad plays.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/pad_content.h"

#include <optional>
#include <set>

namespace brovane::merge {

// The channel events of the Pad's "Main.mid" on one channel (10 when its first Bank Select MSB is 120, else 1),
// sorted by tick and closed at the latest tick of any event; its Sound is the first MSB, LSB and program change when
// all three occur. None without "Main.mid" or without a channel event. The archive's and the MIDI reader's errors
// pass through.
std::optional<PadContent> padContentOfKstPad(formats::ByteView bytes);

// The keys of every note-on with a velocity above 0.
std::set<int> padNotes(const PadContent& pad);

} // namespace brovane::merge
