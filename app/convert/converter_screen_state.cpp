/*
 * Holds what the converter page shows and drives its work: a set is opened, its folders are dealt
 * out to output sets, the conversion writes into a work folder, and save() moves the result to the
 * user's folder. Slow steps run as tasks that get copies or shared pointers of what they need;
 * their ending lambdas reach the page through a weak pointer, since it may be gone by then. m_busy
 * holds back actions that would clash with a running step, while tickets drop the answer of a read
 * or an accounting that newer work has overtaken. Changes to the page end in changed(), which also
 * starts reading the template when the folder table needs it.
 */
#include "app/convert/converter_screen_state.h"

#include "app/convert/unread_files_message.h"
#include "app/formats/unread_files.h"

#include "app/convert/bank_rules.h"
#include "app/convert/conversion_work_folder.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/folder_table.h"
#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/long_path_prefix.h"
#include "app/convert/pad_conversion.h"
#include "app/convert/template_style.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "platform/system.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace brovane::convert {

namespace {

constexpr std::string_view kNoPa4xSetText = "Kjo dosje s'është set Korg PA4X: s'ka asnjë bankë stilesh (.STY) as "
                                            "skedar tjetër të tastierës. Zgjidh dosjen .SET të setit.";
constexpr std::string_view kNoPa5xSetText =
    "Kjo dosje s'është set Korg PA5X: s'ka asnjë stil (.stg), Keyboard Set, Pad "
    "apo tingull të tastierës. Zgjidh dosjen .KST të setit.";

// A picked folder with nothing of a set in it: refused before anything else happens.
struct NoSetFolder : std::runtime_error {
    // A type of its own lets the end of open() tell a folder that is no set from a read that
    // failed: it is caught ahead of std::exception and also raises a warning dialog.
    explicit NoSetFolder(std::string_view text) : std::runtime_error(std::string(text)) {}
};

// A report line with every "<Name>Exception: " taken out: "x.stg: KorgFormatException: bad" -> "x.stg: bad".
std::string withoutExceptionClassNames(std::string line)
{
    constexpr std::string_view marker = "Exception: ";
    // One line can hold several class names, as when an error wraps another, so the search goes on
    // until no marker is left.
    for (std::size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, at)) {
        // Steps back over the letters and digits before the marker to find where the class name
        // begins. In "x.stg: KorgFormatException: bad" the marker is at 17 and the space at 6
        // stops the walk, so start is 7. The cast matters because isalnum is undefined for
        // negative values, which bytes of non-ASCII file names can be.
        std::size_t start = at;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(line[start - 1])))
            --start;
        // Takes out the name and the marker together: in the example above 17 + 11 - 7 = 21
        // characters from position 7, which leaves "x.stg: bad".
        line.erase(start, at + marker.size() - start);
        // The text after the marker now begins at start. Going on from the old position could jump
        // over a second class name that moved forward.
        at = start;
    }
    return line;
}

// Whether a read Pa4X folder is a set at all. Files that could not be read count too, so a set
// with nothing but damaged files still opens and names them instead of being refused as a wrong
// folder.
bool holdsPa4xKeyboardFiles(const formats::SetDocument& set)
{
    return !set.banks.empty() || !formats::unreadFilesOf(set).empty() ||
           std::any_of(set.files.begin(), set.files.end(), [](const auto& file) { return file.isKorf; });
}

// The same question for a Pa5X folder. Styles, pads and keyboard sets count even when they carry a
// read error, so that a damaged set opens and its errors can be told.
bool holdsPa5xKeyboardFiles(const formats::KstDocument& kst)
{
    if (!kst.styles.empty() || !kst.keyboardSetFiles.empty() || !kst.padFiles.empty())
        return true;
    // Sound files have no list looked at here, so a set of sounds alone is known by its extension
    // counts. Only the presence of the key is tested, not the number under it.
    for (const char* extension : {".pcg", ".kmp", ".pcm"})
        if (kst.countsByExtension.contains(extension))
            return true;
    return false;
}

} // namespace

namespace fs = std::filesystem;

namespace {

// A name without a trailing ".SET" or ".KST", any case; other dots are part of the name.
std::string withoutSetExtension(const std::string& name)
{
    // The upper-case copy serves the comparison only; the result is cut from the name as given and
    // keeps its case. Both extensions are four characters long, so "Live.v2.set" gives "Live.v2"
    // and a name without either comes back whole.
    const std::string upper = shell::upperAscii(name);
    if (upper.ends_with(".SET") || upper.ends_with(".KST"))
        return name.substr(0, name.size() - 4);
    return name;
}

// Boils a read template down to what the folder table asks of it. The folder is kept with the two
// answers so that templateHoldsBankOfKind() can tell when they belong to a template no longer
// chosen.
ConverterScreenState::TemplateBanks templateBanksOf(const formats::SetDocument& set, const fs::path& folder)
{
    return {folder, templateHoldsBankFor(set, KstBankKind::pads), templateHoldsBankFor(set, KstBankKind::keyboardSets)};
}

// What the opening task hands back. One pointer is filled: `set` when converting to Pa5X, `kst`
// when converting to Pa4X. opened() tells the direction by whether `kst` is there.
struct OpenedSource {
    std::shared_ptr<const formats::SetDocument> set;
    std::shared_ptr<const formats::KstDocument> kst;
};

} // namespace

// The identity of a table row, such as "PAD/" followed by its folder. The kind is part of it
// because folders of two kinds may share a name. m_folderChoices and the numbered usage are looked
// up by this text, and setOfFolder() builds the same text itself, so the two must change together.
std::string folderKey(const KstUsageRow& row)
{
    return row.kind + "/" + row.folder;
}

// Builds the table rows from the set's file lists alone, one row for each kind and folder with the
// number of files in it. Files with a read error are not counted, so a folder holding only such
// files gets no row. The rows serve until the usage accounting brings its own.
std::vector<KstUsageRow> kstUsageRowsOf(const formats::KstDocument& kst)
{
    std::map<std::string, KstUsageRow> byKey;
    const auto add = [&](const char* kind, const std::string& relativePath) {
        KstUsageRow row{kind, kstBankFolder(relativePath), 0, {}, {}};
        // try_emplace gives the row already there or puts in the new one with count 0; the
        // increment below is then right for the first file and for later ones.
        KstUsageRow& counted = byKey.try_emplace(folderKey(row), row).first->second;
        ++counted.count;
    };
    for (const formats::KstStyle& style : kst.styles)
        if (!style.error)
            add("STYLE", style.fileName);
    for (const formats::KstFileRef& pad : kst.padFiles)
        if (!pad.error)
            add("PAD", pad.relativePath);
    for (const formats::KstFileRef& keyboardSet : kst.keyboardSetFiles)
        if (!keyboardSet.error)
            add("KEYBOARDSET", keyboardSet.relativePath);
    std::vector<KstUsageRow> rows;
    for (auto& [key, row] : byKey)
        rows.push_back(std::move(row));
    // The map gave the rows in key order, and a stable sort keeps that order among rows that
    // kstUsageRowBefore ranks as equal, so the table looks the same each time.
    std::stable_sort(rows.begin(), rows.end(), kstUsageRowBefore);
    return rows;
}

// Names a free folder for each number. "Live.SET" with numbers {1, 2} gives "Live_1.SET" and
// "Live_2.SET"; if "Live_1.SET" is already a folder there, the first becomes "Live_1_2.SET".
// Number 0 stands for a lone set and adds no suffix. The result has the order of `numbers`, which
// save() relies on to pair sources with targets. Nothing is created here, so the move still has to
// check its destination.
std::vector<fs::path> saveTargetsFor(const fs::path& destination, const std::string& setFolderName,
                                     const std::vector<int>& numbers)
{
    std::vector<fs::path> targets;
    const std::string extension = fs::path(setFolderName).extension().string();
    const std::string stem = setFolderName.substr(0, setFolderName.size() - extension.size());
    // A name counts as taken when a folder has it on disk or when an earlier entry of this same
    // list got it. Without the second test, numbers {0, 2} could both end at "Live_2.SET" when
    // "Live.SET" exists.
    const auto taken = [&](const fs::path& candidate) {
        std::error_code ec;
        const bool exists = fs::is_directory(candidate, ec);
        // A missing path may be reported through ec, and here that simply means the name is free.
        // Any other error, such as no access, stops the naming, because a name that could not be
        // checked must not be offered as free.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("Exists failed", candidate, ec);
        return exists || std::find(targets.begin(), targets.end(), candidate) != targets.end();
    };
    for (int number : numbers) {
        const std::string base = number == 0 ? stem : stem + "_" + std::to_string(number);
        fs::path candidate = destination / (base + extension);
        // The counter starts at 2 since the plain name is the first one. It is put after the set
        // number and before the extension.
        for (int d = 2; taken(candidate); ++d)
            candidate = destination / (base + "_" + std::to_string(d) + extension);
        targets.push_back(candidate);
    }
    return targets;
}

// Numbers the sets by their count: 3 gives {1, 2, 3}, 1 gives {0} and so a name without a number,
// 0 gives an empty list.
std::vector<fs::path> saveTargetsFor(const fs::path& destination, const std::string& setFolderName, std::size_t count)
{
    std::vector<int> numbers;
    for (std::size_t i = 1; i <= count; ++i)
        numbers.push_back(count == 1 ? 0 : static_cast<int>(i));
    return saveTargetsFor(destination, setFolderName, numbers);
}

ConverterScreenState::ConverterScreenState(merge::MergeWorkspace& workspace, shell::PageContext& context,
                                           std::shared_ptr<ConverterDialogs> dialogs, ConverterReaders readers)
    : m_workspace(workspace), m_context(context), m_dialogs(std::move(dialogs)), m_readers(std::move(readers)),
      m_templates(context.settings)
{
    // Writers the caller did not supply are filled in here, so the runs can call both without
    // testing for an empty std::function.
    if (!m_readers.writeKst)
        m_readers.writeKst = writeKstSetFromPa4x;
    if (!m_readers.writePa4x)
        m_readers.writePa4x = convertKstToPa4xSet;
}

// A result not saved goes with the page. The overload with an error code is used because an
// exception leaving a destructor would end the program; a folder that cannot be removed now is
// left to deleteStaleConversionFolders() in a later run.
ConverterScreenState::~ConverterScreenState()
{
    if (m_resultFolder) {
        std::error_code ignored;
        fs::remove_all(*m_resultFolder, ignored);
    }
}

// The common end of a change to the page. The template read is started before the listeners are
// told, so they already see the state in which it is running.
void ConverterScreenState::changed()
{
    readTemplateSetIfNeeded();
    m_changes.notify();
}

// Whether the template has a bank for rows of this kind. No value means not known: the direction
// is to Pa5X, the template has not been read, its read failed, or what was read belongs to another
// folder than the one now chosen.
std::optional<bool> ConverterScreenState::templateHoldsBankOfKind(std::string_view kind) const
{
    if (kind == "STYLE")
        return true;
    if (m_toPa5x || !m_templateSet || m_templateSet->folder != templatePath())
        return std::nullopt;
    return kind == "PAD" ? m_templateSet->padBank : m_templateSet->keyboardSetBank;
}

// Starts reading the template when a Pa5X set is open for conversion to Pa4X. It runs on each
// change of the page, so the test on the tried folder and the one being read is what keeps it to
// one read per template.
void ConverterScreenState::readTemplateSetIfNeeded()
{
    const std::optional<fs::path> folder = m_toPa5x || !m_kstSource ? std::nullopt : templatePath();
    if (!folder || folder == m_templateSetTried || folder == m_templateSetReading)
        return;
    // The old answers go at once, so the table does not show those of the former template while
    // the new one is being read.
    m_templateSet.reset();
    m_templateSetReading = *folder;
    // A later read, or a run that reads the template itself, raises the ticket again; the ending
    // of this read then sees that it is out of date and changes nothing.
    const int ticket = ++m_templateTicket;
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    const auto readSet = m_readers.readSet;
    shell::runTask<TemplateBanks>(
        m_context.tasks,
        [readSet, folder = *folder](const shell::ProgressReport&) { return templateBanksOf(readSet(folder), folder); },
        {},
        [self, ticket, folder = *folder](shell::TaskResult<TemplateBanks> result) {
            const auto state = self.lock();
            if (!state || ticket != state->m_templateTicket)
                return;
            state->m_templateSetReading.reset();
            // Marked as tried before the result is taken, so a template that fails to read counts
            // as tried too. The changed() at the end comes back into this method, and without the
            // mark a bad template would be read again and again.
            state->m_templateSetTried = folder;
            try {
                state->m_templateSet = std::move(result.get());
            }
            catch (const std::exception&) {
                // The table then shows what the rules give; the run reads the template again and names the error.
                state->m_templateSet.reset();
            }
            state->changed();
        });
}

// Takes text that is already fit for the user, as shell::userErrorText() returns it; the overload
// below takes the exception and nests its source text under {@e} instead.
void ConverterScreenState::fail(const std::string& error)
{
    m_message = ConverterMessage{"Gabim: {e}", {{"e", error}}};
}

void ConverterScreenState::fail(const std::exception& error)
{
    m_message = ConverterMessage{"Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(error))};
}

// The remembered folder is checked again on each call, so the answer can change without a choice
// by the user. start() therefore hands the value it got on to the run instead of letting the run
// ask again.
std::optional<fs::path> ConverterScreenState::templatePath() const
{
    return m_templates.templatePath(m_toPa5x);
}

bool ConverterScreenState::isTemplateFolder(const fs::path& folder) const
{
    return convert::isTemplateFolder(folder, m_toPa5x);
}

void ConverterScreenState::rememberTemplate(const fs::path& folder)
{
    m_templates.rememberTemplate(m_toPa5x, folder);
}

// The names the user may pick to convert alone, for the current direction. To Pa4X they are the
// bank folders of the styles, made unique and sorted by the std::set; to Pa5X they are the bank
// file names without extension, in the order of the set. Empty while no source is open.
std::vector<std::string> ConverterScreenState::singleFolderChoices() const
{
    std::vector<std::string> choices;
    if (!m_toPa5x) {
        if (!m_kstSource)
            return choices;
        std::set<std::string> folders;
        for (const formats::KstStyle& style : m_kstSource->styles)
            folders.insert(kstBankFolder(style.fileName));
        choices.assign(folders.begin(), folders.end());
        return choices;
    }
    if (m_pa4xSource)
        for (const formats::StyleBank& bank : m_pa4xSource->banks)
            choices.push_back(fs::path(bank.key).stem().string());
    return choices;
}

// The single-folder choice outlives the opening of another set and a switch of direction, so it
// may name a folder the current source does not have. The runs ask here first and convert by the
// normal rules when the answer is no.
bool ConverterScreenState::singleFolderIsAChoice() const
{
    if (!m_singleFolder)
        return false;
    const std::vector<std::string> choices = singleFolderChoices();
    return std::find(choices.begin(), choices.end(), *m_singleFolder) != choices.end();
}

std::optional<std::string> ConverterScreenState::newSetFolderName() const
{
    return normalizeSetFolderName(m_newSetName, m_toPa5x ? ".KST" : ".SET");
}

// m_resultSetNumbers runs parallel to m_resultSetNames, so target i belongs to result i. The list
// is empty when the typed name gives no folder name.
std::vector<fs::path> ConverterScreenState::saveTargets(const fs::path& destination) const
{
    const std::optional<std::string> name = newSetFolderName();
    return name ? saveTargetsFor(destination, *name, m_resultSetNumbers) : std::vector<fs::path>{};
}

// Also true when the table has no style rows at all. enabled() uses it to switch START off for a
// conversion to Pa4X, where a set without styles is not produced.
bool ConverterScreenState::noStyleFolderChosen() const
{
    for (const KstUsageRow& row : m_rows)
        if (row.kind == "STYLE" && setOfFolder(row.kind, row.folder) != 0)
            return false;
    return true;
}

// The one reading of a folder's choice: 0 leaves the folder out, 1 and up name an output set, -1
// puts it in every output set. A folder without a stored choice is in set 1 if it holds styles and
// in every set otherwise. Styles do not take -1; chooseFolderSet() refuses it for them.
int ConverterScreenState::setOfFolder(const std::string& kind, const std::string& folder) const
{
    const auto choice = m_folderChoices.find(kind + "/" + folder);
    if (choice != m_folderChoices.end())
        return choice->second;
    return kind == "STYLE" ? 1 : -1;
}

// With a single output set, any choice but 0 means "in", whatever number is stored. With more sets
// the number must match, or be -1 for pads and keyboard sets: with two sets, a pad folder at -1 is
// in both, while a style folder at 2 is only in the second.
bool ConverterScreenState::inOutputSet(const std::string& kind, const std::string& folder, int i) const
{
    const int set = setOfFolder(kind, folder);
    return m_outputSetCount == 1 ? set != 0 : set == i || (kind != "STYLE" && set == -1);
}

// The result points into m_rows and must not be kept across opening a set, switching direction or
// the end of the usage accounting, which all replace the rows.
KstUsageRowRefs ConverterScreenState::rowsOfSet(int i) const
{
    KstUsageRowRefs rows;
    for (const KstUsageRow& row : m_rows)
        if (inOutputSet(row.kind, row.folder, i))
            rows.push_back(&row);
    return rows;
}

// Cuts out the part of the source that belongs to output set j, counted from 1. The extension
// counts are copied whole and so still describe the full source, not the part. Files of a folder
// that has no row follow the defaults of setOfFolder().
formats::KstDocument ConverterScreenState::kstDocumentForOutputSet(const formats::KstDocument& kst, int j) const
{
    formats::KstDocument part;
    part.path = kst.path;
    part.countsByExtension = kst.countsByExtension;
    for (const formats::KstStyle& style : kst.styles)
        if (inOutputSet("STYLE", kstBankFolder(style.fileName), j))
            part.styles.push_back(style);
    for (const formats::KstFileRef& pad : kst.padFiles)
        if (inOutputSet("PAD", kstBankFolder(pad.relativePath), j))
            part.padFiles.push_back(pad);
    for (const formats::KstFileRef& keyboardSet : kst.keyboardSetFiles)
        if (inOutputSet("KEYBOARDSET", kstBankFolder(keyboardSet.relativePath), j))
            part.keyboardSetFiles.push_back(keyboardSet);
    return part;
}

// Zero also stands for "not known yet": the numbered usage is empty until the accounting has ended
// well.
std::int64_t ConverterScreenState::rowSampleBytes(const KstUsageRow& row) const
{
    const auto numbered = m_numberedUsage.rows.find(folderKey(row));
    return numbered == m_numberedUsage.rows.end() ? 0 : numbered->second.sampleBytes;
}

const KstUsageRow* ConverterScreenState::rowOfKey(const std::string& key) const
{
    for (const KstUsageRow& row : m_rows)
        if (folderKey(row) == key)
            return &row;
    return nullptr;
}

// The gate for edits of the folder table. A result made from the old choices no longer matches the
// table and is thrown away, its folder included. The split note is cleared before the change runs,
// not after, because autoSplit() writes a new one from inside it.
void ConverterScreenState::changeTable(const std::function<void()>& change)
{
    if (m_busy)
        return;
    discardResult();
    m_splitNote.reset();
    change();
    changed();
}

void ConverterScreenState::tickFolder(const std::string& key, bool on)
{
    const KstUsageRow* row = rowOfKey(key);
    if (!row)
        return;
    // Ticking a folder gives it the default, not its former set: a style folder that was in set 3
    // before it was unticked comes back in set 1.
    const int value = on ? (row->kind == "STYLE" ? 1 : -1) : 0;
    changeTable([&] { m_folderChoices[key] = value; });
}

void ConverterScreenState::chooseFolderSet(const std::string& key, std::optional<int> set)
{
    const KstUsageRow* row = rowOfKey(key);
    // Lets through 1 to kMaxOutputSets, and -1 for pads and keyboard sets. 0 is refused because
    // leaving a folder out is the job of tickFolder(). No value at all means set 1.
    if (!row || (set && (*set == 0 || *set > kMaxOutputSets || *set < -1 || (*set == -1 && row->kind == "STYLE"))))
        return;
    changeTable([&] { m_folderChoices[key] = set.value_or(1); });
}

// Brings back only the folders that were left out; those already given to a set keep it.
void ConverterScreenState::selectAllFolders()
{
    changeTable([&] {
        for (const KstUsageRow& row : m_rows)
            if (setOfFolder(row.kind, row.folder) == 0)
                m_folderChoices[folderKey(row)] = row.kind == "STYLE" ? 1 : -1;
    });
}

void ConverterScreenState::clearAllFolders()
{
    changeTable([&] {
        for (const KstUsageRow& row : m_rows)
            m_folderChoices[folderKey(row)] = 0;
    });
}

// When the number of sets shrinks, a pad or keyboard set folder may point at a set that is gone:
// at 3 with two sets left it would match neither and its files would be lost from the result. Such
// folders go back to every set. Styles need no such step, as both callers deal them out anew
// first. Call it from inside changeTable(), since it notifies nobody.
void ConverterScreenState::foldEverySetChoicesAbove(int n)
{
    for (const KstUsageRow& row : m_rows)
        if (row.kind != "STYLE" && setOfFolder(row.kind, row.folder) > n)
            m_folderChoices[folderKey(row)] = -1;
}

void ConverterScreenState::setOutputSetCount(int n)
{
    if (n < 1 || n > kMaxOutputSets)
        return;
    changeTable([&] {
        m_outputSetCount = n;
        std::vector<KstUsageRow> styleRows;
        for (const KstUsageRow& row : m_rows)
            if (row.kind == "STYLE" && setOfFolder(row.kind, row.folder) != 0)
                styleRows.push_back(row);
        // Deals the ticked style folders out over exactly n sets; those left out stay out. It
        // works before the accounting has ended as well, with an empty usage in place of the
        // missing one. The answers come in the order of styleRows, which is how the loop below
        // pairs them.
        const std::vector<int> sets = splitStyleFolders(m_stats.value_or(KstResourceUsage{}), styleRows, {}, n);
        for (std::size_t i = 0; i < styleRows.size(); ++i)
            m_folderChoices[folderKey(styleRows[i])] = sets[i];
        foldEverySetChoicesAbove(n);
    });
}

// Lets the split find the number of sets itself, which takes the sample usage: nothing happens
// until the accounting has delivered it.
void ConverterScreenState::autoSplit()
{
    if (!m_stats)
        return;
    changeTable([&] {
        std::vector<KstUsageRow> styleRows;
        std::vector<KstUsageRow> everySet;
        for (const KstUsageRow& row : m_rows) {
            const int set = setOfFolder(row.kind, row.folder);
            if (row.kind == "STYLE" && set != 0)
                styleRows.push_back(row);
            else if (row.kind != "STYLE" && set == -1)
                everySet.push_back(row);
        }
        // The pads and keyboard sets that go into every set are passed along as well, since each
        // set has to carry them next to its styles. Without a fixed number of sets, a folder may
        // come back with 0, meaning it did not fit.
        const std::vector<int> sets = splitStyleFolders(*m_stats, styleRows, everySet, std::nullopt);
        // The highest set number given out becomes the number of sets. For answers {1, 2, 0} that
        // is 2, and the third folder is left out and named in the note. Starting at 1 keeps the
        // count valid when no style folder was given a set.
        int n = 1;
        std::vector<std::string> leftOut;
        for (std::size_t i = 0; i < styleRows.size(); ++i) {
            m_folderChoices[folderKey(styleRows[i])] = sets[i];
            n = std::max(n, sets[i]);
            if (sets[i] == 0)
                leftOut.push_back(styleRows[i].folder);
        }
        m_outputSetCount = n;
        foldEverySetChoicesAbove(n);
        if (!leftOut.empty())
            m_splitNote =
                ConverterMessage{"{n} dosje nuk nxunë as në 3 sete dhe u hoqën: {l}",
                                 {{"n", std::to_string(leftOut.size())}, {"l", shell::joined(leftOut, ", ")}}};
    });
}

// Whether the control with this key can be used now. A running step switches all of them off, and
// a key not listed here counts as usable otherwise.
bool ConverterScreenState::enabled(std::string_view key) const
{
    namespace k = converter_keys;
    if (m_busy)
        return false;
    if (key == k::toPa5x)
        return !m_toPa5x;
    if (key == k::toPa4x)
        return m_toPa5x;
    // Starting needs an open source and, to Pa4X, at least one style folder in a set. Converting
    // to Pa5X does not look at the folder table.
    if (key == k::start)
        return m_sourceName.has_value() && (m_toPa5x || !m_kstSource || !noStyleFolderChosen());
    if (key == k::save)
        return m_resultFolder.has_value();
    if (key == k::folderList)
        return m_sourceName.has_value();
    if (key == k::folderRun)
        return m_sourceName.has_value() && singleFolderIsAChoice();
    if (key == k::folderClear)
        return m_singleFolder.has_value();
    if (key == k::singleRun)
        return m_toPa5x ? m_pa4xStyle && m_pa5xTemplateStylePath : m_pa5xStyle && m_pa4xTemplateStyle;
    return true; // open, the template, keep names, the single-style choices and KONVERTO
}

// Removes the unsaved result from disk and forgets it. Folder, names and numbers are cleared
// together because save() and saveTargets() read them as one. A folder that cannot be removed does
// not stop the caller.
void ConverterScreenState::discardResult()
{
    if (m_resultFolder) {
        std::error_code ignored;
        fs::remove_all(*m_resultFolder, ignored);
    }
    m_resultFolder.reset();
    m_resultSetNames.clear();
    m_resultSetNumbers.clear();
}

// Puts the folder table back to its start for a newly opened set; null, for a Pa4X source or none,
// leaves it empty. The choices are those setOfFolder() would give by default, written out for each
// row.
void ConverterScreenState::resetFolderPlan(const formats::KstDocument* kst)
{
    m_rows = kst ? kstUsageRowsOf(*kst) : std::vector<KstUsageRow>{};
    m_stats.reset();
    m_numberedUsage = {};
    m_statsComputing = false;
    m_outputSetCount = 1;
    m_splitNote.reset();
    m_folderChoices.clear();
    for (const KstUsageRow& row : m_rows)
        m_folderChoices[folderKey(row)] = row.kind == "STYLE" ? 1 : -1;
}

// Forgets all that hangs on the old source, the unsaved result too. The templates stay, as one is
// remembered for each direction.
void ConverterScreenState::switchDirection(bool toPa5x)
{
    if (m_busy || toPa5x == m_toPa5x)
        return;
    m_toPa5x = toPa5x;
    m_pa4xSource.reset();
    m_kstSource.reset();
    ++m_openTicket; // an accounting still running belongs to the set just forgotten
    resetFolderPlan(nullptr);
    m_sourceName.reset();
    m_newSetName.clear();
    m_message.reset();
    discardResult();
    changed();
}

void ConverterScreenState::setKeepBankNames(bool on)
{
    if (m_busy || on == m_keepBankNames)
        return;
    m_keepBankNames = on;
    changed();
}

void ConverterScreenState::chooseSingleFolder(std::optional<std::string> folder)
{
    if (m_busy || folder == m_singleFolder)
        return;
    m_singleFolder = std::move(folder);
    changed();
}

// Allowed while a step runs: save() has worked out its targets before its task starts, and the
// runs name their sets after the source, not after this text.
void ConverterScreenState::setNewSetName(std::string name)
{
    if (name == m_newSetName)
        return;
    m_newSetName = std::move(name);
    changed();
}

void ConverterScreenState::chooseTemplate()
{
    if (m_busy)
        return;
    const std::optional<std::string> picked =
        m_context.fileDialogs.pickFolder(m_toPa5x ? "Zgjidh një set Korg PA5X që përdoret si shabllon"
                                                  : "Zgjidh një set Korg PA4X që përdoret si shabllon");
    if (!picked)
        return;
    const std::vector<fs::path> subs = listSetSubfolders(*picked, templateSetExtension(m_toPa5x));
    // The user may pick the set itself or the folder around it. A single sub-folder with the right
    // extension is taken directly; with none or several, findSetFolder() decides from the picked
    // folder.
    const fs::path folder = subs.size() == 1 ? subs.front() : formats::findSetFolder(*picked);
    if (!isTemplateFolder(folder)) {
        m_message = ConverterMessage{m_toPa5x ? "Kjo dosje s'ka stile Pa5X (.stg). Zgjidh një set Korg PA5X."
                                              : "Kjo dosje s'ka stile Pa4X (.STY). Zgjidh një set Korg PA4X.",
                                     {}};
    }
    else {
        rememberTemplate(folder);
        m_message.reset();
    }
    changed();
}

// Asks the user to pick one of several sets. The answer keys are the positions in the list, so two
// folders with the same name could not be mixed up.
std::optional<fs::path> ConverterScreenState::askWhichSet(const std::vector<fs::path>& candidates)
{
    shell::Question question;
    question.key = "convWhichSet";
    question.title = "Kjo dosje ka disa SET. Cilin të hap?";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        question.choices.push_back({std::to_string(i), candidates[i].filename().string()});
    const std::optional<std::string> answer = m_context.interaction.ask(question);
    if (!answer)
        return std::nullopt;
    // An answer that is no number makes stoul throw, which open() catches along with its other
    // errors; a number past the end counts as no choice.
    const std::size_t index = std::stoul(*answer);
    return index < candidates.size() ? std::optional<fs::path>(candidates[index]) : std::nullopt;
}

void ConverterScreenState::open()
{
    if (m_busy)
        return;
    const std::optional<std::string> picked =
        m_context.fileDialogs.pickFolder(m_toPa5x ? "Hap setin Korg PA4X (.SET)" : "Hap setin Korg PA5X (.KST)");
    if (!picked)
        return;
    // Set before the question about several sets can appear, so that no other action starts while
    // the user is answering it.
    m_busy = true;
    m_message.reset();
    discardResult();
    changed();

    std::optional<fs::path> folder;
    try {
        SourceFolderChoice choice = resolveSourceFolder(*picked, m_toPa5x);
        if (choice.hint)
            m_message = ConverterMessage{*choice.hint, {}};
        // A hint comes without a folder or candidates and so opens nothing. The user is asked only
        // when there are candidates to choose from.
        folder = choice.folder               ? choice.folder
                 : choice.candidates.empty() ? std::nullopt
                                             : askWhichSet(choice.candidates);
    }
    catch (const std::exception& e) {
        fail(shell::userErrorText(e));
    }
    // Nothing was chosen or the folder could not be resolved. The set that was open stays open,
    // and its accounting goes on because the ticket has not been raised.
    if (!folder) {
        m_busy = false;
        changed();
        return;
    }

    const bool toPa5x = m_toPa5x;
    const int ticket = ++m_openTicket;
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    ConverterReaders readers = m_readers;
    shell::runTask<OpenedSource>(
        m_context.tasks,
        [toPa5x, readers, path = *folder](const shell::ProgressReport&) {
            OpenedSource source;
            if (toPa5x) {
                // Reading and the check for a real set both happen in the task. A refused folder
                // thus arrives as an error before opened() is called, and the former source stays
                // in place.
                auto set = std::make_shared<formats::SetDocument>(readers.readSet(path));
                if (!holdsPa4xKeyboardFiles(*set))
                    throw NoSetFolder(kNoPa4xSetText);
                source.set = std::move(set);
            }
            else {
                auto kst = std::make_shared<formats::KstDocument>(readers.readKst(path));
                if (!holdsPa5xKeyboardFiles(*kst))
                    throw NoSetFolder(kNoPa5xSetText);
                source.kst = std::move(kst);
            }
            return source;
        },
        {},
        [self, ticket, path = *folder](shell::TaskResult<OpenedSource> result) {
            const auto state = self.lock();
            if (!state || ticket != state->m_openTicket)
                return;
            try {
                OpenedSource& source = result.get();
                state->opened(std::move(source.set), std::move(source.kst), path);
            }
            catch (const NoSetFolder& e) {
                state->fail(e);
                state->m_context.interaction.tell(
                    shell::Message{"notASet", shell::MessageKind::warning, "S'është set", e.what(), {}});
            }
            catch (const std::exception& e) {
                state->fail(shell::userErrorText(e));
            }
            // Cleared before the accounting starts, so the page can be used while the samples are
            // being counted.
            state->m_busy = false;
            state->changed();
            // This also covers a failed opening. The raised ticket has made an accounting of the
            // former set out of date, so if that set is still open without figures, its accounting
            // is started again here.
            if (state->m_kstSource && !state->m_stats)
                state->startUsageAccounting();
        });
}

void ConverterScreenState::opened(std::shared_ptr<const formats::SetDocument> set,
                                  std::shared_ptr<const formats::KstDocument> kst, const fs::path& folder)
{
    int styles = 0;
    // A template read for an earlier source is read again: it may have changed since.
    m_templateSetTried.reset();
    if (kst) {
        m_kstSource = std::move(kst);
        // The workspace shares the same document, which also makes it a candidate when
        // autoPickTemplate() looks for a Pa5X template later.
        m_workspace.setConverterKst(m_kstSource);
        m_pa4xSource.reset();
        resetFolderPlan(m_kstSource.get());
        m_sourceName = folder.filename().string();
        styles = static_cast<int>(m_kstSource->styles.size());
    }
    else {
        m_pa4xSource = std::move(set);
        m_kstSource.reset();
        resetFolderPlan(nullptr);
        m_sourceName = m_pa4xSource->name;
        styles = m_pa4xSource->styleCount();
    }
    // The suggested name carries no extension; newSetFolderName() adds it for the direction.
    // "Live.KST" becomes "Live_Brovane" if cleanFileName() has nothing to change in it.
    m_newSetName = cleanFileName(withoutSetExtension(*m_sourceName)) + "_Brovane";
    m_message =
        ConverterMessage{"U hap {n}: {s} {s|stil|stile}.", {{"n", *m_sourceName}, {"s", std::to_string(styles)}}};
    const std::vector<formats::UnreadFile> unread =
        m_kstSource ? formats::unreadFilesOf(*m_kstSource) : formats::unreadFilesOf(*m_pa4xSource);
    if (!unread.empty()) {
        const formats::TranslateText translate = pageTranslation(m_context);
        // One message with the files that did not read, never the opened message with a sentence glued on.
        m_message->text = "U hap {n}: {s} {s|stil|stile}. {k} {k|skedar nuk u lexua|skedarë nuk u lexuan}: {l}.";
        m_message->params.push_back({"k", std::to_string(unread.size())});
        m_message->params.push_back({"l", formats::unreadFilesText(unread, translate)});
        // The dialog comes once for each folder while this page lives; opening the same folder
        // again still names the files in the message. The path is normalised so that two spellings
        // of it count as one.
        if (m_unreadTold.insert(folder.lexically_normal()).second)
            m_context.interaction.tell(unreadFilesMessage(folder, unread, translate));
    }
    autoPickTemplate(folder);
}

// Looks for a better template than the remembered one among the sets open elsewhere in the program
// and the folders next to the source. A usable template is kept unless a candidate scores higher.
void ConverterScreenState::autoPickTemplate(const fs::path& sourceFolder)
{
    const std::optional<fs::path> current = templatePath();
    int best = current ? templateFolderScore(*current, m_toPa5x) : 0;
    // These are the highest scores templateFolderScore() gives, 3 to Pa5X and 1 to Pa4X, so the
    // search could not find anything better.
    if (best >= 3 || (!m_toPa5x && best >= 1))
        return;
    std::vector<fs::path> candidates;
    if (!m_toPa5x) {
        for (const merge::SetSlot* slot : {&m_workspace.setA(), &m_workspace.setB()})
            if (slot->document && slot->document->path)
                candidates.push_back(*slot->document->path);
    }
    else {
        for (const merge::KstSlot* slot : {&m_workspace.kstA(), &m_workspace.kstB()})
            if (slot->document)
                candidates.push_back(slot->document->path);
        if (m_workspace.converterKst())
            candidates.push_back(m_workspace.converterKst()->path);
    }
    const std::vector<fs::path> siblings =
        listSetSubfolders(sourceFolder.parent_path(), templateSetExtension(m_toPa5x));
    candidates.insert(candidates.end(), siblings.begin(), siblings.end());
    // Open sets come before the neighbouring folders, and only a higher score replaces the best so
    // far, so among equals the first one wins. With a remembered template at 1 and candidates at
    // 2, 2 and 3, the first 2 is remembered and then the 3.
    for (const fs::path& candidate : candidates) {
        // The set being converted must not be its own template.
        if (candidate == sourceFolder)
            continue;
        const int score = templateFolderScore(candidate, m_toPa5x);
        if (score > best) {
            rememberTemplate(candidate);
            best = score;
        }
    }
}

void ConverterScreenState::startUsageAccounting()
{
    m_statsComputing = true;
    changed();
    // Takes the current ticket without raising it: the accounting belongs to the set that is open,
    // and opening another or switching direction makes it out of date.
    const int ticket = m_openTicket;
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    // The task holds its own share of the document, so the page may open another set while this
    // one is still being counted.
    std::shared_ptr<const formats::KstDocument> kst = m_kstSource;
    auto analyse = m_readers.analyseUsage;
    struct Accounted {
        KstResourceUsage usage;
        NumberedUsage numbered;
    };
    shell::runTask<Accounted>(
        m_context.tasks,
        [kst, analyse](const shell::ProgressReport&) {
            Accounted accounted{analyse(*kst), {}};
            // Numbered here once: the folder table counts them on every change of the page.
            accounted.numbered = numberUsage(accounted.usage, refsOf(accounted.usage.rows));
            return accounted;
        },
        {},
        [self, ticket](shell::TaskResult<Accounted> result) {
            const auto state = self.lock();
            if (!state || ticket != state->m_openTicket)
                return;
            try {
                Accounted& accounted = result.get();
                // The rows are copied out before the usage is moved into m_stats; the other way
                // round they would be read from an object already emptied. Choices are stored by
                // key, so what the user ticked during the count holds for the new rows.
                state->m_rows = accounted.usage.rows;
                state->m_stats = std::move(accounted.usage);
                state->m_numberedUsage = std::move(accounted.numbered);
            }
            catch (const std::exception& e) {
                // The table stays usable with the rows made when the set was opened; sample sizes
                // read as 0 and autoSplit() does nothing, as m_stats is still empty.
                state->m_splitNote =
                    ConverterMessage{"Sounds dhe samples s'u llogaritën: {e}", {{"e", shell::userErrorText(e)}}};
            }
            state->m_statsComputing = false;
            state->changed();
        });
}

} // namespace brovane::convert

namespace brovane::convert {

// Cancelling the dialog keeps the folder chosen before.
void ConverterScreenState::chooseSaveFolder()
{
    if (const std::optional<std::string> picked = m_context.fileDialogs.pickFolder("Ku të ruhet seti i konvertuar?")) {
        m_saveFolder = fs::path(*picked);
        changed();
    }
}

// A preview of where save() would put the sets, worked out from the disk as it is now, with
// suffixes for names already taken. When the folder cannot be checked there is simply no line;
// save() runs into the same error and reports it.
std::optional<ConverterMessage> ConverterScreenState::saveTargetsLine() const
{
    if (!m_saveFolder || !newSetFolderName())
        return std::nullopt;
    std::vector<std::string> paths;
    try {
        for (const fs::path& target : saveTargets(*m_saveFolder))
            paths.push_back(stripLongPathPrefix(target.string()));
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
    return ConverterMessage{"Do të ruhet te: {f}", {{"f", shell::joined(paths, ", ")}}};
}

void ConverterScreenState::save()
{
    if (m_busy || !m_resultFolder || m_resultSetNames.empty() || !m_dialogs)
        return;
    // The dialog works on this object, so the user can change both the folder and the name in it.
    // They are therefore tested, and the targets worked out, only after it has closed.
    if (!m_dialogs->saveConvertedSetDialog(*this) || !m_saveFolder || !newSetFolderName()) {
        changed();
        return;
    }
    std::vector<fs::path> targets;
    try {
        targets = saveTargets(*m_saveFolder);
    }
    catch (const std::exception& e) {
        fail(e);
        changed();
        return;
    }
    m_busy = true;
    changed();
    // Shared by the task and its ending, so that the ending knows how far the moves came even when
    // one of them threw.
    struct Moves {
        std::vector<fs::path> sources;
        std::vector<fs::path> targets;
        std::size_t moved = 0;
    };
    auto moves = std::make_shared<Moves>();
    for (const std::string& name : m_resultSetNames)
        moves->sources.push_back(*m_resultFolder / name);
    moves->targets = targets;
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    m_context.tasks.start(shell::Task{
        [moves](const shell::ProgressReport&) {
            // The counter goes up only after a move has ended: if the second of three sets fails,
            // it stands at 1 and points at the set that failed.
            for (; moves->moved < moves->sources.size(); ++moves->moved)
                moveOrCopyFolder(moves->sources[moves->moved], moves->targets[moves->moved]);
        },
        {},
        [self, moves](std::exception_ptr error) {
            const auto state = self.lock();
            if (!state)
                return;
            std::vector<std::string> saved;
            // Runs after a failure as well, so sets that did reach their place are logged whatever
            // became of the others.
            for (std::size_t i = 0; i < moves->moved; ++i) {
                saved.push_back(stripLongPathPrefix(moves->targets[i].string()));
                state->m_workspace.log(state->m_context.translate("U ruajt {f}", {{"f", saved.back()}}));
            }
            if (error) {
                // The sets already moved stay where they went; the rest wait for another SAVE.
                const auto moved = static_cast<std::ptrdiff_t>(moves->moved);
                state->m_resultSetNames.erase(state->m_resultSetNames.begin(), state->m_resultSetNames.begin() + moved);
                // Both lists lose the same entries and stay parallel. The remaining numbers are
                // not counted afresh: after the first of {1, 2, 3} was moved, {2, 3} is left, and
                // the next save still names those sets "_2" and "_3".
                state->m_resultSetNumbers.erase(state->m_resultSetNumbers.begin(),
                                                state->m_resultSetNumbers.begin() + moved);
                try {
                    std::rethrow_exception(error);
                }
                catch (const std::exception& e) {
                    state->fail(e);
                }
            }
            else {
                // All sets have been moved out by now, so this clears away what is left of the
                // work folder and switches SAVE off.
                state->discardResult();
                state->m_message =
                    ConverterMessage{"U ruajt {f}. Provoje me këtë kopje në organo; origjinali nuk u prek.",
                                     {{"f", shell::joined(saved, ", ")}}};
            }
            state->m_busy = false;
            state->changed();
        }});
}

} // namespace brovane::convert

namespace brovane::convert {

namespace {

// Copies the bytes into shared ones for the writer. A missing part stays missing and does not turn
// into an empty block of bytes.
std::optional<formats::SharedBytes> sharedOf(const std::optional<formats::ByteVector>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return formats::SharedBytes(formats::ByteVector(*bytes));
}

} // namespace

// Runs the conversion from template to work folder: it makes sure there is a template, asking for
// one if need be, throws away the former result, makes a new work folder and hands over to the run
// for the direction. From there on whenRunEnds() clears the busy mark.
void ConverterScreenState::start()
{
    if (m_busy || !m_sourceName || (m_toPa5x ? !m_pa4xSource : !m_kstSource))
        return;
    std::optional<fs::path> templateFolder = templatePath();
    if (!templateFolder) {
        chooseTemplate();
        templateFolder = templatePath();
    }
    if (!templateFolder) {
        // A message already there, such as the one chooseTemplate() sets when it refuses a folder,
        // is kept instead of being covered by this general one.
        if (!m_message)
            m_message = ConverterMessage{m_toPa5x ? "Pa shabllon s'konvertohet: duhet një set Korg PA5X, ku merret "
                                                    "struktura që kërkon organoja."
                                                  : "Pa shabllon s'konvertohet: duhet një set Korg PA4X, ku merret "
                                                    "struktura që kërkon organoja.",
                                         {}};
        changed();
        return;
    }
    m_busy = true;
    m_message.reset();
    discardResult();
    changed();

    fs::path work;
    try {
        const fs::path place = m_readers.workPlace.empty() ? platform::temporaryFolder() : m_readers.workPlace;
        // No folder is named as current, since discardResult() has just let go of the last result.
        // Work folders of other runs younger than the age limit stay, as they may still be in use.
        deleteStaleConversionFolders({}, place);
        work = makeConversionWorkFolder(place);
    }
    catch (const std::exception& e) {
        fail(e);
        m_busy = false;
        changed();
        return;
    }
    if (m_toPa5x)
        runToPa5x(work, *templateFolder);
    else
        runToPa4x(work, *templateFolder);
}

// Builds the ending both directions share. Its task is the fate of the work folder: converted()
// takes it over as the result, or it is removed here.
std::function<void(shell::TaskResult<ConverterScreenState::RunSets>)>
ConverterScreenState::whenRunEnds(const fs::path& work, std::vector<int> skipped)
{
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    return [self, work, skipped = std::move(skipped)](shell::TaskResult<RunSets> result) {
        const auto state = self.lock();
        if (!state) {
            // The page went while the run was on: nobody can save what it made.
            std::error_code ignored;
            // The destructor of the page could not do this, because the folder becomes
            // m_resultFolder only in converted().
            fs::remove_all(work, ignored);
            return;
        }
        try {
            state->converted(work, std::move(result.get()), skipped);
        }
        catch (const std::exception& e) {
            // Once the result is stored the page points at the folder and SAVE can still take it, whatever went
            // wrong after (a report that could not be shown): only a run that stored nothing leaves no folder.
            if (state->m_resultFolder != work) {
                std::error_code ignored;
                fs::remove_all(work, ignored);
            }
            state->fail(shell::userErrorText(e));
            state->m_busy = false;
            state->changed();
        }
    };
}

// Converts the open Pa4X set into one Pa5X set. The page's values are gathered here, and the task
// works on those alone.
void ConverterScreenState::runToPa5x(const fs::path& work, const fs::path& templateFolder)
{
    // The set to convert: with a single folder chosen, only the bank of that name.
    std::shared_ptr<const formats::SetDocument> set = m_pa4xSource;
    if (m_singleFolder && singleFolderIsAChoice()) {
        // The filter works on a working copy, because the opened set is shared with the page and
        // must keep its other banks for the next run.
        auto only = std::make_shared<formats::SetDocument>(m_pa4xSource->workingCopy());
        std::erase_if(only->banks, [&](const formats::StyleBank& bank) {
            return fs::path(bank.key).stem().string() != *m_singleFolder;
        });
        set = std::move(only);
    }
    // The folder inside the work place is named after the source; the name the user typed is used
    // only when the set is saved.
    const std::string name = cleanFileName(withoutSetExtension(*m_sourceName)) + "_Brovane.KST";
    const KstSetWriter writer = m_readers.writeKst;
    // Made before the task starts, since the lines are translated through the page's context,
    // which the task does not touch.
    const std::vector<std::string> leftBehind = unreadFileLines(formats::unreadFilesOf(*set));
    shell::runTask<RunSets>(
        m_context.tasks,
        [set, writer, work, name, templateFolder, leftBehind](const shell::ProgressReport&) {
            // The template files are picked during the run, so changes made to the template since
            // it was chosen are seen. Without a style there is nothing to build on and the run
            // fails; the keyboard set and pad parts may be absent.
            const std::optional<fs::path> stg = pickTemplateStg(templateFolder);
            if (!stg)
                throw std::runtime_error("Shablloni s'ka asnjë stil Pa5X.");
            const KstPartTemplates parts = findKstPartTemplates(templateFolder);
            RunSets sets;
            sets.emplace_back(OutputSet{name, 0, nullptr},
                              writer(*set, formats::readFileBytes(*stg), work / name, sharedOf(parts.keyboardSet),
                                     templateFolder, sharedOf(parts.pad)));
            // What the reader could not read never reached the writer: the report names it all the same.
            auto& notConverted = sets.back().second.notConverted;
            // Put in front so that, if no set is produced, converted() gives an unread file as the
            // reason before anything the writer reported.
            notConverted.insert(notConverted.begin(), leftBehind.begin(), leftBehind.end());
            return sets;
        },
        {}, whenRunEnds(work, {}));
}

// Plans the sets of a run to Pa4X. Numbers of sets that would have no style are put into
// `skipped`. With three sets and styles only in 1 and 3, it gives "_1.SET" and "_3.SET" and skips
// 2: the numbers are those the table shows and are not closed up.
std::vector<ConverterScreenState::OutputSet> ConverterScreenState::pa4xOutputSets(std::vector<int>& skipped) const
{
    const std::string base = cleanFileName(withoutSetExtension(*m_sourceName)) + "_Brovane";
    std::vector<OutputSet> sets;
    // A single folder overrides the table: its ticks and set numbers play no part, and one
    // unnumbered set comes out.
    if (m_singleFolder && singleFolderIsAChoice()) {
        // One bank folder's styles, with every pad and keyboard set so that the styles still find theirs.
        auto only = std::make_shared<formats::KstDocument>();
        only->path = m_kstSource->path;
        only->countsByExtension = m_kstSource->countsByExtension;
        only->padFiles = m_kstSource->padFiles;
        only->keyboardSetFiles = m_kstSource->keyboardSetFiles;
        for (const formats::KstStyle& style : m_kstSource->styles)
            if (kstBankFolder(style.fileName) == *m_singleFolder)
                only->styles.push_back(style);
        sets.push_back({base + ".SET", 0, std::move(only)});
        return sets;
    }
    const int count = m_outputSetCount;
    const bool everyRowChosen = std::all_of(
        m_rows.begin(), m_rows.end(), [&](const KstUsageRow& row) { return setOfFolder(row.kind, row.folder) != 0; });
    for (int j = 1; j <= count; ++j) {
        // With one set and no row left out, the source itself is shared instead of copied. In the
        // other cases a part is cut out for each set.
        std::shared_ptr<const formats::KstDocument> part =
            count == 1 && everyRowChosen
                ? m_kstSource
                : std::make_shared<const formats::KstDocument>(kstDocumentForOutputSet(*m_kstSource, j));
        // If this happens to all sets the list comes back empty, nothing is written, and
        // converted() ends the run with "Asgjë s'u konvertua."
        if (part->styles.empty()) {
            skipped.push_back(j);
            continue;
        }
        if (count == 1)
            sets.push_back({base + ".SET", 0, std::move(part)});
        else
            sets.push_back({base + "_" + std::to_string(j) + ".SET", j, std::move(part)});
    }
    return sets;
}

void ConverterScreenState::runToPa4x(const fs::path& work, const fs::path& templateFolder)
{
    std::vector<int> skipped;
    // This fills `skipped`, so it has to come before the list is moved into whenRunEnds().
    std::vector<OutputSet> sets = pa4xOutputSets(skipped);
    const bool oneBankOnly = m_singleFolder && singleFolderIsAChoice();
    const bool keepFolderNames = m_keepBankNames;
    const auto readSet = m_readers.readSet;
    const Pa4xSetWriter writer = m_readers.writePa4x;
    // The run reads the template as it is now (it may have changed since the folder table read it); what it read
    // becomes the table's, so that the table shows afterwards what the run did.
    auto readTemplate = std::make_shared<std::optional<TemplateBanks>>();
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    auto ended = [self, readTemplate, then = whenRunEnds(work, std::move(skipped))](shell::TaskResult<RunSets> result) {
        // The slot is filled as soon as the template has been read and holds a style, before the
        // first set is written, so the table gets the answers even when the conversion fails
        // afterwards.
        if (const auto state = self.lock(); state && *readTemplate) {
            ++state->m_templateTicket; // a table read still running is older
            state->m_templateSetReading.reset();
            state->m_templateSetTried = (*readTemplate)->folder;
            state->m_templateSet = std::move(*readTemplate);
        }
        // Comes last because it leads to changed(), which would start another read of the template
        // if it were not marked as tried by then.
        then(std::move(result));
    };
    shell::runTask<RunSets>(
        m_context.tasks,
        [sets = std::move(sets), readSet, writer, work, templateFolder, oneBankOnly, keepFolderNames,
         readTemplate](const shell::ProgressReport&) {
            // Read once and used for all output sets of the run.
            const formats::SetDocument templateSet = readSet(templateFolder);
            const std::optional<formats::KorfItem> templateStyle = pickTemplateStyle(templateSet);
            if (!templateStyle)
                throw std::runtime_error("Shablloni s'ka asnjë stil Pa4X.");
            *readTemplate = templateBanksOf(templateSet, templateFolder);
            RunSets done;
            for (const OutputSet& set : sets)
                done.emplace_back(
                    set, writer(*set.kst, *templateStyle, work / set.name, oneBankOnly, templateSet, keepFolderNames));
            return done;
        },
        {}, std::move(ended));
}

// Turns unread files into report lines. The reason is translated by itself first and then put into
// the translated line as a finished text.
std::vector<std::string> ConverterScreenState::unreadFileLines(const std::vector<formats::UnreadFile>& files) const
{
    std::vector<std::string> lines;
    for (const formats::UnreadFile& file : files) {
        const formats::SourceText reason = formats::unreadFileReason(file);
        lines.push_back(
            m_context.translate("{f}: nuk u lexua, {r}",
                                {{"f", file.relativePath}, {"r", m_context.translate(reason.text, reason.params)}}));
    }
    return lines;
}

void ConverterScreenState::converted(const fs::path& work, RunSets sets, const std::vector<int>& skipped)
{
    // The reasons as a user reads them: no exception class names.
    for (auto& [set, report] : sets)
        for (std::string& line : report.notConverted)
            line = withoutExceptionClassNames(line);
    std::vector<std::string> produced;
    std::vector<int> numbers;
    int styles = 0;
    for (const auto& [set, report] : sets) {
        std::error_code ec;
        // What counts as produced is the folder on disk, since a writer may come back with a
        // report and no folder. Name and number are added together to keep the two lists parallel.
        if (fs::is_directory(work / set.name, ec)) {
            produced.push_back(set.name);
            numbers.push_back(set.number);
        }
        styles += static_cast<int>(report.convertedStyles.size());
    }
    // Thrown before m_resultFolder is set, which tells whenRunEnds() to remove the work folder.
    // The user sees the first reason of the first set that has one.
    if (produced.empty()) {
        std::string first = "Asgjë s'u konvertua.";
        for (const auto& [set, report] : sets)
            if (!report.notConverted.empty()) {
                first = report.notConverted.front();
                break;
            }
        throw std::runtime_error(first);
    }
    // From here on the work folder belongs to the page: save(), discardResult() or the destructor
    // deals with it. An error further down no longer removes it.
    m_resultFolder = work;
    m_resultSetNames = produced;
    m_resultSetNumbers = numbers;
    m_workspace.log(m_context.translate("Konvertimi mbaroi: {n} stile. Shtyp SAVE për ta ruajtur.",
                                        {{"n", std::to_string(styles)}}));
    std::vector<std::string> skippedNumbers;
    for (int j : skipped)
        skippedNumbers.push_back(std::to_string(j));
    // The wording goes by the sets that were tried, while {n} counts those that were produced, so
    // two tried and one produced reads as 1.
    ConverterMessage done = sets.size() < 2
                                ? ConverterMessage{"Konvertimi mbaroi. Shtyp SAVE për ta ruajtur.", {}}
                                : ConverterMessage{"Konvertimi mbaroi: {n} sete. Shtyp SAVE për t'i ruajtur të gjitha.",
                                                   {{"n", std::to_string(produced.size())}}};
    if (!skippedNumbers.empty()) {
        done.text += " Setet pa asnjë stil s'u krijuan: {l}";
        done.params.emplace_back("l", shell::joined(skippedNumbers, ", "));
    }
    m_message = done;
    // Cleared before the reports are shown, so SAVE can be used while they are open.
    m_busy = false;
    changed();
    if (!m_dialogs)
        return;
    const auto keep = shared_from_this(); // the state outlives the reports it shows
    const std::string direction = m_toPa5x ? "Korg PA4X to Korg PA5X" : "Korg PA5X to Korg PA4X";
    // Each set tried gets its report, also one that left no folder, as its report is where the
    // reasons are. The set number and name join the title only when there are several.
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::string title = direction;
        if (sets.size() >= 2)
            title += " · " +
                     m_context.translate("Seti {i} nga {n}",
                                         {{"i", std::to_string(i + 1)}, {"n", std::to_string(sets.size())}}) +
                     " · " + sets[i].first.name;
        m_dialogs->showSetConversionReport(title, sets[i].second);
    }
}

} // namespace brovane::convert

namespace brovane::convert {

// A conversion apart from the rest of the page: it asks for its own source, needs no template,
// leaves the open set alone and does not go through the work folder. The ending goes straight on
// to savePa1000Result().
void ConverterScreenState::convertPa1000()
{
    if (m_busy)
        return;
    const std::optional<std::string> picked = m_context.fileDialogs.pickFolder("Zgjidh setin (.SET) e Pa4X ose Pa1000");
    if (!picked)
        return;
    m_busy = true;
    m_progress.reset();
    m_message = ConverterMessage{"Duke lexuar setin...", {}};
    changed();
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    auto readSet = m_readers.readSet;
    const std::string base = withoutSetExtension(fs::path(*picked).filename().string());
    shell::runTask<std::shared_ptr<Pa1000ConversionResult>>(
        m_context.tasks,
        [readSet, picked = *picked](const shell::ProgressReport& report) {
            const formats::SetDocument source = readSet(formats::findSetFolder(picked));
            return std::make_shared<Pa1000ConversionResult>(
                convertPa4xPa1000Set(source, [&report](int done, int total, const std::string& bank) {
                    report(shell::TaskProgress{done, total, bank});
                }));
        },
        [self](const shell::TaskProgress& step) {
            const auto state = self.lock();
            if (!state)
                return;
            // The share of the work done, 3 of 12 giving 0.25; the conversion to double avoids
            // integer division. With a total of 0 there is no share to show and the progress is
            // left without a value.
            state->m_progress = step.total > 0 ? std::optional<double>(double(step.done) / step.total) : std::nullopt;
            ConverterMessage line{"Duke konvertuar stilet: {n} / {t}",
                                  {{"n", std::to_string(step.done)}, {"t", std::to_string(step.total)}}};
            if (!step.name.empty()) {
                line.text += "  \u00b7  {b}";
                line.params.emplace_back("b", fs::path(step.name).stem().string());
            }
            state->m_message = line;
            state->changed();
        },
        [self, base](shell::TaskResult<std::shared_ptr<Pa1000ConversionResult>> result) {
            const auto state = self.lock();
            if (!state)
                return;
            try {
                std::shared_ptr<Pa1000ConversionResult> converted = result.get();
                // Only a result with no styles, no banks and no messages is refused. One with
                // messages goes on, so that they can be shown after saving.
                if (converted->styleCount == 0 && converted->newSet.banks.empty() && converted->messages.empty())
                    throw std::runtime_error(std::string(kNoStylesText));
                // The page stays busy across this call: savePa1000Result() clears the mark when
                // the user cancels or when its writing task ends, and the handler below does it if
                // the call throws.
                state->savePa1000Result(std::move(converted), base);
            }
            catch (const std::exception& e) {
                state->fail(e);
                state->m_busy = false;
                state->m_progress.reset();
                state->changed();
            }
        });
}

void ConverterScreenState::savePa1000Result(std::shared_ptr<Pa1000ConversionResult> result, const std::string& base)
{
    m_progress = 1.0;
    m_message = ConverterMessage{"{n} stile u konvertuan. Zgjidh ku të ruhet seti i ri.",
                                 {{"n", std::to_string(result->styleCount)}}};
    changed();
    const std::optional<std::string> destination = m_context.fileDialogs.pickFolder("Ku të ruhet seti i ri?");
    // Nothing has been written yet and the result lives only in this shared pointer, so cancelling
    // drops it and another try converts from the start.
    if (!destination) {
        m_busy = false;
        m_progress.reset();
        changed();
        return;
    }
    const fs::path target = pa1000ConversionTarget(*destination, base, result->toPa1000);
    m_message = ConverterMessage{"Duke ruajtur {f}...", {{"f", target.string()}}};
    changed();
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    shell::runTask<bool>(
        m_context.tasks, [result, target](const shell::ProgressReport&) { return writeConvertedSet(*result, target); },
        {},
        [self, result, target](shell::TaskResult<bool> written) {
            const auto state = self.lock();
            if (!state)
                return;
            try {
                // False is not a failed save: the set has been written but did not read back as
                // expected, so the message still names the folder and adds a warning. Only an
                // exception counts as a failure.
                const bool ok = written.get();
                const std::string from = result->toPa1000 ? "Pa4X" : "Pa1000";
                const std::string to = result->toPa1000 ? "Pa1000" : "Pa4X";
                const shell::TextParams values{
                    {"n", std::to_string(result->styleCount)}, {"a", from}, {"b", to}, {"f", target.string()}};
                state->m_workspace.log(state->m_context.translate("{a} \u2192 {b}: u ruajt {f}", values));
                std::vector<std::string> parts{
                    state->m_context.translate("{n} stile u konvertuan {a} \u2192 {b} dhe u ruajtën te {f}.", values),
                    state->m_context.translate(ok ? "Seti i ri u rilexua pa gabime."
                                                  : "KUJDES: seti i ri nuk u rilexua siç pritej."),
                    state->m_context.translate(
                        "Tingujt USER (dosjet SOUND/PCM) nuk kalojnë: stilet përdorin tingujt e "
                        "fabrikës me të njëjtin numër. Kopjo tingujt USER me Merge nëse duhen.")};
                // At most eight messages are added, to keep the text readable when many files have
                // something to say.
                for (std::size_t i = 0; i < result->messages.size() && i < 8; ++i)
                    parts.push_back(result->messages[i]);
                // Already translated: shown as it stands.
                state->m_message = ConverterMessage{shell::joined(parts, " "), {}};
            }
            catch (const std::exception& e) {
                state->fail(e);
            }
            state->m_busy = false;
            state->m_progress.reset();
            state->changed();
        });
}

} // namespace brovane::convert
