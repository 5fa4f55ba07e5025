/*
 * Turns taps and presses into changes of the play state and of a few fields kept here, and builds
 * the texts that show them. Most changes run inside m_links.change, so a new value and its status
 * line reach the window in one redraw. The two transposition buttons go through a press counter
 * first and end in setTranspose, which alone writes the semitones. The text and choice methods
 * keep no copy of their results: they read the play state, the pads and the links afresh at each
 * call.
 */
#include "app/synth_screen/live_controls.h"

#include "app/synth_model/harmoniser.h"
#include "app/synth_window/synth_window.h"

#include <algorithm>
#include <utility>

namespace brovane::synth_screen {

using synth_model::lowerPart;
using synth_window::partCount;

// The play state, the pads and the current part are kept as references, so they must outlive this
// object. Writing m_currentPart changes the owner's variable itself.
LiveControls::LiveControls(shell::PageContext& context, synth_model::SynthPlayState& play, const IsoPads& isoPads,
                           int& currentPart, Links links)
    : m_context(context), m_play(play), m_isoPads(isoPads), m_currentPart(currentPart), m_links(std::move(links))
{
}

// ---- The layer strip and the side column ----

void LiveControls::toggleIso()
{
    m_play.toggleIso();
    // The switch is already flipped here, so the change is empty and serves just for the redraw.
    // The link has to take an empty function.
    m_links.change({});
}

void LiveControls::toggleHarmony()
{
    m_play.toggleHarmony();
    m_links.change({});
}

void LiveControls::tapLiveLayer(int part)
{
    if (part < 0 || part >= partCount)
        return;
    m_links.change([&] {
        // The part becomes current even when it has no sound; only the on switch depends on one.
        m_currentPart = part;
        auto& p = m_play.parts[static_cast<std::size_t>(part)];
        if (p.sound)
            p.on = !p.on;
    });
}

void LiveControls::setHarmonyLevel(double level)
{
    const double kept = std::clamp(level, 0.0, 1.0);
    // The synth and the window get the same clamped value: a level of 1.4 reaches both as 1.0.
    m_links.harmonyLevelChanged(kept);
    m_links.change([&] { m_harmonyVolume = kept; });
}

void LiveControls::restoreHarmonyVolume(double level)
{
    m_harmonyVolume = std::clamp(level, 0.0, 1.0);
}

void LiveControls::openMicroTuner()
{
    if (m_showMicroTuner)
        m_showMicroTuner();
}

std::string LiveControls::liveLayerShortLabel(int part)
{
    // Parts count from 0 and labels from 1, so part 0 reads "U1".
    return part == lowerPart ? std::string("L") : "U" + std::to_string(part + 1);
}

std::string LiveControls::liveLayerSoundName(int part) const
{
    if (const auto sound = m_links.partSound(part))
        return sound->name;
    return tr("bosh");
}

bool LiveControls::liveLayerLit(int part) const
{
    const auto& p = m_play.parts[static_cast<std::size_t>(part)];
    // A part switched on without a sound stays unlit. The part must be a valid index, as no range
    // is tested here.
    return p.on && p.sound.has_value();
}

std::string LiveControls::transposeStepperText() const
{
    const int t = m_play.transposeSemitones;
    return t > 0 ? "+" + std::to_string(t) : std::to_string(t);
}

std::string LiveControls::microTunerButtonText() const
{
    if (microtunedNoteCount() > 0)
        return tr("MIKROTUNER · {s}", {{"s", m_play.scaleName}});
    return tr("MIKROTUNER");
}

std::string LiveControls::isoPadsButtonText() const
{
    if (m_isoPads.anyHeld())
        return tr("ISO PADS · {n}", {{"n", std::to_string(m_isoPads.held().size())}});
    return tr("ISO PADS");
}

std::vector<LiveControls::HarmonyChoice> LiveControls::liveHarmonyChoices() const
{
    std::vector<HarmonyChoice> choices;
    for (const auto& row : synth_model::factoryHarmonyPresets())
        choices.push_back({row.name, row.name});
    // harmonyPresetNames lists the factory ones first and leaves out user presets that a factory name hides.
    const auto names = m_play.harmonyPresetNames();
    // The start is read once, before choices grows: with 10 factory presets and 12 names, i runs
    // over 10 and 11, the user's own. This relies on names beginning with just as many factory
    // entries.
    for (std::size_t i = choices.size(); i < names.size(); ++i)
        choices.push_back({"★ " + names[i], names[i]});
    return choices;
}

std::optional<std::size_t> LiveControls::liveHarmonyChoiceIndex() const
{
    const auto choices = liveHarmonyChoices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].name == m_play.harmony.name)
            return i;
    return std::nullopt;
}

// ---- The shortcut bar ----

void LiveControls::setTranspose(int semitones)
{
    const int kept = std::clamp(semitones, -12, 12);
    // At +12 a further step up asks for 13, is clamped to 12 and ends here.
    if (kept == m_play.transposeSemitones)
        return;
    m_links.change([&] { m_play.transposeSemitones = kept; });
}

void LiveControls::setTercaHold(bool on)
{
    m_links.change([&] {
        m_tercaHold = on;
        m_play.showStatus(on ? synth_model::StatusText{"Terca HOLD: terca mbetet kur ndërron tingullin."}
                             : synth_model::StatusText{"Terca HOLD u fik."});
    });
}

void LiveControls::setScalaHold(bool on)
{
    m_links.change([&] {
        m_scalaHold = on;
        m_play.showStatus(on ? synth_model::StatusText{"Scala HOLD: mikrotonet mbeten kur ndërron tingullin."}
                             : synth_model::StatusText{"Scala HOLD u fik."});
    });
}

// Pressing one button and releasing it steps once. Pressing both takes the counter to 2 and resets
// to 0; the two releases then count 1 and 0 without stepping, and the last one clears the flag.
void LiveControls::transposeButtonEvent(int step, bool pressed, bool cancelled)
{
    if (pressed && !cancelled) {
        ++m_transposeKeysDown;
        if (m_transposeKeysDown >= 2) {
            m_transposeBothHeld = true;
            setTranspose(0);
        }
        return;
    }
    // A cancel on a button that was never pressed here (a grab lost before the press arrived) has nothing to end.
    m_transposeKeysDown = std::max(0, m_transposeKeysDown - 1);
    // The flag must be read before it is cleared below, or the last release after a reset would
    // step away from 0.
    if (!m_transposeBothHeld && !cancelled)
        setTranspose(m_play.transposeSemitones + step);
    if (m_transposeKeysDown == 0)
        m_transposeBothHeld = false;
}

int LiveControls::microtunedNoteCount() const
{
    return m_play.microtunedNoteCount();
}

std::string LiveControls::transposeBarText() const
{
    const int t = m_play.transposeSemitones;
    if (t == 0)
        return "00";
    return t > 0 ? "+" + std::to_string(t) : std::to_string(t);
}

std::string LiveControls::tercaButtonText() const
{
    return tr("TERCA") + "  " + m_play.harmonyRootName();
}

std::string LiveControls::scalaButtonText() const
{
    const int count = microtunedNoteCount();
    return count > 0 ? tr("SCALA") + "  " + std::to_string(count) : tr("SCALA");
}

// ---- The ISO PADS dialog ----

std::vector<LiveControls::IsoPartChoice> LiveControls::isoPartChoices() const
{
    std::vector<IsoPartChoice> choices;
    for (int part = 0; part < partCount; ++part) {
        const bool playable =
            m_links.partUsable(part) && m_play.parts[static_cast<std::size_t>(part)].sound.has_value();
        // The iso part stays in the list even when it is out of use or has no sound, so the dialog
        // can still show the present choice. Without a sound its label is the part name alone.
        if (part != m_isoPads.part() && !playable)
            continue;
        std::string label = tr(synth_window::partLabel(part));
        if (const auto sound = m_links.partSound(part))
            label += " · " + sound->name;
        choices.push_back({part, std::move(label)});
    }
    return choices;
}

} // namespace brovane::synth_screen
