// A copy of a Pa4X SET folder whose sample banks are compressed into the keyboard's 8-bit predictive form or made
// 16-bit linear, with the multisample file told which samples changed form. The source is never written, and the copy
// appears at its place only when every bank is done: a failure leaves nothing that looks like a finished set.
#pragma once

#include "app/formats/sample_conversion.h"
#include "app/shell/interaction.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brovane::merge_screens {

// Called before each file with its path relative to the source and the share done (0 to 1); last with "" and 1.
using SampleCopyProgress = std::function<void(const std::string& text, double fraction)>;

// Copies every file of the source into the target: the .PCM banks of the top "PCM" folder (any letter case) converted,
// the .KMP files updated after all of them with the samples converted, everything else as it is. A bank or .KMP file
// that does not convert is copied unchanged and listed in the tally. Refusals: shell::UserError "Dosja e re duhet
// të jetë ndryshe nga origjinali." for the source itself, std::logic_error "Dosja \"<target>\" ekziston dhe s'është
// bosh." for a target that holds anything, shell::UserError kShortRowsNotCompressedText for compressing a set
// whose multisample file reads in the Pa600's 99-byte rows (they keep no predictor pair, so every compressed sample
// would play with the fixed pair instead of the one chosen for it). Links in the source are not followed.
formats::SampleConversionTally copySetConvertingSamples(const std::filesystem::path& source,
                                                        const std::filesystem::path& target, bool compress,
                                                        const SampleCopyProgress& onProgress = {});

// The folder for the copy: "<name> COMP.SET" (or LINEAR) inside the folder, else "<name> COMP 2.SET", 3 and on,
// whichever no entry takes in any letter case.
std::filesystem::path sampleCopyFolderPath(const std::filesystem::path& folder, const std::string& setName,
                                           bool compress);

// "Samplerat e setit A": "samplesCompress" (true), "samplesDecompress" (false) or "cancel".
shell::Question sampleConversionModeQuestion();
// The mode the user picked; none for "Anulo" or a dismissed dialog.
std::optional<bool> askSampleConversionMode(shell::Interaction& interaction);

inline constexpr std::string_view kSameFolderText = "Dosja e re duhet të jetë ndryshe nga origjinali.";
// The refusal to compress the samples of a set whose multisample file holds the Pa600's 99-byte rows.
inline constexpr std::string_view kShortRowsNotCompressedText =
    "Samplerat e këtij seti s'kompresohen: rreshtat e tij të multisample-ve (Pa600, 99 bajt) s'mbajnë çiftin e "
    "parashikimit me të cilin luhet një sampler i kompresuar. Decompress mbetet i mundur.";

} // namespace brovane::merge_screens
