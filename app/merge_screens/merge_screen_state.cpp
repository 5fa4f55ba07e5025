/*
 * Holds the state behind a Merge page and serves both page kinds: on the Pa4X page the sets live
 * in the workspace, on the Pa5X page in m_ksts with their edits queued in m_pending. A cross-model
 * source in m_cross covers the left side of either. Opening goes from openSide through runBusy to
 * a task whose result is installed on completion. Drawing goes through buildPane, which takes
 * lists cached under listingKey, so whatever changes a list must also change that key. While
 * m_busy is set, opening, new sets and undo are refused.
 */
#include "app/merge_screens/merge_screen_state.h"

#include "app/shell/unsaved_work.h"

#include "app/convert/unread_files_message.h"
#include "app/formats/hashing.h"
#include "app/formats/keyboard_profiles.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/row_actions.h"
#include "app/merge_screens/set_element_lists.h"
#include "app/merge_screens/set_folder_read.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_templates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;
using formats::SetDocument;

namespace {

using shell::lowerAscii;
using shell::trimmed;

std::string upperExtension(const std::string& name)
{
    return shell::upperAscii(fs::path(name).extension().string());
}

// Judges by extension, ignoring ASCII case. These are the names rightIndexWithPending passes to
// the resource index; other staged or removed files do not affect it.
bool isResourceFileName(const std::string& name)
{
    const std::string ext = upperExtension(name);
    return ext == ".PCG" || ext == ".KMP" || ext == ".PCM";
}

// Gives an object's address as text for the cache keys. Two equal texts mean the same object, not
// equal contents, so the keys work only when changed data gets a new object or buffer.
std::string identity(const void* object)
{
    if (object == nullptr)
        return "null";
    std::ostringstream out;
    out << object;
    return out.str();
}

// The first path component, upper-cased.
std::string firstComponentUpper(const std::string& path)
{
    return shell::upperAscii(path.substr(0, path.find('/')));
}

// For these kinds applyPendingMoves takes the slot from the number at the start of the file name;
// a style takes it from the move itself.
bool movesByLeadingNumber(SetElementKind kind)
{
    return kind == SetElementKind::keyboardSet || kind == SetElementKind::pad;
}

} // namespace

// Counts characters, not bytes, and cuts when it meets one character past the limit, so a text of
// exactly kLongTextLimit characters comes back whole. If the limit were 10, "Hello big world"
// would reach it at "w", go back to the blank before it and give "Hello big …".
std::string clipLongText(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut thus
        // falls on the first byte of a character and never splits one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == kLongTextLimit) {
            // Back to the end of the last whole word, unless the cut falls between two words already.
            std::size_t end = i;
            if (text[i] != ' ') {
                const std::size_t space = text.substr(0, i).rfind(' ');
                if (space != std::string_view::npos)
                    end = space;
            }
            while (end > 0 && text[end - 1] == ' ')
                --end;
            // `end` is 0 when nothing but blanks stands before the last blank, as in a long word
            // with one leading space. The cut then falls inside the word at `i`, instead of
            // leaving just the ellipsis.
            return std::string(text.substr(0, end == 0 ? i : end)) + " …";
        }
        ++characters;
    }
    return std::string(text);
}

// The Pa5X gets all 18 names, the Pa4X nine: USER01 to USER06 and USERDK01 to USERDK03.
// listElements passes them as extra banks of the right side.
std::vector<std::string> userPcgFileNames(MergePageKind model)
{
    // Bank number order of the USER bank table; the Pa4X has banks 9, 10, 12, 13, 24, 25, 11, 20 and 26 of it.
    static const std::vector<std::pair<int, std::string>> table = {
        {9, "USER01.PCG"},    {10, "USER02.PCG"},   {12, "USER03.PCG"},   {13, "USER04.PCG"},   {24, "USER05.PCG"},
        {25, "USER06.PCG"},   {27, "USER07.PCG"},   {28, "USER08.PCG"},   {29, "USER09.PCG"},   {30, "USER10.PCG"},
        {31, "USER11.PCG"},   {32, "USER12.PCG"},   {11, "USERDK01.PCG"}, {20, "USERDK02.PCG"}, {26, "USERDK03.PCG"},
        {33, "USERDK04.PCG"}, {34, "USERDK05.PCG"}, {35, "USERDK06.PCG"},
    };
    static const std::set<int> pa4xBanks = {9, 10, 12, 13, 24, 25, 11, 20, 26};
    std::vector<std::string> names;
    for (const auto& [bank, name] : table)
        if (model == MergePageKind::pa5x || pa4xBanks.count(bank) != 0)
            names.push_back(name);
    return names;
}

bool isSampleKind(SetElementKind kind)
{
    return kind == SetElementKind::multisample || kind == SetElementKind::pcm;
}

const std::vector<SetElementKind>& elementKinds(MergePageKind page)
{
    using K = SetElementKind;
    static const std::vector<K> pa4x = {K::style, K::sound,    K::keyboardSet, K::pad,   K::multisample,
                                        K::pcm,   K::songBook, K::voicePreset, K::global};
    static const std::vector<K> pa5x = {
        K::style,    K::sound,        K::keyboardSet, K::pad,          K::chordSequence,   K::multisample, K::pcm,
        K::songBook, K::guitarPreset, K::voicePreset, K::matrixPreset, K::maxxAudioPreset, K::midiPreset,  K::qtPreset};
    return page == MergePageKind::pa4x ? pa4x : pa5x;
}

// sideButtons uses this set for moving as well: "Zhvendos" is enabled for the kinds listed here.
std::set<SetElementKind> copyableKinds(MergePageKind page)
{
    if (page == MergePageKind::pa4x)
        return {SetElementKind::style, SetElementKind::keyboardSet};
    return {SetElementKind::style, SetElementKind::keyboardSet, SetElementKind::pad};
}

// Shows queued moves in the listing without touching any file. The rows to move are first taken
// out of all groups and then put in at their targets, so two styles that swap slots 3 and 5 both
// land where asked, neither finding the other still in place.
std::vector<SoundListItem> applyPendingMoves(SetElementKind kind, std::vector<SoundListItem> groups,
                                             const std::vector<PendingMove>& moves)
{
    if (kind != SetElementKind::style && !movesByLeadingNumber(kind))
        return groups;
    const std::string folder(merge::setElementFolder(kind));
    std::vector<const PendingMove*> applying;
    for (const PendingMove& move : moves)
        if (firstComponentUpper(move.file) == folder)
            applying.push_back(&move);
    if (applying.empty())
        return groups;

    // When a file was moved more than once, the later move overwrites the earlier one here. The
    // loop over `applying` compares pointers with this map and so skips the moves that were
    // overtaken.
    std::map<std::string, const PendingMove*> moveOfFile;
    for (const PendingMove* move : applying)
        moveOfFile[move->file] = move;
    std::map<std::string, ElementListItem> movedRows;
    std::map<std::string, std::vector<ElementListItem>> byLabel;
    for (SoundListItem& group : groups) {
        // Makes the label's entry even when the group has no rows or loses them all, so an emptied
        // bank stays in the list.
        auto& rows = byLabel[group.label];
        for (ElementListItem& row : group.items) {
            // A pending row stays where it is even when its file name matches a move: that name
            // comes from the copy's source, not from a file of this set.
            if (!row.pending && row.file && moveOfFile.count(*row.file) != 0)
                movedRows.emplace(*row.file, std::move(row));
            else
                rows.push_back(std::move(row));
        }
    }
    for (const PendingMove* move : applying) {
        const auto found = movedRows.find(move->file);
        if (found == movedRows.end() || moveOfFile[move->file] != move)
            continue;
        // A target label not listed yet becomes a new group here.
        auto& target = byLabel[move->folder];
        int slot = move->slot;
        // The number in the file name decides, and move->slot is not used for these kinds. A
        // negative result is raised to slot 0.
        if (movesByLeadingNumber(kind))
            slot = std::max(0, merge::leadingSlotNumber(move->file));
        auto taken = [&target](int s) {
            return std::any_of(target.begin(), target.end(), [s](const ElementListItem& r) { return r.slot == s; });
        };
        // A taken slot sends the row to the next free one: with 4 and 5 occupied, a move to 4 ends
        // at 6. Rows placed by earlier moves count as occupying theirs.
        while (taken(slot))
            ++slot;
        ElementListItem row;
        row.group = move->folder;
        row.slot = slot;
        row.name = found->second.name;
        row.file = found->second.file;
        row.kstStyle = found->second.kstStyle;
        row.sound = found->second.sound;
        target.push_back(std::move(row));
    }
    std::vector<SoundListItem> result;
    for (auto& [label, rows] : byLabel) { // std::map: code-unit order of the labels
        SoundListItem group;
        group.label = label;
        // Starts from 300 slots for styles and 128 for the others and grows to fit the highest
        // row, so a style at slot 310 makes the count 311. It must be worked out before the rows
        // are moved into the group below.
        group.slotCount = kind == SetElementKind::style ? 300 : 128;
        for (const ElementListItem& row : rows)
            group.slotCount = std::max(group.slotCount, row.slot + 1);
        group.items = std::move(rows);
        group.flag = true;
        result.push_back(std::move(group));
    }
    return result;
}

// buildPane takes this as the number of slots on a page and showStyle divides by it, so both agree
// on the page a slot is on.
int gridColumns(bool pa4xSide)
{
    return pa4xSide ? 8 : 10;
}

// Rounds up, so 300 slots at 8 a page make 38 pages and 128 at 10 make 13. The result is at least
// 1, also for an empty bank, and a perPage of zero or less is caught before the division.
int slotPageCount(int slotCount, int perPage)
{
    if (perPage <= 0)
        return 1;
    return std::max(1, (std::max(0, slotCount) + perPage - 1) / perPage);
}

// Slot 23 at 8 a page is on page 23 / 8 = 2, counted from 0. perPage must not be zero here.
bool pageHoldsRow(const SoundListItem& group, int page, int perPage)
{
    return std::any_of(group.items.begin(), group.items.end(),
                       [&](const ElementListItem& row) { return row.slot / perPage == page; });
}

// Resolves the automatic slot page (-1) for buildPane. A bank without rows gives page 0.
int firstPageWithRow(const SoundListItem& group, int perPage)
{
    const int pages = slotPageCount(group.slotCount, perPage);
    for (int page = 0; page < pages; ++page)
        if (pageHoldsRow(group, page, perPage))
            return page;
    return 0;
}

// Splits a page into two halves and gives the half first, then the place within it. At 10 a page
// the half is 5, so index 7 gives {1, 2}; at 8 a page index 5 gives {1, 1}.
std::pair<int, int> slotCell(int indexOnPage, int perPage)
{
    const int half = std::max(1, perPage / 2);
    return {indexOnPage / half, indexOnPage % half};
}

// Allows 38 units of width for a button, so 400 gives 10 buttons. The lower bound of 1 also
// protects pagerScrolls, which divides by this result.
int pagerButtonsPerLine(int availableWidth)
{
    return std::clamp(availableWidth / 38, 1, 1000);
}

// A pager of several lines scrolls when its lines, 24 units each, would take more than a third of
// the height. With 38 pages at width 400 there are 4 lines, and 4 * 24 * 3 = 288 scrolls at height
// 280 but not at 300. A single line never scrolls.
bool pagerScrolls(int pageCount, int availableWidth, int availableHeight)
{
    const int perLine = pagerButtonsPerLine(availableWidth);
    const int lines = (pageCount + perLine - 1) / perLine;
    return lines > 1 && lines * 24 * 3 > availableHeight;
}

// Twelve banks go on a page, so 12 groups make one page and 13 make two; no groups still make one.
int organBankPageCount(int groupCount)
{
    return std::max(1, (groupCount + 11) / 12);
}

// With 13 groups there are two pages, so page 5 becomes 1 and page -1 becomes 0.
int clampOrganBankPage(int page, int groupCount)
{
    return std::clamp(page, 0, organBankPageCount(groupCount) - 1);
}

// Adds up the index's samples and the extra amounts of queued copies, then compares them with the
// capacity. Without an index only the extra amounts count. With capacity 100 and 130 used, the
// fraction is 1.0, nothing is free and `over` is set.
MemorySummary memorySummaryOf(MergePageKind page, const merge::ResourceIndexPtr& index, std::int64_t capacityBytes,
                              const MemoryExtra& extra)
{
    MemorySummary summary;
    summary.model = page == MergePageKind::pa4x ? "Pa4X" : "Pa5X";
    if (index) {
        for (const auto& sample : index->samples)
            summary.usedBytes += static_cast<std::int64_t>(sample.size);
        summary.samples = static_cast<int>(index->sampleCount());
        summary.multisamples = index->kmpFile ? static_cast<int>(index->kmpFile->multisamples.size()) : 0;
    }
    summary.usedBytes += extra.bytes;
    summary.samples += extra.samples;
    summary.multisamples += extra.multisamples;
    // A negative capacity becomes 0. That also keeps the clamp of freeBytes valid, as its upper
    // bound must not be below 0.
    summary.capacityBytes = std::max<std::int64_t>(0, capacityBytes);
    summary.fraction = summary.capacityBytes > 0
                           ? std::clamp(static_cast<double>(summary.usedBytes) / summary.capacityBytes, 0.0, 1.0)
                           : 0.0;
    summary.freeBytes = std::clamp<std::int64_t>(summary.capacityBytes - summary.usedBytes, 0, summary.capacityBytes);
    // Capacity 0 stands for a size that is not set (see capacityBytes), so it is never reported as
    // exceeded, however much is used.
    summary.over = summary.capacityBytes >= 1 && summary.usedBytes > summary.capacityBytes;
    summary.showSampleLimit = page == MergePageKind::pa4x;
    // The sample count limit applies on the Pa4X page alone. sampleFraction is filled in for
    // either page, and showSampleLimit says whether it has a meaning.
    summary.sampleOver = page == MergePageKind::pa4x && summary.samples > kPa4xSampleLimit;
    summary.sampleFraction = std::clamp(static_cast<double>(summary.samples) / kPa4xSampleLimit, 0.0, 1.0);
    return summary;
}

// ---------------------------------------------------------------------------------------------------------------

MergeScreenState::MergeScreenState(MergePageKind page, merge::MergeWorkspace& workspace, shell::PageContext& context)
    : m_page(page), m_workspace(workspace), m_context(context),
      m_rowActions(std::make_unique<RowActions>(isPa4xPage(), m_workspace, m_context, m_panes, m_pending, m_ksts,
                                                m_cross, m_services, m_usages, m_renames, pageLinks()))
{
    // The callback captures `this`, which is why the subscription is kept in a member and given up
    // in the destructor. A style waiting to be shown is taken first, so the notify after it
    // already draws the bank that holds it.
    m_workspaceSubscription = m_workspace.subscribe([this](merge::WorkspaceEvent event) {
        if (event != merge::WorkspaceEvent::changed)
            return;
        // A style of the KST pair that the home screen's search found: KST A is the right side, KST B the left.
        if (!isPa4xPage())
            if (const auto style = m_workspace.takePendingKstStyle())
                showStyle(!style->kstA, style->file);
        notify();
    });
    // KST folders chosen on the Merge Pa4X page open here, on the side that page was loading.
    if (!isPa4xPage())
        m_workspace.setKstOpener([this](const fs::path& folder) {
            // openSide on the Pa4X page sets this flag just around its loadSetFolder call, so it
            // must be read here, at once, and not when the read has ended.
            const bool leftSide = m_workspace.loadingForSource();
            // The other page asked about its own unsaved work only: the pending edits here are asked about too.
            if (m_busy || (!leftSide && !confirmDropUnsaved()))
                return;
            openKstOnSide(folder, leftSide);
        });
}

// The workspace is only referenced by this object and may live on, so the opener and the
// subscription, both holding `this`, are withdrawn before the members go.
MergeScreenState::~MergeScreenState()
{
    if (!isPa4xPage())
        m_workspace.setKstOpener({});
    m_workspaceSubscription.reset();
}

bool MergeScreenState::isPa4xSide(bool leftSide) const
{
    // A cross-model source on the left shows the other model.
    if (leftSide && m_cross.path())
        return !isPa4xPage();
    return isPa4xPage();
}

// No title means that no set is open on that side. sideButtons and copyLinks rely on that to tell
// whether there is a set to work on, so a new KST without a document must still be given a title.
std::optional<std::string> MergeScreenState::sideTitle(bool leftSide) const
{
    if (leftSide && m_cross.path())
        return m_cross.path()->filename().string();
    if (isPa4xPage()) {
        const auto& slot = leftSide ? m_workspace.setB() : m_workspace.setA();
        if (!slot.document)
            return std::nullopt;
        return slot.document->name;
    }
    const auto& kst = leftSide ? m_ksts.b() : m_ksts.a();
    if (kst)
        return kst->path.filename().string();
    if (!leftSide && m_ksts.newA())
        return m_context.translate("KST i ri");
    return std::nullopt;
}

// Gives the index as the side should be seen now. Only the right KST has staged changes laid over
// it; a cross-model source, KST B and the workspace's sets give the index they were opened with.
merge::ResourceIndexPtr MergeScreenState::resourceIndexFor(bool leftSide)
{
    if (leftSide && m_cross.path())
        return m_cross.index();
    if (isPa4xPage())
        return leftSide ? m_workspace.setB().index : m_workspace.setA().index;
    return leftSide ? m_ksts.indexB() : rightIndexWithPending();
}

// Lays staged and removed resource files over the index of KST A. The result is cached under a key
// of what went into it, and as long as nothing changes the same pointer comes back, which
// memorySummary relies on to recognise an unchanged index.
merge::ResourceIndexPtr MergeScreenState::rightIndexWithPending()
{
    if (!m_ksts.indexA())
        return nullptr;
    std::vector<std::string> deleted;
    // removedNames holds removed elements of any kind; only resource files among them matter to
    // the index.
    for (const std::string& name : m_pending.pending().removedNames)
        if (isResourceFileName(name))
            deleted.push_back(name);
    const bool stagedResources = std::any_of(m_workspace.kstEdits().begin(), m_workspace.kstEdits().end(),
                                             [](const auto& edit) { return isResourceFileName(edit.first); });
    // Without changes the index as read is returned, not a copy, so its pointer stays the same
    // too.
    if (m_pending.pending().stagedFiles.empty() && deleted.empty() && !stagedResources)
        return m_ksts.indexA();
    merge::ResourceFiles files;
    for (const auto& [path, bytes] : m_workspace.kstEdits())
        if (isResourceFileName(path))
            files[path] = bytes;
    for (const auto& [path, bytes] : m_pending.pending().stagedFiles)
        files[path] = bytes;
    // The key names each staged file by the address of its bytes, not by their content. New
    // content for a path must therefore come in a new buffer; bytes changed in place would leave
    // the old index in use.
    std::string key = identity(m_ksts.indexA().get());
    for (const auto& [path, bytes] : files)
        key += "|" + path + ":" + identity(bytes.data());
    for (const std::string& name : deleted)
        key += "|-" + name;
    if (key == m_rightIndexKey && m_rightIndexCache)
        return m_rightIndexCache;
    merge::ResourceFiles replaced;
    for (const auto& [path, bytes] : m_workspace.kstEdits())
        if (isResourceFileName(path))
            replaced[path] = bytes;
    // The order of these three steps settles conflicts, the last one winning. A removed name
    // replaces the workspace's staged write with empty bytes, and a pending staged file then
    // replaces the removal, so a file removed and written again counts with its new content.
    for (const std::string& name : deleted)
        replaced[name] = formats::SharedBytes();
    for (const auto& [path, bytes] : m_pending.pending().stagedFiles)
        replaced[path] = bytes;
    m_rightIndexCache = m_ksts.indexA()->withReplacedFiles(replaced);
    m_rightIndexKey = key;
    return m_rightIndexCache;
}

std::set<std::string> MergeScreenState::createdFoldersOf(SetElementKind kind) const
{
    // Created folders are kept as kind name, "|" and folder. The bar belongs to the prefix, so a
    // kind whose name merely begins like another one does not match, and what follows it is the
    // plain folder name.
    const std::string prefix = std::string(merge::setElementKindName(kind)) + "|";
    std::set<std::string> folders;
    for (const std::string& key : m_pending.pending().createdFolders)
        if (key.rfind(prefix, 0) == 0)
            folders.insert(key.substr(prefix.size()));
    return folders;
}

// Builds one side's groups afresh; callers go through sharedElementsOf, which caches them. A
// cross-model source comes first on the left, then the page's own set. The right KST is shown as
// it would be saved: queued copies added, then moves, removals and renames applied on top of what
// was read.
std::vector<SoundListItem> MergeScreenState::listElements(SetElementKind kind, bool leftSide)
{
    if (leftSide && m_cross.set())
        return listPa4xElements(kind, *m_cross.set(), m_cross.index());
    if (leftSide && m_cross.kst())
        return merge::listSetElements(kind, m_cross.kst(), m_cross.index(), kstFolderLister(), {}, {}, {});
    if (isPa4xPage()) {
        const auto& slot = leftSide ? m_workspace.setB() : m_workspace.setA();
        if (!slot.document)
            return {};
        std::vector<std::string> extraBanks;
        // USER banks and newly made keyboard set banks are added to the right side alone, the side
        // that is worked on.
        if (!leftSide && kind == SetElementKind::sound)
            extraBanks = userPcgFileNames(MergePageKind::pa4x);
        if (!leftSide && kind == SetElementKind::keyboardSet)
            extraBanks.assign(m_banks.newKeyboardSetBanks().begin(), m_banks.newKeyboardSetBanks().end());
        return listPa4xElements(kind, *slot.document, slot.index, extraBanks);
    }
    const auto& kst = leftSide ? m_ksts.b() : m_ksts.a();
    std::vector<ElementListItem> pendingRows;
    std::vector<std::string> extraBanks;
    std::vector<std::string> extraFolders;
    if (!leftSide) {
        for (const PendingElementCopy& copy : m_pending.pending().pendingCopies) {
            ElementListItem row;
            row.group = copy.targetFolder;
            row.slot = copy.slot;
            row.name = copy.row.name;
            row.file = copy.row.file;
            row.kstStyle = copy.row.kstStyle;
            row.sound = copy.row.sound;
            row.explicitKind = copy.kind;
            // The mark tells queued copies from rows of the KST itself. Moves, removals and
            // renames below pass over marked rows, and selectAllInBank leaves them out on the
            // right.
            row.pending = true;
            pendingRows.push_back(std::move(row));
        }
        // The Sounds, multisamples and samples the save brings along with them.
        pendingRows.insert(pendingRows.end(), m_accounting.figures().extraResources.begin(),
                           m_accounting.figures().extraResources.end());
        // Without an open or new KST no USER banks are added, so an unopened right side does not
        // list them.
        if (kst || m_ksts.newA())
            extraBanks = userPcgFileNames(MergePageKind::pa5x);
        for (const std::string& folder : createdFoldersOf(kind))
            extraFolders.push_back(folder);
        // A new KST has no folders yet, so one is offered for the kinds that can be copied into
        // folders; otherwise the lists would have no target to show.
        if (m_ksts.newA() && !kst &&
            (kind == SetElementKind::style || kind == SetElementKind::keyboardSet || kind == SetElementKind::pad))
            extraFolders.push_back("User 01");
    }
    auto groups = merge::listSetElements(kind, kst, resourceIndexFor(leftSide), kstFolderLister(), pendingRows,
                                         extraBanks, extraFolders);
    if (leftSide)
        return groups;
    // Moves come before folder renames because groups are matched by the label they have in the
    // set. Were the renames applied first, a move into a renamed folder would miss it and make a
    // second group.
    groups = applyPendingMoves(kind, std::move(groups), m_pending.pending().pendingMoves);
    const std::string kindName(merge::setElementKindName(kind));
    std::vector<SoundListItem> shown;
    for (const SoundListItem& group : groups) {
        SoundListItem copy;
        // Renames are looked up by kind name and original label, and only the shown label changes;
        // the group's rows stay as they are.
        const auto renamed = m_pending.pending().folderRenames.find(kindName + "|" + group.label);
        copy.label = renamed != m_pending.pending().folderRenames.end() ? renamed->second : group.label;
        copy.slotCount = group.slotCount;
        copy.flag = group.flag;
        for (const ElementListItem& row : group.items) {
            // Pending rows are not hidden, since the file they name is the source's and may share
            // its name with a removed one.
            if (!row.pending && row.file && m_pending.pending().removedNames.count(*row.file) != 0)
                continue;
            ElementListItem shownRow = row;
            if (!row.pending && row.file) {
                const auto name = m_pending.pending().elementRenames.find(*row.file);
                if (name != m_pending.pending().elementRenames.end())
                    shownRow.name = name->second;
            }
            copy.items.push_back(std::move(shownRow));
        }
        shown.push_back(std::move(copy));
    }
    return shown;
}

// Lists the files that could not be read, for the kind now shown. It takes indexA and not the
// index with staged changes, because the question is what failed when the set was opened.
std::vector<std::string> MergeScreenState::unreadFileLines(bool leftSide) const
{
    const formats::SetDocument* document = nullptr;
    const formats::KstDocument* kst = nullptr;
    merge::ResourceIndexPtr index;
    // Of the two cross-model pointers one is null, since openCrossModelSource fills either the set
    // or the KST; both are handed on as they are.
    if (leftSide && (m_cross.set() || m_cross.kst())) {
        document = m_cross.set().get();
        kst = m_cross.kst().get();
        index = m_cross.index();
    }
    else if (isPa4xPage()) {
        const auto& slot = leftSide ? m_workspace.setB() : m_workspace.setA();
        document = slot.document.get();
        index = slot.index;
    }
    else {
        kst = (leftSide ? m_ksts.b() : m_ksts.a()).get();
        index = leftSide ? m_ksts.indexB() : m_ksts.indexA();
    }
    std::vector<std::string> lines;
    for (const formats::UnreadFile& file : unreadFilesOfKind(m_panes.kind(), document, kst, index.get())) {
        const formats::SourceText reason = formats::unreadFileReason(file);
        lines.push_back(
            m_context.translate("{f}: s'u lexua ({r})",
                                {{"f", file.relativePath}, {"r", m_context.translate(reason.text, reason.params)}}));
    }
    return lines;
}

// Joins everything a list depends on into one text and drops the cached lists and counts when it
// differs from the last one. It must run before m_lists or m_counts is read. A new source of rows
// or names must be added to the key, or the page goes on showing the old list.
std::string MergeScreenState::listingKey()
{
    const auto& a = m_workspace.setA();
    const auto& b = m_workspace.setB();
    // The key contains addresses, so the objects are held for as long as it is in force. If they
    // were let go, a new document could get the address of the old one and look unchanged.
    std::vector<std::shared_ptr<const void>> held = {a.document,    a.index,       b.document,      b.index,
                                                     m_ksts.a(),    m_ksts.b(),    m_ksts.indexA(), m_ksts.indexB(),
                                                     m_cross.kst(), m_cross.set(), m_cross.index()};
    std::string key;
    for (const auto& object : held)
        key += identity(object.get()) + "|";
    key += std::to_string(m_workspace.revision()) + "|";
    // The number of files and of styles of SET A are part of the key beside the revision, so a
    // difference in either also renews the lists.
    key += std::to_string(a.document ? a.document->fileBytes.size() : 0) + "|";
    key += std::to_string(a.document ? a.document->styleCount() : 0) + "|";
    key += std::to_string(m_pending.pending().pendingCopies.size()) + "|" +
           std::to_string(m_pending.pending().removedNames.size()) + "|" +
           std::to_string(m_pending.pending().stagedFiles.size()) + "|" +
           std::to_string(m_pending.pending().pendingMoves.size()) + "|" +
           std::to_string(m_pending.pending().folderRenames.size()) + "|" +
           std::to_string(m_pending.pending().elementRenames.size()) + "|" +
           std::to_string(m_pending.pending().createdFolders.size()) + "|" + (m_ksts.newA() ? "new" : "");
    // Renames and new folders change what a list shows without changing how many there are.
    for (const auto& [folder, name] : m_pending.pending().folderRenames)
        key += "|f" + folder + ">" + name;
    for (const auto& [file, name] : m_pending.pending().elementRenames)
        key += "|e" + file + ">" + name;
    for (const std::string& folder : m_pending.pending().createdFolders)
        key += "|c" + folder;
    for (const std::string& bank : m_banks.newKeyboardSetBanks())
        key += "|k" + bank;
    // The right index reads the workspace's staged writes of the right KST.
    for (const auto& [path, bytes] : m_workspace.kstEdits())
        key += "|w" + path + ":" + identity(bytes.data());
    // What the save brings along is listed as pending rows of the right side.
    key += "|a" + m_accounting.figures().key;
    if (key != m_listKey) {
        // The held objects are replaced together with the key, so they always match the addresses
        // it names.
        m_listKey = key;
        m_listHeld = std::move(held);
        m_lists.clear();
        m_counts.reset();
    }
    return m_listKey;
}

// Refreshes the cache key first, then builds the list if it is not there. The list is shared and
// constant, so a caller that keeps it can go on reading after the cache has been cleared.
std::shared_ptr<const std::vector<SoundListItem>> MergeScreenState::sharedElementsOf(SetElementKind kind, bool leftSide)
{
    listingKey();
    const auto key = std::make_pair(kind, leftSide);
    auto found = m_lists.find(key);
    if (found == m_lists.end())
        found = m_lists.emplace(key, std::make_shared<const std::vector<SoundListItem>>(listElements(kind, leftSide)))
                    .first;
    return found->second;
}

const std::map<SetElementKind, std::pair<int, int>>& MergeScreenState::elementCountsByKind()
{
    listingKey();
    if (m_counts)
        return *m_counts;
    std::map<SetElementKind, std::pair<int, int>> counts;
    for (SetElementKind kind : elementKinds(m_page)) {
        auto count = [&](bool leftSide) {
            // A kind whose listing throws counts as 0, so one unreadable kind does not take the
            // counts of the others with it.
            try {
                int rows = 0;
                for (const SoundListItem& group : *sharedElementsOf(kind, leftSide))
                    rows += static_cast<int>(group.items.size());
                return rows;
            }
            catch (const std::exception&) {
                return 0;
            }
        };
        // The pair holds the left count first, then the right one.
        counts[kind] = {count(true), count(false)};
    }
    // Stored at the end and not filled in place, because sharedElementsOf calls listingKey on the
    // way, which may reset m_counts.
    m_counts = std::move(counts);
    return *m_counts;
}

const formats::KeyboardProfile& MergeScreenState::memoryProfile() const
{
    const formats::KeyboardProfile* profile = &formats::keyboardProfile(m_context.settings.targetModel());
    // The target model from the settings is used only on the Pa4X page and only when it works with
    // SET folders. The Pa5X page thus always measures against "pa5x", and a target of another kind
    // falls back to "pa4x".
    if (!isPa4xPage() || profile->setKind != "SET")
        profile = &formats::keyboardProfile(isPa4xPage() ? "pa4x" : "pa5x");
    return *profile;
}

std::int64_t MergeScreenState::capacityBytes() const
{
    const formats::KeyboardProfile* profile = &memoryProfile();
    // Sizes are in units of 1048576 bytes, so 400 becomes 419430400. The widening comes before the
    // multiplication, as 2048 units would already overflow a 32-bit int.
    if (profile->userSampleMb)
        return static_cast<std::int64_t>(*profile->userSampleMb) * 1048576;
    const auto custom = m_context.settings.get("customSampleMb");
    // A custom size that is absent or not a whole number gives 0, which memorySummaryOf takes as
    // no known capacity.
    return custom.is_number_integer() ? custom.get<std::int64_t>() * 1048576 : 0;
}

// Keeps one memo per side, the left in place 0 and the right in place 1, so drawing again does not
// add up every sample size each time.
MemorySummary MergeScreenState::memorySummary(bool leftSide)
{
    MemoryMemo& memo = m_memory[leftSide ? 0 : 1];
    const merge::ResourceIndexPtr index = resourceIndexFor(leftSide);
    const std::int64_t capacity = capacityBytes();
    // The right KST's gauge counts what the save brings along with the queued copies.
    MemoryExtra extra;
    if (!leftSide && !isPa4xPage() && !m_pending.pending().pendingCopies.empty())
        extra = {m_accounting.figures().extraPcmBytes, m_accounting.figures().extraPcmCount,
                 m_accounting.figures().extraMultisampleCount};
    // Indexes are compared by pointer, which is enough because a change in resources yields a new
    // one. Without an index the summary is always computed, as a memo never filled has a null
    // index too.
    if (memo.capacity != capacity || memo.index != index || !index || memo.extra != extra) {
        memo.summary = memorySummaryOf(m_page, index, capacity, extra);
        memo.index = index;
        memo.capacity = capacity;
        memo.extra = extra;
    }
    // The model named beside the size is the one the size is of (two models may share a size), by its short name:
    // "Pa4X", not the whole family of the model list.
    const std::string& name = memoryProfile().displayName;
    // Cuts the name at the first " / " or " (", whichever comes earlier: "A / B (C)" gives "A".
    // When neither is found both searches give npos and the whole name stays. It is set on each
    // call, since the chosen model can change while the capacity stays the same.
    memo.summary.model = name.substr(0, std::min(name.find(" / "), name.find(" (")));
    return memo.summary;
}

// Builds what one side draws, and is more than a getter. On the Pa5X page it publishes the number
// of pending edits and schedules the accounting, and on either page it puts bank and slot page
// back in range in the pane's own state. The steps depend on each other: the bank decides the
// selected group, the group the page count, and the count which slot page is valid.
PaneView MergeScreenState::buildPane(bool leftSide, bool compact)
{
    (void)compact;
    // The exit guard and the other pages learn of the pending edits through the workspace.
    if (!isPa4xPage()) {
        m_workspace.setPendingKstCopies(m_pending.changeCount());
        m_accounting.schedule();
    }
    PaneView view;
    view.leftSide = leftSide;
    view.groupList = sharedElementsOf(m_panes.kind(), leftSide);
    MergePaneState& state = m_panes.pane(leftSide);
    // The kept index can be out of range, because tapBank does not clamp and the list may have
    // become shorter; it then goes back to the first bank.
    if (state.bankIndex >= static_cast<int>(view.groups().size()) || state.bankIndex < 0)
        state.bankIndex = 0;
    view.selected = view.groups().empty() ? -1 : state.bankIndex;
    view.pa4xSide = isPa4xSide(leftSide);
    view.perPage = gridColumns(view.pa4xSide);
    const SoundListItem* selected = view.selectedGroup();
    view.pageCount = selected ? slotPageCount(selected->slotCount, view.perPage) : 1;
    // Resolves the automatic page once and stores it, so later builds stay on that page until it
    // is reset to -1.
    if (state.slotPage < 0)
        state.slotPage = selected ? firstPageWithRow(*selected, view.perPage) : 0;
    if (state.slotPage >= view.pageCount)
        state.slotPage = 0;
    // The search looks at row names in the selected bank only and ignores ASCII case and
    // surrounding blanks. A text of blanks alone counts as no search and leaves `filtered` unset,
    // which differs from a search without hits, where it is set but empty.
    const std::string query = lowerAscii(trimmed(state.search));
    if (!query.empty() && selected) {
        std::vector<ElementListItem> rows;
        for (const ElementListItem& row : selected->items)
            if (lowerAscii(row.name).find(query) != std::string::npos)
                rows.push_back(row);
        view.filtered = std::move(rows);
    }
    if (selected)
        for (const ElementListItem& row : selected->items)
            if (state.selection.count(merge::entryRefKey(row)) != 0)
                view.chosen.push_back(row);
    view.title = sideTitle(leftSide);
    if (view.pa4xSide) {
        const auto& slot = leftSide ? m_workspace.setB() : m_workspace.setA();
        // On the Pa5X page a Pa4X side is a cross-model source, so its document comes first;
        // otherwise it is the workspace's set.
        const SetDocument* shown = leftSide && m_cross.set() ? m_cross.set().get() : slot.document.get();
        view.platform = shown && merge::hasCompactBank(*shown) ? "KORG Pa1000 · SET" : "KORG Pa4X · SET";
    }
    else {
        view.platform = "KORG Pa5X · KST";
    }
    // The hint to copy from the left appears only on the right of the Pa5X page, and only when a
    // KST is open there or newly begun.
    const bool noBanksText = leftSide || isPa4xPage() || (!m_ksts.a() && !m_ksts.newA());
    view.emptyText = noBanksText ? "Pa banka" : "Bosh: mbushet kur kopjon nga e majta.";
    // The buttons read the title and the chosen rows from the view, so they must come after both
    // are filled in.
    view.buttons = sideButtons(leftSide, view);
    view.memory = memorySummary(leftSide);
    return view;
}

// In each entry the first flag follows the state of the moment (idle, a set open, rows chosen).
// The second says whether the action is offered here: its dialog is installed, or no cross-model
// source is in the way.
std::vector<ControlState> MergeScreenState::sideButtons(bool leftSide, const PaneView& view) const
{
    using K = SetElementKind;
    const bool idle = !m_busy;
    const bool hasSet = view.title.has_value();
    const SoundListItem* selected = view.selectedGroup();
    const bool chosen = !view.chosen.empty();
    std::vector<ControlState> buttons;
    if (!leftSide) {
        const auto& a = m_workspace.setA();
        // A set made by "New Set" has no path, so the actions that work on the set's folder stay
        // off until SET A comes from one.
        const bool aFromFolder = a.document && a.document->path.has_value();
        const bool deletable = m_panes.kind() == K::style || m_panes.kind() == K::keyboardSet ||
                               m_panes.kind() == K::sound || m_panes.kind() == K::multisample ||
                               m_panes.kind() == K::pcm;
        buttons.push_back({"dstOpen", "Open Set", {}, idle, true});
        buttons.push_back({"dstNew", "New Set", {}, idle, true});
        if (isPa4xPage())
            buttons.push_back({"dstNewPa1000", "New Set Pa1000", {}, idle, true});
        buttons.push_back({"dstScan", "Skano setin", {}, idle && hasSet, m_services.scanDialog != nullptr});
        buttons.push_back({"dstSave", "Save Set As...", {}, idle && hasSet, true});
        buttons.push_back({"dstAll", "Select all", {}, selected != nullptr, true});
        buttons.push_back({"dstDelete",
                           "Fshi me burimet",
                           {},
                           idle && hasSet && chosen && deletable,
                           m_services.resourceDialogs != nullptr});
        buttons.push_back({"dstMove",
                           "Zhvendos",
                           {},
                           idle && hasSet && chosen && copyableKinds(m_page).count(m_panes.kind()) != 0,
                           m_services.moveDialog != nullptr});
        if (isPa4xPage()) {
            buttons.push_back({"dstSamples", "Compress / Decompress samples", {}, idle && aFromFolder, true});
            buttons.push_back({"dstEncrypt", "Enkripto setin për dërgim", {}, idle && aFromFolder, true});
            buttons.push_back({"dstDecrypt", "Dekripto një set", {}, idle, true});
        }
        buttons.push_back(
            {"dstReplaceSound", "Zëvendëso Sound-in kudo", {}, idle && hasSet, m_services.resourceDialogs != nullptr});
        buttons.push_back({"bankAdd", isPa4xPage() ? "Bankë e re" : "Dosje e re", {}, hasSet, true});
        buttons.push_back(
            {"bankRename", isPa4xPage() ? "Riemërto bankën" : "Riemërto dosjen", {}, selected != nullptr, true});
        return buttons;
    }
    buttons.push_back({"srcOpen", "Open Set", {}, idle, true});
    buttons.push_back({"srcAll", "Select all", {}, selected != nullptr, true});
    buttons.push_back({"srcCopy", "Copy ({n})", {{"n", std::to_string(view.chosen.size())}}, idle && chosen, true});
    // A whole bank can be copied only if it holds rows and the kind is not multisamples or
    // samples; with a cross-model source the action is not offered.
    buttons.push_back({"srcCopyBank",
                       "Copy Bank",
                       {},
                       idle && selected && !selected->items.empty() && !isSampleKind(m_panes.kind()),
                       !m_cross.path()});
    if (!isPa4xPage())
        buttons.push_back({"srcCopySet", "Copy Set i plotë", {}, idle && m_ksts.b() != nullptr, !m_cross.path()});
    return buttons;
}

std::vector<ControlState> MergeScreenState::titleBarControls() const
{
    std::vector<ControlState> controls;
    // The switch names the view it leads to; on the Merge Pa4X page only a KST on the left can look like the organ.
    if (!isPa4xPage() || m_cross.path())
        controls.push_back(
            {"organView", m_panes.organView() ? "Pamja e zakonshme" : "Pamje si organoja", {}, true, true});
    if (isPa4xPage()) {
        // The workspace may have no journal; both buttons are then off.
        const merge::UndoJournal* journal = m_workspace.undoJournal();
        controls.push_back({"undo", "Zhbëj", {}, journal && journal->canUndo(), true});
        controls.push_back({"redo", "Ribëj", {}, journal && journal->canRedo(), true});
        // The detailed window shows the workspace's SET B: while a Pa5X source stands in its place on the page, that
        // window would show another SET B than the page, so it waits until a Pa4X set is SET B again.
        controls.push_back({"detailedMerge", "Pamja e detajuar", {}, !m_cross.path(), true});
    }
    else {
        controls.push_back({"kstUndo", "Zhbëj", {}, m_pending.canUndo(), true});
        controls.push_back({"kstRedo", "Ribëj", {}, m_pending.canRedo(), true});
    }
    return controls;
}

// Brings the row of the given file into view and selects it alone. It gives false when no row has
// that file, and by then the page may already have changed to styles.
bool MergeScreenState::showStyle(bool leftSide, const std::string& file)
{
    // Called only when another kind is shown, because selectKind resets bank, search and selection
    // on both sides, including the one not asked for.
    if (m_panes.kind() != SetElementKind::style)
        m_panes.selectKind(SetElementKind::style);
    const std::vector<SoundListItem>& groups = elementsOfKind(leftSide);
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const ElementListItem& row : groups[g].items) {
            // Both paths go through pathKey, so they are compared in one form and not as raw text.
            if (!row.file || formats::pathKey(*row.file) != formats::pathKey(file))
                continue;
            MergePaneState& state = m_panes.pane(leftSide);
            state.bankIndex = static_cast<int>(g);
            state.organBankPage = state.bankIndex / 12;
            // Slot 23 on a Pa5X side, with 10 slots a page, opens page 2. A negative slot counts
            // as 0.
            state.slotPage = std::max(0, row.slot) / gridColumns(isPa4xSide(leftSide));
            // An old search could filter out the very row to be shown, so it is cleared.
            state.search.clear();
            state.selection = {merge::entryRefKey(row)};
            notify();
            return true;
        }
    return false;
}

// Adds to the selection instead of replacing it. On the left an active search limits it to the
// rows found; on the right the whole bank is taken, except for queued copies.
void MergeScreenState::selectAllInBank(bool leftSide)
{
    const PaneView view = buildPane(leftSide);
    const SoundListItem* selected = view.selectedGroup();
    if (!selected)
        return;
    const std::vector<ElementListItem>& rows = leftSide && view.filtered ? *view.filtered : selected->items;
    for (const ElementListItem& row : rows)
        if (leftSide || !row.pending)
            m_panes.pane(leftSide).selection.insert(merge::entryRefKey(row));
    notify();
}

// Gives the action classes their access to the page. The constructor calls this while members are
// still being set up, so the functions just capture `this` and must not be called before
// construction has ended.
MergePageLinks MergeScreenState::pageLinks()
{
    MergePageLinks links;
    links.busy = [this] { return m_busy; };
    links.shown = [this] { return m_shown; };
    links.runBusy = [this](const std::function<void(MergePageLinks::Done)>& action) { runBusy(action); };
    links.setStatus = [this](std::optional<std::string> text) { setStatus(std::move(text)); };
    links.refresh = [this] { notify(); };
    links.groups = [this](SetElementKind kind, bool leftSide) { return sharedElementsOf(kind, leftSide); };
    links.pane = [this](bool leftSide) { return buildPane(leftSide); };
    links.resourceIndex = [this](bool leftSide) { return resourceIndexFor(leftSide); };
    return links;
}

CopyActions::Links MergeScreenState::copyLinks()
{
    // The status is handed out by reference, so the actions see its present text and not the one
    // from when the links were made.
    return {pageLinks(), [this]() -> const std::optional<std::string>& { return m_status; },
            [this] { return sideTitle(false).has_value(); },
            [this](const std::filesystem::path& path, bool leftSide, std::function<void()> afterShown) {
                openKstOnSide(path, leftSide, std::move(afterShown));
            }};
}

SampleActions::Links MergeScreenState::sampleLinks()
{
    return {pageLinks(), [this](bool leftSide) { return m_usages.graphFor(leftSide, true); },
            [this] { notify(MergePageChange::busy); }};
}

// Does not notify. The caller does so once its other changes are made, or leaves it to the end of
// runBusy.
void MergeScreenState::setStatus(std::optional<std::string> text)
{
    m_status = std::move(text);
}

void MergeScreenState::reportStatus(const std::string& text)
{
    setStatus(clipLongText(text));
    notify();
}

// The selection names rows of the set that was there before, so it is dropped; the automatic slot
// page is settled by the next buildPane. Kind and search text are kept.
void MergeScreenState::resetPaneAfterOpen(bool leftSide)
{
    MergePaneState& state = m_panes.pane(leftSide);
    state.bankIndex = 0;
    state.slotPage = -1;
    state.selection.clear();
}

// Marks the page busy, clears the old status and runs the action, which must call `done` when its
// work has ended, with an error or with null. Until then the page refuses to open, to start a new
// set or to undo.
void MergeScreenState::runBusy(const std::function<void(std::function<void(std::exception_ptr)>)>& action)
{
    m_busy = true;
    m_status.reset();
    notify(MergePageChange::busy);
    std::weak_ptr<MergeScreenState> weak = weak_from_this();
    // Holds the state weakly, since a task may end after the page was closed; the call then does
    // nothing.
    auto done = [weak](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self)
            return;
        // An error is written to the status only while the page is shown, but the busy mark is
        // cleared in either case.
        if (error && self->m_shown) {
            std::string text;
            try {
                std::rethrow_exception(error);
            }
            catch (const std::exception& e) {
                text = shell::translatedUserError(self->m_context.translator, e);
            }
            catch (...) {
                text = "?";
            }
            self->m_status = self->m_context.translate("Gabim: {e}", {{"e", clipLongText(text)}});
        }
        // Cleared before notify, so the redraw finds the page idle and enables its buttons.
        self->m_busy = false;
        self->notify();
    };
    // An action that throws before its task has started would never reach `done`; calling it here
    // keeps the page from staying busy.
    try {
        action(done);
    }
    catch (...) {
        done(std::current_exception());
    }
}

// Gives true when the right side may be replaced: nothing unsaved, the page not shown, or the user
// agreed. Unsaved means a workspace revision of 1 or more on the Pa4X page, and queued edits or
// staged writes on the Pa5X page.
bool MergeScreenState::confirmDropUnsaved()
{
    m_workspace.announceLeaving();
    const bool unsaved =
        isPa4xPage() ? m_workspace.revision() >= 1 : m_pending.changeCount() >= 1 || !m_workspace.kstEdits().empty();
    if (!unsaved || !m_shown)
        return true;
    return shell::confirm(m_context.interaction, unsavedRightSetQuestion(), std::string(kDiscardChoice));
}

// Sends a picked folder to the reader that fits it. On the left a set of the other model is tried
// first, as a cross-model source; then the Pa5X page resolves a KST, and the Pa4X page looks for a
// SET. The order matters, since each later step assumes that the earlier ones did not apply.
void MergeScreenState::openSide(bool leftSide)
{
    if (m_busy)
        return;
    const auto picked =
        m_context.fileDialogs.pickFolder(leftSide ? "Hap setin nga do të marrësh" : "Hap setin ku do të punosh");
    if (!picked)
        return;
    // Asked after the folder dialog, so closing that one raises no question. The left side holds
    // no unsaved work and is opened without asking.
    if (!leftSide && !confirmDropUnsaved())
        return;
    try {
        if (leftSide) {
            if (const auto cross = crossModelSourcePath(fs::path(*picked))) {
                openCrossModelSource(*cross);
                return;
            }
        }
        if (!isPa4xPage()) {
            if (const auto kst = resolveKstFolder(fs::path(*picked)))
                openKstOnSide(*kst, leftSide);
            // Leaves in either case: when no KST came out, resolveKstFolder has told why or the
            // user closed the choice.
            return;
        }
    }
    catch (const std::exception& e) {
        setStatus(m_context.translate("Gabim: {e}",
                                      {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
        notify();
        return;
    }
    bool dismissed = false;
    fs::path folder;
    try {
        folder = formats::findSetFolder(fs::path(*picked), [&](const std::vector<fs::path>& candidates) {
            auto chosen = chooseSetFolderDialog(m_context.interaction, candidates);
            // Remembers that the user closed the choice dialog, so that this ends the opening
            // without a message or an attempt to read a folder.
            dismissed = !chosen.has_value();
            return chosen;
        });
        if (dismissed)
            return;
        // A KST picked on the Pa4X page is opened by the other page through the workspace's
        // opener. The flag around the call tells that opener which side to use.
        if (formats::detectSetFolderKind(folder) == formats::SetFolderKind::pa5xKst) {
            // Handed on to the Pa5X page; the sets here stay as they are.
            const bool opener = m_workspace.hasKstOpener();
            m_workspace.setLoadingForSource(leftSide);
            m_workspace.loadSetFolder(folder);
            m_workspace.setLoadingForSource(false);
            // With no opener installed nothing is opened, so the newest log line is shown as the
            // status; the log keeps its latest line in front.
            if (!opener && !m_workspace.logLines().empty())
                setStatus(clipLongText(m_workspace.logLines().front()));
            notify();
            return;
        }
    }
    catch (const std::exception& e) {
        setStatus(m_context.translate("Gabim: {e}",
                                      {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
        notify();
        return;
    }
    openPa4xFolder(folder, leftSide);
}

// Reads the document and its resource index in one task. The reader is copied beforehand, so the
// worker uses neither the page nor its services.
void MergeScreenState::openPa4xFolder(const fs::path& folder, bool leftSide)
{
    std::weak_ptr<MergeScreenState> weak = weak_from_this();
    SetReader reader = m_services.readSet;
    runBusy([this, weak, folder, leftSide, reader](std::function<void(std::exception_ptr)> done) {
        shell::runTask<SetFolderRead>(
            m_context.tasks,
            [folder, reader](const shell::ProgressReport&) { return readSetFolderWithIndex(folder, reader); }, {},
            [weak, leftSide, done](shell::TaskResult<SetFolderRead> result) {
                auto self = weak.lock();
                if (!self)
                    return;
                // A page hidden meanwhile installs nothing and keeps its sets, but the busy mark
                // is still cleared.
                if (!self->m_shown) {
                    done(nullptr);
                    return;
                }
                try {
                    SetFolderRead& read = result.get();
                    // A failed read arrives as data and not as an exception, so it can be logged
                    // in one language and shown in another. Only without such an error is the
                    // document used.
                    if (read.readError) {
                        // The log keeps the program's language, the status line the page's.
                        self->m_workspace.logSetReadFailure(
                            shell::translate(read.readError->source, read.readError->params));
                        self->setStatus(self->m_context.translate(
                            "Gabim: {e}", {{"e", clipLongText(self->m_context.translate(read.readError->source,
                                                                                        read.readError->params))}}));
                    }
                    else {
                        self->finishPa4xOpen(leftSide, std::move(*read.document), read.index, read.indexError);
                    }
                }
                catch (...) {
                    // Catches what the task or the installing step threw and passes it to `done`,
                    // which shows it and ends the busy state.
                    done(std::current_exception());
                    return;
                }
                done(nullptr);
            });
    });
}

// Installs a set that was read on the side asked for, unless the folder holds nothing of a
// keyboard. Everything said about the document afterwards is taken from it first, because
// installSetFolderRead takes it over by move.
void MergeScreenState::finishPa4xOpen(bool leftSide, SetDocument document, merge::ResourceIndexPtr index,
                                      std::optional<std::string> indexError)
{
    const std::vector<formats::UnreadFile> unread = formats::unreadFilesOf(document);
    // Files that could not be read count as keyboard files too, so a set whose banks are all
    // damaged still opens and can list them, instead of being refused as no set.
    const bool holdsKeyboardFiles =
        !document.banks.empty() || !unread.empty() ||
        std::any_of(document.files.begin(), document.files.end(), [](const auto& file) { return file.isKorf; });
    // Leaves before anything is installed, so the sets already open stay as they are.
    if (!holdsKeyboardFiles) {
        refuseNoSet(document.path.value_or(fs::path()),
                    "Kjo dosje s'është set Korg PA4X: s'ka asnjë bankë stilesh (.STY) as skedar tjetër të tastierës. "
                    "Zgjidh dosjen .SET të setit.");
        return;
    }
    const fs::path folder = document.path.value_or(fs::path());
    const std::string opened = m_context.translate("U ngarkua {n}: {s} {s|stil|stile} në {b} {b|bankë|banka}",
                                                   {{"n", document.name},
                                                    {"s", std::to_string(document.styleCount())},
                                                    {"b", std::to_string(document.banks.size())}});
    installSetFolderRead(m_workspace, !leftSide, std::move(document), std::move(index), indexError);
    // The new SET B would stay covered by a cross-model source, so that source is closed.
    if (leftSide)
        clearCrossModelSource();
    resetPaneAfterOpen(leftSide);
    sayUnreadFiles(folder, unread, opened);
    notify();
}

// Adds the files that could not be read to the text about the opened set, in the status line and
// once in a message. Without such files it changes nothing.
void MergeScreenState::sayUnreadFiles(const fs::path& folder, const std::vector<formats::UnreadFile>& files,
                                      const std::string& opened)
{
    if (files.empty())
        return;
    const formats::TranslateText translate = convert::pageTranslation(m_context);
    // Joins two sentences: a text that already ends in a full stop gets a blank, any other gets ".
    // ".
    setStatus(opened + (opened.ends_with('.') ? " " : ". ") +
              m_context.translate("{k} {k|skedar nuk u lexua|skedarë nuk u lexuan}: {l}.",
                                  {{"k", std::to_string(files.size())}, {"l", unreadFilesText(files, translate)}}));
    // The message is shown once per folder while this state lives. The path is normalised, so
    // "a/./b" counts as "a/b". A hidden page is tested first, so it does not mark a folder as told
    // when nothing was shown.
    if (m_shown && m_unreadTold.insert(folder.lexically_normal()).second)
        m_context.interaction.tell(convert::unreadFilesMessage(folder, files, translate));
}

// Tells a refusal in three places: the log, with the folder's path, the status line, and a message
// if the page is shown.
void MergeScreenState::refuseNoSet(const fs::path& folder, std::string_view text)
{
    m_workspace.log(m_context.translate("Gabim: {e}", {{"e", m_context.translate(text)}}) + " (" + folder.string() +
                    ")");
    setStatus(m_context.translate(text));
    notify();
    if (m_shown)
        m_context.interaction.tell(
            shell::Message{"notASet", shell::MessageKind::warning, "S'është set", std::string(text), {}});
}

// Replaces the right side by an empty set, after asking about unsaved work. `pa1000` matters on
// the Pa4X page only, where it chooses a document with one blank style to start from.
void MergeScreenState::newRightSet(bool pa1000)
{
    if (m_busy || !confirmDropUnsaved())
        return;
    if (isPa4xPage()) {
        SetDocument document = pa1000 ? newSetDocumentWithBlankStyle() : formats::newEmptySetDocument();
        const std::uint64_t ticket = m_workspace.openSetA(std::move(document));
        // The document has been moved into the workspace, so its index is loaded from the copy
        // held there. The ticket ties the index to this opening of SET A.
        m_workspace.finishIndexA(ticket, m_workspace.loadResourceIndex(*m_workspace.setA().document));
    }
    else {
        m_ksts.startNewA();
        // Edits queued for the previous KST are dropped before the pair is published, so the new
        // one starts with none.
        m_pending.clear();
        m_workspace.clearKstEdits();
        m_workspace.setKstPair(m_ksts.a(), m_ksts.indexA(), m_ksts.b(), m_ksts.indexB());
    }
    resetPaneAfterOpen(false);
    setStatus(m_context.translate("Set i ri bosh: kopjo elementët nga e majta."));
    notify();
}

void MergeScreenState::undo()
{
    if (isPa4xPage())
        stepJournal(true);
    else
        stepPending(true);
}

void MergeScreenState::redo()
{
    if (isPa4xPage())
        stepJournal(false);
    else
        stepPending(false);
}

void MergeScreenState::stepJournal(bool back)
{
    if (!isPa4xPage() || m_busy)
        return;
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    // The label is taken before the step, since afterwards the journal's next step is a different
    // one. No label means there is nothing to undo or redo.
    const std::optional<merge::StepLabel> label =
        journal ? (back ? journal->undoStep() : journal->redoStep()) : std::nullopt;
    if (!label)
        return;
    if (back)
        m_workspace.undo();
    else
        m_workspace.redo();
    // The status names the step, not the message the step itself left.
    setStatus(m_context.translate(back ? "U zhbë: {l}" : "U ribë: {l}", {{"l", label->in(m_context.translator)}}));
    notify();
}

// Gives the folder the user picked, or none when the question was closed. The choices are keyed by
// position, "set_0", "set_1" and so on, so two folders with the same name in different places stay
// apart, although both show just their last path component.
std::optional<fs::path> chooseSetFolderDialog(shell::Interaction& interaction, const std::vector<fs::path>& candidates)
{
    shell::Question question;
    question.key = "chooseSetFolder";
    question.title = "Kjo dosje ka disa SET. Cilin të hap?";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        question.choices.push_back({"set_" + std::to_string(i), candidates[i].filename().string()});
    const auto answer = interaction.ask(question);
    if (!answer)
        return std::nullopt;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (*answer == question.choices[i].key)
            return candidates[i];
    return std::nullopt;
}

// Puts a template style into the first bank of an empty set. The template's records and chunks are
// packed into bank bytes and parsed again, so the bank has the same form as one read from a file.
// It counts on newEmptySetDocument giving at least one bank.
SetDocument newSetDocumentWithBlankStyle()
{
    SetDocument document = formats::newEmptySetDocument();
    const formats::KorfItem blank = style_ops::newStyleTemplateV5();
    std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>> entries;
    for (const formats::KorfEntry& entry : blank.entries)
        entries.emplace_back(entry.record, entry.chunk);
    document.banks.front().file = formats::readKorfContainer(formats::SharedBytes(formats::newKorfBank(entries)));
    return document;
}

} // namespace brovane::merge_screens
