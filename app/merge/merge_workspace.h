// The one editing workspace of the merge: SET A (the set being built) and SET B (the source), the Pa5X KST pair,
// their resource indexes, the undo journal of SET A, the crash-recovery journal and the status lines. Every change
// of SET A goes through MergeWorkspace::change: one undo step, then one journalled op with the digest of SET A, one
// more revision and the subscribers told. Reading folders and building indexes may run on workers; this class itself
// is used from one thread.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/edit_op.h"
#include "app/merge/resource_index.h"
#include "app/merge/session_store.h"
#include "app/merge/set_digest.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_marks.h"
#include "app/merge/undo_journal.h"
#include "app/merge/unused_sample_clean.h"
#include "app/shell/listeners.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {

struct ReplayOptions;

// One side of a pair: the document, its resource index, whether that index is still being built, and the ticket of
// the opening the index belongs to (an index of an older opening is dropped).
template <class Document> struct DocumentSlot {
    std::shared_ptr<Document> document;
    ResourceIndexPtr index;
    bool loading = false;
    std::uint64_t ticket = 0;
};

using SetSlot = DocumentSlot<formats::SetDocument>;
using KstSlot = DocumentSlot<const formats::KstDocument>;

// What subscribers of the workspace hear.
enum class WorkspaceEvent {
    // Sets, indexes, status lines or staged files changed: views read the workspace again.
    changed,
    // The user is about to leave a page, save or quit: editors with open edits commit them now.
    leaving,
    // A KST folder was chosen where a Pa4X set was expected; kstPathToOpen() names it for the Pa5X screens.
    kstFolderChosen,
};

// A style another page made and wants the style editor to show: the bank's name and slot in SET A, and the message
// the editor shows with it.
struct PendingStyleOpen {
    std::string bank;
    std::string message;
    int slot = 0;
};

class MergeWorkspace {
  public:
    // The journal file is the app's shell::dataFilePath("sesioni.json"); tests and temporary workspaces pass theirs.
    explicit MergeWorkspace(std::filesystem::path journalFile, bool journalEnabled = true);
    // The app's journal file in the data folder.
    explicit MergeWorkspace(bool journalEnabled = true);
    ~MergeWorkspace();
    MergeWorkspace(const MergeWorkspace&) = delete;
    MergeWorkspace& operator=(const MergeWorkspace&) = delete;

    const SetSlot& setA() const { return m_a; }
    const SetSlot& setB() const { return m_b; }
    // The KST pair of the Merge Pa5X page (A the target, B the source) with their indexes as read from disk.
    const KstSlot& kstA() const { return m_kstA; }
    const KstSlot& kstB() const { return m_kstB; }
    // The last Pa5X set the converter opened, or read for a single style: its single-style pickers offer it again
    // without asking, also after the converter page was left and made anew.
    const std::shared_ptr<const formats::KstDocument>& converterKst() const { return m_converterKst; }
    void setConverterKst(std::shared_ptr<const formats::KstDocument> kst) { m_converterKst = std::move(kst); }
    // Staged writes of KST A: relative path -> bytes.
    const std::map<std::string, formats::SharedBytes>& kstEdits() const { return m_kstEdits; }
    // Status lines, newest first.
    const std::vector<std::string>& logLines() const { return m_logLines; }
    // Changes journalled since SET A was opened or last saved.
    int revision() const { return m_revision; }
    // The last KST folder chosen where a Pa4X set was expected.
    const std::optional<std::filesystem::path>& kstPathToOpen() const { return m_kstPathToOpen; }
    // Hands a KST folder to the KST browser; a value other than the one held is announced (kstFolderChosen).
    void setKstPathToOpen(std::optional<std::filesystem::path> path);
    // The browser takes the path it opens: the value is none afterwards.
    std::optional<std::filesystem::path> takeKstPathToOpen() { return std::exchange(m_kstPathToOpen, std::nullopt); }
    // The KST last opened in the KST browser, shown again by a new browser page; only the browser writes it.
    std::shared_ptr<const formats::KstDocument> browsedKst;

    bool journalEnabled() const { return m_journalEnabled; }
    const SessionStore& session() const { return m_session; }
    // Read-only: SET A changes only through change().
    const UndoJournal* undoJournal() const { return m_undo.get(); }
    StyleMarks& styleMarks() { return m_marks; }
    // hasUnsavedWork: SET A's edits, the page's pending copies or KST edits.
    bool hasUnsavedChanges() const { return m_revision >= 1 || m_pendingKstCopies >= 1 || !m_kstEdits.empty(); }
    // The pending edits of the Merge Pa5X page, which that page writes on every build: the exit guard asks while any
    // wait.
    int pendingKstCopies() const { return m_pendingKstCopies; }
    void setPendingKstCopies(int count) { m_pendingKstCopies = count; }
    // A search text for the sounds page to take on its next build (from a search elsewhere that found a sound).
    void setPendingSoundSearch(std::string text) { m_pendingSoundSearch = std::move(text); }
    std::optional<std::string> takePendingSoundSearch() { return std::exchange(m_pendingSoundSearch, std::nullopt); }
    // The name of the last global-search hit that opened the "Stilet" page, and of the last one that opened "Tingujt".
    const std::optional<std::string>& searchFocusStyle() const { return m_searchFocusStyle; }
    const std::optional<std::string>& searchFocusItem() const { return m_searchFocusItem; }
    void setSearchFocusStyle(std::string name) { m_searchFocusStyle = std::move(name); }
    void setSearchFocusItem(std::string name) { m_searchFocusItem = std::move(name); }
    // The side and the tab the sounds page shows with the pending search (its tabs from 0: Sounds, Drum Kits,
    // Multisamples, Samples, Keyboard Sets, Pads), and the side the style catalogue shows with its pending query.
    struct PendingSoundView {
        bool setA = true;
        int tab = 0;
    };
    void setPendingSoundView(PendingSoundView view) { m_pendingSoundView = view; }
    std::optional<PendingSoundView> takePendingSoundView() { return std::exchange(m_pendingSoundView, std::nullopt); }
    void setPendingCatalogueSide(bool setA) { m_pendingCatalogueSide = setA; }
    std::optional<bool> takePendingCatalogueSide() { return std::exchange(m_pendingCatalogueSide, std::nullopt); }
    // A search text for the style catalogue to take on its next build.
    void setPendingCatalogueQuery(std::string text) { m_pendingCatalogueQuery = std::move(text); }
    std::optional<std::string> takePendingCatalogueQuery()
    {
        return std::exchange(m_pendingCatalogueQuery, std::nullopt);
    }
    // A style for a page to show on its next build, from a search elsewhere that found it: one of KST A or KST B
    // (its file) for the Merge Pa5X page, one of a library set (its folder, bank name and slot) for the library page.
    struct PendingKstStyle {
        bool kstA = true;
        std::string file;
    };
    struct PendingLibraryStyle {
        std::string setFolder;
        std::string bankName;
        int slot = 0;
        std::string name;
    };
    void setPendingKstStyle(PendingKstStyle style) { m_pendingKstStyle = std::move(style); }
    std::optional<PendingKstStyle> takePendingKstStyle() { return std::exchange(m_pendingKstStyle, std::nullopt); }
    void setPendingLibraryStyle(PendingLibraryStyle style) { m_pendingLibraryStyle = std::move(style); }
    std::optional<PendingLibraryStyle> takePendingLibraryStyle()
    {
        return std::exchange(m_pendingLibraryStyle, std::nullopt);
    }
    // Drops the staged writes of KST A: a new right-hand KST starts without them.
    void clearKstEdits() { m_kstEdits.clear(); }

    // The Merge Pa5X page opens KST folders chosen where a Pa4X set was expected: on its left side while
    // loadingForSource() holds, else on its right side. Without an opener such a folder goes to kstPathToOpen().
    using KstOpener = std::function<void(const std::filesystem::path&)>;
    void setKstOpener(KstOpener opener) { m_kstOpener = std::move(opener); }
    bool hasKstOpener() const { return static_cast<bool>(m_kstOpener); }
    // Set by a Merge page while it loads a folder for its left (source) side.
    bool loadingForSource() const { return m_loadingForSource; }
    void setLoadingForSource(bool source) { m_loadingForSource = source; }
    // Registered by the home screen: shows the Merge Pa5X page after its opener took a folder.
    void setShowPa5xPage(std::function<void()> show) { m_showPa5xPage = std::move(show); }
    // The name of the USER Sound at that address with " (Drum Kit USER)" or " (Sound USER)", from SET A's index and
    // then SET B's (B first with preferB); indexes not loaded yet are passed over. None when neither has it.
    std::optional<std::string> userSoundLabel(int msb, int lsb, int program, bool preferB = false) const;

    // The multisamples the Time Slice tool made in this workspace, by id (lower-case hex): the tool registers each
    // one it adds. Their structure was never tried on the keyboard, so a set holding one is not saved for it.
    const std::set<std::string>& timeSliceMultisamples() const { return m_timeSliceMultisamples; }
    void registerTimeSliceMultisample(const std::string& idHex);
    // True when index A, or KST A's index with its staged resource files while any are staged, holds one of them.
    bool hasUntestedTimeSlice();

    // The page states' own listeners: dropping the subscription unsubscribes.
    [[nodiscard]] shell::Subscription subscribe(std::function<void(WorkspaceEvent)> subscriber)
    {
        return m_subscribers.subscribe(std::move(subscriber));
    }
    // Tells the subscribers that the user is leaving (WorkspaceEvent::leaving).
    void announceLeaving();

    // Adds a status line (newest first) and, when journalling, a line of the work log.
    void log(const std::string& text);

    // Installs SET A: a new undo journal, revision 0, the journal restarted ("openA", or "newA" without a folder, then
    // "openB" when SET B is open). The index is built by the caller (loadResourceIndex, on a worker if it likes) and
    // handed to finishIndexA with the returned ticket; an index of an older opening is ignored.
    std::uint64_t openSetA(formats::SetDocument document);
    void finishIndexA(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index);
    std::uint64_t openSetB(formats::SetDocument document);
    void finishIndexB(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index);
    // The index of a document, with its status line; any error becomes a KUJDES line and null.
    std::shared_ptr<const ResourceIndex> loadResourceIndex(const formats::SetDocument& document);
    // The status lines of an index built elsewhere (on a worker): its counts, or the KUJDES line of its failure.
    void logResourceIndex(const formats::SetDocument& document, const ResourceIndexPtr& index);
    void logResourceIndexFailure(const formats::SetDocument& document, const std::string& error);

    // Reads the set at a picked path without installing it. A KST folder goes to the KST opener when one is
    // registered (then the Merge Pa5X page is shown); else it is logged, kept as kstPathToOpen() and announced
    // (WorkspaceEvent::kstFolderChosen) for the Pa5X page. Reader errors become "Gabim: {e}" and none;
    // errors finding or classifying the folder reach the caller.
    std::optional<formats::SetDocument> loadSetFolder(const std::filesystem::path& path,
                                                      const formats::SetFolderChooser& chooser = {});
    // The status lines of a set read elsewhere (on a worker): what was loaded and its warnings, or the reader's error.
    void logSetRead(const formats::SetDocument& document);
    void logSetReadFailure(const std::string& error);

    // The one way SET A changes: `step` runs on the undo journal (one step, or none when it finds nothing to change);
    // when it returns, `op` is journalled with the digest of SET A, the revision grows by one, index A is refreshed
    // over the changed files and the subscribers hear of it. A step that throws leaves SET A, the journal and the
    // revision as they were. std::logic_error without SET A.
    void change(const std::function<void(UndoJournal&)>& step, EditOp op);

    // The clean-up of SET A's unused samples: the plan for its index as it stands (none without SET A or its index),
    // and the plan carried out as one undo step journalled as "clean". Returns how many samples left their banks: 0,
    // with nothing changed, when none would or when a multisample or .PCM file of SET A was not read.
    std::optional<UnusedSampleCleanPlan> unusedSampleCleanPlan() const;
    int cleanUnusedSamples();

    void refreshIndexA();
    // The digest the journal records; the cache keeps it fast on sets with many changed bytes.
    std::int64_t digestOfA();

    bool undo();
    bool redo();
    void moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot);
    void removeStyle(const std::string& bank, int slot);
    void renameStyle(const std::string& bank, int slot, const std::string& name);
    // The label is a source text with its placeholders, said in the chosen language where the step is shown; the
    // session journal keeps it filled in.
    void addStyle(const std::string& bank, int slot, const formats::KorfItem& style, const StepLabel& label);
    void commitStyleEdit(const std::string& bank, int slot, const formats::KorfItem& style, const StepLabel& label);
    // One pattern of the style replaced in place as one step ("pattern" op, the events as standard Base64); a pattern
    // the checks refuse changes and journals nothing.
    void commitPatternEdit(const std::string& bank, int slot, int number, const formats::PatternData& data);
    // The style editor dialog's change of one track's settings as one step ("edit" op). A change that alters no
    // byte journals nothing: a journalled no-op would count as unsaved work.
    void editTrackSettings(const std::string& bank, int slot, const style_ops::TrackSettings& settings,
                           std::optional<int> element, int track);
    // One element's time signature as one step ("meter" op); refused meters change and journal nothing.
    void commitMeterChange(const std::string& bank, int slot, int element, int numerator, int denominator);
    // Writes files of SET A as one step ("files" op): the Sound rename, the Drum Kit save and the like. A path that
    // leaves the set is refused before the step; a file the set has keeps its own spelling.
    void commitFiles(const StepLabel& label, const std::map<std::string, formats::SharedBytes>& files);
    // The same step journalled as the given op (none: as "files"): a tool whose op the replay runs again instead of
    // writing the files.
    void commitFiles(const StepLabel& label, const std::map<std::string, formats::SharedBytes>& files,
                     std::optional<EditOp> op);
    // A new empty style bank as one step ("newBank" op).
    void addStyleBank(const std::string& name);
    // A bank file of SET A renamed in its folder ("bankFile" op) and a style bank renamed ("bankName" op), as the
    // undo journal's steps of those names; a rename to the name the bank has journals nothing.
    void renameBankFile(const std::string& rel, const std::string& name);
    void renameBank(const std::string& bank, const std::string& name);
    // Styles and files placed as they stand, as one step labelled with the placement's label, with history lines,
    // journalled as "crossCopy" with all it placed: the copy of converted styles, whose source set is temporary. A
    // missing bank is made; a path that leaves the set is refused before the step. Nothing placed: no step.
    void placeCopy(const PlacedCopy& placed, const std::vector<StepLabel>& history = {});
    // Puts another document and index in SET B's place, neither journalled nor pruning any mark, and gives back what
    // was there: a copy plans against a converted set for its own time and puts SET B back afterwards.
    SetSlot exchangeSetB(SetSlot slot);
    // Styles of SET A moved into a bank from a slot on as one step ("moves" op); a refused move journals nothing.
    void moveStyles(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank, int toSlot);
    // One Keyboard Set of SET A moved between slots and bank files as one step ("moveEntry" op); a move that changes
    // no file makes no step. Errors of moveKeyboardSetEntry; a path that leaves the set is refused.
    void moveEntry(const std::string& file, int slot, const std::string& toFile, int toSlot);

    // Refuses (std::logic_error) a copy that may touch resources while SET A's resources on disk were never read.
    void requireResourcesRead() const;
    // Applies a planned style copy as one undo step, with the plan's resources when it copies Sounds and SET B's are
    // indexed, and journals the request as "plan". Plan problems and resource errors leave SET A as it was.
    void executeStyleCopy(const StyleCopyPlan& plan, const StyleCopyRequest& request);

    // The save of a merge: SET A written to a new folder, read back and compared style by style, the report file
    // beside it; every outcome is a status line. Only a save that verifies is marked saved: with differences the work
    // stays unsaved and journalled, because only memory holds the right state.
    struct SaveOutcome {
        bool written = false;
        std::optional<std::filesystem::path> backup;
        bool verified = false; // the folder was read back and compared
        std::vector<std::string> differences;
        std::optional<std::filesystem::path> report;
        std::optional<std::string> error;
    };
    SaveOutcome saveVerifyAndReport(const std::filesystem::path& target, const formats::SaveFaultHook& hook = {});

    // The same save in three parts, so that the disk work runs on a worker while the user goes on. prepareSave (UI
    // thread) takes a copy of SET A, of its style marks and the operation report; runSave touches only the disk and the
    // job, on any thread; applySave (UI thread) adds the status lines and marks the work saved, unless the save did not
    // verify or SET A changed while it ran: those edits are not in the saved folder.
    struct SaveJob {
        formats::SetDocument document;
        StyleMarks marks;
        std::string operationReport;
        std::filesystem::path target;
        std::weak_ptr<const formats::SetDocument> source;
        int revision = 0;
    };
    SaveJob prepareSave(const std::filesystem::path& target) const;
    static SaveOutcome runSave(SaveJob& job, const formats::SaveFaultHook& hook = {});
    void applySave(const SaveJob& job, const SaveOutcome& outcome);

    // Saves SET A to a new folder, reads it back and compares. Only a save that verifies marks the work saved;
    // with differences, the work stays unsaved and journalled, and they are returned (and logged).
    std::vector<std::string> saveSetA(const std::filesystem::path& target, const formats::SaveFaultHook& hook = {});
    void markSaved(const std::filesystem::path& folder);
    void markSessionClean();

    // Stages one file of KST A (the style editor's Pa5X edits) and notifies.
    void stageKstFile(const std::string& relativePath, formats::SharedBytes bytes);
    // The bytes of a file of the KST: the staged bytes of KST A when there are some, else the file on disk;
    // shell::UserError "Skedari s'u gjet te KST: {p}" with the path when neither exists.
    formats::SharedBytes readKstBytes(const formats::KstDocument& kst, const std::string& relativePath) const;
    // A style added at the end of KST A's style list, read from the bytes, which are staged as that file; the path
    // must stay inside the folder (shell::UserError), and a style already listed there is replaced in its place.
    // std::logic_error without KST A.
    void addKstStyle(const std::string& relativePath, formats::SharedBytes bytes);
    // A style of KST A that only its staged bytes held, taken off the list with those bytes.
    void dropStagedKstStyle(const std::string& relativePath);
    // The style as given, or read again from its staged bytes when the document is KST A and the file is staged.
    formats::KstStyle latestKstStyle(const formats::KstDocument& kst, const formats::KstStyle& style) const;

    // Set by the page that made a style, taken once by the style editor.
    std::optional<PendingStyleOpen> pendingStyleOpen;
    // pendingStyleOpen set and announced (WorkspaceEvent::changed), so a style editor already built takes it too.
    void setPendingStyleSelection(PendingStyleOpen selection);
    // The MIDI file the Stems page last sent to the style editors, with its description: the MIDI editor's track
    // import offers it. Every send overwrites both; nothing clears them while the app runs.
    std::optional<std::filesystem::path> stemsMidiHandoffPath;
    std::optional<std::string> stemsMidiHandoffLabel;

    void applyPendingKstFiles(const std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>& files);

    // Installs the KST pair the Merge Pa5X page shows and notifies.
    void setKstPair(std::shared_ptr<const formats::KstDocument> a, ResourceIndexPtr indexOfA,
                    std::shared_ptr<const formats::KstDocument> b, ResourceIndexPtr indexOfB);
    // KST A's index with its staged .PCG, .KMP and .PCM writes laid over it; KST A's own index when none is staged,
    // null without one. Built again only when KST A's index or a staged resource write is another object.
    ResourceIndexPtr kstIndexWithEdits();
    // A file of a KST folder: KST A's staged write first, else the file below the document's folder; none when there
    // is no such file. shell::UserError (stagedPathOutsideError) for a path that would leave the folder.
    std::optional<formats::SharedBytes> readKstFile(const formats::KstDocument& kst,
                                                    const std::string& relativePath) const;

    // Fills the fingerprint cache for the styles that have no fingerprint yet, a batch at a time on the worker pool,
    // and returns how many it computed. `afterEach` runs after every computed batch: the screens let their event
    // loop run there, so the styles are taken by value and stay valid whatever an edit does to the sets meanwhile.
    std::size_t precomputeFingerprints(std::vector<formats::KorfItem> styles,
                                       const std::function<void()>& afterEach = {});

    // Replays the ops of an interrupted run's journal on this workspace, reading sets in place, and returns the result
    // text; every op is checked before the first runs (shell::UserError naming the refused one). The screens use
    // SessionReplay, which reads the sets on a worker.
    std::string replaySession(const std::vector<EditOp>& ops, const ReplayOptions& options);

    // What replay needs to take a step back: SET A's undo state, the journal's op count and the revision before it.
    struct StepCheckpoint {
        std::optional<UndoJournal::Checkpoint> undo;
        std::size_t opCount = 0;
        int revision = 0;
    };
    StepCheckpoint checkpointStep();
    // SET A, its undo lists, the journal and the revision as they were at the checkpoint.
    void rollBackStep(const StepCheckpoint& checkpoint);
    // The journal file is written once when the hold ends, not after every op.
    void holdJournalWrites() { m_session.holdWrites(); }
    void releaseJournalWrites() { m_session.releaseWrites(); }

  private:
    void requireSetA() const;
    void startJournal();
    void publish(WorkspaceEvent event);
    // Counts, journals with the digest of SET A, refreshes index A and publishes: the end of every change, and of
    // undo and redo, which move between steps instead of making one.
    void recordOp(EditOp op);
    std::uint64_t openSlot(SetSlot& slot, formats::SetDocument document);
    bool finishSlot(SetSlot& slot, std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index);

    bool m_journalEnabled;
    SessionStore m_session;
    StyleMarks m_marks;
    FileDigestCache m_fileDigests;
    std::unique_ptr<UndoJournal> m_undo;
    SetSlot m_a;
    SetSlot m_b;
    KstSlot m_kstA;
    KstSlot m_kstB;
    std::shared_ptr<const formats::KstDocument> m_converterKst;
    std::map<std::string, formats::SharedBytes> m_kstEdits;
    std::set<std::string> m_timeSliceMultisamples;
    std::vector<std::string> m_logLines;
    int m_revision = 0;
    int m_pendingKstCopies = 0;
    std::optional<std::string> m_pendingSoundSearch;
    std::optional<std::string> m_pendingCatalogueQuery;
    std::optional<std::string> m_searchFocusStyle;
    std::optional<PendingKstStyle> m_pendingKstStyle;
    std::optional<PendingLibraryStyle> m_pendingLibraryStyle;
    std::optional<std::string> m_searchFocusItem;
    std::optional<PendingSoundView> m_pendingSoundView;
    std::optional<bool> m_pendingCatalogueSide;
    KstOpener m_kstOpener;
    bool m_loadingForSource = false;
    std::function<void()> m_showPa5xPage;
    std::optional<std::filesystem::path> m_kstPathToOpen;
    shell::Listeners<WorkspaceEvent> m_subscribers;
    std::uint64_t m_nextTicket = 1;
    // Memo of kstIndexWithEdits: its key names objects by address, so the memo holds them and no address it names can
    // be reused by another object while the key stands.
    ResourceIndexPtr m_kstIndexCache;
    std::string m_kstIndexCacheKey;
    ResourceIndexPtr m_kstIndexCacheBase;
    ResourceFiles m_kstIndexCacheFiles;
};

// Copies of every style of a set, bank by bank in slot order: what precomputeFingerprints is given for a set.
std::vector<formats::KorfItem> stylesOfSet(const formats::SetDocument& document);

} // namespace brovane::merge
