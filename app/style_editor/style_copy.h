// Copying music and track settings inside and between styles: Pa5X tracks from another style's element or from a
// pad file, every track of a Pa5X element at once, and a Pa4X element's track settings into a group of elements.
// Pure functions over bytes and style items; the page's Copy tabs and menu entries run them through its two editing
// roads.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/note_clip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_editor {

// The target track takes the notes and the length of the source element's first clip of that name; its own events
// at tick 0 stay, its later program changes and bank selects move to tick 0 and its other later events go. A
// missing source clip empties the target track (at the target element's longest clip), or leaves the bytes as they
// are when the target has no such track either. A target track the element lacks is made from the style's model
// track. shell::UserError "Elementi s'u gjet te stili.", "Metri i elementeve është i ndryshëm: s'mund të
// kopjohet." and the writers' texts.
formats::SharedBytes copyKstTrack(const formats::SharedBytes& target, std::string_view targetElement,
                                  std::string_view targetTrack, const formats::SharedBytes& source,
                                  std::string_view sourceElement, std::string_view sourceTrack);

// The element's track (made from the style's model track when missing) takes the notes and the length; its own
// events at tick 0 stay, its later program changes and bank selects move to tick 0 and its other events go.
formats::SharedBytes replaceKstTrackNotes(const formats::SharedBytes& style, std::string_view element,
                                          std::string_view track, const formats::NoteClip& notes);

// The pad archive's "Main.mid" as the element's track, at the pad's own length; "Ky Pad s'ka MIDI." without it.
formats::SharedBytes copyPadToKstTrack(const formats::SharedBytes& style, std::string_view element,
                                       std::string_view track, const formats::SharedBytes& pad);

// Every track file of the source element, then those only the target element has (emptied), through copyKstTrack.
formats::SharedBytes copyKstElementTracks(const formats::SharedBytes& target, std::string_view targetElement,
                                          const formats::SharedBytes& source, std::string_view sourceElement);

// The Pa5X Copy tab's choices after falling back from what was stored to what the sources hold.
struct KstCopyChoices {
    int sourceStyle = -1;      // into the source style list, -1 without any
    std::string sourceElement; // empty when the source style has no element
    std::string sourceTrack;   // empty when that element has no clip
    std::string targetTrack;
    int pad = -1; // into the source pad list, -1 without any
};
struct KstCopyStored {
    std::optional<std::string> sourceStyle; // the style's file name; the first style of KST B may share it
    std::optional<int> sourceStyleIndex;    // its place in the source list, preferred when it still names that file
    std::optional<std::string> sourceElement;
    std::optional<std::string> sourceTrack;
    std::optional<std::string> targetTrack;
    std::optional<std::string> padPath;
};
KstCopyChoices resolveKstCopyChoices(const KstCopyStored& stored, const std::vector<const formats::KstStyle*>& styles,
                                     const std::vector<const formats::KstFileRef*>& pads,
                                     const formats::KstStyle& onScreen, const formats::KstElement& element);

// The target elements of a Copy Track Settings scope: "all", "var", "fill", "intro" or one element index as text;
// shell::UserError for anything else.
std::vector<int> settingsScopeElements(const std::string& scope);

// The source element's settings of the track (or of all eight) written into every target element but the source:
// Expression, Sound and, except on DRUM and PERC, the key range, as ticked. The same style when nothing is ticked.
formats::KorfItem copyTrackSettingsToElements(const formats::KorfItem& style, int sourceElement,
                                              std::optional<int> track, const std::vector<int>& targets,
                                              bool copyExpression, bool copyRange, bool copySound);

// The elements a Pa4X element's music may be copied into by "Copy All": the others of its kind, in index order.
std::vector<int> copyAllTargets(int element);

} // namespace brovane::style_editor
