// A Pa5X set written as a new Pa4X set folder. A Pa4X set cannot be made from the Pa5X data alone: every style is
// poured into a template style, and pads, keyboard sets, Sound banks and sample banks take their container layouts
// from a template Pa4X set the user chose. The source set and the template are only read; an existing folder is never
// written into, and a run that fails leaves no partial set and no work folder behind.
#pragma once

#include "app/convert/pa4x_placement.h"
#include "app/convert/set_conversion_report.h"
#include "app/formats/korf_types.h"
#include "app/formats/sound_address.h"

#include <filesystem>
#include <map>
#include <optional>

namespace brovane::formats {
class SetDocument;
struct KstDocument;
} // namespace brovane::formats

namespace brovane::convert {

// The pads (".pdc") and keyboard sets (".ksc") of the Pa5X set into ".PAD" banks below PAD and ".PRF" banks below
// KEYBOARDSET of the output set, each poured into the first item of a readable bank of the template set (pads fall
// back to a template ".PAD" bank with the compact directory). Sounds are re-pointed through soundMap. One report line
// per file; a file that fails does not stop the others.
void convertKstPadsAndKeyboardSets(const formats::KstDocument& kst, const formats::SetDocument& templateSet,
                                   formats::SetDocument& output, SetConversionReport& report,
                                   const std::optional<Pa4xPlacement>& placement,
                                   const std::map<formats::SoundAddress, formats::SoundAddress>& soundMap);

// The writer proper: styles, pads and keyboard sets, Sounds and samples, the style pads linked, then the new set saved
// at targetFolder and checked after reading it back (its problems go to the report). formats::SetFileError
// "Dosja ekziston tashmë" with the path when anything is at targetFolder, before anything is written. A run that
// places no style and stages no file still saves the empty set. Blocking: callers run it on a worker.
SetConversionReport writePa4xSetFromKst(const formats::KstDocument& kst, const formats::KorfItem& templateStyle,
                                        const std::filesystem::path& targetFolder, bool keepFolderNames,
                                        bool oneBankOnly, const formats::SetDocument& templateSet);

// writePa4xSetFromKst over the document with the pads held inside its styles taken out into a work folder of its own
// ("brpads…", owner-only, removed on every path). Blocking: callers run it on a worker.
SetConversionReport convertKstToPa4xSet(const formats::KstDocument& kst, const formats::KorfItem& templateStyle,
                                        const std::filesystem::path& targetFolder, bool oneBankOnly,
                                        const formats::SetDocument& templateSet, bool keepFolderNames = false);

} // namespace brovane::convert
