// The live page's shortcut bar: transposition with its two press buttons, the HOLD switches and what the bar's
// buttons read.
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>

namespace brovane::synth_screen {

void SynthScreenState::setTranspose(int semitones)
{
    const int kept = std::clamp(semitones, -12, 12);
    if (kept == m_play.transposeSemitones)
        return;
    setStateAndNotify([&] { m_play.transposeSemitones = kept; });
}

void SynthScreenState::setTercaHold(bool on)
{
    setStateAndNotify([&] {
        tercaHold = on;
        m_play.showStatus(on ? synth_model::StatusText{"Terca HOLD: terca mbetet kur ndërron tingullin."}
                             : synth_model::StatusText{"Terca HOLD u fik."});
    });
}

void SynthScreenState::setScalaHold(bool on)
{
    setStateAndNotify([&] {
        scalaHold = on;
        m_play.showStatus(on ? synth_model::StatusText{"Scala HOLD: mikrotonet mbeten kur ndërron tingullin."}
                             : synth_model::StatusText{"Scala HOLD u fik."});
    });
}

void SynthScreenState::transposeButtonEvent(int step, bool pressed, bool cancelled)
{
    if (pressed && !cancelled) {
        ++transposeKeysDown;
        if (transposeKeysDown >= 2) {
            transposeBothHeld = true;
            setTranspose(0);
        }
        return;
    }
    // A cancel on a button that was never pressed here (a grab lost before the press arrived) has nothing to end.
    transposeKeysDown = std::max(0, transposeKeysDown - 1);
    if (!transposeBothHeld && !cancelled)
        setTranspose(m_play.transposeSemitones + step);
    if (transposeKeysDown == 0)
        transposeBothHeld = false;
}

int SynthScreenState::microtunedNoteCount() const
{
    return m_play.microtunedNoteCount();
}

std::string SynthScreenState::transposeBarText() const
{
    const int t = m_play.transposeSemitones;
    if (t == 0)
        return "00";
    return t > 0 ? "+" + std::to_string(t) : std::to_string(t);
}

std::string SynthScreenState::tercaButtonText() const
{
    return tr("TERCA") + "  " + m_play.harmonyRootName();
}

std::string SynthScreenState::scalaButtonText() const
{
    const int count = microtunedNoteCount();
    return count > 0 ? tr("SCALA") + "  " + std::to_string(count) : tr("SCALA");
}

} // namespace brovane::synth_screen
