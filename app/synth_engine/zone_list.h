#pragma once
// What a header needs to pass zones on without reading them: the zone's name, its shared pointer and a list of them.
// Code that reads or makes a zone includes app/synth_engine/synth_zone.h.
#include "app/synth_engine/sample_view.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace brovane::synth_engine {

template <class T, std::size_t N> class RetireRing;

struct SynthZone;
using ZonePtr = std::shared_ptr<const SynthZone>;
using ZoneList = std::vector<ZonePtr>;

// The zones of ended voices on their way from the render thread to the thread that lets them go.
using ZoneRetireRing = RetireRing<ZonePtr, 1024>;

} // namespace brovane::synth_engine
