#include "app/style_editor/mixer_strips.h"

#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/style_editor/midi_tools.h"
#include "app/style_editor/style_editor_types.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <cmath>

namespace brovane::style_editor {

namespace {

std::optional<int> bodyByte(const formats::StyleTrackSettings& settings, std::size_t at)
{
    return at < settings.body.size() ? std::optional<int>(settings.body[at]) : std::nullopt;
}

std::vector<std::size_t> allNotesFromZero(const formats::NoteClip& clip, std::int64_t offset)
{
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < clip.notes.size(); ++i)
        if (clip.notes[i].start + offset >= 0 && clip.notes[i].pitch >= 0 && clip.notes[i].pitch <= 127)
            chosen.push_back(i);
    return chosen;
}

} // namespace

std::string panLabel(std::optional<int> pan)
{
    if (!pan)
        return "—";
    if (*pan == 64)
        return "C";
    return *pan < 64 ? "L" + std::to_string(64 - *pan) : "R" + std::to_string(*pan - 64);
}

std::vector<std::uint8_t> liveControlChange(int channel, int controller, int value)
{
    return {static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), static_cast<std::uint8_t>(controller & 0x7F),
            static_cast<std::uint8_t>(value & 0x7F)};
}

std::vector<StripInputs> pa4xStrips(const formats::SetStyle& style, int element)
{
    std::vector<StripInputs> strips;
    const formats::StyleElement* shown = element >= 0 && static_cast<std::size_t>(element) < style.elements.size()
                                             ? &style.elements[static_cast<std::size_t>(element)]
                                             : nullptr;
    for (int t = 0; t < formats::kStyleTrackCount; ++t) {
        StripInputs strip;
        strip.name = formats::kStyleTrackNames[static_cast<std::size_t>(t)];
        if (shown != nullptr && static_cast<std::size_t>(t) < shown->tracks.size()) {
            strip.expression = shown->tracks[static_cast<std::size_t>(t)].expression;
            strip.sound = shown->tracks[static_cast<std::size_t>(t)].sound;
        }
        if (static_cast<std::size_t>(t) < style.trackSettings.size()) {
            strip.volume = bodyByte(style.trackSettings[static_cast<std::size_t>(t)], style_ops::kTrackVolumeInBody);
            strip.pan = bodyByte(style.trackSettings[static_cast<std::size_t>(t)], style_ops::kTrackPanInBody);
        }
        strip.liveChannel = t;
        strip.position = t;
        strips.push_back(std::move(strip));
    }
    return strips;
}

std::vector<StripInputs> kstStrips(const formats::KstElement& element,
                                   const std::vector<std::pair<std::string, int>>& trackList)
{
    std::vector<StripInputs> strips;
    for (std::size_t i = 0; i < element.clips.size(); ++i) {
        const formats::KstClip& clip = element.clips[i];
        StripInputs strip;
        strip.clip = clip.name();
        strip.name = clip.name();
        if (strip.name.size() > 4 && strip.name.ends_with(".pdc"))
            strip.name.resize(strip.name.size() - 4);
        strip.sound = clip.programSelection();
        strip.expression = clip.controllerValue(11);
        strip.volume = clip.controllerValue(7);
        strip.pan = clip.controllerValue(10);
        for (std::size_t p = 0; p < kKstPartFiles.size(); ++p)
            if (clip.name() == kKstPartFiles[p])
                strip.liveChannel = static_cast<int>(8 + p);
        strip.position = static_cast<int>(i);
        for (std::size_t p = 0; p < trackList.size(); ++p)
            if (trackList[p].first == strip.name) {
                strip.position = static_cast<int>(p);
                break;
            }
        strips.push_back(std::move(strip));
    }
    return strips;
}

int scaleVelocitiesAroundMean(formats::NoteClip& clip, const std::vector<std::size_t>& notes, double factor)
{
    if (notes.empty())
        return 0;
    double sum = 0;
    for (const std::size_t i : notes)
        sum += clip.notes.at(i).velocity;
    const double mean = sum / static_cast<double>(notes.size());
    int changed = 0;
    for (const std::size_t i : notes) {
        formats::ClipNote& note = clip.notes[i];
        const int scaled = std::clamp(static_cast<int>(std::round((note.velocity - mean) * factor + mean)), 1, 127);
        if (scaled != note.velocity) {
            note.velocity = scaled;
            ++changed;
        }
    }
    return changed;
}

formats::KorfItem scaleTrackDynamics(const formats::KorfItem& style, int element, int cv, int track, double factor)
{
    return formats::editStyleVerified(
               style,
               [&](formats::StyleContent& content) {
                   style_ops::transformTrackNotes(
                       content, element, cv, track, false, [factor](formats::NoteClip& clip, std::int64_t offset) {
                           return scaleVelocitiesAroundMean(clip, allNotesFromZero(clip, offset), factor) > 0;
                       });
               })
        .item;
}

formats::ByteVector scaleKstClipDynamics(const formats::SharedBytes& bytes, std::string_view elementName,
                                         const std::string& clip, double factor)
{
    return editKstClips(
        bytes, elementName, clip,
        [factor](formats::NoteClip& notes) {
            return scaleVelocitiesAroundMean(notes, allNotesFromZero(notes, 0), factor) > 0;
        },
        false);
}

void toggleMark(std::set<int>& marks, int position)
{
    if (!marks.erase(position))
        marks.insert(position);
}

} // namespace brovane::style_editor
