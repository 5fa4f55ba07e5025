#pragma once
// The five controls of the DJ decks that a controller learned in the synth MIDI map drives. The decks live above
// the synth: the program hands them in as a link.
#include <string_view>

namespace brovane::synth_model {

// The DJ decks as the synth's controls see them; deck 0 is A, 1 is B.
class DjDeckLink {
  public:
    virtual ~DjDeckLink() = default;
    virtual void setDeckVolume(int deck, double volume) = 0;
    virtual void setCrossfade(double x) = 0;
    virtual void toggleDeck(int deck) = 0;
};

// "djA", "djB" and "djCross" set deck A's volume, deck B's volume and the crossfade to value / 127; "djPlayA" and
// "djPlayB" toggle their deck on a press (value 64 and more) and ignore the release. False for any other control
// (nothing is done), and without a link.
bool applySynthControl(std::string_view control, int value, DjDeckLink* link);

} // namespace brovane::synth_model
