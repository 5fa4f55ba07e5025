/*
 * Makes one multisample per channel, gives each slice a sample and a key of its own, and ties the
 * parts together: zones point at samples by index, the Sound calls its multisamples by id.
 */
#include "testing/time_slice_fixtures.h"

namespace brovane::testing {

void addTimeSliceTemplate(ResourceSetSpec& spec, const TimeSliceTemplateOptions& o)
{
    FixtureResources& r = spec.resources;
    r.layout = o.layout;
    FixtureSound sound{o.name, o.bank, o.slot, {}};
    const int channels = o.stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        FixtureMultisample multisample;
        multisample.name = o.name + (o.stereo ? (c == 0 ? " L" : " R") : "");
        multisample.id = fixtureId(0x05, o.idTag, static_cast<std::uint32_t>(c));
        multisample.zones.push_back(
            FixtureZone{-1, static_cast<std::uint8_t>(o.firstKey - 1), static_cast<std::uint8_t>(o.firstKey - 1)});
        for (int l = 0; l < o.slices; ++l) {
            FixtureSample sample;
            sample.name = o.name + "(" + std::to_string(l) + ")";
            // Left ids run from 1 and right ids from 101, so they stay apart for up to 100 slices
            // per channel.
            sample.id = fixtureId(0x45, o.idTag, static_cast<std::uint32_t>(100 * c + l + 1));
            sample.audio.assign(static_cast<std::size_t>(40 + l), static_cast<std::int16_t>(1000 * (l + 1)));
            // Read before the push_back, so slot and zone index both name this sample's own
            // position.
            sample.slot = static_cast<std::uint8_t>(r.samples.size());
            sample.rootKey = static_cast<std::uint8_t>(o.firstKey + l);
            multisample.zones.push_back(
                FixtureZone{static_cast<int>(r.samples.size()), sample.rootKey, sample.rootKey});
            r.samples.push_back(sample);
        }
        sound.calls.push_back(multisample.id);
        r.multisamples.push_back(multisample);
    }
    spec.sounds.push_back(sound);
}

} // namespace brovane::testing
