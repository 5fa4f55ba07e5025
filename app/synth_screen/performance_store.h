#pragma once
// The stored performances ("synthPresets"): their names, applying, deleting, and storing the playing state under a
// name from the save dialog, filed into a LIVE folder. The playing state itself, its applying and what the status
// line says around it are the window's, handed in when the store is made. UI thread.
#include "app/shell/page_context.h"
#include "app/synth_model/synth_play_state.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_screen {

class PerformanceStore {
  public:
    struct Links {
        // The playing state as a performance map.
        std::function<shell::Json()> current;
        // Applies a map in one state change and, in the same change, shows on the status line what `outcome` makes
        // of how many sounds were not found and their libraries (in first-use order).
        using Outcome = std::function<synth_model::StatusText(int missing, const std::vector<std::string>& libraries)>;
        std::function<void(const shell::Json& map, const Outcome& outcome)> apply;
        // The status line, in one state change.
        std::function<void(synth_model::StatusText text)> showStatus;
        // Writes the settings file; a failure shows on the status line.
        std::function<bool()> saveSettings;
        // The save dialog's proposal (none: nothing to save), its summary lines, and the LIVE folder on show.
        std::function<std::optional<std::string>()> proposedName;
        std::function<std::vector<std::string>()> summary;
        std::function<std::optional<std::string>()> liveFolder;
        // A performance was stored under the name (into the LIVE folder or none).
        std::function<void(const std::string& name, const std::optional<std::string>& folder)> stored;
    };
    PerformanceStore(shell::PageContext& context, Links links);

    // The stored names, in the order of the list (case left aside).
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // Applies the stored performance with its outcome on the status line; an unknown name does nothing.
    void applyNamed(const std::string& name);
    // Removes it and writes the settings file; the status line says whether that worked.
    void remove(const std::string& name);

    // What the save dialog is given: the proposed name, the stored names, the LIVE folders and the one to start on
    // (`folder` when given, else the LIVE folder on show when the layout has it), and the summary lines.
    struct SaveOffer {
        std::string initialName;
        std::set<std::string> existingNames;
        std::vector<std::string> folders;
        std::optional<std::string> initialFolder;
        std::vector<std::string> summary;
    };
    // None (with the reason on the status line) when there is nothing to save.
    std::optional<SaveOffer> saveOffer(const std::optional<std::string>& folder);
    // Stores the playing state under the name (replacing one of that name), files it into the LIVE folder (made
    // when the layout lacks it; never listed twice), a favourite while the favourites view is open, and saves the
    // settings. False, with the error on the status line, when they could not be written.
    bool store(const std::string& name, const std::optional<std::string>& folder);
    // What the save dialog's answer runs: a name already stored asks first; "Ruaj si kopje" stores under the next
    // free name ("Kolo (2)"), "Zëvendëso" replaces, "Anulo" stores nothing. True when it stored.
    bool saveNamed(const std::string& name, const std::optional<std::string>& folder);

  private:
    shell::PageContext& m_context;
    Links m_links;
};

} // namespace brovane::synth_screen
