#pragma once
// Shortcut presets (.vexkeys): the chords of a screen's actions saved to a small JSON file and read back, to carry
// them to another computer or to switch between two habits:
//   {"format": "brovane-shortcuts", "version": 1, "shortcuts": {"<action id>": ["110:57", ...], ...}}
// The chord texts are those of the settings (shortcuts.h). A preset holds every action of the screen, a default
// chord written out like any other, so that reading it back gives the screen as it was saved. Reading checks the
// whole file before anything changes: a file of another form, a newer version, a chord text that does not read or
// a file larger than a preset can be is refused with its reason.

#include "app/shell/app_settings.h"
#include "app/shell/shortcuts.h"
#include "app/shell/text_params.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

inline constexpr std::string_view kShortcutPresetExtension = ".vexkeys";
inline constexpr int kShortcutPresetVersion = 1;
// Hundreds of actions with a few chords each stay far below this.
inline constexpr std::size_t kShortcutPresetMaxBytes = 256 * 1024;

// Why a preset was refused: an Albanian source text with its values.
class ShortcutPresetError : public std::runtime_error {
  public:
    ShortcutPresetError(std::string source, TextParams params = {})
        : std::runtime_error(source), m_source(std::move(source)), m_params(std::move(params))
    {
    }
    const std::string& source() const { return m_source; }
    const TextParams& params() const { return m_params; }

  private:
    std::string m_source;
    TextParams m_params;
};

struct ShortcutActionDefaults {
    std::string id;
    std::vector<ShortcutChord> defaults;
};

// Action id -> its chords, as a preset holds them.
using ShortcutPreset = std::map<std::string, std::vector<ShortcutChord>>;

// The preset of the actions' chords as the settings give them now.
ShortcutPreset currentShortcutPreset(const AppSettings& settings, const std::vector<ShortcutActionDefaults>& actions);
std::string shortcutPresetText(const ShortcutPreset& preset);
// Throws ShortcutPresetError.
ShortcutPreset parseShortcutPreset(std::string_view text);

// The file: written through a ".tmp" sibling; read only when it is a regular file of at most the size above. Both
// throw ShortcutPresetError (a file-system failure in the words of describeFailure). For a worker.
void writeShortcutPresetFile(const std::filesystem::path& file, const ShortcutPreset& preset);
ShortcutPreset readShortcutPresetFile(const std::filesystem::path& file);

// Gives every action of `actions` the preset's chords, and its defaults where the preset has no entry for it (a
// preset of an older screen); entries for actions this screen does not have are left out. Saves the settings once.
// How many actions took the preset's chords.
int applyShortcutPreset(AppSettings& settings, const std::vector<ShortcutActionDefaults>& actions,
                        const ShortcutPreset& preset);

} // namespace brovane::shell
