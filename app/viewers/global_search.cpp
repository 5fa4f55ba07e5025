/*
 * Searches names held in memory and read from disk, and hands a picked hit on to the page that
 * shows it. find() answers at once with what is at hand; listingOf() and library() start tasks for
 * the rest, and the result is then marked as reading. When a task ends, its callback stores the
 * data and told() notifies the subscribers, so that a repeated find() gives the fuller answer.
 * focus() uses the hit's origin to pick a side or an entry of the lists the last find() left
 * behind. Task callbacks test m_alive before they touch a member.
 */
#include "app/viewers/global_search.h"

#include "app/formats/korf_container.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"

#include <filesystem>
#include <tuple>

namespace brovane::viewers {

namespace fs = std::filesystem;

namespace {

using StagedBytes = std::vector<std::pair<std::string, formats::SharedBytes>>;

// Where a hit was found, as focus() reads it back.
constexpr int kElsewhere = 0;
// These values hold for hits of SET A and SET B. In a Pa5X or library hit the same field is an
// index into m_kstHits or m_libraryHits, so a 1 there means the second entry.
constexpr int kSetA = 1;
constexpr int kSetB = 2;

// Keeps the order of fileBytes, which sameStaged() needs as it walks both sequences side by side.
StagedBytes stagedOf(const formats::SetDocument& document)
{
    return {document.fileBytes.begin(), document.fileBytes.end()};
}

// Equal when every staged file is the very buffer it was: a file staged anew under the same name is read again.
bool sameStaged(const StagedBytes& kept, const formats::SetDocument& document)
{
    // Equal sizes are checked first, so the iterator below cannot run past the end of fileBytes.
    if (kept.size() != document.fileBytes.size())
        return false;
    auto it = document.fileBytes.begin();
    for (const auto& [path, bytes] : kept) {
        if (path != it->first || !bytes.isSameSliceAs(it->second))
            return false;
        ++it;
    }
    return true;
}

// Slots count from 0 in the data and from 1 on the screen: "Sound/user01.pcg" with slot 0 reads
// "USER01/1".
std::string placeInBank(const std::string& bankPath, int slot)
{
    return shell::upperAscii(fs::path(bankPath).stem().string()) + "/" + std::to_string(slot + 1);
}

} // namespace

// "/Sets/Demo.SET/" with two staged files gives "/sets/demo.set#2". The count cannot tell a
// replaced file from the old one, so listingOf() also compares the buffers with sameStaged().
std::optional<std::string> searchListingKey(const formats::SetDocument& document)
{
    if (!document.path)
        return std::nullopt;
    std::string folder = document.path->lexically_normal().generic_string();
    // lexically_normal() keeps a trailing slash, which would give one folder two keys. The size
    // test leaves the root "/" as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return shell::lowerAscii(folder) + "#" + std::to_string(document.fileBytes.size());
}

GlobalSearch::GlobalSearch(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context)
    : m_workspace(std::move(workspace)), m_context(context)
{
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            told();
    });
}

// Tasks still under way hold their own copy of this pointer. Their callbacks find false there and
// return before using the destroyed object.
GlobalSearch::~GlobalSearch()
{
    *m_alive = false;
}

void GlobalSearch::told()
{
    // What comes in while a search is being made (at once, where work runs in place) is part of its answer.
    if (!m_finding)
        m_changes.notify();
}

// The pointer leads into m_listings, and a later read under the same key overwrites what it points
// to, so use it at once and do not keep it.
const GlobalSearch::Listing* GlobalSearch::listingOf(const formats::SetDocument& document)
{
    const std::optional<std::string> key = searchListingKey(document);
    if (!key)
        return nullptr;
    // Asked twice: before a read is started, and again at the end, since the task may already have
    // finished inside runTask().
    const auto kept = [&]() -> const Listing* {
        const auto hit = m_listings.find(*key);
        return hit != m_listings.end() && sameStaged(hit->second.staged, document) ? &hit->second : nullptr;
    };
    if (const Listing* listing = kept())
        return listing;
    // insert() reports false when this key is already being read. That keeps repeated searches,
    // one for each typed letter for instance, from starting the same read again.
    if (!m_reading.insert(*key).second)
        return nullptr;
    // The worker gets a document of its own with only what the listing reads: the file list and the staged bytes.
    auto copy = std::make_shared<const formats::SetDocument>([&document] {
        formats::SetDocument files(document.path, document.name, document.styleFolderName, {}, document.files, {});
        files.fileBytes = document.fileBytes;
        return files;
    }());
    shell::runTask<Listing>(
        m_context.tasks,
        [copy](const shell::ProgressReport&) {
            Listing listing;
            listing.rows = listPadsAndKeyboardSetsForSearch(*copy, &listing.unread);
            listing.staged = stagedOf(*copy);
            return listing;
        },
        {},
        [this, alive = m_alive, key = *key, staged = stagedOf(document)](shell::TaskResult<Listing> result) {
            if (!*alive)
                return;
            // Taken out on success and on failure alike, else this key could never be read again
            // after a staged file was replaced.
            m_reading.erase(key);
            if (result.failed()) {
                // Kept as it is, so the search does not ask again and again for a set it cannot read.
                Listing none;
                // With the staged files of the failed read, sameStaged() accepts this empty
                // listing until one of them is replaced; then the set is read once more.
                none.staged = staged;
                try {
                    result.get();
                }
                catch (const std::exception& e) {
                    // find() passes this text on in its unread list, so the user learns why the
                    // set gives no Pads or Keyboard Sets.
                    none.unread.push_back(shell::translatedUserError(e));
                }
                m_listings[key] = std::move(none);
            }
            else {
                m_listings[key] = std::move(result.get());
            }
            told();
        });
    return kept();
}

// Gives what is known now and starts at most one scan per call. The sets pointer leads into
// m_library and holds only until a scan's result replaces it.
GlobalSearch::LibraryState GlobalSearch::library()
{
    const std::vector<std::string> folders = libraryFoldersOf(m_context.settings);
    if (folders.empty()) {
        ++m_libraryGeneration; // a scan of folders no longer listed is not wanted
        m_scanning = false;
        m_libraryStale = false;
        // An empty list rather than none: with no folders the library counts as scanned, and
        // find() is not told to wait.
        m_library.emplace();
        m_libraryFolders.clear();
        return {&*m_library, false};
    }
    // Null when the kept result belongs to other folders, so sets of a folder taken off the list
    // are not offered.
    const auto current = [&] { return m_library && folders == m_libraryFolders ? &*m_library : nullptr; };
    if (current() && !m_libraryStale)
        return {current(), false};
    // A running scan of the same folders is left to finish. If newSearch() marks the library stale
    // meanwhile, the mark stays and the next call after that scan starts another.
    if (!m_scanning || folders != m_scanFolders) {
        // Set before runTask(), because a task that runs in place clears it again before the call
        // returns.
        m_scanning = true;
        m_libraryStale = false;
        m_scanFolders = folders;
        // If the folders change while scan 1 runs, the new scan gets number 2. The late result of
        // scan 1 then no longer matches m_libraryGeneration and is dropped, whichever of them ends
        // first.
        const std::uint64_t generation = ++m_libraryGeneration;
        shell::runTask<std::vector<LibrarySet>>(
            m_context.tasks, [folders](const shell::ProgressReport&) { return scanSetLibrary(folders); }, {},
            [this, alive = m_alive, generation, folders](shell::TaskResult<std::vector<LibrarySet>> result) {
                if (!*alive || generation != m_libraryGeneration)
                    return;
                m_scanning = false;
                // scanSetLibrary passes over what it cannot list; anything else leaves the library out of the search.
                m_library = result.failed() ? std::vector<LibrarySet>{} : std::move(result.get());
                // Recorded after a failure too, so the empty result counts as current and is not
                // scanned again until newSearch().
                m_libraryFolders = folders;
                told();
            });
    }
    // The last scan of the same folders answers while the next one runs.
    return {current(), m_scanning};
}

void GlobalSearch::newSearch()
{
    // Only marks the result; the scan starts with the next library() call. Before the first result
    // there is nothing to mark, as library() scans then anyway.
    if (m_library)
        m_libraryStale = true;
}

shell::SearchResults GlobalSearch::find(const std::string& query)
{
    shell::SearchResults results;
    const std::string wanted = shell::searchKey(shell::trimmed(query));
    // A blank query returns before any read or scan is started, and leaves the hit lists of the
    // previous search in place.
    if (wanted.empty())
        return results;
    m_finding = true;
    // Clears the flag on each way out, exceptions included. Left set, it would keep told() silent
    // from then on.
    struct Done {
        bool& finding;
        ~Done() { finding = false; }
    } done{m_finding};
    const auto matches = [&wanted](const std::string& name) {
        return shell::searchKey(name).find(wanted) != std::string::npos;
    };
    const auto add = [&](shell::SearchHitKind kind, const std::string& name, std::string where, const char* page,
                         int origin = kElsewhere) {
        if (matches(name))
            results.hits.push_back({kind, name, std::move(where), page, origin});
    };

    const std::tuple<const char*, const merge::SetSlot*, int> sides[] = {{"SET A", &m_workspace->setA(), kSetA},
                                                                         {"SET B", &m_workspace->setB(), kSetB}};
    for (const auto& [label, slot, origin] : sides) {
        const formats::SetDocument* document = slot->document.get();
        if (!document)
            continue;
        const std::string set = std::string(label) + " · ";
        // Items without entries are passed over, since the name is taken from the first entry.
        for (const formats::StyleBank& bank : document->banks)
            for (const formats::KorfItem& item : bank.file.items)
                if (!item.entries.empty())
                    add(shell::SearchHitKind::style, formats::korfEntryName(item.entries.front()),
                        set + placeInBank(bank.key, item.slot()), "styles", origin);
        if (slot->index)
            for (const formats::SoundEntry& sound : slot->index->sounds)
                add(sound.isUserDrumKit() ? shell::SearchHitKind::drumKit : shell::SearchHitKind::sound, sound.name(),
                    set + placeInBank(sound.path, sound.slot()), "sounds", origin);
        if (!document->path)
            continue;
        const Listing* listing = listingOf(*document);
        if (!listing) {
            // The other side is still searched; only this set's Pads and Keyboard Sets are left
            // for a later answer.
            results.reading = true;
            continue;
        }
        for (const SetSearchRow& row : listing->rows)
            add(row.kind == SetSearchRow::Kind::pad ? shell::SearchHitKind::pad : shell::SearchHitKind::keyboardSet,
                row.name, set + row.place, "sounds", origin);
        for (const std::string& file : listing->unread)
            results.unread.push_back(std::string(label) + ": " + file);
    }

    // A style of the Pa5X pair or of the library is found again by its place in these lists, kept with the hits.
    m_kstHits.clear();
    m_libraryHits.clear();
    const std::tuple<const char*, const merge::KstSlot*, bool> kstSides[] = {{"KST A", &m_workspace->kstA(), true},
                                                                             {"KST B", &m_workspace->kstB(), false}};
    for (const auto& [label, slot, kstA] : kstSides)
        if (slot->document)
            for (const formats::KstStyle& style : slot->document->styles)
                if (!style.error && matches(style.name)) {
                    // The origin is the list's size before the push below, so it equals the index
                    // of the entry about to be added: 0 for the first match, 1 for the second.
                    // Adding the hit after the push would point one too far.
                    add(shell::SearchHitKind::pa5xStyle, style.name, std::string(label) + " · " + style.fileName,
                        "mergePa5x", static_cast<int>(m_kstHits.size()));
                    m_kstHits.push_back({kstA, style.fileName});
                }

    const LibraryState shelf = library();
    results.reading = results.reading || shelf.scanning;
    // Null until the first scan of these folders has ended; an empty list means it ended with
    // nothing found.
    if (shelf.sets) {
        for (const LibrarySet& set : *shelf.sets) {
            const std::string name = fs::path(set.path).filename().string();
            for (const LibraryStyle& style : set.styles)
                if (matches(style.name)) {
                    add(shell::SearchHitKind::libraryStyle, style.name,
                        name + " · " + style.bankName + "/" + std::to_string(style.slot + 1), "library",
                        static_cast<int>(m_libraryHits.size()));
                    m_libraryHits.push_back({set.path, style.bankName, style.slot, style.name});
                }
            // Added whether or not a style of the set matched, as an unread part might have held
            // the name.
            if (set.warning)
                results.unread.push_back(name + ": " + *set.warning);
        }
    }
    return results;
}

void GlobalSearch::focus(const shell::SearchHit& hit)
{
    // Only the cases for SET A and SET B use this; in the last two cases origin is a list index.
    const bool setA = hit.origin != kSetB;
    const auto item = [&](int tab) {
        m_workspace->setSearchFocusItem(hit.name);
        m_workspace->setPendingSoundSearch(hit.name);
        m_workspace->setPendingSoundView({setA, tab});
    };
    switch (hit.kind) {
    case shell::SearchHitKind::style:
        m_workspace->setSearchFocusStyle(hit.name);
        m_workspace->setPendingCatalogueQuery(hit.name);
        m_workspace->setPendingCatalogueSide(setA);
        break;
    case shell::SearchHitKind::sound:
        item(0);
        break;
    case shell::SearchHitKind::drumKit:
        item(1);
        break;
    case shell::SearchHitKind::keyboardSet:
        item(4);
        break;
    case shell::SearchHitKind::pad:
        item(5);
        break;
    case shell::SearchHitKind::pa5xStyle:
        // The index counts in the list of the last find(), so the hit should come from that
        // search. One outside the list sets nothing.
        if (hit.origin >= 0 && static_cast<std::size_t>(hit.origin) < m_kstHits.size())
            m_workspace->setPendingKstStyle(m_kstHits[static_cast<std::size_t>(hit.origin)]);
        break;
    case shell::SearchHitKind::libraryStyle:
        if (hit.origin >= 0 && static_cast<std::size_t>(hit.origin) < m_libraryHits.size())
            m_workspace->setPendingLibraryStyle(m_libraryHits[static_cast<std::size_t>(hit.origin)]);
        break;
    }
}

void GlobalSearch::announce(const std::string& line)
{
    m_workspace->log(line);
}

} // namespace brovane::viewers
