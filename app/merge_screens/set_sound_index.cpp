#include "app/merge_screens/set_sound_index.h"

#include "app/devices/midi_devices.h"

#include <stdexcept>
#include <utility>

namespace brovane::merge_screens {

namespace {

void updateDevices()
{
    try {
        devices::updateSynthMidiOutput();
    }
    catch (const std::logic_error&) {
        // No MIDI devices were made (a self-test run, a tool): there is no output list to refresh.
    }
}

struct SetSoundIndexState {
    merge::ResourceIndexPtr current;
    merge::ResourceIndexPtr currentKst;
    std::function<void()> update = updateDevices;
};

SetSoundIndexState& state()
{
    static SetSoundIndexState instance;
    return instance;
}

} // namespace

merge::ResourceIndexPtr currentSetSoundIndex()
{
    return state().current;
}

void publishSetSoundIndex(merge::ResourceIndexPtr index)
{
    if (index == state().current)
        return;
    state().current = std::move(index);
    if (state().update)
        state().update();
}

merge::ResourceIndexPtr currentKstSoundIndex()
{
    return state().currentKst;
}

void publishKstSoundIndex(merge::ResourceIndexPtr index)
{
    if (index == state().currentKst)
        return;
    state().currentKst = std::move(index);
    if (state().update)
        state().update();
}

merge::ResourceIndexPtr anyResourceIndex(const merge::MergeWorkspace& workspace)
{
    merge::ResourceIndexPtr index = workspace.setA().index ? workspace.setA().index : workspace.setB().index;
    publishSetSoundIndex(index);
    return index;
}

std::function<void()> setSynthOutputUpdater(std::function<void()> update)
{
    return std::exchange(state().update, std::move(update));
}

} // namespace brovane::merge_screens
