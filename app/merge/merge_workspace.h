// The one editing workspace of the merge: SET A (the set being built) and SET B (the source), the Pa5X KST pair,
// their resource indexes, the undo journal of SET A, the crash-recovery journal and the status lines. Every change
// of SET A runs as one undo step and is then journalled with the digest of SET A; listeners hear of every change.
// Reading folders and building indexes may run on workers; this class itself is used from one thread.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/edit_op.h"
#include "app/merge/resource_index.h"
#include "app/merge/session_store.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/set_digest.h"
#include "app/merge/style_marks.h"
#include "app/merge/undo_journal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge {

class MergeWorkspace {
  public:
    // The journal file is the app's shell::dataFilePath("sesioni.json"); tests and temporary workspaces pass theirs.
    explicit MergeWorkspace(std::filesystem::path journalFile, bool journalEnabled = true);
    // The app's journal file in the data folder.
    explicit MergeWorkspace(bool journalEnabled = true);

    std::shared_ptr<formats::SetDocument> setA;
    std::shared_ptr<formats::SetDocument> setB;
    std::shared_ptr<const ResourceIndex> indexA;
    std::shared_ptr<const ResourceIndex> indexB;
    std::optional<std::filesystem::path> kstPathToOpen;
    std::vector<std::string> logLines; // newest first
    std::function<void(const std::filesystem::path&)> openKstOnPa5x;
    std::function<void()> beforeLeaving;
    std::function<void()> showPa5xPage;
    int revision = 0;
    int pendingKstCopies = 0;
    std::optional<std::string> searchFocusStyle;
    std::optional<std::string> searchFocusItem;
    bool loadingA = false;
    bool loadingB = false;
    bool loadIntoB = false;
    // The KST pair of the Merge Pa5X page (A the target, B the source), their resource indexes as read from disk
    // (readResourceIndexOfFolder of the KST folder), and the staged writes of KST A (relative path -> bytes).
    std::shared_ptr<const formats::KstDocument> kstA;
    std::shared_ptr<const formats::KstDocument> kstB;
    ResourceIndexPtr kstIndexA;
    ResourceIndexPtr kstIndexB;
    std::map<std::string, formats::SharedBytes> kstEdits;
    // The keyboard model chosen in the settings ("pa4x", "pa1000", ...): a copy warns when SET A's samples outgrow it.
    std::optional<std::string> keyboardModel;

    bool journalEnabled() const { return m_journalEnabled; }
    SessionStore& session() { return m_session; }
    UndoJournal* undoJournal() { return m_undo.get(); }
    StyleMarks& styleMarks() { return m_marks; }
    bool hasUnsavedChanges() const { return revision >= 1 || pendingKstCopies >= 1 || !kstEdits.empty(); }

    using ListenerId = int;
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    void notify();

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

    // Reads the set at a picked path without installing it; a KST goes to the Merge Pa5X page. Reader errors become
    // "Gabim: {e}" and none; errors finding or classifying the folder reach the caller.
    std::optional<formats::SetDocument>
    loadSetFolder(const std::filesystem::path& path, const formats::SetFolderChooser& chooser = {}, bool quiet = false);

    // Every journalled edit ends here: counted, journalled with the digest of SET A, index A refreshed, listeners told.
    void recordOp(EditOp op);
    void refreshIndexA();
    // The digest the journal records; the cache keeps it fast on sets with many changed bytes.
    std::int64_t digestOfA();

    bool undo();
    bool redo();
    void moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot);
    void removeStyle(const std::string& bank, int slot);
    void renameStyle(const std::string& bank, int slot, const std::string& name);
    void addStyle(const std::string& bank, int slot, const formats::KorfItem& style, const std::string& label);
    void commitStyleEdit(const std::string& bank, int slot, const formats::KorfItem& style, const std::string& label);
    // One element's time signature as one step ("meter" op); refused meters change and journal nothing.
    void commitMeterChange(const std::string& bank, int slot, int element, int numerator, int denominator);
    // Writes files of SET A as one step ("files" op): the Sound rename, the Drum Kit save and the like. A path that
    // leaves the set is refused before the step; a file the set has keeps its own spelling.
    void commitFiles(const std::string& label, const std::map<std::string, formats::SharedBytes>& files);
    // A new empty style bank as one step ("newBank" op).
    void addStyleBank(const std::string& name);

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
        std::vector<std::string> differences;
        std::optional<std::filesystem::path> report;
        std::optional<std::string> error;
    };
    SaveOutcome saveVerifyAndReport(const std::filesystem::path& target, const formats::SaveFaultHook& hook = {});

    // Saves SET A to a new folder, reads it back and compares. Only a save that verifies marks the work saved;
    // with differences, the work stays unsaved and journalled, and they are returned (and logged).
    std::vector<std::string> saveSetA(const std::filesystem::path& target, const formats::SaveFaultHook& hook = {});
    void markSaved(const std::filesystem::path& folder);
    void markSessionClean();

    void applyPendingKstFiles(const std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>& files);

    // Installs the KST pair the Merge Pa5X page shows and notifies.
    void setKstPair(std::shared_ptr<const formats::KstDocument> a, ResourceIndexPtr indexOfA,
                    std::shared_ptr<const formats::KstDocument> b, ResourceIndexPtr indexOfB);
    // KST A's index with its staged .PCG, .KMP and .PCM writes laid over it; kstIndexA itself when none is staged, null
    // without kstIndexA. Built again only when kstIndexA or a staged resource write is another object.
    ResourceIndexPtr kstIndexWithEdits();
    // A file of a KST folder: KST A's staged write first, else the file below the document's folder; none when there
    // is no such file. std::invalid_argument for a path that would leave the folder.
    std::optional<formats::SharedBytes> readKstFile(const formats::KstDocument& kst,
                                                    const std::string& relativePath) const;

    // Fills the fingerprint cache for the styles that have no fingerprint yet, in order, and returns how many it
    // computed. `afterEach` runs after every computed fingerprint: the screens let their event loop run there, so
    // the styles are taken by value and stay valid whatever an edit does to the sets meanwhile.
    std::size_t precomputeFingerprints(std::vector<formats::KorfItem> styles,
                                       const std::function<void()>& afterEach = {});

  private:
    void requireSetA() const;
    void startJournal();

    bool m_journalEnabled;
    SessionStore m_session;
    StyleMarks m_marks;
    FileDigestCache m_fileDigests;
    std::unique_ptr<UndoJournal> m_undo;
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextListener = 1;
    std::uint64_t m_ticketA = 0;
    std::uint64_t m_ticketB = 0;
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
