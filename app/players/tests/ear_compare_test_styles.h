#pragma once
// Two versions of a small style for the ear comparison's tests: a kick a beat on both sides, a held bass whose sound
// and volume differ, and a Fill1 that only B has.
#include "app/formats/playable_style.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::players::test {

using formats::PlayableElement;
using formats::PlayableEvent;
using formats::PlayablePattern;
using formats::PlayableStyle;
using formats::PlayableTrack;

inline PlayableTrack track(int index, std::vector<PlayableEvent> events,
                           std::optional<formats::SoundAddress> sound = {}, int volume = 100)
{
    PlayableTrack t;
    t.index = index;
    t.sound = sound;
    t.volume = volume;
    t.patterns.push_back(PlayablePattern{std::move(events), 1536});
    return t;
}

inline PlayableElement element(std::string name, std::vector<PlayableTrack> tracks)
{
    PlayableElement e;
    e.name = std::move(name);
    e.length = 1536;
    for (PlayableTrack& t : tracks)
        e.tracks[static_cast<std::size_t>(t.index)] = std::move(t);
    return e;
}

inline PlayableEvent on(std::int64_t tick, int note)
{
    return {tick, 144, note, 100, -1, 0};
}
inline PlayableEvent off(std::int64_t tick, int note)
{
    return {tick, 128, note, 0, -1, 0};
}

// A: a kick a beat and a bass with sound 0.0.33; B: the same kick, the bass on 121.2.34 at volume 90, and a Fill1
// of its own. A is at 100 BPM, B at 90.
inline std::pair<PlayableStyle, PlayableStyle> versions(const std::string& nameA = "Pop Ballad",
                                                        const std::string& nameB = "Pop Ballad")
{
    const std::vector<PlayableEvent> kicks{on(0, 36),   off(96, 36),  on(384, 36),  off(480, 36),
                                           on(768, 36), off(864, 36), on(1152, 36), off(1248, 36)};
    PlayableStyle a{nameA, 100, {}};
    a.elements["Var1"] = element("Var1", {track(0, kicks), track(2, {on(0, 48), off(1400, 48)}, {{0, 0, 33}})});
    PlayableStyle b{nameB, 90, {}};
    b.elements["Var1"] = element("Var1", {track(0, kicks), track(2, {on(0, 48), off(1400, 48)}, {{121, 2, 34}}, 90)});
    b.elements["Fill1"] = element("Fill1", {track(0, {on(0, 38), off(96, 38)})});
    return {std::move(a), std::move(b)};
}

} // namespace brovane::players::test
