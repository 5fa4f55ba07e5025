/*
 * Moves track settings between the chunked bytes of a style's data payload and the XML description
 * text of a clip. Towards the clip, the readers turn bytes into ElementTrackParams and
 * StyleTrackModes, and applyTrackClipParameters writes those numbers into the text through regular
 * expressions, after setClipPatternType has put the right parameter elements in place. Towards the
 * style, applyPa5xTrackParameters takes integers from the clip descriptions and patches them into
 * a copy of the payload at the same offsets the readers use. The offset constants therefore serve
 * both directions and must change together. The compiled patterns are the shared state, and the
 * text functions return a new string.
 */
#include "app/convert/clip_parameters.h"

#include "app/convert/clip_midi.h"
#include "app/convert/pa5x_scene_tables.h"
#include "app/convert/text_edits.h"
#include "app/formats/playable_style.h"
#include "app/formats/style_layout.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/track_parameters.h"

#include <map>
#include <optional>
#include <set>

namespace brovane::convert {

using formats::ByteView;
using formats::ChunkRef;
using formats::TextPattern;

namespace {

// The id is the one of the style header info chunk, so findElementChunk looks for it among the
// children of one element's settings and not in the whole payload.
constexpr std::uint16_t kElementBlockChunk = formats::kStyleHeaderInfoChunk;
constexpr int kTrackCount = 8;
// Track block (0x0200 body) layout beyond the six-byte track records.
constexpr std::size_t kNoiseOffsetBase = 48; // 48 + 3t noise offset, 49 + 3t humanize, 50 + 3t capo
// The smallest body that holds the triples of all eight tracks: the last byte used is 48 + 3 * 7 +
// 2 = 71. The NTT bytes follow at 72 to 79, which gives the limit of 80 below.
constexpr std::size_t kTrackBlockWithGuitar = 72;
constexpr std::size_t kNttBase = 72; // 72 + t: NTT in bits 0-1, NTR in bit 5
constexpr std::size_t kTrackBlockWithNtt = 80;
// NTT and NTR share a byte with bits that neither mask covers; a write must clear its own mask
// only and leave the rest as stored.
constexpr int kNttMask = 0x03;
constexpr int kNtrBit = 0x20;
// Element block (0x0101 body).
constexpr std::size_t kCueMode = 27;
constexpr std::size_t kScaleTuningTracks = 28;
constexpr std::size_t kScaleTuning = 31;
constexpr std::size_t kElementBlockWithCue = 28;
// Covers the twelve tuning bytes, the last of which is at 31 + 11 = 42.
constexpr std::size_t kElementBlockWithTuning = 44;
// Track-mode block.
constexpr std::size_t kTrackModeBlockSize = 14;

// A type number is the position in kPatternTypeChunks, as patternTypeCode returns it. Type 0 is
// the one whose description holds a DrumMap and no key limits.
constexpr int kDrumType = 0;
constexpr int kChordTypeCount = 24;

// Reads the byte as two's complement, so 0xFF gives -1 and 0x81 gives -127. It undoes the cast to
// std::uint8_t with which applyPa5xTrackParameters stores a negative noise offset.
int signedByte(std::uint8_t b)
{
    return static_cast<std::int8_t>(b);
}

// The parameter elements of each pattern type, in the order a description holds them.
const std::vector<std::string_view>& parameterElements(int type)
{
    // Indexed by type number without a check here: setClipPatternType first tests the number
    // against kPa5xPatternTypeNames, so that table must not have more entries than this one. The
    // order inside a list counts too, as it is both compared with the clip and written out.
    static const std::array<std::vector<std::string_view>, 4> kElements = {{
        {"DrumMap"},
        {"NoiseOffset", "ReTrigger", "KeyRange", "KeyLow", "KeyHigh", "WrapAroundDegree", "NTT", "NTR"},
        {"NoiseOffset", "ReTrigger", "KeyRange", "KeyLow", "KeyHigh", "WrapAroundDegree", "NTT", "NTR", "Tension"},
        {"NoiseOffset", "ReTrigger", "KeyRange", "KeyLow", "KeyHigh", "WrapAroundDegree", "NTT", "NTR", "Tension",
         "Capo", "StringHigh", "StringLow", "HumanizeGuitar"},
    }};
    return kElements[static_cast<std::size_t>(type)];
}

// The text for an element that neither the clip nor the caller supplies. Each name in
// parameterElements needs an entry here, since an unknown name gives an empty view and would leave
// a blank line in the description. The view points at a literal and stays valid.
std::string_view defaultParameterElement(std::string_view name)
{
    // clang-format off
    static const std::array<std::pair<std::string_view, std::string_view>, 14> kDefaults = {{
        {"DrumMap", R"(<DrumMap chordsensitive="0" table="0" kick="0" snare="0"/>)"},
        {"NoiseOffset", R"(<NoiseOffset value="0"/>)"},
        {"ReTrigger", R"(<ReTrigger mode="2"/>)"},
        {"KeyRange", R"(<KeyRange enabled="true"/>)"},
        {"KeyLow", R"(<KeyLow value="21"/>)"},
        {"KeyHigh", R"(<KeyHigh value="108"/>)"},
        {"WrapAroundDegree", R"(<WrapAroundDegree value="8"/>)"},
        {"NTT", R"(<NTT value="1"/>)"},
        {"NTR", R"(<NTR value="0"/>)"},
        {"Tension", R"(<Tension enabled="true"/>)"},
        {"Capo", R"(<Capo value="0"/>)"},
        {"StringHigh", R"(<StringHigh value="0"/>)"},
        {"StringLow", R"(<StringLow value="4"/>)"},
        {"HumanizeGuitar", R"(<HumanizeGuitar value="0"/>)"},
    }};
    // clang-format on
    for (const auto& [element, text] : kDefaults)
        if (element == name)
            return text;
    return {};
}

// "(<Name\b[^>]*?\battribute=")[^"]*(")": the value between groups 1 and 2.
TextPattern valuePattern(std::string_view element, std::string_view attribute)
{
    // The part [^>]*? keeps the search inside one tag, and the \b before the attribute stops it
    // from matching the tail of a longer attribute name. For NTT and value, group 1 runs from the
    // tag's opening to the quote before the number, and group 2 is the closing quote.
    return TextPattern("(<" + std::string(element) + R"(\b[^>]*?\b)" + std::string(attribute) + R"re(=")[^"]*("))re");
}

struct ClipPatterns {
    TextPattern retrigger = valuePattern("ReTrigger", "mode");
    TextPattern wrapAround = valuePattern("WrapAroundDegree", "value");
    TextPattern tension = valuePattern("Tension", "enabled");
    TextPattern ntt = valuePattern("NTT", "value");
    TextPattern ntr = valuePattern("NTR", "value");
    TextPattern noiseOffset = valuePattern("NoiseOffset", "value");
    TextPattern humanizeGuitar = valuePattern("HumanizeGuitar", "value");
    TextPattern capo = valuePattern("Capo", "value");
    TextPattern keyLow = valuePattern("KeyLow", "value");
    TextPattern keyHigh = valuePattern("KeyHigh", "value");
    // Group 1 is the self-closing Pattern tag, group 2 the parameter elements, and group 3 the
    // indentation and opening of ORIGINAL_CHORD. Because group 2 is lazy, the blanks before
    // ORIGINAL_CHORD fall to group 3 and can be written back unchanged.
    TextPattern patternBlock{R"((?s)(<Pattern\b[^>]*/>)(.*?)([ \t]*<ORIGINAL_CHORD))"};
    TextPattern typeAttribute{R"(type="[^"]*")"};
    TextPattern emptyElement{R"(<(\w+)\b[^>]*/>)"};
    TextPattern patternIndent{R"(\n([ \t]*)<Pattern\b)"};
    // Takes both forms, the empty tag and the filled block; the lazy middle ends at the first
    // closing tag.
    TextPattern originalChord{R"((?s)<ORIGINAL_CHORD/>|<ORIGINAL_CHORD>.*?</ORIGINAL_CHORD>)"};
    // Any chord-type element with its cv: group 1 the type's name. The blank after the name keeps Maj from taking
    // Maj6.
    TextPattern chordType{chordTypePattern()};

    // Builds one alternation from all the names, so a single pass finds every chord type and group
    // 1 tells which one it was. It is static because it runs while the members are still being
    // initialised.
    static std::string chordTypePattern()
    {
        std::string names;
        for (const std::string_view name : formats::kKstChordTypeNames)
            names += (names.empty() ? "" : "|") + std::string(name);
        return "<(" + names + R"re() cv="\d+")re";
    }
};

// Compiled once; matching is safe from several threads.
const ClipPatterns& patterns()
{
    // A local static is initialised on the first call, and the language makes concurrent first
    // calls wait for it.
    static const ClipPatterns kPatterns;
    return kPatterns;
}

// One CR LF anywhere makes the whole text count as CR LF.
std::string lineEndOf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

} // namespace

// Finds the first direct child with this id in the element's settings. Missing settings, children
// that cannot be read and an absent id all give nullopt alike. Offsets in the result count from
// the start of dataPayload, which lets applyPa5xTrackParameters apply them to a copy of equal
// size.
std::optional<ChunkRef> findElementChunk(ByteView dataPayload, int element, std::uint16_t id)
{
    const std::optional<ChunkRef> part = style_ops::elementSettingsChunk(dataPayload, element);
    if (!part)
        return std::nullopt;
    const auto children = formats::tryReadChunkSequence(dataPayload, part->bodyOffset(), part->end());
    if (!children)
        return std::nullopt;
    for (const ChunkRef& child : *children)
        if (child.id() == id)
            return child;
    return std::nullopt;
}

// Fills as much as the stored blocks are long enough for: a track block of 75 bytes yields the
// noise, humanize and capo values but no NTT or NTR. A field left empty means the style does not
// say, and applyTrackClipParameters then keeps the clip's own value. Only a missing track block
// makes the whole result nullopt.
std::optional<ElementTrackParams> readElementTrackParams(ByteView dataPayload, int element)
{
    const std::optional<ChunkRef> trackBlock = findElementChunk(dataPayload, element, formats::kStyleTrackTableChunk);
    if (!trackBlock)
        return std::nullopt;
    const ByteView b = trackBlock->body();
    ElementTrackParams params;
    // A byte of 0x21, for example, reads as NTT 1 and NTR 1.
    if (b.size() >= kTrackBlockWithNtt) {
        params.ntt.emplace();
        params.ntr.emplace();
        for (std::size_t t = 0; t < kTrackCount; ++t) {
            (*params.ntt)[t] = b[kNttBase + t] & kNttMask;
            (*params.ntr)[t] = (b[kNttBase + t] & kNtrBit) ? 1 : 0;
        }
    }
    if (b.size() >= kTrackBlockWithGuitar) {
        params.noiseOffset.emplace();
        params.humanizeGuitar.emplace();
        params.capo.emplace();
        // Three bytes per track: track 2 has its noise offset at 54, humanize at 55 and capo at
        // 56. Only the noise offset is signed.
        for (std::size_t t = 0; t < kTrackCount; ++t) {
            (*params.noiseOffset)[t] = signedByte(b[kNoiseOffsetBase + 3 * t]);
            (*params.humanizeGuitar)[t] = b[kNoiseOffsetBase + 3 * t + 1];
            (*params.capo)[t] = b[kNoiseOffsetBase + 3 * t + 2];
        }
    }
    // The element block is optional here; without it the track values read above are still
    // returned.
    if (const std::optional<ChunkRef> elementBlock = findElementChunk(dataPayload, element, kElementBlockChunk)) {
        const ByteView e = elementBlock->body();
        if (e.size() >= kElementBlockWithCue)
            params.cueMode = e[kCueMode] & 0x03;
        if (e.size() >= kElementBlockWithTuning) {
            params.scaleTuningTracks = e[kScaleTuningTracks];
            params.scaleTuning.emplace();
            for (std::size_t n = 0; n < 12; ++n)
                (*params.scaleTuning)[n] = signedByte(e[kScaleTuning + n]);
        }
    }
    return params;
}

std::optional<ElementTrackParams> readElementTrackParams(const formats::KorfItem& style, int element)
{
    return readElementTrackParams(style_ops::dataBytes(style), element);
}

std::optional<StyleTrackModes> readStyleTrackModes(ByteView dataPayload)
{
    // The whole block must lie inside the payload before any field is read, because the reads
    // below go through a raw pointer.
    const std::optional<std::size_t> offset = formats::trackSettingsOffset(dataPayload);
    if (!offset || *offset + kTrackModeBlockSize > dataPayload.size())
        return std::nullopt;
    const std::uint8_t* block = dataPayload.data() + *offset;
    // A big-endian word with two bits per track, track 0 in the lowest pair: 0x0009 gives mode 1
    // for track 0, mode 2 for track 1 and mode 0 for the rest. Tension packs one bit per track in
    // the same order, while wrap-around has a full byte each.
    const int retrigger = formats::readBe16(block + formats::kTrackParameterRetrigger);
    StyleTrackModes modes;
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        modes.retrigger[t] = (retrigger >> (2 * t)) & 0x03;
        modes.tension[t] = (block[formats::kTrackParameterTension] >> t) & 1;
        modes.wrapAround[t] = block[formats::kTrackParameterWrapAround + t];
    }
    return modes;
}

std::optional<StyleTrackModes> readStyleTrackModes(const formats::KorfItem& style)
{
    return readStyleTrackModes(style_ops::dataBytes(style));
}

// The position found here also indexes parameterElements and kPa5xPatternTypeNames, so the three
// tables must keep the same order. An id outside the table gives -1, which callers have to test
// before indexing.
int patternTypeCode(const formats::StylePattern& pattern)
{
    for (std::size_t type = 0; type < formats::kPatternTypeChunks.size(); ++type)
        if (formats::kPatternTypeChunks[type] == pattern.id)
            return static_cast<int>(type);
    return -1;
}

// Searches the whole style, not one element: the first reference of the track with a valid pattern
// number decides, even if its type is -1. Pattern numbers count from 1. The result is nullopt when
// the track plays no valid pattern anywhere.
std::optional<int> variationPatternType(const formats::SetStyle& style, int track)
{
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const formats::ChordVariationRef& ref : chordVariationRefsFor(cv, track))
                if (ref.pattern >= 1 && static_cast<std::size_t>(ref.pattern) <= style.patterns.size())
                    return patternTypeCode(style.patterns[static_cast<std::size_t>(ref.pattern - 1)]);
    return std::nullopt;
}

std::string applyChordVariationXml(std::string_view text, const formats::SetStyle& style, int element, int track)
{
    // Throws std::out_of_range when the style has no such element.
    const formats::StyleElement& e = style.elements.at(static_cast<std::size_t>(element));
    const ClipPatterns& p = patterns();
    // One pass over the text: a replacement only changes a number, so it never makes or breaks another match.
    std::array<std::string, kChordTypeCount> replacements;
    // The cv numbers count from 1: a chord type mapped to variation index 2 is written as 3. A
    // type without a variation falls back to index 0 and so to cv 1.
    for (std::size_t j = 0; j < replacements.size(); ++j) {
        const int cv = formats::chordVariationIndex(e, static_cast<int>(j)).value_or(0) + 1;
        replacements[j] = "<" + std::string(formats::kKstChordTypeNames[j]) + " cv=\"" + std::to_string(cv) + "\"";
    }
    const std::string out = replaceEveryMatch(text, p.chordType, [&](const MatchedText& m) {
        // The search cannot miss, as the pattern's alternation is built from this same list of
        // names.
        const auto* name =
            std::find(formats::kKstChordTypeNames.begin(), formats::kKstChordTypeNames.end(), m.group(1));
        return replacements[static_cast<std::size_t>(name - formats::kKstChordTypeNames.begin())];
    });

    std::string lines;
    // The CV number comes from the variation's own position, so a skipped variation leaves a gap
    // and the later ones keep the numbers that the cv attributes refer to.
    for (std::size_t n = 0; n < e.chordVariations.size(); ++n) {
        const auto refs = chordVariationRefsFor(e.chordVariations[n], track);
        if (refs.empty())
            continue;
        const formats::ByteVector& tail = style.patterns[static_cast<std::size_t>(refs.front().pattern - 1)].tail;
        // Tail byte 0 is the index of the chord type and byte 1 that of the root. Both are checked
        // against their tables before use, and a pattern that fails adds no line.
        if (tail.size() < 2 || tail[1] >= kRootNoteNames.size() || tail[0] >= kChordTypeCount)
            continue;
        lines += "\n      <CV" + std::to_string(n + 1) + " root=\"" + std::string(kRootNoteNames[tail[1]]) +
                 "\" chord=\"" + std::string(formats::kKstChordTypeNames[tail[0]]) + "\"/>";
    }
    const std::string block =
        lines.empty() ? std::string("<ORIGINAL_CHORD/>") : "<ORIGINAL_CHORD>" + lines + "\n    </ORIGINAL_CHORD>";
    return replaceEveryMatch(out, p.originalChord, [&](const MatchedText&) { return block; });
}

// Rewrites the Pattern tag and the elements after it to suit the type. For example, going from
// type 3 to type 2 drops Capo, StringHigh, StringLow and HumanizeGuitar, while going from 1 to 2
// adds a default Tension. Text without a Pattern block, or a type outside the name table, comes
// back unchanged.
std::string setClipPatternType(std::string_view text, int type, const std::optional<std::string>& drumMap)
{
    const ClipPatterns& p = patterns();
    const std::optional<formats::TextMatch> match = p.patternBlock.search(text);
    if (!match || type < 0 || type >= static_cast<int>(kPa5xPatternTypeNames.size()))
        return std::string(text);
    const MatchedText block(text, *match);
    const std::string_view oldPattern = block.group(1);
    const std::string newPattern = replaceEveryMatch(oldPattern, p.typeAttribute, [&](const MatchedText&) {
        return "type=\"" + std::string(kPa5xPatternTypeNames[static_cast<std::size_t>(type)]) + "\"";
    });

    // The parameter elements between Pattern and ORIGINAL_CHORD: names in order of first appearance, each with the
    // text of its last appearance.
    std::vector<std::string> names;
    std::vector<std::string> texts;
    const std::string_view between = block.group(2);
    for (std::size_t from = 0; from <= between.size();) {
        const std::optional<formats::TextMatch> element = p.emptyElement.search(between, from);
        if (!element)
            break;
        const MatchedText found(between, *element);
        const std::string name(found.group(1));
        const auto known = std::find(names.begin(), names.end(), name);
        if (known == names.end()) {
            names.push_back(name);
            texts.emplace_back(found.group(0));
        }
        else {
            texts[static_cast<std::size_t>(known - names.begin())] = std::string(found.group(0));
        }
        // The + 1 makes sure the scan moves on even after an empty match, which would otherwise
        // repeat at the same place forever.
        from = element->end() > element->start() ? element->end() : element->end() + 1;
    }
    const std::vector<std::string_view>& wanted = parameterElements(type);
    // When the type and the order of the names already fit, the text is returned byte for byte, so
    // its own spacing and line ends survive.
    if (newPattern == oldPattern && std::equal(names.begin(), names.end(), wanted.begin(), wanted.end()))
        return std::string(text);

    // New lines copy the indentation of the Pattern tag; four blanks stand in when that tag does
    // not begin a line.
    const std::optional<formats::TextMatch> indentMatch = p.patternIndent.search(text);
    const std::string indent =
        indentMatch ? std::string(MatchedText(text, *indentMatch).group(1)) : std::string("    ");
    const std::string lineEnd = lineEndOf(text);
    std::string replacement = newPattern + lineEnd;
    // For each wanted element the clip's own text comes first, then the caller's drumMap where it
    // applies, then the default. Elements of the clip that the type does not want are left out
    // simply by never being copied.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto known = std::find(names.begin(), names.end(), wanted[i]);
        replacement += indent;
        if (known != names.end())
            replacement += texts[static_cast<std::size_t>(known - names.begin())];
        else if (wanted[i] == "DrumMap" && drumMap)
            replacement += *drumMap;
        else
            replacement += defaultParameterElement(wanted[i]);
        if (i + 1 < wanted.size())
            replacement += lineEnd;
    }
    // Ends the last element's line. Group 3 brings its own indentation, so none is added before
    // it.
    replacement += lineEnd;
    replacement += block.group(3);
    std::string out(text.substr(0, match->start()));
    out += replacement;
    out += text.substr(match->end());
    return out;
}

// The pattern type has to be set before the numbers: it can insert elements, such as NTT or Capo,
// with default values, and the replacements below then find them and fill in the style's values.
std::string applyTrackClipParameters(std::string_view text, const formats::SetStyle& style, int element, int track,
                                     const std::optional<std::string>& drumMap)
{
    const ClipPatterns& p = patterns();
    const auto t = static_cast<std::size_t>(track);
    const std::optional<int> type = variationPatternType(style, track);
    std::string out(text);
    if (type && *type >= 0)
        out = setClipPatternType(out, *type, drumMap);

    // These modes are stored once per style, so a track gets the same three values in every
    // element; the parameters read after them belong to the given element.
    if (const std::optional<StyleTrackModes> modes = readStyleTrackModes(style.dataPayload)) {
        out = replaceFirstValue(out, p.retrigger, std::to_string(modes->retrigger[t]));
        out = replaceFirstValue(out, p.wrapAround, std::to_string(modes->wrapAround[t]));
        out = replaceFirstValue(out, p.tension, modes->tension[t] ? "true" : "false");
    }
    if (const std::optional<ElementTrackParams> params = readElementTrackParams(style.dataPayload, element)) {
        const auto put = [&](const TextPattern& pattern, const std::optional<std::array<int, 8>>& values) {
            if (values)
                out = replaceFirstValue(out, pattern, std::to_string((*values)[t]));
        };
        put(p.ntt, params->ntt);
        put(p.ntr, params->ntr);
        put(p.noiseOffset, params->noiseOffset);
        put(p.humanizeGuitar, params->humanizeGuitar);
        put(p.capo, params->capo);
    }
    // When no valid pattern tells the type, tracks 0 and 1 count as drums. A type of -1 is not the
    // drum type, so such a track does get its key limits.
    const bool drumTrack = type ? *type == kDrumType : track <= 1;
    const auto& tracks = style.elements.at(static_cast<std::size_t>(element)).tracks;
    if (!drumTrack && t < tracks.size()) {
        out = replaceFirstValue(out, p.keyLow, std::to_string(tracks[t].lowKey));
        out = replaceFirstValue(out, p.keyHigh, std::to_string(tracks[t].highKey));
    }
    return out;
}

// Decodes the whole style on every call; for many tracks of one style it is cheaper to decode once
// and use the overload above.
std::string applyTrackClipParameters(std::string_view text, const formats::KorfItem& style, int element, int track,
                                     const std::optional<std::string>& drumMap)
{
    return applyTrackClipParameters(text, formats::decodeSetStyle(style), element, track, drumMap);
}

// Works in two stages. The first passes the item through applyKstTrackParameters once per track,
// each call building on the last. The second writes the element values straight into the payload
// of that updated item, so it must come after the first or it would work on outdated bytes.
formats::KorfItem applyPa5xTrackParameters(const formats::KorfItem& style, const formats::KstStyle& pa5xStyle)
{
    // Style-level values: each track from its clip in Var1, else from the first element with a clip for it.
    formats::KorfItem item = style;
    // Var1 turns up again when the element names are added; the second visit changes nothing
    // because its tracks are already in handled.
    std::vector<std::string> order = {"Var1"};
    for (const formats::KstElement& element : pa5xStyle.elements)
        order.push_back(element.name);
    std::set<int> handled;
    for (const std::string& name : order) {
        const auto element = std::find_if(pa5xStyle.elements.begin(), pa5xStyle.elements.end(),
                                          [&](const formats::KstElement& e) { return e.name == name; });
        if (element == pa5xStyle.elements.end())
            continue;
        for (const formats::KstClip& clip : element->clips) {
            const std::optional<int> track = clipTrackIndex(clip.name());
            // insert reports false for a track already taken, so the first clip found in this
            // order wins.
            if (!track || !handled.insert(*track).second)
                continue;
            item = style_ops::applyKstTrackParameters(item, clip, *track);
        }
    }

    // Element values, into a copy of the updated data payload.
    const formats::ByteVector oldPayload = style_ops::dataBytes(item);
    // Chunks are looked up in oldPayload and written in payload. The offsets hold for both because
    // the writes below replace single bytes and never change the size.
    formats::ByteVector payload = oldPayload;
    for (const formats::KstElement& element : pa5xStyle.elements) {
        const std::optional<int> e = sceneElementIndex(element.name);
        if (!e)
            continue;
        const std::optional<ChunkRef> trackBlock = findElementChunk(oldPayload, *e, formats::kStyleTrackTableChunk);
        if (!trackBlock)
            continue;
        std::uint8_t* b = payload.data() + trackBlock->bodyOffset();
        const std::size_t size = trackBlock->bodySize();
        // Unlike the first stage, nothing is marked as handled here: if two clips of an element
        // name the same track, the later one overwrites what the earlier one wrote.
        for (const formats::KstClip& clip : element.clips) {
            const std::optional<int> track = clipTrackIndex(clip.name());
            if (!track)
                continue;
            const auto t = static_cast<std::size_t>(*track);
            const auto& d = clip.description();
            const auto value = [&](std::string_view tag) { return style_ops::xmlIntAttribute(d, tag, "value"); };
            const auto ntt = value("NTT");
            const auto ntr = value("NTR");
            const auto noise = value("NoiseOffset");
            const auto humanize = value("HumanizeGuitar");
            const auto capo = value("Capo");
            const auto keyLow = value("KeyLow");
            const auto keyHigh = value("KeyHigh");
            if (size >= kTrackBlockWithNtt) {
                // A clip without NTT or NTR leaves those bits as they were. With a stored 0x21 and
                // NTT 2, the low bits are cleared and set to give 0x22, and NTR stays on.
                std::uint8_t& modes = b[kNttBase + t];
                if (ntt)
                    modes = static_cast<std::uint8_t>((modes & ~kNttMask) | (*ntt & kNttMask));
                if (ntr)
                    modes = static_cast<std::uint8_t>((modes & ~kNtrBit) | ((*ntr & 1) ? kNtrBit : 0));
            }
            if (size >= kTrackBlockWithGuitar) {
                // A missing or out-of-range value becomes 0, so these three bytes are written for
                // every clip, in contrast to NTT and NTR. A noise offset of -1 is stored as 0xFF,
                // which signedByte turns back into -1.
                const auto inRange = [](const std::optional<long long>& v, long long low, long long high) {
                    return v && *v >= low && *v <= high ? *v : 0;
                };
                b[kNoiseOffsetBase + 3 * t] = static_cast<std::uint8_t>(inRange(noise, -127, 127));
                b[kNoiseOffsetBase + 3 * t + 1] = static_cast<std::uint8_t>(inRange(humanize, 0, 127));
                b[kNoiseOffsetBase + 3 * t + 2] = static_cast<std::uint8_t>(inRange(capo, 0, 127));
            }
            // Both limits must be present, in order and within 0 to 127, or neither is written;
            // this avoids pairing a new limit with an old one. Tracks 0 and 1 are left alone, and
            // the track's whole record has to fit in the block.
            if (*track >= 2 && keyLow && keyHigh && *keyLow >= 0 && *keyLow <= *keyHigh && *keyHigh <= 127 &&
                formats::kStyleTrackRecordSize * (t + 1) <= size) {
                b[formats::kStyleTrackRecordSize * t + formats::kTrackRecordLowKey] =
                    static_cast<std::uint8_t>(*keyLow);
                b[formats::kStyleTrackRecordSize * t + formats::kTrackRecordHighKey] =
                    static_cast<std::uint8_t>(*keyHigh);
            }
        }
    }
    return style_ops::replaceStyleData(item, oldPayload, payload);
}

namespace {

// The blank after the number keeps CV1 from matching CV10 or CV12.
TextPattern chordVariationChordPattern(int chordVariation)
{
    return TextPattern("<CV" + std::to_string(chordVariation) + R"re( root="([^"]+)" chord="([^"]+)")re");
}

} // namespace

// Reads the kind of line that applyChordVariationXml writes and returns root and chord name joined
// by a blank, or nullopt when the description has no line for this number.
std::optional<std::string> pa5xChordVariationChord(const formats::KstClip& clip, int chordVariation)
{
    // A conversion asks for the same few numbers hundreds of times a style: each thread compiles their patterns
    // once. Numbers no style holds are compiled for the call alone, so no file can make the cache grow.
    constexpr int kCachedNumbers = 16;
    // Being thread_local, the map needs no lock. Its nodes do not move when others are added, so
    // the pointer taken below stays valid.
    thread_local std::map<int, TextPattern> cached;
    // Declared outside the branch because pattern points into it and is still used after the
    // branch ends.
    std::optional<TextPattern> uncached;
    const TextPattern* pattern = nullptr;
    if (chordVariation >= 0 && chordVariation < kCachedNumbers) {
        auto found = cached.find(chordVariation);
        if (found == cached.end())
            found = cached.emplace(chordVariation, chordVariationChordPattern(chordVariation)).first;
        pattern = &found->second;
    }
    else {
        pattern = &uncached.emplace(chordVariationChordPattern(chordVariation));
    }
    // A clip without a description searches an empty string and finds nothing. The local copy has
    // to outlive the match, whose groups are read from it.
    const std::string description = clip.description().value_or(std::string());
    const std::optional<formats::TextMatch> match = pattern->search(description);
    if (!match)
        return std::nullopt;
    const MatchedText found(description, *match);
    return std::string(found.group(1)) + " " + std::string(found.group(2));
}

} // namespace brovane::convert
