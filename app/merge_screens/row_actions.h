// What a row of the Merge page offers beyond copying: where a Sound, multisample or sample is used, the Sound viewer
// with the Drum Kit save, the players of styles, Pads and Keyboard Sets (each with the synth playing the right set's
// USER Sounds), and sending a Sound to the synth library. The screens these open belong to other parts of the
// program: the page reaches them through hooks, and an action whose hook is empty does nothing.
#pragma once

#include "app/convert/kst_sound_addresses.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/element_listing.h"
#include "app/merge/pad_content.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/cross_model_source.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/merge_set_window_state.h"
#include "app/merge_screens/pending_edits.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/players/ear_compare_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// What an SF2 export of Sounds into the synth library made.
struct SoundFontCounts {
    int presets = 0;
    int skipped = 0;
    int samples = 0;
};

// The screens a row action opens. Each call returns when its dialog has closed.
struct RowActionHooks {
    // The Sound / Drum Kit viewer: the index, the Sound, its usage lines, and the function that saves new Drum Kit
    // data (none: the viewer only shows).
    using SaveDrumKit = std::function<void(formats::ByteVector data)>;
    std::function<void(const merge::ResourceIndexPtr&, const formats::SoundEntry&, const std::vector<std::string>&,
                       SaveDrumKit)>
        soundViewer;
    // The Keyboard Set player that plays the four parts from MIDI IN, with the index their USER Sounds come from, the
    // page's model ("Pa4X" or "Pa5X"), whose catalogue names the factory Sounds, and the usage lines of a Sound of
    // that index as the row menu's viewer lists them, for the viewer the player opens.
    using UsageOf = std::function<std::vector<std::string>(const formats::SoundEntry&)>;
    std::function<void(const std::string& name, const convert::KeyboardSetPartSounds&, const merge::ResourceIndexPtr&,
                       const std::string& model, const UsageOf&)>
        keyboardSetPlayer;
    std::function<void(const std::string& name, const merge::PadContent&)> padPlayer;
    // The audition of a Pa5X style's clips.
    std::function<void(const merge::ElementListItem& row)> clipAudition;
    // Writes an SF2 file of that name with the Sounds into the synth library folder.
    std::function<SoundFontCounts(const merge::ResourceIndexPtr&, const std::string& fileName,
                                  const std::vector<formats::SoundEntry>&)>
        soundFontBuilder;
    // Filled by the page's own screen: the player card of a Pa4X style, and the where-used dialog (title, lines).
    std::function<void(const StyleAudition&)> stylePlayer;
    std::function<void(const std::string& title, const std::vector<std::string>& lines)> usageDialog;
    // The style editor on one slot ("Redakto" of the Merge SET window), opened by the app above both libraries; the
    // editor calls `onPlay` with a style when its player is asked for. Empty: "Redakto" opens nothing.
    std::function<void(merge::MergeWorkspace&, const StyleEditorTarget&, std::function<void(const formats::KorfItem&)>)>
        styleEditor;
    // Changes the ear comparison's devices (the shared output, the inputs) before it opens; empty: the program's.
    std::function<void(players::EarCompareDevices&)> earCompareDevices;
};

// The row actions of one page, over what they read (the sets of the workspace, the KST sides, the cross-model source,
// the queue of the right KST and the sides' usage graphs) and what they change (the right-hand set's staged files
// through the renames, the status line).
class RowActions {
  public:
    using Links = MergePageLinks;
    // `pa4xPage`: the sides are SET B and SET A of the workspace; else the left and right KST.
    RowActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, const MergePanes& panes,
               const PendingEdits& pending, const KstSides& ksts, const CrossModelSource& cross,
               const MergePageServices& services, SoundUsages& usages, RenameActions& renames, Links links);
    RowActions(const RowActions&) = delete;
    RowActions& operator=(const RowActions&) = delete;

    // The lines of the where-used dialog for a row of one side: the places of a USER Sound, of the Sounds playing a
    // multisample, or of the multisamples and Drum Kit keys playing a sample. None when the side has no index.
    std::optional<std::vector<std::string>> whereUsedLines(bool leftSide, const merge::ElementListItem& row);
    // "Ku përdoret": the dialog over whereUsedLines; nothing without an index.
    void showWhereUsed(bool leftSide, const merge::ElementListItem& row);

    // The part Sounds of a Keyboard Set row and the content of a Pad row, read where the row's bytes are: the side's
    // set (staged bytes first), the right KST's staged writes (Keyboard Sets only), the file on disk, or for a queued
    // row the folder it was queued from. None when the row, its file or its entry cannot be found; the readers'
    // errors (a missing file, a Keyboard Set of fewer than four parts) pass through.
    std::optional<convert::KeyboardSetPartSounds> readKeyboardSetSounds(bool leftSide,
                                                                        const merge::ElementListItem& row);
    std::optional<merge::PadContent> readPadContent(bool leftSide, const merge::ElementListItem& row);

    // The Drum Kit's bank read through the index, rebuilt with the data and staged as a change of the right-hand
    // set, then the status line says so. A bank that is missing, no Korg container or without the Drum Kit shows
    // "Gabim: {e}" and stages nothing.
    void saveDrumKitEdit(const merge::ResourceIndexPtr& index, const formats::SoundEntry& drumKit,
                         formats::ByteView data);

    // The row actions of the menu: "Sound Editor", "Luaj me MIDI IN", "Pad Play", "Style Play", "Dërgo te Brovane
    // Synth".
    void openSoundEditor(bool leftSide, const merge::ElementListItem& row);
    void playKeyboardSetWithMidiIn(bool leftSide, const merge::ElementListItem& row);
    void playPad(bool leftSide, const merge::ElementListItem& row);
    void playStyle(bool leftSide, const merge::ElementListItem& row);
    void sendSoundToSynth(bool leftSide, const merge::ElementListItem& row);
    // The listen action of a row (double tap, organ cell): a style plays, a Sound opens its viewer, a Pad or a
    // Keyboard Set with a file plays through its player; other rows do nothing.
    void playElement(bool leftSide, const merge::ElementListItem& row);

  private:
    bool isPa4xSide(bool leftSide) const;
    std::vector<std::string> usageLinesOf(bool leftSide, const formats::SoundEntry& sound);
    template <class Read>
    auto readForPlayer(const Read& read, const char* unreadable, const std::string& missing) -> decltype(read());
    void restoreSetSoundIndex();
    void reportStatus(const std::string& text);

    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    const MergePanes& m_panes;
    const PendingEdits& m_pending;
    const KstSides& m_ksts;
    const CrossModelSource& m_cross;
    const MergePageServices& m_services;
    SoundUsages& m_usages;
    RenameActions& m_renames;
    Links m_links;
    // Held by the functions handed to the viewers, which may call them after the page has gone.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace brovane::merge_screens
