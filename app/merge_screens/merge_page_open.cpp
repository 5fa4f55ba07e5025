// Opening sets on the Merge pages: the cross-model source on the left of either page, and the KSTs of the Merge Pa5X
// page, read with their resource indexes on the page's task runner.
#include "app/merge_screens/merge_screen_state.h"

#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/set_sound_index.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// Looks at the last path component alone, upper-cased, so "Gig.kst" and "GIG.KST" both pass,
// whatever the folder holds. A path ending in a separator has an empty filename and gives false.
bool hasKstName(const fs::path& path)
{
    return shell::upperAscii(path.filename().string()).ends_with(".KST");
}

} // namespace

// What a reading task hands to the page. openKstOnSide fills kst, openCrossModelSource fills
// either kst or set; index may be null and is tested before its counts are read.
struct MergeScreenState::OpenedSet {
    std::shared_ptr<const formats::KstDocument> kst;
    std::shared_ptr<const formats::SetDocument> set;
    merge::ResourceIndexPtr index;
};

// Runs `read` as a task inside runBusy and passes its result to `show`. Since `read` may still be
// running when the page is gone or changed, it should capture copies and never `this`, as both
// callers do; `show` may use `this`, because it is called with the state locked and alive.
void MergeScreenState::readOnRunner(std::function<OpenedSet()> read, std::function<void(OpenedSet&)> show)
{
    std::weak_ptr<MergeScreenState> weak = weak_from_this();
    runBusy([this, weak, read, show](std::function<void(std::exception_ptr)> done) {
        shell::runTask<OpenedSet>(
            m_context.tasks, [read](const shell::ProgressReport&) { return read(); }, {},
            [weak, show, done](shell::TaskResult<OpenedSet> result) {
                auto self = weak.lock();
                if (!self)
                    return;
                // A page hidden meanwhile drops the result, yet `done` must still be called: it is
                // what clears m_busy, and without it the page would go on refusing to open sets.
                if (!self->m_shown || result.failed()) {
                    done(result.error());
                    return;
                }
                show(result.get());
                done(nullptr);
            });
    });
}

// Lists direct subfolders alone, by name and not by content. An empty result means that none was
// found or that the folder could not be opened; the callers treat the two alike.
std::vector<fs::path> listKstSubfolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return {};
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return {};
        const fs::directory_entry& entry = *entries;
        std::error_code kindError;
        // A link is not followed: a KST is opened where it lies.
        if (entry.is_symlink(kindError) || !entry.is_directory(kindError) || kindError)
            continue;
        if (hasKstName(entry.path()))
            found.push_back(entry.path());
    }
    // Directory order is unspecified, so this sort is what gives the choice dialog a steady order;
    // ASCII case is ignored.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return shell::lowerAscii(a.string()) < shell::lowerAscii(b.string());
    });
    return found;
}

// Gives the folder to open as the other model's set, or none, in which case openSide goes on with
// the page's own kind of set.
std::optional<fs::path> MergeScreenState::crossModelSourcePath(const fs::path& folder) const
{
    const formats::SetFolderKind kind = formats::detectSetFolderKind(folder);
    if ((isPa4xPage() && kind == formats::SetFolderKind::pa5xKst) ||
        (!isPa4xPage() && kind == formats::SetFolderKind::pa4xSet))
        return folder;
    if (isPa4xPage()) {
        const fs::path found = formats::findSetFolder(folder);
        return hasKstName(found) ? std::optional<fs::path>(found) : std::nullopt;
    }
    // On the Pa5X page a folder with KSTs inside is left to resolveKstFolder, even when a Pa4X set
    // lies there too.
    if (!listKstSubfolders(folder).empty())
        return std::nullopt;
    const fs::path found = formats::findSetFolder(folder);
    if (found == folder || formats::detectSetFolderKind(found) != formats::SetFolderKind::pa4xSet)
        return std::nullopt;
    return found;
}

// listElements, sideTitle and resourceIndexFor prefer the cross-model source while it is open, so
// a set of the page's own model opened on the left stays hidden until this is called.
void MergeScreenState::clearCrossModelSource()
{
    m_cross.close();
}

void MergeScreenState::openCrossModelSource(const fs::path& path)
{
    const bool pa4xPage = isPa4xPage();
    SetReader reader = m_services.readSet;
    readOnRunner(
        [path, pa4xPage, reader] {
            OpenedSet read;
            read.index = merge::readResourceIndexOfFolder(path);
            if (pa4xPage)
                read.kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(path));
            else
                read.set = std::make_shared<const formats::SetDocument>(reader(path));
            return read;
        },
        [this, path, pa4xPage](OpenedSet& read) {
            m_cross.open(path, read.kst, read.set, read.index);
            // On the Pa5X page the source takes the place of KST B, which is dropped here and,
            // through setKstPair below, withdrawn from the workspace too. On the Pa4X page SET B
            // stays loaded and is merely covered.
            if (!pa4xPage) {
                m_ksts.clearB();
            }
            resetPaneAfterOpen(true);
            const int styles =
                read.kst ? static_cast<int>(read.kst->styles.size()) : (read.set ? read.set->styleCount() : 0);
            const std::vector<formats::UnreadFile> unread =
                read.kst ? formats::unreadFilesOf(*read.kst)
                         : (read.set ? formats::unreadFilesOf(*read.set) : std::vector<formats::UnreadFile>{});
            setStatus(m_context.translate(
                "U hap {n} ({f}): {s} stile, {u} Sounds. Elementët konvertohen në {t} vetëm kur i kopjon; puna në të "
                "djathtë mbetet.",
                {{"n", path.filename().string()},
                 {"f", pa4xPage ? "Pa5X" : "Pa4X"},
                 {"s", std::to_string(styles)},
                 {"u", std::to_string(read.index ? read.index->soundCount() : 0)},
                 {"t", pa4xPage ? "Pa4X" : "Pa5X"}}));
            if (m_status)
                sayUnreadFiles(path, unread, *m_status);
            if (!pa4xPage)
                m_workspace.setKstPair(m_ksts.a(), m_ksts.indexA(), m_ksts.b(), m_ksts.indexB());
        });
}

std::optional<fs::path> MergeScreenState::resolveKstFolder(const fs::path& folder)
{
    // Subfolders are looked at before the folder's own kind: one KST inside is opened without
    // asking, two or more bring up the choice dialog, and with none the folder itself must be a
    // KST. No result means refused, with the reason already told, or dismissed.
    const std::vector<fs::path> list = listKstSubfolders(folder);
    if (list.empty()) {
        const formats::SetFolderKind kind = formats::detectSetFolderKind(folder);
        if (kind == formats::SetFolderKind::pa5xKst)
            return folder;
        if (kind == formats::SetFolderKind::pa4xSet) {
            setStatus(m_context.translate("Djathtas hapet vetëm KST e Pa5X. Setet .SET hapen te Merge PA4X, ose majtas "
                                          "këtu për kopjim me konvertim."));
            notify();
        }
        else {
            refuseNoSet(folder, "Kjo dosje s'është set Korg: zgjidh dosjen .KST (Pa5X) ose .SET (Pa4X).");
        }
        return std::nullopt;
    }
    if (list.size() == 1)
        return list.front();
    return chooseSetFolderDialog(m_context.interaction, list);
}

// `afterShown` runs last, once the pair is published, and is not called when the read fails or the
// page is hidden by then.
void MergeScreenState::openKstOnSide(const fs::path& path, bool leftSide, std::function<void()> afterShown)
{
    readOnRunner(
        [path] {
            OpenedSet read;
            read.kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(path));
            read.index = merge::readResourceIndexOfFolder(path);
            return read;
        },
        [this, path, leftSide, afterShown = std::move(afterShown)](OpenedSet& read) {
            if (leftSide) {
                clearCrossModelSource();
                m_ksts.setB(read.kst, read.index);
                m_ksts.rememberSourceIndex(path.string(), read.index);
                merge::publishKstSoundIndex(read.index);
            }
            else {
                m_ksts.setA(read.kst, read.index);
                // The pending edits and the workspace's staged writes belong to the KST being
                // replaced; kept, they would count as edits of the new one. openSide and the KST
                // opener ask about them before they come here.
                m_pending.clear();
                m_workspace.clearKstEdits();
            }
            resetPaneAfterOpen(leftSide);
            setStatus(m_context.translate("U hap {n}: {s} stile, {u} Sounds, {m} samples.",
                                          {{"n", path.filename().string()},
                                           {"s", std::to_string(read.kst->styles.size())},
                                           {"u", std::to_string(read.index ? read.index->soundCount() : 0)},
                                           {"m", std::to_string(read.index ? read.index->sampleCount() : 0)}}));
            if (m_status)
                sayUnreadFiles(path, formats::unreadFilesOf(*read.kst), *m_status);
            m_workspace.setKstPair(m_ksts.a(), m_ksts.indexA(), m_ksts.b(), m_ksts.indexB());
            if (afterShown)
                afterShown();
        });
}

} // namespace brovane::merge_screens
