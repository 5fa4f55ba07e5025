#include "app/viewers/set_library.h"

#include "app/formats/kst_document.h"
#include "app/merge/element_listing.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <set>

namespace brovane::viewers {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 5;

std::string keyOf(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    return shell::lowerAscii(absolute.lexically_normal().string());
}

bool isSetName(const fs::path& folder)
{
    const std::string name = shell::upperAscii(folder.filename().string());
    return name.ends_with(".SET") || name.ends_with(".KST");
}

void visit(const fs::path& folder, int depth, std::set<std::string>& seen, std::vector<LibrarySet>& found)
{
    if (isSetName(folder)) {
        if (seen.insert(keyOf(folder)).second)
            found.push_back(readLibrarySet(folder));
        return;
    }
    if (depth >= kMaxDepth)
        return;
    std::vector<fs::path> children;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return;
        // Links and junctions are never followed: a loop of links would never end, and a set reached twice would
        // be listed twice.
        std::error_code kindError;
        const fs::file_status status = entries->symlink_status(kindError);
        if (!kindError && fs::is_directory(status))
            children.push_back(entries->path());
    }
    for (const fs::path& child : children)
        visit(child, depth + 1, seen, found);
}

void addCount(std::vector<std::pair<std::string, int>>& counts, const std::string& key)
{
    const auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == key; });
    if (at == counts.end())
        counts.emplace_back(key, 1);
    else
        ++at->second;
}

} // namespace

std::vector<std::pair<std::string, int>> countFilesByExtension(const fs::path& folder)
{
    std::vector<std::pair<std::string, int>> counts;
    for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry) {
        const fs::file_status status = entry->symlink_status();
        if (!fs::is_regular_file(status))
            continue;
        const std::string name = entry->path().filename().string();
        const auto dot = name.rfind('.');
        addCount(counts, dot == std::string::npos ? "(pa prapashtesë)" : shell::upperAscii(name.substr(dot)));
    }
    return counts;
}

LibrarySet readLibrarySet(const fs::path& folder)
{
    LibrarySet set;
    set.path = folder.string();
    set.kind = formats::detectSetFolderKind(folder);
    if (set.kind == formats::SetFolderKind::pa5xKst) {
        set.fileCounts = countFilesByExtension(folder);
        // Its styles under their bank folder and the slot their file name leads with, so that the search finds them
        // as it finds a Pa4X set's; a style that does not read has no name to find.
        try {
            const formats::KstDocument kst = formats::readKstDocument(folder);
            std::map<std::string, int> nextSlot;
            for (const formats::KstStyle& style : kst.styles) {
                const std::string bank = fs::path(style.fileName).parent_path().filename().string();
                int& next = nextSlot[bank];
                const int numbered = merge::leadingSlotNumber(style.fileName);
                const int slot = numbered >= 0 ? numbered : next;
                next = std::max(next, slot) + 1;
                if (!style.error)
                    set.styles.push_back({bank, slot, style.name});
            }
        }
        catch (const std::exception& e) {
            set.styles.clear();
            set.warning = shell::translatedUserError(e);
        }
        return set;
    }
    try {
        const formats::SetDocument document = formats::readSetDocument(folder);
        for (const formats::StyleBank& bank : document.banks) {
            const std::string bankName = shell::upperAscii(fs::path(bank.key).stem().string());
            for (const formats::KorfItem& item : bank.file.items)
                if (!item.entries.empty())
                    set.styles.push_back({bankName, item.slot(), formats::korfEntryName(item.entries.front())});
        }
        set.fileCounts = document.fileCountsByFolder();
        if (!document.warnings.empty()) {
            std::string joined;
            for (const std::string& warning : document.warnings)
                joined += (joined.empty() ? "" : "; ") + warning;
            set.warning = joined;
        }
    }
    catch (const std::exception& e) {
        set.styles.clear();
        set.fileCounts.clear();
        set.warning = shell::translatedUserError(e);
    }
    return set;
}

std::vector<LibrarySet> scanSetLibrary(const std::vector<std::string>& folders)
{
    std::vector<LibrarySet> found;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        std::error_code error;
        if (!fs::is_directory(folder, error))
            continue;
        visit(folder, 0, seen, found);
    }
    std::stable_sort(found.begin(), found.end(), [](const LibrarySet& a, const LibrarySet& b) {
        return shell::lowerAscii(fs::path(a.path).filename().string()) <
               shell::lowerAscii(fs::path(b.path).filename().string());
    });
    return found;
}

std::vector<std::pair<const LibrarySet*, const LibraryStyle*>> searchLibraryStyles(const std::vector<LibrarySet>& sets,
                                                                                   const std::string& query)
{
    std::vector<std::pair<const LibrarySet*, const LibraryStyle*>> hits;
    const std::string q = shell::lowerAscii(shell::trimmed(query));
    if (q.empty())
        return hits;
    for (const LibrarySet& set : sets)
        for (const LibraryStyle& style : set.styles)
            if (shell::lowerAscii(style.name).find(q) != std::string::npos)
                hits.emplace_back(&set, &style);
    return hits;
}

void openLibrarySet(merge::MergeWorkspace& workspace, const LibrarySet& set, bool asA,
                    const std::function<void()>& opened)
{
    std::optional<formats::SetDocument> document = workspace.loadSetFolder(set.path);
    if (!document)
        return;
    if (asA) {
        const std::uint64_t ticket = workspace.openSetA(std::move(*document));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    else {
        const std::uint64_t ticket = workspace.openSetB(std::move(*document));
        workspace.finishIndexB(ticket, workspace.loadResourceIndex(*workspace.setB().document));
    }
    if (opened)
        opened();
}

SetLibraryPageState::SetLibraryPageState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context)
    : m_workspace(std::move(workspace)), m_context(context)
{
    if (!folders().empty())
        rescan();
}

SetLibraryPageState::~SetLibraryPageState()
{
    *m_alive = false;
}

std::vector<std::string> libraryFoldersOf(const shell::AppSettings& settings)
{
    std::vector<std::string> list;
    const shell::Json stored = settings.get("library");
    if (stored.is_array())
        for (const shell::Json& folder : stored)
            if (folder.is_string())
                list.push_back(folder.get<std::string>());
    return list;
}

std::vector<std::string> SetLibraryPageState::folders() const
{
    return libraryFoldersOf(m_context.settings);
}

void SetLibraryPageState::saveFolders(const std::vector<std::string>& folders)
{
    m_context.settings.set("library", shell::Json(folders));
    m_context.settings.save();
}

void SetLibraryPageState::rescan()
{
    m_scanning = true;
    const std::uint64_t generation = ++m_generation;
    m_changes.notify();
    shell::runTask<std::vector<LibrarySet>>(
        m_context.tasks, [folders = folders()](const shell::ProgressReport&) { return scanSetLibrary(folders); }, {},
        [this, alive = m_alive, generation](shell::TaskResult<std::vector<LibrarySet>> result) {
            // An older scan that ends later must not bring back the sets of a folder removed since.
            if (!*alive || generation != m_generation)
                return;
            try {
                m_sets = std::move(result.get());
            }
            catch (const std::exception& e) {
                m_workspace->log(m_context.translate(
                    "Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
            }
            m_scanning = false;
            m_changes.notify();
        });
}

void SetLibraryPageState::addFolder()
{
    const auto picked = m_context.fileDialogs.pickFolder(m_context.translate("Zgjidh një dosje me SET-e"));
    if (!picked)
        return;
    std::vector<std::string> list = folders();
    if (std::find(list.begin(), list.end(), *picked) != list.end())
        return;
    list.push_back(*picked);
    saveFolders(list);
    rescan();
}

void SetLibraryPageState::removeFolder(const std::string& folder)
{
    std::vector<std::string> list = folders();
    list.erase(std::remove(list.begin(), list.end(), folder), list.end());
    saveFolders(list);
    rescan();
}

void SetLibraryPageState::setQuery(std::string query)
{
    m_query = std::move(query);
    m_changes.notify();
}

void SetLibraryPageState::openInKstBrowser(const LibrarySet& set)
{
    m_workspace->setKstPathToOpen(fs::path(set.path));
}

std::string SetLibraryPageState::statusText() const
{
    return m_context.translate("Biblioteka vetëm lexon: asnjë skedar nuk ndryshohet. {n} SET-e të gjetura.",
                               {{"n", std::to_string(m_sets ? m_sets->size() : 0)}});
}

std::string SetLibraryPageState::setDetails(const shell::PageContext& context, const LibrarySet& set)
{
    std::string text = set.path + "  ·  ";
    text += set.kind == formats::SetFolderKind::pa5xKst
                ? std::string("Pa5X KST")
                : context.translate("{n} stile", {{"n", std::to_string(set.styles.size())}});
    // Files at the top of a set count under the empty folder name: they read as the set's root, as on the Merge page.
    for (const auto& [key, count] : set.fileCounts)
        text += "  ·  " + (key.empty() ? context.translate("rrënja") : key) + ": " + std::to_string(count);
    if (set.warning)
        text += "  ·  KUJDES: " + *set.warning;
    return text;
}

} // namespace brovane::viewers
