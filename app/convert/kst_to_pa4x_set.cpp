#include "app/convert/kst_to_pa4x_set.h"

#include "app/convert/bank_rules.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/kst_keyboard_sets.h"
#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"
#include "app/convert/kst_samples_to_pa4x.h"
#include "app/convert/kst_set_files.h"
#include "app/convert/kst_style_to_pa4x.h"
#include "app/convert/kst_styles_into_pa4x_set.h"
#include "app/convert/kst_user_sounds.h"
#include "app/convert/pa4x_set_check.h"
#include "app/convert/pa4x_style_finish.h"
#include "app/convert/style_pads_link.h"
#include "app/convert/template_style.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_sound_remap.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/temporary_folders.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::optional<int> standardStyleBankNumber(const std::string& bankFile)
{
    const std::string stem = shell::upperAscii(fs::path(bankFile).stem().string());
    for (const auto& [name, number] : pa4xBankNumbers())
        if (name == stem)
            return number;
    return std::nullopt;
}

int lowestFreeSlot(const formats::StyleBank& bank)
{
    for (int slot = 0; slot < kPa4xBankItems; ++slot)
        if (bank.file.itemAtSlot(slot) == nullptr)
            return slot;
    throw std::runtime_error(std::string(kNoFreeSlotText) + bank.key);
}

// The style's own keyboard sets written into its STS; read from the style's archive below the set folder.
formats::KorfItem withOwnKeyboardSets(const formats::KstDocument& kst, const formats::KstStyle& pa5x,
                                      const formats::KorfItem& style)
{
    const formats::SharedBytes stg = readKstSetFile(kst, pa5x.fileName);
    return writeStyleKeyboardSets(style, kstStyleKeyboardSets(stg.view()));
}

// One Pa5X style made ready to be stored: converted, with its own keyboard sets, its Sounds re-pointed and its
// entries compressed like the template's. A failure is kept to be reported where the style's turn comes.
struct PreparedStyle {
    std::optional<formats::KorfItem> style;
    std::optional<std::string> keyboardSetsError;
    std::vector<std::string> lost; // what the conversion could not carry
    std::exception_ptr failure;
};

PreparedStyle prepareStyle(const formats::KstDocument& kst, const formats::KstStyle& pa5x,
                           const formats::KorfItem& workTemplate, const formats::KorfItem& templateStyle,
                           const std::optional<SoundConversionPlan>& soundPlan)
{
    PreparedStyle prepared;
    try {
        Pa4xStyleConversion converted =
            convertKstStyleToPa4x(pa5x, workTemplate, players::safeStyleFileName(pa5x.name));
        formats::KorfItem style = std::move(converted.style);
        prepared.lost = std::move(converted.report.notConverted);
        try {
            style = withOwnKeyboardSets(kst, pa5x, style);
        }
        catch (const std::exception& e) {
            prepared.keyboardSetsError = shell::translatedUserError(e);
        }
        if (soundPlan)
            style = replaceMissingUserSounds(merge::remapStyleSounds(style, soundPlan->addressMap).style, *soundPlan);
        prepared.style = compressLikeTemplate(style, templateStyle);
    }
    catch (...) {
        prepared.failure = std::current_exception();
    }
    return prepared;
}

// Every style that has a bank to go to, prepared on the worker pool: each conversion is a pure function of its style
// and the template, and they are most of a set conversion's time.
std::vector<PreparedStyle> prepareStyles(const formats::KstDocument& kst,
                                         const std::vector<const formats::KstStyle*>& styles,
                                         const std::vector<std::optional<std::string>>& bankFiles,
                                         const formats::KorfItem& workTemplate, const formats::KorfItem& templateStyle,
                                         const std::optional<SoundConversionPlan>& soundPlan,
                                         const std::function<void()>& alongside)
{
    std::vector<PreparedStyle> prepared(styles.size());
    // The work alongside is the first piece, so that it starts at once and the styles fill the other cores.
    const std::size_t extra = alongside ? 1 : 0;
    const auto errors = platform::runOnWorkerPool(styles.size() + extra, [&](std::size_t piece) {
        if (piece < extra) {
            alongside();
            return;
        }
        const std::size_t i = piece - extra;
        if (bankFiles[i])
            prepared[i] = prepareStyle(kst, *styles[i], workTemplate, templateStyle, soundPlan);
    });
    if (extra == 1 && errors.front())
        std::rethrow_exception(errors.front());
    for (std::size_t i = 0; i < prepared.size(); ++i)
        if (errors[i + extra])
            prepared[i].failure = errors[i + extra];
    return prepared;
}

// Nothing at the path, not even a link that leads nowhere.
bool nothingAt(const fs::path& path)
{
    std::error_code error;
    return !fs::exists(fs::symlink_status(path, error));
}

// Removes the new set's own work folder (the sample banks) however the run ends.
struct TempFolderOf {
    formats::SetDocument& set;
    ~TempFolderOf()
    {
        if (set.tempFolder) {
            std::error_code ignored;
            fs::remove_all(*set.tempFolder, ignored);
            set.tempFolder.reset();
        }
    }
};

void appendLines(std::vector<std::string>& to, std::vector<std::string>&& lines)
{
    to.insert(to.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

// What was staged into a set and a report of its own, added to the new set's as if staged there.
void joinStaged(formats::SetDocument&& staged, SetConversionReport&& stagedReport, formats::SetDocument& output,
                SetConversionReport& report)
{
    for (auto& [path, bytes] : staged.fileBytes)
        output.fileBytes[path] = std::move(bytes);
    for (auto& [path, source] : staged.fileSources)
        output.fileSources[path] = std::move(source);
    if (staged.tempFolder) {
        output.tempFolder = std::move(staged.tempFolder);
        staged.tempFolder.reset();
    }
    appendLines(report.convertedStyles, std::move(stagedReport.convertedStyles));
    appendLines(report.convertedPads, std::move(stagedReport.convertedPads));
    appendLines(report.convertedKeyboardSets, std::move(stagedReport.convertedKeyboardSets));
    appendLines(report.summaryLines, std::move(stagedReport.summaryLines));
    appendLines(report.notConverted, std::move(stagedReport.notConverted));
    appendLines(report.closingNotes, std::move(stagedReport.closingNotes));
    appendLines(report.details, std::move(stagedReport.details));
    appendLines(report.problems, std::move(stagedReport.problems));
    appendLines(report.stereoSampleIds, std::move(stagedReport.stereoSampleIds));
}

} // namespace

std::vector<ConvertedStyleRef> writeKstStylesIntoPa4xSet(const formats::KstDocument& kst,
                                                         const formats::KorfItem& templateStyle,
                                                         const std::optional<Pa4xPlacement>& placement,
                                                         const std::optional<SoundConversionPlan>& soundPlan,
                                                         formats::SetDocument& output, SetConversionReport& report,
                                                         const std::function<void()>& alongside)
{
    const formats::KorfItem workTemplate = keepFirstTrackReferences(decompressKorfItem(templateStyle));
    if (templateStyleScore(templateStyle) < 2) {
        const std::string name =
            templateStyle.entries.empty() ? std::string() : formats::korfRecordName(templateStyle.entries[0].record);
        report.closingNotes.push_back(shell::translate(kOldTemplateText, {{"n", inQuotes(name)}}));
    }

    std::vector<const formats::KstStyle*> ordered;
    ordered.reserve(kst.styles.size());
    for (const formats::KstStyle& style : kst.styles)
        ordered.push_back(&style);
    std::stable_sort(ordered.begin(), ordered.end(), [](const formats::KstStyle* a, const formats::KstStyle* b) {
        return compareKstFilePaths(a->fileName, b->fileName) < 0;
    });

    // Where each style goes; none for one that did not read or that the placement passes over.
    std::vector<std::optional<std::string>> bankFiles(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const formats::KstStyle& pa5x = *ordered[i];
        if (pa5x.error)
            continue;
        if (!placement)
            bankFiles[i] = bankFileName(kstBankFolder(pa5x.fileName), ".STY");
        else if (const auto assigned = placement->styleBanks.find(pa5x.fileName);
                 assigned != placement->styleBanks.end())
            bankFiles[i] = assigned->second;
    }
    const std::vector<PreparedStyle> prepared =
        prepareStyles(kst, ordered, bankFiles, workTemplate, templateStyle, soundPlan, alongside);

    std::vector<ConvertedStyleRef> placed;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const formats::KstStyle& pa5x = *ordered[i];
        const std::string label = inQuotes(pa5x.name);
        if (pa5x.error) {
            report.notConverted.push_back(label + ": " + *pa5x.error);
            continue;
        }
        if (!bankFiles[i])
            continue;
        try {
            const std::string& bankFile = *bankFiles[i];
            formats::StyleBank& bank = merge::bankFor(output, bankFile);
            const int slot = lowestFreeSlot(bank);
            std::optional<int> bankNumber;
            if (placement) {
                const auto number = placement->bankNumbers.find(shell::upperAscii(bankFile));
                if (number != placement->bankNumbers.end())
                    bankNumber = number->second;
            }
            if (!bankNumber)
                bankNumber = standardStyleBankNumber(bankFile);

            const PreparedStyle& style = prepared[i];
            if (style.keyboardSetsError)
                report.details.push_back(label + std::string(kStyleKeyboardSetsFailedText) + *style.keyboardSetsError);
            if (style.failure)
                std::rethrow_exception(style.failure);

            // The edited mark of a merge lives with a workspace's style marks; a set written straight to disk has
            // none, and the keyboard reads nothing of it.
            merge::putStyleAtPlace(bank.file, *style.style, bankNumber, slot);
            bank.changed = true;
            placed.push_back({pa5x.fileName, bank.key, slot});

            const formats::KorfItem& stored = *bank.file.itemAtSlot(slot);
            report.convertedStyles.push_back(label + " → " + bank.key + "/" + std::to_string(slot + 1) + " " +
                                             inQuotes(formats::korfRecordName(stored.entries.at(0).record)));
            if (!style.lost.empty())
                report.details.push_back(label + ": " + shell::joined(style.lost, "; "));
        }
        catch (const std::exception& e) {
            report.notConverted.push_back(label + ": " + shell::translatedUserError(e));
        }
    }
    return placed;
}

SetConversionReport writePa4xSetFromKst(const formats::KstDocument& source, const formats::KorfItem& templateStyle,
                                        const fs::path& targetFolder, bool keepFolderNames, bool oneBankOnly,
                                        const formats::SetDocument& templateSet)
{
    SetConversionReport report;
    if (!nothingAt(targetFolder))
        throw formats::SetFileError(std::string(kTargetFolderExistsText), targetFolder);
    std::optional<formats::KstDocument> narrowed;
    if (oneBankOnly)
        narrowed = narrowToStylesAndTheirPads(source);
    const formats::KstDocument& kst = narrowed ? *narrowed : source;

    formats::SetDocument newSet = formats::newEmptySetDocument();
    const TempFolderOf removeWorkFolder{newSet};
    // A kind the template has no bank for is not written at all: it takes no Pa4X bank in the plan, so the report
    // lists no bank for it and its Sounds compete for no room.
    formats::KstDocument planned = kst;
    if (!templateHoldsBankFor(templateSet, KstBankKind::pads))
        planned.padFiles.clear();
    if (!templateHoldsBankFor(templateSet, KstBankKind::keyboardSets))
        planned.keyboardSetFiles.clear();
    auto [placementPlan, soundPlanMade] =
        loadKstConversionPlans(std::move(planned), keepFolderNames, oneBankOnly).get();
    const std::optional<Pa4xPlacement> placement(std::move(placementPlan));
    const std::optional<SoundConversionPlan> soundPlan(std::move(soundPlanMade));

    // The Sounds and samples are staged while the styles convert, into a set and a report of their own that join
    // the new set's after the pads, where a run one step after the other would have put them.
    formats::SetDocument samples = formats::newEmptySetDocument();
    const TempFolderOf removeSamplesWorkFolder{samples};
    SetConversionReport samplesReport;
    std::exception_ptr samplesFailure;
    const auto stageSamples = [&] {
        try {
            convertKstSoundsAndSamples(kst, templateSet, samples, samplesReport, soundPlan, placement);
        }
        catch (...) {
            samplesFailure = std::current_exception();
        }
    };
    const std::vector<ConvertedStyleRef> placed =
        writeKstStylesIntoPa4xSet(kst, templateStyle, placement, soundPlan, newSet, report, stageSamples);
    convertKstPadsAndKeyboardSets(kst, templateSet, newSet, report, placement, soundPlan->addressMap);
    if (samplesFailure)
        std::rethrow_exception(samplesFailure);
    joinStaged(std::move(samples), std::move(samplesReport), newSet, report);
    linkStylePads(kst, newSet, placed, report);
    report.details.insert(report.details.end(), placement->messages.begin(), placement->messages.end());

    // A set always comes out of a set, even an empty one: the report beside it says what could not pass, and the
    // user never wonders whether the conversion ran at all.
    // The sample banks were written once, into the work folder: the save moves them into the new set.
    newSet.moveOwnStagedFiles = true;
    newSet.saveTo(targetFolder);
    const std::vector<std::string> problems = checkWrittenPa4xSet(targetFolder);
    report.problems.insert(report.problems.end(), problems.begin(), problems.end());
    report.closingNotes.push_back(shell::translate(kPa4xSetClosingText));
    return report;
}

SetConversionReport convertKstToPa4xSet(const formats::KstDocument& kst, const formats::KorfItem& templateStyle,
                                        const fs::path& targetFolder, bool oneBankOnly,
                                        const formats::SetDocument& templateSet, bool keepFolderNames)
{
    const platform::OwnTemporaryFolder padsFolder(kStylePadsWorkFolderPrefix, fs::temp_directory_path());
    const formats::KstDocument withPads = withStylePads(kst, padsFolder.path());
    return writePa4xSetFromKst(withPads, templateStyle, targetFolder, keepFolderNames, oneBankOnly, templateSet);
}

} // namespace brovane::convert
