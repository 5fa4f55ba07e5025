// The styles of a Pa4X set turned into a new Pa1000 set (compact style banks), or those of a Pa1000 set into a new
// Pa4X set, each bank into the bank of the same name, each style into its own slot. Only styles travel: USER Sounds
// and samples stay behind. The source is never written; the new set goes to a folder that did not exist.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/safe_folder_save.h"
#include "app/formats/set_document.h"

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

struct Pa1000ConversionResult {
    formats::SetDocument newSet; // no folder yet; one bank per source bank that received styles
    bool toPa1000 = false;
    int styleCount = 0;                // styles placed
    std::vector<std::string> messages; // the planner's problems, and its warnings that say something failed
};

// (styles handled before the current bank, styles of the source, bank name or "" at the end).
using Pa1000Progress = std::function<void(int done, int total, const std::string& bankName)>;

inline constexpr std::string_view kNoStylesText = "Ky set s'ka stile.";
inline constexpr std::string_view kTargetExistsText = "Dosja ekziston tashmë";

// An empty style bank in the compact directory form the Pa1000 family reads.
formats::KorfContainer emptyPa1000StyleBank();
// A set without folder named "SET i ri" with the one empty compact bank "USER01.STY" in "STYLE".
formats::SetDocument newEmptyPa1000SetDocument();

// A set with a compact style bank becomes a Pa4X set, any other a Pa1000 set. Progress is reported before each bank
// that holds styles and once at the end; banks whose plan has problems are left out, their problems in `messages`.
Pa1000ConversionResult convertPa4xPa1000Set(const formats::SetDocument& source, const Pa1000Progress& progress = {});

// readSetDocument and convertPa4xPa1000Set on a worker thread; progress is called on that thread (the caller hands
// it on to its own), and every failure arrives through the future.
std::future<Pa1000ConversionResult> convertPa1000SetInBackground(const std::filesystem::path& folder,
                                                                 Pa1000Progress progress);

// The first of "<base> <Pa1000|Pa4X>.SET", "<base> <label> 2.SET", "... 3.SET", ... that does not exist in the
// destination folder.
std::filesystem::path pa1000ConversionTarget(const std::filesystem::path& destination, const std::string& base,
                                             bool toPa1000);

// Writes the new set as a whole into target, a folder that must not exist yet (kTargetExistsText otherwise): a
// failure leaves no folder behind. Then reads it back: true when it reads with a compact style bank exactly when the
// set is a Pa1000 set and holds as many styles as were placed.
bool writeConvertedSet(const Pa1000ConversionResult& result, const std::filesystem::path& target,
                       const formats::SaveFaultHook& hook = {});
// writeConvertedSet on a worker thread, over its own copy of the result.
std::future<bool> writeConvertedSetInBackground(const Pa1000ConversionResult& result,
                                                const std::filesystem::path& target);

} // namespace brovane::convert
