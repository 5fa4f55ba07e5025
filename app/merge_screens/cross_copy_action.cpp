// The Merge pages' copy from a set of the other model: the checks, the conversion on the task runner into a temporary
// folder of the page's own, and the hand-over of what came out to the page's ordinary copy.
#include "app/merge_screens/cross_copy.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/merge_screen_state.h"

#include "app/convert/converter_folders.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

// One copy as it was asked for, with the folders it works with.
struct CopyActions::CrossCopyRun {
    SetElementKind kind;
    std::vector<ElementListItem> rows;
    std::optional<std::string> targetBank;
    std::optional<int> startSlot;
    fs::path source;
    fs::path templateFolder;
    fs::path work;
};

// What the worker hands back: the job's result and the set it wrote, read with its index.
struct CopyActions::CrossRead {
    CrossConversionResult result;
    std::shared_ptr<const formats::SetDocument> set; // Merge Pa4X page, with its USER pad links removed
    std::shared_ptr<const formats::KstDocument> kst; // Merge Pa5X page
    merge::ResourceIndexPtr index;
    int strippedPadLinks = 0;
    // The converted styles' fingerprints, which the copy's planning compares: worked out here, on the worker pool.
    std::vector<std::pair<formats::KorfItem, formats::StyleFingerprint>> fingerprints;
};

namespace {

bool crosses(MergePageKind page, SetElementKind kind)
{
    if (page == MergePageKind::pa4x)
        return kind == SetElementKind::style;
    return kind == SetElementKind::style || kind == SetElementKind::sound || kind == SetElementKind::pad ||
           kind == SetElementKind::keyboardSet;
}

// SET B of the workspace swapped for the converted set while a copy runs; put back when released, however the copy
// ends, and at the latest when the page goes.
class SetBSwap {
  public:
    SetBSwap(merge::MergeWorkspace& workspace, merge::SetSlot converted)
        : m_workspace(workspace), m_previous(workspace.exchangeSetB(std::move(converted)))
    {
    }
    ~SetBSwap() { m_workspace.exchangeSetB(std::move(m_previous)); }
    SetBSwap(const SetBSwap&) = delete;
    SetBSwap& operator=(const SetBSwap&) = delete;

  private:
    merge::MergeWorkspace& m_workspace;
    merge::SetSlot m_previous;
};

std::vector<std::pair<formats::KorfItem, formats::StyleFingerprint>>
fingerprintsOf(std::vector<formats::KorfItem> styles)
{
    std::vector<formats::StyleFingerprint> computed = formats::StyleFingerprint::computeAll(styles);
    std::vector<std::pair<formats::KorfItem, formats::StyleFingerprint>> result;
    for (std::size_t i = 0; i < styles.size(); ++i)
        result.emplace_back(std::move(styles[i]), std::move(computed[i]));
    return result;
}

} // namespace

std::optional<fs::path> CopyActions::findKstTemplateFolder() const
{
    if (m_ksts.a() && !m_ksts.a()->path.empty())
        return m_ksts.a()->path;
    for (const std::string& key : m_ksts.sourceOrder()) {
        const fs::path folder(key);
        if (std::any_of(m_cross.conversionFolders().begin(), m_cross.conversionFolders().end(),
                        [&folder](const fs::path& own) { return liesInside(folder, own); }))
            continue;
        std::error_code error;
        const bool hasStyles = fs::is_directory(folder / "STYLE", error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("Exists failed", folder / "STYLE", error);
        if (hasStyles)
            return folder;
    }
    return std::nullopt;
}

void CopyActions::crossModelCopy(SetElementKind kind, const std::vector<ElementListItem>& rows,
                                 const std::optional<std::string>& targetBank, std::optional<int> startSlot)
{
    if (rows.empty() || m_links.page.busy() || !m_cross.path())
        return;
    const bool pa4xPage = isPa4xPage();
    auto stop = [this](std::string_view text, shell::TextParams params = {}) {
        m_links.page.setStatus(clipLongText(m_context.translate(text, params)));
        m_links.page.refresh();
    };
    const shell::TextParams folderName{{"c", std::string(merge::setElementFolder(kind))}};
    if (!crosses(m_page, kind))
        return pa4xPage ? stop("Nga Pa5X te Pa4X, Merge kalon vetëm stilet me Sounds dhe samples që përdorin. Për {c} "
                               "përdor Konvertuesin.",
                               folderName)
                        : stop("{c} nuk konvertohet te Merge. Nga Pa4X kalojnë stilet, Sounds, Pads dhe Keyboard Sets.",
                               folderName);

    std::optional<fs::path> templateFolder;
    try {
        if (pa4xPage) {
            // A template must hold a style: an open set on disk that has one (SET A first), else the Pa4X template
            // the converter remembers. A new or empty SET A is no dead end while such a set exists.
            for (const auto* slot : {&m_workspace.setA(), &m_workspace.setB()})
                if (!templateFolder && slot->document && slot->document->path && slot->document->styleCount() > 0)
                    templateFolder = slot->document->path;
            if (!templateFolder)
                templateFolder = convert::RememberedTemplates(m_context.settings).templatePath(false);
        }
        else {
            templateFolder = findKstTemplateFolder();
        }
    }
    catch (const std::exception& e) {
        return stop("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
    if (!templateFolder)
        return pa4xPage ? stop("Për konvertimin duhet një set Pa4X me të paktën një stil, që shërben si shabllon: hap "
                               "djathtas një set Pa4X me stile, ose zgjidh shabllonin Pa4X te Konvertuesi.")
                        : stop("Për konvertimin duhet një KST shabllon: hap në të djathtë një KST, ose hap një herë "
                               "majtas një KST të Pa5X.");

    fs::path work;
    try {
        work = m_cross.makeConversionFolder(kCrossFolderPrefix);
    }
    catch (const std::exception& e) {
        return stop("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }

    CrossCopyRun run{kind, rows, targetBank, startSlot, *m_cross.path(), *templateFolder, work};
    m_links.page.runBusy([this, run = std::move(run)](std::function<void(std::exception_ptr)> done) {
        convertForCrossCopy(run, std::move(done));
    });
}

void CopyActions::convertForCrossCopy(const CrossCopyRun& run, std::function<void(std::exception_ptr)> done)
{
    const bool pa4xPage = isPa4xPage();
    m_copiedSampleIds.clear(); // this run's notes count only what its own copy takes
    std::vector<ConversionItem> items;
    std::vector<std::string> files;
    for (const ElementListItem& row : run.rows) {
        items.push_back(toConversionItem(run.kind, row));
        if (row.file)
            files.push_back(*row.file);
    }
    m_links.page.setStatus(
        m_context.translate("Po konvertohen {n} elementë nga {a} në {b} me formulën e Konvertuesit...",
                            {{"n", std::to_string(run.rows.size())},
                             {"a", pa4xPage ? "Pa5X" : "Pa4X"},
                             {"b", pa4xPage ? "Pa4X" : "Pa5X"}}));
    m_links.page.refresh();
    const std::weak_ptr<bool> weak = m_alive;
    // The converted set is read with its index on a worker too, before the page looks at it.
    auto converted = [this, weak, pa4xPage, kind = run.kind, targetBank = run.targetBank, startSlot = run.startSlot,
                      done](shell::TaskResult<CrossConversionResult> job) {
        if (weak.expired())
            return;
        if (!m_links.page.shown() || job.failed())
            return done(job.error());
        CrossRead read;
        read.result = std::move(job.get());
        shell::runTask<CrossRead>(
            m_context.tasks,
            [pa4xPage, read = std::move(read)](const shell::ProgressReport&) mutable {
                std::error_code error;
                if (!fs::is_directory(read.result.outputPath, error))
                    return std::move(read);
                read.index = merge::readResourceIndexOfFolder(read.result.outputPath);
                if (pa4xPage) {
                    auto set = std::make_shared<formats::SetDocument>(formats::readSetDocument(read.result.outputPath));
                    read.strippedPadLinks = stripUserPadLinks(*set);
                    read.fingerprints = fingerprintsOf(merge::stylesOfSet(*set));
                    read.set = std::move(set);
                }
                else {
                    read.kst =
                        std::make_shared<const formats::KstDocument>(formats::readKstDocument(read.result.outputPath));
                }
                return std::move(read);
            },
            {},
            [this, weak, kind, targetBank, startSlot, done](shell::TaskResult<CrossRead> result) {
                if (weak.expired())
                    return;
                if (!m_links.page.shown() || result.failed())
                    return done(result.error());
                try {
                    handOverCross(kind, result.get(), targetBank, startSlot, done);
                }
                catch (...) {
                    done(std::current_exception());
                }
            });
    };
    if (pa4xPage)
        runKstToPa4xConversion(m_context.tasks, run.source, files, run.templateFolder, run.work, converted);
    else
        runPa4xToKstConversion(m_context.tasks, run.source, items, run.templateFolder, run.work, converted);
}

void CopyActions::handOverCross(SetElementKind kind, CrossRead& read, const std::optional<std::string>& targetBank,
                                std::optional<int> startSlot, const std::function<void(std::exception_ptr)>& done)
{
    const CrossConversionResult& result = read.result;
    const bool document = isPa4xPage() ? read.set != nullptr : read.kst != nullptr;
    if (!read.index || !document || (result.convertedNames.empty() && result.soundKeys.empty())) {
        std::vector<std::string> lines = conversionProblemLines(result);
        lines.resize(std::min<std::size_t>(lines.size(), 3));
        m_links.page.setStatus(
            m_context.translate("Asgjë s'u konvertua: {e}", {{"e", clipLongText(shell::joined(lines, "; "))}}));
        finishCross(0, result);
        return done(nullptr);
    }

    if (!isPa4xPage()) {
        const std::string output = result.outputPath.string();
        m_ksts.rememberSourceIndex(output, read.index);
        std::vector<ElementListItem> kept;
        std::set<std::string> names;
        for (const std::string& name : result.convertedNames)
            names.insert(formats::pathKey(name));
        for (const SoundListItem& group : merge::listSetElements(kind, read.kst, read.index, {}, {}, {}, {}))
            for (const ElementListItem& row : group.items) {
                const bool keep = kind == SetElementKind::sound
                                      ? row.sound && result.soundKeys.contains({row.sound->bank(), row.sound->slot()})
                                      : row.file && names.contains(formats::pathKey(*row.file));
                if (keep)
                    kept.push_back(row);
            }
        m_links.page.setStatus(std::nullopt);
        m_queue.queueElementsForCopy(result.outputPath, kind, kept, targetBank, startSlot);
        m_panes.pane(true).selection.clear();
        finishCross(0, result);
        return done(nullptr);
    }

    // Merge Pa4X page: the converted set stands in for SET B while its styles are copied as any style of SET B.
    for (auto& [style, fingerprint] : read.fingerprints)
        m_workspace.styleMarks().adopt(style, std::move(fingerprint));
    merge::SetSlot converted;
    converted.document = std::make_shared<formats::SetDocument>(*read.set);
    converted.index = read.index;
    m_links.page.setStatus(std::nullopt);
    m_setBSwap = std::make_shared<SetBSwap>(m_workspace, std::move(converted));
    std::vector<ElementListItem> rows;
    for (const formats::StyleBank& bank : read.set->banks)
        for (const formats::KorfItem& style : bank.file.items) {
            ElementListItem row;
            row.group = bank.key;
            row.slot = style.slot();
            row.name = formats::korfEntryName(style.entries.front());
            row.pa4xStyle = style;
            rows.push_back(std::move(row));
        }
    const int stripped = read.strippedPadLinks;
    const std::weak_ptr<bool> weak = m_alive;
    auto after = [this, weak, stripped, result, done](std::exception_ptr error) {
        if (weak.expired())
            return;
        m_setBSwap.reset();
        // A Cancel of the preview copied nothing: no summary and no notes of a conversion the user turned down.
        if (m_links.page.shown() && !error && !m_styleCopyCancelled)
            finishCross(stripped, result);
        done(error);
    };
    m_styleCopyCancelled = false;
    copyStylesFromB(rows, targetBank, startSlot, after, true);
}

void CopyActions::finishCross(int strippedPadLinks, const CrossConversionResult& result)
{
    if (!m_links.page.shown())
        return;
    const bool nothing = result.convertedNames.empty() && result.soundKeys.empty();
    if (!nothing || !m_links.status()) {
        const std::string summary = m_context.translate("Konvertuar nga {f}: {n} elementë; {x} s'kaluan.",
                                                        {{"f", isPa4xPage() ? "Pa5X" : "Pa4X"},
                                                         {"n", std::to_string(convertedCount(result))},
                                                         {"x", std::to_string(result.report.notConverted.size())}});
        m_links.page.setStatus(m_links.status() && !m_links.status()->empty() ? *m_links.status() + " " + summary
                                                                              : summary);
    }
    m_links.page.refresh();
    // On the Merge Pa4X page the notes speak of the samples the copy took, as its status counts them.
    std::optional<std::size_t> stereoCopied;
    if (isPa4xPage()) {
        const std::vector<std::string>& stereo = result.report.stereoSampleIds;
        stereoCopied = static_cast<std::size_t>(
            std::count_if(m_copiedSampleIds.begin(), m_copiedSampleIds.end(), [&stereo](const std::string& id) {
                return std::find(stereo.begin(), stereo.end(), id) != stereo.end();
            }));
    }
    const std::vector<std::string> lines = conversionNoteLines(result, strippedPadLinks, stereoCopied);
    if (!lines.empty() && m_services.notesDialog)
        m_services.notesDialog(lines);
}

std::string CopyActions::applyStyleRequestsAsOneStep(std::vector<merge::StyleCopyRequest> requests, bool converted)
{
    const merge::SetSlot& a = m_workspace.setA();
    const merge::SetSlot& b = m_workspace.setB();
    m_copiedSampleIds.clear();
    if (!a.document || !b.document)
        return m_context.translate("Hap ose krijo setin në të djathtë.");
    // The copy runs on a scratch workspace over copies of both sets; SET A then takes what it placed as one step
    // that the journal can repeat without SET B, which for a converted set lives only in a temporary folder.
    merge::MergeWorkspace scratch(fs::path(), false);
    scratch.finishIndexA(scratch.openSetA(a.document->workingCopy()), a.index);
    scratch.finishIndexB(scratch.openSetB(b.document->workingCopy()), b.index);
    scratch.styleMarks() = m_workspace.styleMarks();
    bool stopped = false;
    const std::string status = applyStyleRequests(scratch, std::move(requests), &stopped);
    // A stop leaves SET A as it was, as its text says, also when an earlier bank of the copy went through.
    if (stopped)
        return status;
    merge::PlacedCopy placed = placedDifference(*a.document, *scratch.setA().document, {});
    placed.label = "Kopjim " + std::to_string(placed.styles.size()) + " stilesh" + (converted ? " nga Pa5X" : "");
    std::vector<merge::StepLabel> history;
    for (const merge::HistoryLine& line : scratch.undoJournal()->history())
        history.push_back(line.label);
    m_workspace.placeCopy(placed, history);
    // The copies keep the marks the scratch copy gave them (fingerprints, edited), as a direct copy would.
    m_workspace.styleMarks() = std::move(scratch.styleMarks());
    return status;
}

} // namespace brovane::merge_screens
