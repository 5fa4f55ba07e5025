// The Pa5X KST browser: one Pa5X set folder read on a worker and shown read-only (styles with elements and tracks,
// Keyboard Sets, Pads, USER Sounds); one element plays in a loop through a leased MIDI output, and elements are
// written as MIDI files into places the user picks. UI thread only, apart from the reads.
#pragma once

#include "app/devices/midi_out_port.h"
#include "app/formats/kst_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/players/midi_player.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::viewers {

// A name from a set as one file or folder name inside a folder the user chose: the characters Windows forbids as
// "_", white space trimmed, control characters dropped, trailing dots and blanks removed; a name of dots alone or
// nothing becomes "_", a reserved device name (CON, NUL, COM1 ...) gets "_" in front.
std::string cleanFileName(std::string_view text);

class KstBrowserState {
  public:
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;
    using OutputLister = std::function<std::vector<std::string>()>;
    struct Hooks {
        LeaseOpener openLease;
        OutputLister listOutputs;
    };

    KstBrowserState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context, Hooks hooks);
    ~KstBrowserState();
    KstBrowserState(const KstBrowserState&) = delete;
    KstBrowserState& operator=(const KstBrowserState&) = delete;

    const std::shared_ptr<const formats::KstDocument>& document() const { return m_document; }
    const merge::ResourceIndexPtr& resourceIndex() const { return m_index; }
    bool busy() const { return m_busy; }
    bool playing() const { return m_player != nullptr; }
    const std::string& searchText() const { return m_searchText; }

    // Reads the folder and its USER resources on a worker; of openings in flight only the newest is shown.
    void openKst(const std::filesystem::path& folder);
    // "Hap KST": the folder picker, then the set folder found in the chosen one.
    void pickAndOpenKst();
    void setSearchText(std::string text);
    void selectStyle(int index);
    void selectElement(int index);

    // The selected style and element, clamped into range; null when there is none to select.
    const formats::KstStyle* selectedStyle() const;
    int selectedStyleIndex() const;
    const formats::KstElement* selectedElement() const;
    int selectedElementIndex() const;
    // The positions (into all styles) of the styles whose name holds the search text, case aside.
    std::vector<int> filteredStyles() const;

    void playElement();
    void stopElementPlayback();
    // One element (asks a file) or, with none, every element of the selected style (asks a folder).
    void exportMidi(bool allElements);

    std::string soundCellLabel(const std::optional<formats::SoundAddress>& address) const;
    std::string styleSubtitle(const formats::KstStyle& style) const;
    // The Sounds tab's subtitle of a sound: its address, its .PCG file and how many styles call it.
    std::string soundSubtitle(const formats::SoundEntry& sound) const;

    // The page goes: playback stops, the lease is given back, late reads are dropped.
    void close();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void changed();
    void takeHandedPath();
    void log(const std::string& text);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    Hooks m_hooks;
    std::shared_ptr<const formats::KstDocument> m_document;
    merge::ResourceIndexPtr m_index;
    bool m_busy = false;
    int m_selectedStyle = 0;
    int m_selectedElement = 0;
    std::string m_searchText;
    std::unique_ptr<devices::MidiOutPort> m_output;
    std::unique_ptr<players::MidiPlayer> m_player;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Subscription m_workspaceEvents;
    shell::Listeners<> m_changes;
    mutable const formats::KstDocument* m_usageOf = nullptr;
    mutable std::map<formats::SoundAddress, std::set<std::string>> m_usage;
};

} // namespace brovane::viewers
