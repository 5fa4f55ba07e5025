#pragma once
// What the engine plays from: a source answers the zones of a note of the sound at an address. Rooms that hand
// sources to an engine, or write one, include this instead of the whole engine.
#include "app/synth_engine/zone_list.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

// One source of sounds: a loaded library bank, the sounds of the synth window's parts, or an open set's sounds.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    virtual std::string name() const = 0;
    // The zones of a note of the sound at an address; empty when the source has none.
    virtual ZoneList zonesFor(int /*msb*/, int /*lsb*/, int /*program*/, int /*note*/, int /*velocity*/,
                              bool /*isDrum*/) const
    {
        return {};
    }
    // The same zones appended to `out`, whose storage the engine keeps from note to note. By default they come
    // through zonesFor; a source that holds its zones ready appends them here without making a list.
    virtual void appendZones(int msb, int lsb, int program, int note, int velocity, bool isDrum, ZoneList& out) const
    {
        for (auto& zone : zonesFor(msb, lsb, program, note, velocity, isDrum))
            out.push_back(std::move(zone));
    }
    // A part was given the program at the address: a source whose records for it are not made yet asks for them
    // now, ahead of the first note. On the thread that handles MIDI: it takes no lock and allocates nothing.
    virtual void programChosen(int /*msb*/, int /*lsb*/, int /*program*/) const {}
    // True while the zones of the note are being made (a set Sound whose samples a worker still decodes): a note
    // that finds none now finds them once they are. On the thread that starts notes: no lock, no allocation.
    virtual bool zonesPending(int /*msb*/, int /*lsb*/, int /*program*/, int /*note*/) const { return false; }
    // Answered only by the source over an open set's sounds.
    virtual bool isSetSource() const { return false; }
    // (General MIDI program, drum kit) of the set's sound at the address; none when it holds none there.
    virtual std::optional<std::pair<int, bool>> gmSoundAt(int /*msb*/, int /*lsb*/, int /*program*/) const
    {
        return std::nullopt;
    }
    // A key of a set drum kit whose layer plays a sample shared by many nameless keys: it stays silent.
    virtual bool isSilentDrumKey(int /*msb*/, int /*lsb*/, int /*program*/, int /*note*/, int /*velocity*/) const
    {
        return false;
    }
};
using SoundSourceList = std::vector<std::shared_ptr<const SoundSource>>;

} // namespace brovane::synth_engine
