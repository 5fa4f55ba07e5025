// The builders of a set's Sound usage graph: a Pa4X SET with its unsaved changes, or a Pa5X KST as on disk. The
// labels they give an element are the labels the delete planner gives the same element.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/sound_usage_graph.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace brovane::merge_screens {

// "Style USER01/3 \"Name\"": the bank key without folder and extension in upper case, the slot plus one.
std::string pa4xStyleLabel(const std::string& bankKey, const formats::KorfItem& style);
// "Pad USER01/3 \"Name\"" or "Keyboard Set USER01/3 \"Name\"": the bank file's name without folder and extension,
// its case kept.
std::string pa4xEntryLabel(const std::string& word, const std::string& relativePath, const formats::KorfEntry& entry);

// The style's data and settings payloads decoded; KorgFormatException "Style data chunk missing" or "Style settings
// chunk missing" when one of its entries is absent, and the decoder's errors.
formats::SetStyle decodeStyleItem(const formats::KorfItem& style);

// Styles of every bank (one label per style and Sound), then every Pad, Keyboard Set and Performance bank of the
// set: its staged bytes, else the file on disk (a failing disk read ends the build). A style that does not decode is
// named in unreadableStyles, a bank that is no Korg container or an entry that fails in unreadableEntries.
merge::SoundUsageGraph setSoundUsage(const merge::ResourceIndexPtr& index, const formats::SetDocument& set);

// Styles, Pads and Keyboard Sets of a KST; Pads and Keyboard Sets read from disk below its folder. A file that fails
// to read or parse is named in unreadableEntries.
merge::SoundUsageGraph kstSoundUsage(const merge::ResourceIndexPtr& index, const formats::KstDocument& kst);

// The graphs a Merge page has built, one per side and index object: a side whose index is rebuilt (every staged
// change of resources rebuilds it) gets a new graph; an entry goes only when asked again with refresh.
class SoundUsageMemo {
  public:
    using Builder = std::function<merge::SoundUsageGraph()>;
    std::shared_ptr<const merge::SoundUsageGraph> get(bool leftSide, const merge::ResourceIndexPtr& index,
                                                      const Builder& build, bool refresh = false);
    std::size_t size() const { return m_graphs.size(); }

  private:
    // The index is held with its graph, so the address in the key names no other object while the entry stands.
    std::map<std::string, std::pair<merge::ResourceIndexPtr, std::shared_ptr<const merge::SoundUsageGraph>>> m_graphs;
};

class MergeScreenState;
// The usage graph of one side of the page (left = the source): none without that side's index; SET B or SET A on
// the Merge Pa4X page, the left or right KST on the Merge Pa5X page, an empty graph over the index without a set.
std::shared_ptr<const merge::SoundUsageGraph> soundUsageFor(MergeScreenState& page, bool leftSide,
                                                            bool refresh = false);

} // namespace brovane::merge_screens
