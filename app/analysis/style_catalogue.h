// The style catalogue: every style of SET A or SET B with its place, tempo, sounds and marks, filtered by name or
// tag, tempo, favourites, USER sounds and duplicates; favourites and tags kept in the program's settings by the
// style's content (never in the set); renames of SET A's styles; and the catalogue written as CSV or printable HTML.
#pragma once

#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/app_settings.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::analysis {

// The fingerprint's hash as a signed number in lower-case hex, "-" first when negative: one key per content.
std::string styleMarkKey(std::int64_t hash);

// The user's favourites and tags as the settings keep them ("favorites", "tags").
struct StyleMarksOfUser {
    std::set<std::string> favourites;
    std::map<std::string, std::set<std::string>> tags; // mark key -> tags; an emptied set stays until saved

    static StyleMarksOfUser fromSettings(const shell::AppSettings& settings);
    // Writes both keys; keys whose tag set is empty are left out.
    void storeInto(shell::AppSettings& settings) const;
    const std::set<std::string>& tagsOf(const std::string& markKey) const;
};

struct StyleCatalogueEntry {
    std::string bank; // the bank's key
    int slot = 0;     // the slot byte, 0-based
    std::string name;
    std::shared_ptr<const formats::StyleFingerprint> fingerprint;
    std::string markKey;
    std::optional<int> tempo;
    int soundCount = 0;
    bool usesUserSounds = false;
    bool duplicateInSet = false; // another entry of the shown set has this content
    bool inSetA = false;         // SET A holds this content (asked while SET B is shown)

    // "USER01/05  Pop": the page's title of the entry.
    std::string title() const;
};

// The entries of a set in bank and slot order; `hashesA` are the contents of SET A.
std::vector<StyleCatalogueEntry> styleCatalogueEntries(const formats::SetDocument& document,
                                                       const std::set<std::int64_t>& hashesA, merge::StyleMarks& marks);

class StyleCataloguePageState {
  public:
    StyleCataloguePageState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context);

    bool showSetA = true;
    std::string query;
    double tempoLow = 30.0;
    double tempoHigh = 250.0;
    bool favouritesOnly = false;
    bool userSoundsOnly = false;
    bool duplicatesOnly = false;
    std::optional<std::string> tagFilter;

    // Worked out by rebuild().
    std::vector<StyleCatalogueEntry> entries;
    std::vector<std::string> allTags;
    std::vector<const StyleCatalogueEntry*> visible;

    // Takes the workspace's pending catalogue query first (true when there was one), then lists and filters.
    bool rebuild();
    const formats::SetDocument* shownSet() const;
    bool passes(const StyleCatalogueEntry& entry) const;

    const StyleMarksOfUser& userMarks() const { return m_marks; }
    bool isFavourite(const StyleCatalogueEntry& entry) const;
    const std::set<std::string>& tagsOf(const StyleCatalogueEntry& entry) const;
    // Each stores the settings at once; the caller rebuilds.
    void toggleFavourite(const StyleCatalogueEntry& entry);
    // Trimmed; an empty tag or one the style already has changes nothing.
    void addTag(const StyleCatalogueEntry& entry, std::string_view tag);
    void removeTag(const StyleCatalogueEntry& entry, const std::string& tag);
    // A style of SET A renamed through the workspace; a name the Pa4X refuses goes to the log and nothing changes.
    // True when renamed.
    bool rename(const StyleCatalogueEntry& entry, const std::string& name);
    // Asks for a file and writes the catalogue of the shown set (every style, whatever the filters).
    void saveCatalogue(bool html);

  private:
    void storeMarks();

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    StyleMarksOfUser m_marks;
};

struct StyleCatalogueRow {
    std::string bank; // the bank file's name without extension, upper case
    int slot = 0;     // 1-based
    std::string name;
    std::optional<int> tempo;
    bool usesUserSounds = false;
    bool favourite = false;
    std::vector<std::string> tags; // sorted by code units
};

std::vector<StyleCatalogueRow> styleCatalogueRows(const formats::SetDocument& document,
                                                  const shell::AppSettings& settings, merge::StyleMarks& marks);
// ";"-separated, CR LF line ends, the fixed header first. A text field that a spreadsheet would take as a formula
// ("=", "+", "-", "@", a tab or a carriage return first) gets a leading "'".
// Both are written in the given language (headers, "yes", the page's lang).
std::string styleCatalogueCsv(const std::vector<StyleCatalogueRow>& rows, std::string_view language = "sq");
std::string styleCatalogueHtml(std::string_view setName, const std::vector<StyleCatalogueRow>& rows,
                               std::string_view language = "sq");
// Flushed to disk through a temporary file; a name ending in ".csv" (any case) gets the UTF-8 byte order mark first.
// The folder must exist; errors are thrown and leave no partial file.
void writeCatalogueFile(const std::filesystem::path& path, std::string_view text);

} // namespace brovane::analysis
