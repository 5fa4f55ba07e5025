#pragma once
// What a controller learned onto one of the synth MIDI map's controls drives. So far the five controls of the DJ
// decks, which live above the synth: the program hands them in as a link.
#include <string_view>

namespace brovane::synth_model {

// The DJ decks as the synth's controls see them; deck 0 is A, 1 is B.
class SynthWindowLink {
  public:
    virtual ~SynthWindowLink() = default;
    virtual void setDeckVolume(int deck, double volume) = 0;
    virtual void setCrossfade(double x) = 0;
    virtual void toggleDeck(int deck) = 0;
};

// "djA", "djB" and "djCross" set deck A's volume, deck B's volume and the crossfade to value / 127; "djPlayA" and
// "djPlayB" toggle their deck on a press (value 64 and more) and ignore the release. False for any other control
// (nothing is done), and without a link.
bool applySynthControl(std::string_view control, int value, SynthWindowLink* link);

} // namespace brovane::synth_model
