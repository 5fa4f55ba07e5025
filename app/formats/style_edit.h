// Verified edits of a Pa4X-family style item. Items are never changed: an edit builds a new item and proves that it
// still reads; an edit that changes nothing gives the item itself back, sharing every buffer, so callers know before
// recording an undo step. The edited mark lives with the merge's style marks: the caller puts it on a changed item.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/style_content.h"

#include <functional>

namespace brovane::formats {

// A copy of the item whose first style data entry (0x0600) carries the payload, compressed again when the entry was;
// every other entry is carried over unchanged and in order. Unmarked. std::logic_error without a data entry.
KorfItem withDataBytes(const KorfItem& item, ByteView payload);

// Runs the edit on the item's style content. A range error (std::out_of_range) from an edit of a content with fewer
// than 15 elements runs it once more on a fresh content padded to 15; every other error, and a second range error,
// reaches the caller. A content the edit left clean gives the same item. Otherwise the element mask is refreshed,
// the content encoded and stored, and the stored payload read back: it must be the bytes encoded and decode with
// the item's settings into all 15 elements, else KorgFormatException (the decoder's, or "Stili doli i dëmtuar pas
// ndryshimit").
struct StyleEditResult {
    KorfItem item;
    bool changed = false; // false: `item` is the edited item itself
};
StyleEditResult editStyleVerified(const KorfItem& item, const std::function<void(StyleContent&)>& edit);

// While one lives on a thread, the verified edits run on that thread still prove that the stored chunk gives the
// encoded bytes again, and share one StyleEventsMemo, but leave the decode of the whole item to their caller: a caller
// chaining many edits of one style decodes only the item it keeps (styleDecodesWhole), and when that fails, runs its
// edits again without one so that the edit which broke the style is the one that fails. Nests; ends with its scope.
class DeferredStyleDecode {
  public:
    DeferredStyleDecode();
    ~DeferredStyleDecode();
    DeferredStyleDecode(const DeferredStyleDecode&) = delete;
    DeferredStyleDecode& operator=(const DeferredStyleDecode&) = delete;

  private:
    StyleEventsMemo m_memo; // the chained edits parse the same patterns again and again
};

// True while a DeferredStyleDecode lives on this thread: an edit may then leave out a check that only the decode
// of the whole item would make, since its caller decodes the item it keeps.
bool styleDecodeDeferred();

// True when the item decodes into all 15 elements, as a verified edit requires of the item it gives.
bool styleDecodesWhole(const KorfItem& item);

} // namespace brovane::formats
