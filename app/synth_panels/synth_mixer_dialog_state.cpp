/*
 * Formats the mixer's numbers and carries the dialog's edits to the window's effects and the
 * engine. An effect edit runs through applyEffectChange(): the window's effects change, the change
 * listeners are told, then the effects are pushed to the engine. Meters take a separate path,
 * where a repeating timer raises a revision and notifies only the meter listeners, which then read
 * levels from the engine. The mixer passed in is held by reference and has to outlive this object,
 * because unmount() still cancels the timer through it.
 */
#include "app/synth_panels/synth_mixer_dialog_state.h"

#include "app/shell/translate.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/factory_mixer_presets.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace brovane::synth_panels {

namespace {

// Marks the value of a saved preset in the list, so one named like a built-in preset stays
// distinct. busPresetItems() adds it and chooseBusPreset() strips it.
constexpr const char* userPrefix = "user:";

std::string oneDecimal(double value)
{
    // Whatever the locale: a decimal point, never a comma.
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    std::string out(text, end);
    // -0.04 rounds to "-0.0"; a gain that reads as none carries no sign.
    return out == "-0.0" ? "0.0" : out;
}

std::string nearest(double value)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::to_string(std::lround(value));
}

} // namespace

std::string formatMixerDecimal(double value)
{
    return oneDecimal(value);
}

std::string formatMixerHz(double hz)
{
    if (hz >= 1000)
        return oneDecimal(hz / 1000) + " k";
    // 999.6 rounds to 1000 and still reads in Hz: the choice is made on the value, not on its rounding.
    return nearest(hz) + " Hz";
}

std::string formatMixerDb(double db)
{
    const std::string text = oneDecimal(db);
    // The sign depends on the rounded text as well: 0.04 is above 0 but reads "0.0", so it gets no
    // plus.
    return db > 0 && text != "0.0" ? "+" + text : text;
}

std::string formatMixerPercent(double value)
{
    return nearest(value * 100) + "%";
}

std::string formatMixerMs(double ms, bool withDecimal)
{
    return (withDecimal ? oneDecimal(ms) : nearest(ms)) + " ms";
}

std::string formatGainReduction(double db)
{
    return "GR " + oneDecimal(db) + " dB";
}

double mixerScrollTarget(double offset, double maxExtent, int direction)
{
    const double strip = mixerStripWidth;
    // Rounding to a whole strip first realigns a list left between strips: offset 300 is nearest
    // to strip 1, so a step right goes to 460 and a step left to 0. With a maxExtent of 400 the
    // step right stops at 400. A negative maxExtent counts as 0, since std::clamp needs its lower
    // bound not to exceed the upper.
    const double k = std::round(offset / strip);
    return std::clamp((k + direction) * strip, 0.0, std::max(0.0, maxExtent));
}

SynthMixerDialogState::SynthMixerDialogState(synth_window::MixerActions& mixer) : m_mixer(mixer)
{
    // The callback holds this, so the timer must be cancelled before the object goes; the
    // destructor does that through unmount().
    m_timer = m_mixer.context().uiThread.startRepeating(std::chrono::milliseconds(100), [this] { meterTick(); });
}

SynthMixerDialogState::~SynthMixerDialogState()
{
    unmount();
}

void SynthMixerDialogState::unmount()
{
    m_mounted = false;
    if (m_timer)
        m_mixer.context().uiThread.cancel(*m_timer);
    // Clearing the id makes a second call harmless, as when the destructor follows an explicit
    // unmount().
    m_timer.reset();
}

void SynthMixerDialogState::update(const std::function<void()>& change)
{
    if (change)
        change();
    // Listeners run after the change and so read the new state. An empty function is allowed and
    // just asks for a rebuild, which the volume, lock and preset storage methods use.
    m_changed.notify();
}

void SynthMixerDialogState::setTab(const std::string& tab)
{
    if (tab != "fx" && tab != "bus")
        return;
    update([&] { m_tab = tab; });
}

void SynthMixerDialogState::meterTick()
{
    if (!m_mounted || !m_mixer.mounted() || !m_mixer.engine())
        return;
    // Kept apart from m_changed so that the whole dialog is not rebuilt ten times a second.
    ++m_meterRevision;
    m_meters.notify();
}

double SynthMixerDialogState::masterLevel()
{
    const auto e = m_mixer.engine();
    return e ? e->outputPeak : 0.0;
}

double SynthMixerDialogState::partLevel(int part)
{
    const auto e = m_mixer.engine();
    const int channel = mixerChannelOfPart(part);
    // A channel outside the engine's peaks reads as silence instead of indexing past the end.
    if (!e || channel < 0 || channel >= static_cast<int>(e->partPeaks.size()))
        return 0.0;
    return e->partPeaks[static_cast<std::size_t>(channel)];
}

std::optional<double> SynthMixerDialogState::compressorReduction()
{
    const auto e = m_mixer.engine();
    if (!e)
        return std::nullopt;
    // Taken from the engine's own effects, not from the window's effects() that the dialog edits.
    return e->effects.bus.compReduction;
}

std::optional<double> SynthMixerDialogState::limiterReduction()
{
    const auto e = m_mixer.engine();
    if (!e)
        return std::nullopt;
    return e->effects.bus.limReduction;
}

void SynthMixerDialogState::applyEffectChange(const std::function<void(synth_engine::SynthEffects&)>& change)
{
    update([&] {
        if (change)
            change(effects());
    });
    m_mixer.pushEffectsToEngine();
}

void SynthMixerDialogState::setMasterVolume(double volume)
{
    m_mixer.setMasterVolume(volume);
    update({});
}

std::vector<std::pair<std::string, std::string>> SynthMixerDialogState::busPresetItems() const
{
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& preset : synth_model::factoryBusPresets())
        items.emplace_back(preset.name, translate(preset.name));
    for (const auto& name : m_mixer.userBusPresetNames())
        items.emplace_back(userPrefix + name, "★ " + name);
    return items;
}

bool SynthMixerDialogState::chooseBusPreset(const std::string& value)
{
    std::optional<shell::Json> values;
    if (value.starts_with(userPrefix)) {
        values = m_mixer.userBusPreset(value.substr(std::string_view(userPrefix).size()));
    }
    else if (const auto* preset = synth_model::findFactoryBusPreset(value)) {
        values = preset->values;
    }
    if (!values)
        return false;
    // Read before anything changes: a stored map the bus cannot read leaves the bus as it is.
    synth_engine::MasterBusParameters next;
    try {
        next = synth_engine::MasterBusSettings::readJson(*values);
    }
    catch (const synth_engine::StoredRecordError&) {
        return false;
    }
    // The parameters are set as one block, so no value of the previous preset is mixed in.
    applyEffectChange([&](synth_engine::SynthEffects& fx) { fx.bus.setParameters(next); });
    return true;
}

void SynthMixerDialogState::saveBusPreset()
{
    m_mixer.saveMasterBusPreset();
    update({});
}

void SynthMixerDialogState::deleteBusPreset(const std::string& name)
{
    m_mixer.deleteMasterBusPreset(name);
    update({});
}

bool SynthMixerDialogState::applyEffectsPreset(const std::string& name)
{
    const auto* preset = synth_model::findFactoryEffectsPreset(name);
    if (!preset)
        return false;
    // Starting from the full current map keeps every effect the preset does not name. The locks
    // are applied after the preset's values are merged; done earlier, the preset would overwrite
    // the locked groups.
    shell::Json map = effects().toJson();
    for (const auto& [key, value] : preset->values.items())
        map[key] = value;
    map = m_mixer.keepLockedEffects(map);
    applyEffectChange([&](synth_engine::SynthEffects& fx) { fx.applyJson(map); });
    return true;
}

bool SynthMixerDialogState::reverbLocked() const
{
    // Read from the settings on each call, so no copy here can drift from the stored lock.
    return m_mixer.context().settings.getBool("synthLockReverb");
}

bool SynthMixerDialogState::delayLocked() const
{
    return m_mixer.context().settings.getBool("synthLockDelay");
}

void SynthMixerDialogState::setReverbLock(bool on)
{
    m_mixer.setLockReverb(on);
    update({});
}

void SynthMixerDialogState::setDelayLock(bool on)
{
    m_mixer.setLockDelay(on);
    update({});
}

} // namespace brovane::synth_panels
