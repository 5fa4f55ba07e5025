// The state of the converter page: the direction, the opened source set, the template of each direction, the folder
// choices of a Pa5X source, the single-folder choice, the result waiting in its work folder and the names it is saved
// under, the message line and busy. Everything a test checks about the page it checks here; the page's widget only
// lays this out. Long work (reading a set, accounting its resources) runs on the context's task runner and comes back
// on the UI thread.
#pragma once

#include "app/convert/conversion_report_lines.h"
#include "app/convert/converter_folders.h"
#include "app/convert/folder_table.h"
#include "app/convert/kst_resource_usage.h"
#include "app/convert/pa1000_conversion.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/unread_files.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

// The Pa4X set to Pa5X set writer as the run calls it: the set, the template ".stg", the new folder, the template
// ".ksc" and ".pdc" and the template set's folder.
using KstSetWriter = std::function<SetConversionReport(
    const formats::SetDocument& set, const formats::SharedBytes& templateStyle, const std::filesystem::path& target,
    const std::optional<formats::SharedBytes>& keyboardSetTemplate, const std::filesystem::path& templateSetFolder,
    const std::optional<formats::SharedBytes>& padTemplate)>;

// The Pa5X set to Pa4X set writer as the run calls it: the part of the Pa5X set one output set receives, the template
// style, the new folder, whether only one bank folder is converted, the template set and whether the bank folders
// keep their names.
using Pa4xSetWriter = std::function<SetConversionReport(
    const formats::KstDocument& kst, const formats::KorfItem& templateStyle, const std::filesystem::path& target,
    bool oneBankOnly, const formats::SetDocument& templateSet, bool keepFolderNames)>;

// The readers and writers the page calls, replaceable by tests.
struct ConverterReaders {
    std::function<formats::SetDocument(const std::filesystem::path&)> readSet = formats::readSetDocument;
    std::function<formats::KstDocument(const std::filesystem::path&)> readKst = formats::readKstDocument;
    std::function<KstResourceUsage(const formats::KstDocument&)> analyseUsage = analyseKstResourceUsage;
    KstSetWriter writeKst;           // the set writer of the direction to Pa5X
    Pa4xSetWriter writePa4x;         // the set writer of the direction to Pa4X
    std::filesystem::path workPlace; // where work folders go; the system's temporary folder when empty
};

// A line of the page: a source text with its values, translated when shown.
struct ConverterMessage {
    std::string text;
    shell::TextParams params;
    friend bool operator==(const ConverterMessage&, const ConverterMessage&) = default;
};

// The keys of the page's controls (their objectNames).
namespace converter_keys {
inline constexpr std::string_view toPa5x = "convToPa5x";
inline constexpr std::string_view toPa4x = "convToPa4x";
inline constexpr std::string_view pa1000 = "convPa1000";
inline constexpr std::string_view open = "convOpen";
inline constexpr std::string_view start = "convStart";
inline constexpr std::string_view save = "convSave";
inline constexpr std::string_view keepNames = "convKeepNames";
inline constexpr std::string_view chooseTemplate = "convTemplate";
inline constexpr std::string_view folderList = "convFolderList";
inline constexpr std::string_view folderRun = "convFolderRun";
inline constexpr std::string_view folderClear = "convFolderClear";
inline constexpr std::string_view pickStyle = "convPickStyle";
inline constexpr std::string_view pickTemplateStyle = "convPickTemplate";
inline constexpr std::string_view singleRun = "convSingleRun";
} // namespace converter_keys

// The number of a folder-table key: kind, "/" and folder.
std::string folderKey(const KstUsageRow& row);

// One row per kind and folder of the readable styles, pads and keyboard sets of the set: the folder is the
// second-to-last segment of the file's path ("User 01" for a file at the top), rows by kind (STYLE, PAD,
// KEYBOARDSET), then by folder compared in lower case; the Sounds and samples stay empty.
std::vector<KstUsageRow> kstUsageRowsOf(const formats::KstDocument& kst);

// Where `count` sets named `setFolderName` ("Live.SET") go in the destination: the name itself for one set, else
// "_1", "_2" … before the extension; a name whose folder exists, or that an earlier set took, gets "_2", "_3" …
// instead. std::filesystem::filesystem_error "Exists failed" when a path cannot be tested.
std::vector<std::filesystem::path> saveTargetsFor(const std::filesystem::path& destination,
                                                  const std::string& setFolderName, std::size_t count);
// The same for sets that carry their output-set numbers ("_1", "_3" when the second set got no style); 0 is a set
// saved under the name itself.
std::vector<std::filesystem::path> saveTargetsFor(const std::filesystem::path& destination,
                                                  const std::string& setFolderName, const std::vector<int>& numbers);

class ConverterScreenState;

// The converter's own dialogs, answered by modal Qt dialogs in the program and by a script in tests. Each call
// returns when the user closed the dialog.
class ConverterDialogs {
  public:
    virtual ~ConverterDialogs() = default;
    virtual void showSetConversionReport(const std::string& title, const SetConversionReport& report) = 0;
    virtual void showStyleConversionResult(const std::string& title, const StyleConversionReport& report,
                                           const std::string& message) = 0;
    // The save dialog: the new set's name and the destination folder, edited on the state; true for "Ruaj".
    virtual bool saveConvertedSetDialog(ConverterScreenState& state) = 0;
};

class ConverterScreenState : public std::enable_shared_from_this<ConverterScreenState> {
  public:
    ConverterScreenState(merge::MergeWorkspace& workspace, shell::PageContext& context,
                         std::shared_ptr<ConverterDialogs> dialogs, ConverterReaders readers = {});
    // Leaving the page discards the result.
    ~ConverterScreenState();
    ConverterScreenState(const ConverterScreenState&) = delete;
    ConverterScreenState& operator=(const ConverterScreenState&) = delete;

    bool toPa5x() const { return m_toPa5x; }
    const std::shared_ptr<const formats::SetDocument>& pa4xSource() const { return m_pa4xSource; }
    const std::shared_ptr<const formats::KstDocument>& kstSource() const { return m_kstSource; }
    const std::vector<KstUsageRow>& rows() const { return m_rows; }
    const std::optional<KstResourceUsage>& stats() const { return m_stats; }
    bool statsComputing() const { return m_statsComputing; }
    // The bytes of the samples a row's Sounds play, once the statistics are there (0 before).
    std::int64_t rowSampleBytes(const KstUsageRow& row) const;
    // The statistics' Sounds and samples as numbers (empty before they are there).
    const NumberedUsage& numberedUsage() const { return m_numberedUsage; }
    const std::map<std::string, int>& folderChoices() const { return m_folderChoices; }
    int outputSetCount() const { return m_outputSetCount; }
    const std::optional<ConverterMessage>& splitNote() const { return m_splitNote; }
    const std::optional<std::string>& singleFolder() const { return m_singleFolder; }
    const std::optional<std::filesystem::path>& saveFolder() const { return m_saveFolder; }
    bool keepBankNames() const { return m_keepBankNames; }
    const std::optional<std::string>& sourceName() const { return m_sourceName; }
    const std::optional<std::filesystem::path>& resultFolder() const { return m_resultFolder; }
    const std::vector<std::string>& resultSetNames() const { return m_resultSetNames; }
    // The output-set number of each result set, 0 when the run made one set.
    const std::vector<int>& resultSetNumbers() const { return m_resultSetNumbers; }
    const std::optional<ConverterMessage>& message() const { return m_message; }
    bool busy() const { return m_busy; }
    const std::optional<double>& progress() const { return m_progress; }
    const std::string& newSetName() const { return m_newSetName; }
    // The single-style choices.
    const std::optional<formats::KorfItem>& pa4xStyle() const { return m_pa4xStyle; }
    const std::string& pa4xStyleLabel() const { return m_pa4xStyleLabel; }
    const std::optional<std::filesystem::path>& pa5xTemplateStylePath() const { return m_pa5xTemplateStylePath; }
    const std::optional<formats::KstStyle>& pa5xStyle() const { return m_pa5xStyle; }
    const std::optional<formats::KorfItem>& pa4xTemplateStyle() const { return m_pa4xTemplateStyle; }
    const std::string& pa4xTemplateStyleLabel() const { return m_pa4xTemplateStyleLabel; }
    // The Pa5X set the single-style pickers offer: the one opened here, or one chosen for a single style. The
    // workspace holds it.
    const std::shared_ptr<const formats::KstDocument>& converterKst() const { return m_workspace.converterKst(); }

    // What the Pa4X template set holds for pads and keyboard sets, as the folder table shows it: read on the task
    // runner once a Pa5X set is open and whenever the template changes, and again by each run to Pa4X, whose read
    // then stands (the run converts what the template holds at that moment).
    struct TemplateBanks {
        std::filesystem::path folder;
        bool padBank = false;         // pads can be written (templateHoldsBankFor)
        bool keyboardSetBank = false; // keyboard sets can be written
    };
    const std::optional<TemplateBanks>& templateBanks() const { return m_templateSet; }
    bool templateSetReading() const { return m_templateSetReading.has_value(); }
    // Whether the template set holds a bank for the kind ("PAD", "KEYBOARDSET"; always for "STYLE"); none while the
    // template set is not read (no template, still reading, or it did not read: the run then names the error).
    std::optional<bool> templateHoldsBankOfKind(std::string_view kind) const;

    // The remembered template of the direction while it is still a template.
    std::optional<std::filesystem::path> templatePath() const;
    bool isTemplateFolder(const std::filesystem::path& folder) const;
    void rememberTemplate(const std::filesystem::path& folder);
    // To Pa4X the folders holding the opened Pa5X set's styles, sorted and without repeats; to Pa5X the bank names
    // of the opened Pa4X set in bank order.
    std::vector<std::string> singleFolderChoices() const;
    bool singleFolderIsAChoice() const;
    // The typed name as a set folder name with the direction's extension; none while it is not usable.
    std::optional<std::string> newSetFolderName() const;
    // Where the result sets go in the destination: one per result set, never an existing folder or one taken by an
    // earlier set. std::filesystem::filesystem_error "Exists failed" when a path cannot be tested.
    std::vector<std::filesystem::path> saveTargets(const std::filesystem::path& destination) const;
    // Whether the folder table leaves every STYLE folder out.
    bool noStyleFolderChosen() const;
    // The output set a folder goes to: 0 none, -1 every set (pads and keyboard sets), else 1..3; a folder without a
    // choice goes to set 1 (styles) or every set.
    int setOfFolder(const std::string& kind, const std::string& folder) const;
    // The rows output set i receives; they live as long as the rows of the page.
    KstUsageRowRefs rowsOfSet(int i) const;
    // The part of the Pa5X set output set j receives, by the folder table: with one output set every style, pad and
    // keyboard set whose folder is chosen at all; with several the styles of folders chosen for j and the pads and
    // keyboard sets of folders chosen for j or for every set. Path and file counts stay; each list keeps its order.
    formats::KstDocument kstDocumentForOutputSet(const formats::KstDocument& kst, int j) const;
    // Whether the control of the key may be used now.
    bool enabled(std::string_view key) const;

    // Commands of the page.
    void switchDirection(bool toPa5x);
    void discardResult();
    void setKeepBankNames(bool on);
    void chooseSingleFolder(std::optional<std::string> folder);
    void setNewSetName(std::string name);
    void chooseTemplate();
    // The folder table: each change discards a finished conversion and clears the split note.
    void tickFolder(const std::string& key, bool on);
    // "Seti {i}" (1..3), "Në çdo set" (-1), or none for an empty choice (set 1).
    void chooseFolderSet(const std::string& key, std::optional<int> set);
    void selectAllFolders();
    void clearAllFolders();
    void setOutputSetCount(int n);
    // Spreads the chosen style folders over up to three sets by what fits; needs the statistics.
    void autoSplit();
    // Picks and reads the source set of the direction; the reading runs on the task runner.
    void open();
    // START CONVERTING (and "Konverto këtë dosje"): the opened set, or its single folder, converted into new sets
    // in a work folder on the task runner, then one report per set.
    void start();
    // KONVERTO of the Pa1000 card: the styles of a Pa4X set into a new Pa1000 set or back, with progress, saved as a
    // new set in a chosen folder and read back.
    void convertPa1000();
    // The save dialog's "Zgjidh dosjen".
    void chooseSaveFolder();
    // The save dialog's line: "Do të ruhet te: {f}" once a folder is chosen and the name is usable, else none.
    std::optional<ConverterMessage> saveTargetsLine() const;
    // SAVE: the result sets moved to their targets in the chosen folder, on the task runner.
    void save();

    // Styles of the workspace's SET A, then SET B, for the single-style pickers: "A · USER01/5  My Ballad".
    std::vector<std::pair<std::string, formats::KorfItem>> listMergeSetStyles() const;
    void pickPa4xStyle();
    void pickPa4xTemplateStyle();
    void pickPa5xStyle();
    void pickPa5xTemplateStyle();
    // The Pa5X style converted onto the Pa4X template into the first free slot of SET A's first style bank.
    void convertSingleToPa4x();
    // The Pa4X style converted onto the Pa5X template, written as a new ".stg" below a chosen folder and read back.
    void convertSingleToPa5x();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void changed();
    void changeTable(const std::function<void()>& change);
    const KstUsageRow* rowOfKey(const std::string& key) const;
    bool inOutputSet(const std::string& kind, const std::string& folder, int i) const;
    void foldEverySetChoicesAbove(int n);
    void fail(const std::string& error);
    // The error as the user reads it, in the page's language when it carries a source text.
    void fail(const std::exception& error);
    // The files the reader could not read, a report line each with the reason, translated.
    std::vector<std::string> unreadFileLines(const std::vector<formats::UnreadFile>& files) const;
    void resetFolderPlan(const formats::KstDocument* kst);
    void opened(std::shared_ptr<const formats::SetDocument> set, std::shared_ptr<const formats::KstDocument> kst,
                const std::filesystem::path& folder);
    void autoPickTemplate(const std::filesystem::path& sourceFolder);
    void startUsageAccounting();
    // Reads the template set when the direction to Pa4X has a Pa5X set open and a template not yet read.
    void readTemplateSetIfNeeded();
    std::optional<std::filesystem::path> askWhichSet(const std::vector<std::filesystem::path>& candidates);
    std::optional<std::pair<std::string, formats::KorfItem>> pickMergeSetStyle(const std::string& title);
    void choosePa5xStyleOf(const formats::KstDocument& kst);
    // Runs a single-style action with busy on; its error becomes the message.
    void runBusy(const std::function<void()>& action);
    void savePa1000Result(std::shared_ptr<Pa1000ConversionResult> result, const std::string& base);
    // One set the run makes: its work-folder name, its output-set number (0 when the run makes one set) and the
    // part of the Pa5X set it receives (none to Pa5X).
    struct OutputSet {
        std::string name;
        int number = 0;
        std::shared_ptr<const formats::KstDocument> kst;
    };
    using RunSets = std::vector<std::pair<OutputSet, SetConversionReport>>;
    std::vector<OutputSet> pa4xOutputSets(std::vector<int>& skipped) const;
    void runToPa5x(const std::filesystem::path& work, const std::filesystem::path& templateFolder);
    void runToPa4x(const std::filesystem::path& work, const std::filesystem::path& templateFolder);
    std::function<void(shell::TaskResult<RunSets>)> whenRunEnds(const std::filesystem::path& work,
                                                                std::vector<int> skipped);
    void converted(const std::filesystem::path& work, RunSets sets, const std::vector<int>& skipped);

    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    std::set<std::filesystem::path> m_unreadTold; // sources whose unread files a message has named
    std::shared_ptr<ConverterDialogs> m_dialogs;
    ConverterReaders m_readers;
    RememberedTemplates m_templates;

    bool m_toPa5x = true;
    std::shared_ptr<const formats::SetDocument> m_pa4xSource;
    std::shared_ptr<const formats::KstDocument> m_kstSource;
    std::vector<KstUsageRow> m_rows;
    std::optional<KstResourceUsage> m_stats;
    bool m_statsComputing = false;
    NumberedUsage m_numberedUsage; // of m_stats
    std::map<std::string, int> m_folderChoices;
    int m_outputSetCount = 1;
    std::optional<ConverterMessage> m_splitNote;
    std::optional<std::string> m_singleFolder;
    std::optional<std::filesystem::path> m_saveFolder;
    bool m_keepBankNames = false;
    std::optional<std::string> m_sourceName;
    std::optional<std::filesystem::path> m_resultFolder;
    std::vector<std::string> m_resultSetNames;
    std::vector<int> m_resultSetNumbers;
    std::optional<ConverterMessage> m_message;
    bool m_busy = false;
    std::optional<double> m_progress;
    std::string m_newSetName;
    int m_openTicket = 0; // a later open makes an earlier accounting stale
    std::optional<TemplateBanks> m_templateSet;
    std::optional<std::filesystem::path> m_templateSetReading; // the folder being read
    std::optional<std::filesystem::path> m_templateSetTried;   // the folder last read, whether it read or not
    int m_templateTicket = 0;
    std::optional<formats::KorfItem> m_pa4xStyle;
    std::string m_pa4xStyleLabel;
    std::optional<std::filesystem::path> m_pa5xTemplateStylePath;
    std::optional<formats::KstStyle> m_pa5xStyle;
    std::optional<formats::KorfItem> m_pa4xTemplateStyle;
    std::string m_pa4xTemplateStyleLabel;

    shell::Listeners<> m_changes;
};

} // namespace brovane::convert
