// Copying elements from a set of the other keyboard model on the Merge pages. The chosen elements are converted by
// the converter's own writers into a set of the page's model inside a private temporary folder, and what came out is
// then copied as any element of the page's model: styles into SET A on the Merge Pa4X page, queued copies for the
// right-hand KST on the Merge Pa5X page. The two conversion jobs run on a worker with copies of their arguments.
#pragma once

#include "app/convert/set_conversion_report.h"
#include "app/formats/set_document.h"
#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/task_runner.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

inline constexpr std::string_view kCrossFolderPrefix = "brovane_cross_";
inline constexpr std::string_view kPartsSetName = "parts.SET";

// One chosen element of a Pa4X source handed to the Pa4X to Pa5X job.
struct ConversionItem {
    merge::SetElementKind kind = merge::SetElementKind::style;
    std::string group; // the row's bank or bank file
    int slot = 0;
    std::string name;
    std::optional<std::string> file;
    std::optional<std::pair<int, int>> soundKey; // bank byte and slot byte of the row's Sound record
};

ConversionItem toConversionItem(merge::SetElementKind kind, const merge::ElementListItem& row);

// What a conversion job hands back.
struct CrossConversionResult {
    std::filesystem::path outputPath; // the converted set's folder
    convert::SetConversionReport report;
    std::vector<std::string> notes;          // the job's own notes
    std::set<std::string> convertedNames;    // paths of converted elements in the output set
    std::set<std::pair<int, int>> soundKeys; // (bank byte, slot) of the output's Sounds that answer chosen ones
};

// The report's failed elements, the job's notes, then the report's closing notes, details and problems; the one line
// "pa shënime" when all are empty.
std::vector<std::string> conversionProblemLines(const CrossConversionResult& result);
// The lines of the notes dialog: failed elements, the job's notes, problems, details, the removed pad links when
// there were any, then the closing notes.
// `stereoCopied`: how many of the samples made mono a copy of the converted elements took; the report's line of
// the samples made mono gives way to one of that number (none for 0).
std::vector<std::string> conversionNoteLines(const CrossConversionResult& result, int strippedPadLinks,
                                             std::optional<std::size_t> stereoCopied = std::nullopt);
// Converted styles, pads and keyboard sets of the report plus the Sounds found.
int convertedCount(const CrossConversionResult& result);

// The output folder's name inside the temporary folder: the source folder's name without extension, cleaned, then
// " PA4X.KST" (a KST converted from a Pa4X set) or " PA5X.SET" (a Pa4X set converted from a KST).
std::string crossOutputName(const std::filesystem::path& source, bool toKst);

// The text after the first " → " of a report line; none without one.
std::optional<std::string> textAfterArrow(const std::string& line);
// The relative path of the set's first file (other than a style bank) whose file name equals the path's file name
// ignoring case; the path itself when there is none.
std::string setFileWithSameName(const formats::SetDocument& set, const std::string& path);

// Pa4X set to KST: a new set is built in a private workspace from the chosen Sounds, styles (planned and copied with
// their resources), the USER pads those styles call, the chosen pads and keyboard sets, with the USER Sounds the pads
// and keyboard sets call; it is saved as "parts.SET" inside `workFolder`, converted on the template KST into
// "<base> PA4X.KST" there, and removed again. Problems of single elements are the result's notes.
// std::runtime_error "KST-ja shabllon s'ka asnjë stil Pa5X." when the template holds no style; the writers' and the
// file system's errors propagate.
CrossConversionResult pa4xToKstConversionJob(const std::filesystem::path& sourceSet,
                                             const std::vector<ConversionItem>& items,
                                             const std::filesystem::path& templateKst,
                                             const std::filesystem::path& workFolder);

// KST to Pa4X set: the chosen styles of the KST (with the pads they hold) on the template set's template style,
// written as "<base> PA5X.SET" inside `workFolder`. std::logic_error "Asnjë stil i zgjedhur nuk u gjet te KST-ja."
// and "Seti Pa4X në të djathtë s'ka asnjë stil që të shërbejë si shabllon."; the writer's errors propagate.
CrossConversionResult kstToPa4xConversionJob(const std::filesystem::path& sourceKst,
                                             const std::vector<std::string>& styleFiles,
                                             const std::filesystem::path& templateSet,
                                             const std::filesystem::path& workFolder);

// Each job on a worker of the runner with copies of its arguments; `done` gets the result or the job's error on the
// UI thread.
using CrossConversionDone = std::function<void(shell::TaskResult<CrossConversionResult>)>;
void runPa4xToKstConversion(shell::TaskRunner& runner, std::filesystem::path sourceSet,
                            std::vector<ConversionItem> items, std::filesystem::path templateKst,
                            std::filesystem::path workFolder, CrossConversionDone done);
void runKstToPa4xConversion(shell::TaskRunner& runner, std::filesystem::path sourceKst,
                            std::vector<std::string> styleFiles, std::filesystem::path templateSet,
                            std::filesystem::path workFolder, CrossConversionDone done);

// Clears every one of the first four pad assignments of each style that points into a USER pad bank (banks 20..29)
// and puts the changed styles back in their slots; the number of links removed. A style whose assignments do not read
// is passed over, and one that fails while clearing keeps what was cleared before.
int stripUserPadLinks(formats::SetDocument& set);

// A folder inside `folder` is one of the page's own temporary folders (or is one of them).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The styles and files a copy placed in SET A, found by comparing SET A after it with SET A before it: every slot
// whose style is another item, every staged file whose bytes are other bytes.
merge::PlacedCopy placedDifference(const formats::SetDocument& before, const formats::SetDocument& after,
                                   std::string label);

} // namespace brovane::merge_screens
