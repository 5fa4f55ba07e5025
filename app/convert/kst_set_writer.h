// A Pa4X set written as a new Pa5X set folder: every style, pad and keyboard set poured into a template archive of a
// Pa5X set, written as a new file and read back from the disk before it counts, then the Sounds and samples, and a
// report of what passed and what did not. The source set is only read; an existing folder is never written into.
#pragma once

#include "app/convert/set_conversion_report.h"
#include "app/formats/bytes.h"
#include "app/formats/korf_container.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::formats {
class SetDocument;
}

namespace brovane::convert {

inline constexpr const char* kMissingTemplatePartsText =
    "Stili shabllon Pa5X nuk i ka të gjithë elementët dhe track-et (mungojnë: {p}). Çfarë mungon te shablloni nuk "
    "kalon te Pa5X. Zgjidh si shabllon një set Pa5X që ka një stil me të 15 elementët dhe 8 track-et.";
inline constexpr std::string_view kNoPadTemplateText =
    "Pads s'u konvertuan: mungon shablloni .pdc (një KST me të paktën një Pad).";
inline constexpr std::string_view kNoKeyboardSetTemplateText =
    "Keyboard Sets s'u konvertuan: mungon shablloni .ksc (një KST me të paktën një Keyboard Set).";
inline constexpr std::string_view kKstSetClosingText =
    "Stilet, Pads dhe Keyboard Sets u konvertuan me strukturën e shablloneve Pa5X. Te Keyboard Sets kalojnë tingujt "
    "e 4 pjesëve të tastierës (Upper 1-3, Lower); cilësimet e tjera mbeten të shabllonit. Sounds, Drum Kits, "
    "Multisamples dhe samples u konvertuan sipas strukturës së formatit dhe duhen provuar në Pa5X.";

struct KstPartKind {
    std::string folder;    // "PAD" or "KEYBOARDSET"
    std::string extension; // ".pdc" or ".ksc"
    // The file name without extension of an entry (already a usable file name).
    std::function<std::string(const formats::KorfEntry&)> fileBase;
    // The archive of an entry's payload on the template.
    std::function<formats::ByteVector(formats::ByteView payload, formats::ByteView templateArchive)> convert;
};

// Banks of one kind as (bank file name without extension, listing), in the set's order.
using KstPartBanks = std::vector<std::pair<std::string, formats::KorfListing>>;

// Writes one kind of part archives below target/kind.folder/<bank folder>/; nothing without a template. Entries are
// labelled "<bank>/<slot + 1> \"<name>\""; each written and read-back archive adds "<label> → <relative path>" to
// `done`, each failure "<label>: <error>" to the report's notConverted. A name already taken gets " 2", " 3", ...
void writeKstPartBanks(const std::filesystem::path& target, const KstPartBanks& banks,
                       const std::optional<formats::SharedBytes>& templateArchive, const KstPartKind& kind,
                       std::vector<std::string>& done, SetConversionReport& report);

// The pad and keyboard-set banks of the set, with a notice for a kind that has entries but no template, and one
// naming the keyboard-set template's parts that hold no MIDI to take a Sound.
void writePadsAndKeyboardSetsToKst(const formats::SetDocument& set, const std::filesystem::path& target,
                                   const std::optional<formats::SharedBytes>& keyboardSetTemplate,
                                   const std::optional<formats::SharedBytes>& padTemplate, SetConversionReport& report);

// The whole set into a new folder at targetFolder. A folder (or anything) already there: formats::SetFileError
// "Dosja ekziston tashmë" with its path, before anything is written. A failure of one item or bank is a report line;
// a template style that does not parse and file-system errors while reading the set propagate, leaving what was
// written.
SetConversionReport writeKstSetFromPa4x(const formats::SetDocument& set, const formats::SharedBytes& templateStyle,
                                        const std::filesystem::path& targetFolder,
                                        const std::optional<formats::SharedBytes>& keyboardSetTemplate,
                                        const std::filesystem::path& templateSetFolder,
                                        const std::optional<formats::SharedBytes>& padTemplate);

} // namespace brovane::convert
