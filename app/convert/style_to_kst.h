// One Pa4X style poured into a Pa5X template style: the template's archive rebuilt node by node with the style's
// notes in every element and track clip, its meters, tempo, name, chord-variation tables and track parameters, its
// pads as a pad scene and its single-touch settings as the template's keyboard sets. Everything else (structure,
// effects, other settings) stays as the template has it. Works on bytes only.
#pragma once

#include "app/convert/style_conversion_report.h"
#include "app/convert/style_pads.h"
#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace brovane::convert {

struct StyleConversionOptions {
    std::optional<std::string> name; // default: the Pa4X style's name
    PadSource padSource;             // none: no pad scene (a single style converted on its own)
};

struct ConvertedStyle {
    formats::ByteVector archive; // the new ".stg"
    StyleConversionReport report;
};

// The style converted onto the template ".stg". Errors end the conversion and nothing is produced: a template
// without its outer "Main.ssn", the "SongStyle" scene, the ".stc" style or its "Main.ssn" (KorgFormatException
// "Shablloni .stg s'ka ..." naming it); the readers' errors of a template that does not parse, a clip MIDI that is no
// Standard MIDI File, a style that does not decode, a pad archive that does not fit or a keyboard set without
// real-time tracks; std::invalid_argument for a name with a character that cannot be stored (above 255).
ConvertedStyle convertStyleToKst(const formats::KorfItem& style, const formats::SharedBytes& templateStyle,
                                 const StyleConversionOptions& options = {});

// The session description without any "PadSet<n>.scn" resource line, and with one line for "PadSet01.scn" after
// the first "SongStyle<n>.scn" line when the style has a pad scene.
std::string rewriteSessionPadSets(std::string_view text, bool hasPads);

} // namespace brovane::convert
