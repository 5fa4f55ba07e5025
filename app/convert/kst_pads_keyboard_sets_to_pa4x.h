// The pads and keyboard sets of a Pa5X set on their way into the ".PAD" and ".PRF" banks of a new Pa4X set. A Pa4X
// pad or keyboard set is never built from nothing: the first item of a matching bank of the template set gives the
// record and the chunk layout, and the Pa5X content is poured into its payload. Every Pa4X bank holds 48 items, on
// either route.
#pragma once

#include "app/convert/pa4x_placement.h"
#include "app/convert/set_conversion_report.h"
#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/shell/text_params.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::string_view kNoFreeSlotText = "S'ka slot të lirë te ";

// A bank of the template set that serves as the structure of new banks: the whole container and the first entry of
// its first item.
struct TemplateBank {
    formats::KorfContainer container;
    formats::KorfEntry entry;
};

// Over the template set's files in list order, the first whose first folder and extension (with its dot) equal these
// in upper case, whose bytes exist (staged, else on disk below the set), that reads as a container with the long
// directory and holds at least one item. Files that fail with KorgFormatException and compact banks are passed over
// (the compact form is the pads' fallback, findCompactTemplatePad); other errors reach the caller.
std::optional<TemplateBank> findTemplateBank(const formats::SetDocument& templateSet, std::string_view folder,
                                             std::string_view extension);

// The same walk over the template's PAD / ".PAD" files by their listings: the first entry of the first bank with the
// compact directory that lists any. Format errors are passed over.
std::optional<formats::KorfListingEntry> findCompactTemplatePad(const formats::SetDocument& templateSet);

// The Pa4X payload of one Pa5X archive poured into the template payload (OC31-decoded).
using KstContentConverter =
    std::function<formats::ByteVector(formats::ByteView archive, formats::ByteView templatePayload)>;

// What every file of one conversion is read from and written to; the caller owns all of it.
struct KstBankRun {
    const formats::KstDocument& kst;
    const formats::SetDocument& templateSet;
    formats::SetDocument& output;
    SetConversionReport& report;
    const std::optional<Pa4xPlacement>& placement;
};

enum class KstBankKind {
    pads,         // ".pdc" into PAD/*.PAD, reported in convertedPads
    keyboardSets, // ".ksc" into KEYBOARDSET/*.PRF, reported in convertedKeyboardSets; "12 Piano" stored as "Piano"
};

// The bank route of one kind. Files go in compareKstFilePaths order to the placement's bank for their path (with a
// placement, a file it does not hold and that read without error is left out silently), else to the bank of their
// folder ("User 01" at the top of the set), each at the lowest free slot of 0..47; the record takes the safe short
// name, the slot and the placement's bank number. A file that did not read, that cannot be read below the KST folder,
// that finds no slot ("S'ka slot të lirë te " and the bank path) or does not convert gives one notConverted line and
// the others go on. Without a template bank one closing note, and nothing of the kind is converted. The banks that
// received items are staged on the output set.
void convertKstBankFiles(const KstBankRun& run, const std::vector<formats::KstFileRef>& files, KstBankKind kind,
                         const KstContentConverter& convert);

// Whether the template set holds a bank the kind's items can be written on: a long or a compact PAD bank for pads,
// a long KEYBOARDSET bank for keyboard sets (what convertKstPadsAndKeyboardSets looks for). Without one, the kind is
// left out of the new set with kNoTemplateBankText.
bool templateHoldsBankFor(const formats::SetDocument& templateSet, KstBankKind kind);
// The report's note on a kind left out for want of a template bank ({k} the kind's label, {f} its folder), and the
// folder table's line that says so before the run.
inline constexpr std::string_view kNoTemplateBankText =
    "{k} s'u konvertuan: SET-i shabllon s'ka një bank {f} të lexueshëm (format 0501) për ta përdorur si strukturë.";
inline constexpr std::string_view kNoTemplateBankTableText =
    "{k} nuk konvertohen: SET-i shabllon s'ka një bank {f} të lexueshëm (format 0501) për ta përdorur si strukturë.";
// "Pads" / "PAD" or "Keyboard Sets" / "KEYBOARDSET": the values of {k} and {f} above.
shell::TextParams noTemplateBankParams(KstBankKind kind);

// The bytes of a Pa5X file the set writer was given: a pad taken out of a style into the writer's own work folder by
// its absolute path, any other file only below the KST folder. shell::UserError "Skedari del jashtë dosjes së
// setit: <path>" for a path that would leave it (nothing is read); file errors pass through.
formats::SharedBytes readKstFileRefBytes(const formats::KstDocument& kst, const formats::KstFileRef& file);

} // namespace brovane::convert
