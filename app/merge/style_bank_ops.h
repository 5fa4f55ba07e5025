// The small operations on the style banks of a set that every style edit of the merge uses. They change the document
// in memory only; the undo journal wraps every change.
#pragma once

#include "app/formats/hashing.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"
#include "app/merge/style_marks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::merge {

inline constexpr int kStyleSlotsPerBank = 48;

// The bank whose key equals the given one when both are upper-cased; null when there is none. Never creates one, so a
// refused step leaves no empty bank behind.
formats::StyleBank* findBank(formats::SetDocument& document, std::string_view key);
const formats::StyleBank* findBank(const formats::SetDocument& document, std::string_view key);

// findBank, else a new empty bank with the key unchanged, marked changed, inserted at its place in key order. Its
// container copies the heads of the first compact bank, else is the built-in empty container. A key that is not a
// plain file name is refused (std::invalid_argument): it becomes the bank's file name when the set is saved.
// Call it only inside an undo step; the reference is valid until the bank list changes again.
formats::StyleBank& bankFor(formats::SetDocument& document, std::string_view key);

// The styles of every bank, banks in list order, each bank's styles in slot order.
std::vector<const formats::KorfItem*> allStyles(const formats::SetDocument& document);
bool hasCompactBank(const formats::SetDocument& document);
std::set<formats::SoundAddress> styleSoundAddresses(const formats::SetDocument& document, StyleMarks& marks);

using FingerprintIndex =
    std::map<std::int64_t, std::vector<std::pair<formats::SlotRef, std::shared_ptr<const formats::StyleFingerprint>>>>;
FingerprintIndex stylesByFingerprint(const formats::SetDocument& document, StyleMarks& marks);

// Equal hashes and equal payloads (parsed styles) or equal chunks entry by entry (styles that did not parse).
bool sameContent(const formats::StyleFingerprint& a, const formats::StyleFingerprint& b);

// A new item whose entries carry the slot (entries that already hold it are shared, not copied).
formats::KorfItem styleAtSlot(const formats::KorfItem& style, int slot);
// Replaces whatever holds the slot by the style re-slotted there; the items stay sorted by slot.
void putStyleAtSlot(formats::KorfContainer& container, const formats::KorfItem& style, int slot);
void removeSlot(formats::KorfContainer& container, int slot);

// The style's name as lists and labels show it: the name of its first entry's record.
std::string styleName(const formats::KorfItem& style);

} // namespace brovane::merge
