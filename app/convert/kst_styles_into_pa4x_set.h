// The styles of a Pa5X set poured one by one into a Pa4X template style and stored in the style banks of a new Pa4X
// set: the bank each one goes to, its slot and bank number, its own keyboard sets, its Sounds re-pointed, and the
// report lines of every style. The set writer runs this first and links the style pads through what it returns.
#pragma once

#include "app/convert/pa4x_placement.h"
#include "app/convert/set_conversion_report.h"
#include "app/convert/sound_conversion_plan.h"
#include "app/convert/style_pads_link.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::string_view kStyleKeyboardSetsFailedText = ": Keyboard Sets e stilit nuk kaluan: ";
inline constexpr std::string_view kOldTemplateText =
    "Shablloni {n} nuk është në formatin që shkruan Pa4X me OS 3. Për rezultat të sigurt zgjidh si shabllon një set "
    "të ruajtur nga vetë organoja.";
inline constexpr std::string_view kPa4xSetClosingText =
    "Stilet, Pads dhe Keyboard Sets u konvertuan me strukturën e shablloneve Pa4X. Pad-i mban gjatësinë, notat dhe "
    "tingullin e vet; te Keyboard Sets kalojnë tingujt e 4 pjesëve të tastierës. Sounds, Drum Kits, Multisamples dhe "
    "samples u konvertuan sipas strukturës së formatit dhe duhen provuar në Pa4X.";

// Every style of the document in compareKstFilePaths order of its relative path, each converted onto the template
// (named as the keyboard shows it: safeStyleFileName, at most 16 characters) and put at the lowest free slot of its
// bank: the placement's bank, or without a placement the bank of its folder (bankFileName; "User 01" for a style at
// the top of the set). With a placement, a style it gives no bank is passed over. Every record of a stored style
// carries the bank's number (the placement's, else the standard table's) when one is known. A style that did not
// read, finds its bank full ("S'ka slot të lirë te " and the bank file) or fails to convert is one notConverted line
// and the others go on; a template that scores below 2 adds the OS 3 notice. Returns where each stored style went.
// alongside, when given, runs on the worker pool while the styles convert (the set writer stages its samples there)
// and catches its own errors.
std::vector<ConvertedStyleRef> writeKstStylesIntoPa4xSet(const formats::KstDocument& kst,
                                                         const formats::KorfItem& templateStyle,
                                                         const std::optional<Pa4xPlacement>& placement,
                                                         const std::optional<SoundConversionPlan>& soundPlan,
                                                         formats::SetDocument& output, SetConversionReport& report,
                                                         const std::function<void()>& alongside = {});

} // namespace brovane::convert
