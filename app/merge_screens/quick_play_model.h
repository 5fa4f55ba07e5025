// The quick play panel's model of a style row of either Merge pane: a Pa4X style decoded from its set, or a Pa5X
// style (or Pad) read from its KST. The element MIDI is built only when the panel plays the element.
#pragma once

#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/players/quick_play_style.h"

#include <memory>
#include <string>

namespace brovane::merge_screens {

using players::QuickPlayElement;
using players::QuickPlayStyle;

// One element per element of the fifteen that has chord variations, in element order, with its meter (4/4 when the
// style gives none), the length of its first chord variation and the eight tracks' volumes (byte 16 of each track's
// settings record, 100 where the style has no such record). The tracks carry the channels the element's MIDI plays
// them on. Tempo 120 when the style stores none. KorgFormatException when the settings are damaged.
QuickPlayStyle quickPlayStyleOfSetStyle(const std::string& title, std::shared_ptr<const formats::SetStyle> style);

using players::kstClipVolume;
using players::quickPlayStyleOfKstStyle;

} // namespace brovane::merge_screens
