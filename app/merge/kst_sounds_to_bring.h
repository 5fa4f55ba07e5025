// The USER Sounds of a source KST that a copy into another KST brings whole: the Sounds queued by their bank and slot
// bytes, and the Sounds that the queued keyboard sets call.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/resource_index.h"

#include <utility>
#include <vector>

namespace brovane::merge {

// Every Sound of the index with each (bank byte, slot byte) pair, pair by pair, then the USER Sounds that the
// "Main.mid" leaves of each keyboard-set archive select (found by their address), each Sound once, in that order. The
// archive reader's KorgFormatException passes through: a keyboard set that does not read is no keyboard set to copy.
std::vector<const SoundEntry*> soundsForAddresses(const ResourceIndex& index,
                                                  const std::vector<std::pair<int, int>>& slots,
                                                  const std::vector<SharedBytes>& keyboardSets);

} // namespace brovane::merge
