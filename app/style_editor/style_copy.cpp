/*
 * Builds changed copies of style data: the Pa5X functions turn style bytes into new style bytes,
 * the Pa4X settings copy turns an item into a new item, and their inputs stay as they are. A Pa5X
 * copy that changes something ends in writePattern, either straight away for an emptied track or
 * through replaceKstTrackNotes, which first makes sure the track exists. The whole-element copy
 * feeds the bytes of one track copy into the next, so an exception half way leaves the caller with
 * its old bytes. The other functions turn stored or typed choices into valid indexes and names.
 */
#include "app/style_editor/style_copy.h"

#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/style_editor_types.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::style_editor {
namespace {

// Every time goes to -1: the target keeps its sound set-up at tick 0 and nothing else of its own.
const formats::KstTimeMap kKeepSoundOnly = [](std::int64_t) -> std::int64_t { return -1; };

// The result points into `element.clips`, so the element must outlive it. With two clips of one
// name the first wins.
const formats::KstClip* clipNamed(const formats::KstElement& element, std::string_view name)
{
    const auto found = std::find_if(element.clips.begin(), element.clips.end(),
                                    [&](const formats::KstClip& clip) { return clip.name() == name; });
    return found == element.clips.end() ? nullptr : &*found;
}

formats::SharedBytes writePattern(const formats::SharedBytes& bytes, std::string_view element, std::string_view track,
                                  const formats::NoteClip& pattern)
{
    // Just the length and the notes are carried over; whatever else the given pattern holds stays
    // at the defaults of a fresh NoteClip.
    formats::NoteClip notes;
    notes.length = pattern.length;
    notes.notes = pattern.notes;
    return formats::SharedBytes(formats::writeKstTrackPattern(bytes, element, track, notes, kKeepSoundOnly));
}

formats::SharedBytes ensureTrack(const formats::SharedBytes& bytes, std::string_view element, std::string_view track)
{
    // The sizes are compared first so that std::equal can't run past the end of `bytes`. When the
    // track was already there, the given slice goes back and the identical new copy is dropped.
    formats::ByteVector ensured = formats::ensureKstTrack(bytes, element, track);
    if (ensured.size() == bytes.size() && std::equal(ensured.begin(), ensured.end(), bytes.begin()))
        return bytes;
    return formats::SharedBytes(std::move(ensured));
}

} // namespace

formats::SharedBytes copyKstTrack(const formats::SharedBytes& target, std::string_view targetElement,
                                  std::string_view targetTrack, const formats::SharedBytes& source,
                                  std::string_view sourceElement, std::string_view sourceTrack)
{
    // Both elements are held as locals because `clip` below points into `from` until the notes are
    // taken out of it.
    const formats::KstElement from = kstStyleElement(source, sourceElement);
    const formats::KstElement to = kstStyleElement(target, targetElement);
    // Both numbers must match, not just the length of the bar: 3/4 into 6/8 is refused although
    // both last three quarter notes.
    if (from.meterNumerator != to.meterNumerator || from.meterDenominator != to.meterDenominator)
        throw shell::UserError("Metri i elementeve është i ndryshëm: s'mund të kopjohet.");
    const formats::KstClip* clip = clipNamed(from, sourceTrack);
    if (clip == nullptr) {
        // Nothing to empty: the target's own slice goes back, which a caller comparing with
        // isSameSliceAs reads as "nothing changed".
        if (clipNamed(to, targetTrack) == nullptr)
            return target;
        formats::NoteClip empty;
        // An empty pattern still needs a length; the longest clip of the target element is taken,
        // so the emptied track is as long as the longest one beside it.
        empty.length = maxElementTrackLength(to);
        return writePattern(target, targetElement, targetTrack, empty);
    }
    return replaceKstTrackNotes(target, targetElement, targetTrack, clip->notePattern());
}

formats::SharedBytes replaceKstTrackNotes(const formats::SharedBytes& style, std::string_view element,
                                          std::string_view track, const formats::NoteClip& notes)
{
    // The track has to exist before its pattern is written, so the bytes with the track added are
    // what writePattern works on.
    return writePattern(ensureTrack(style, element, track), element, track, notes);
}

formats::SharedBytes copyPadToKstTrack(const formats::SharedBytes& style, std::string_view element,
                                       std::string_view track, const formats::SharedBytes& pad)
{
    const formats::KstNode root = formats::parseKstArchive(pad);
    const formats::KstNode* midi = root.child("Main.mid");
    if (midi == nullptr || midi->data.empty())
        throw shell::UserError("Ky Pad s'ka MIDI.");
    // The pad's MIDI is wrapped as a clip that bears the target track's name, so its notes come
    // out through the same notePattern() as those of a style's own track.
    const formats::KstClip clip{std::string(track), formats::readMidiFile(midi->data.view())};
    return replaceKstTrackNotes(style, element, track, clip.notePattern());
}

formats::SharedBytes copyKstElementTracks(const formats::SharedBytes& target, std::string_view targetElement,
                                          const formats::SharedBytes& source, std::string_view sourceElement)
{
    // A list instead of a set keeps the files in the order they are met. A source with Bass and
    // Drum and a target with Drum and Acc1 give Bass, Drum, Acc1; Acc1 has no source clip, so
    // copyKstTrack empties it.
    std::vector<std::string> names;
    for (const formats::KstClip& clip : kstStyleElement(source, sourceElement).clips)
        if (std::find(names.begin(), names.end(), clip.name()) == names.end())
            names.push_back(clip.name());
    for (const formats::KstClip& clip : kstStyleElement(target, targetElement).clips)
        if (std::find(names.begin(), names.end(), clip.name()) == names.end())
            names.push_back(clip.name());
    // Each copy starts from the bytes the last one returned; starting from `target` again would
    // lose the tracks already copied.
    formats::SharedBytes bytes = target;
    for (const std::string& name : names)
        bytes = copyKstTrack(bytes, targetElement, name, source, sourceElement, name);
    return bytes;
}

KstCopyChoices resolveKstCopyChoices(const KstCopyStored& stored, const std::vector<const formats::KstStyle*>& styles,
                                     const std::vector<const formats::KstFileRef*>& pads,
                                     const formats::KstStyle& onScreen, const formats::KstElement& element)
{
    // The indexes start at -1, and each fallback below runs just while its index is still -1.
    KstCopyChoices choices;
    const auto styleAt = [&](std::size_t i) { return static_cast<int>(i); };
    // The index counts if the style at that place still bears the stored file name. A stored index
    // without a stored name is passed over, since an empty optional equals no string.
    if (stored.sourceStyleIndex && *stored.sourceStyleIndex >= 0 &&
        *stored.sourceStyleIndex < static_cast<int>(styles.size()) &&
        styles[static_cast<std::size_t>(*stored.sourceStyleIndex)]->fileName == stored.sourceStyle)
        choices.sourceStyle = *stored.sourceStyleIndex;
    // A stored name whose index no longer fits is not searched for elsewhere in the list; the
    // style on the screen is the next choice, then the first of the list.
    for (std::size_t i = 0; choices.sourceStyle < 0 && i < styles.size(); ++i)
        if (styles[i]->fileName == onScreen.fileName)
            choices.sourceStyle = styleAt(i);
    if (choices.sourceStyle < 0 && !styles.empty())
        choices.sourceStyle = 0;
    if (choices.sourceStyle >= 0) {
        const formats::KstStyle& style = *styles[static_cast<std::size_t>(choices.sourceStyle)];
        const auto named = [&](const std::string& name) {
            return std::find_if(style.elements.begin(), style.elements.end(),
                                [&](const formats::KstElement& e) { return e.name == name; });
        };
        // The stored element is kept if the chosen style has one of that name, even when the
        // fallback above moved to another style.
        if (stored.sourceElement && named(*stored.sourceElement) != style.elements.end())
            choices.sourceElement = *stored.sourceElement;
        else if (!style.elements.empty())
            choices.sourceElement = style.elements.front().name;
        // A style without elements leaves the name empty; the search then ends at end() and the
        // track stays empty too.
        const auto sourceElement = named(choices.sourceElement);
        if (sourceElement != style.elements.end() && !sourceElement->clips.empty()) {
            if (stored.sourceTrack && clipNamed(*sourceElement, *stored.sourceTrack) != nullptr)
                choices.sourceTrack = *stored.sourceTrack;
            else
                choices.sourceTrack = sourceElement->clips.front().name();
        }
    }
    // Checked against the known part files and not against the element's clips: a part the element
    // lacks is a valid target, because the copy makes the missing track.
    if (stored.targetTrack &&
        std::find(kKstPartFiles.begin(), kKstPartFiles.end(), *stored.targetTrack) != kKstPartFiles.end())
        choices.targetTrack = *stored.targetTrack;
    else
        choices.targetTrack = element.clips.empty() ? std::string("Bass.pdc") : element.clips.front().name();
    for (std::size_t i = 0; choices.pad < 0 && i < pads.size(); ++i)
        if (pads[i]->relativePath == stored.padPath)
            choices.pad = static_cast<int>(i);
    if (choices.pad < 0 && !pads.empty())
        choices.pad = 0;
    return choices;
}

std::vector<int> settingsScopeElements(const std::string& scope)
{
    // The lists need not ascend: copyTrackSettingsToElements writes its targets in the order given
    // here.
    if (scope == "all")
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    if (scope == "var")
        return {0, 1, 2, 3};
    if (scope == "fill")
        return {6, 7, 13, 14, 10};
    if (scope == "intro")
        return {4, 5, 12, 8, 9, 11};
    // std::stoi stops at the first character that is no digit, so `used` tells whether the whole
    // text was a number: "3x" uses 1 of 2 characters and is refused. For an empty text `used`
    // equals the size, 0, and it is the element still at -1 that refuses it.
    std::size_t used = 0;
    int element = -1;
    try {
        element = std::stoi(scope, &used);
    }
    catch (const std::exception&) {
        used = 0;
    }
    if (used != scope.size() || element < 0 || element > 14)
        throw shell::UserError("Element i panjohur");
    return {element};
}

formats::KorfItem copyTrackSettingsToElements(const formats::KorfItem& style, int sourceElement,
                                              std::optional<int> track, const std::vector<int>& targets,
                                              bool copyExpression, bool copyRange, bool copySound)
{
    // Decoded once from the given style, so the values copied don't depend on what the loop has
    // written. A source index out of range throws from at().
    const formats::SetStyle decoded = formats::decodeSetStyle(style);
    const formats::StyleElement& source = decoded.elements.at(static_cast<std::size_t>(sourceElement));
    formats::KorfItem result = style;
    for (const int target : targets) {
        if (target == sourceElement)
            continue;
        for (int t = 0; t < 8; ++t) {
            // No track means all eight; a source element that holds fewer tracks than that is
            // skipped for the rest.
            if ((track && *track != t) || static_cast<std::size_t>(t) >= source.tracks.size())
                continue;
            const formats::ElementTrack& from = source.tracks[static_cast<std::size_t>(t)];
            style_ops::TrackSettings settings;
            if (copyExpression)
                settings.expression = from.expression;
            if (copySound)
                settings.sound = from.sound;
            // The drum tracks play their whole kit: a key range there would silence notes.
            if (copyRange && t >= 2) {
                settings.lowKey = from.lowKey;
                settings.highKey = from.highKey;
            }
            // The low key stands for the whole range, as both keys are set together. With the
            // range alone ticked, tracks 0 and 1 end here and nothing is written for them.
            if (!settings.expression && !settings.sound && !settings.lowKey)
                continue;
            // The writes add up: each starts from the item the one before it returned.
            result = style_ops::setTrackSettings(result, settings, t, target);
        }
    }
    return result;
}

// Elements 0 to 3 form one kind and 4 to 14 the other: 2 gives 0, 1, 3, and 5 gives 4 and 6 to 14.
std::vector<int> copyAllTargets(int element)
{
    std::vector<int> targets;
    const bool variation = element < 4;
    for (int e = variation ? 0 : 4; e < (variation ? 4 : 15); ++e)
        if (e != element)
            targets.push_back(e);
    return targets;
}

} // namespace brovane::style_editor
