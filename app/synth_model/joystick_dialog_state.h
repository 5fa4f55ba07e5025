#pragma once
// The joystick and aftertouch dialog's state: a working copy of the settings it was opened with, replaced by a
// changed copy at every edit, so that the caller's record stays as it was until the dialog is applied.
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
#include "app/synth_engine/joystick_settings.h"

#include <functional>
#include <string>
#include <string_view>

namespace brovane::synth_model {

// The label of a lever or aftertouch effect ("Asgjë" for a value that is none of them), untranslated.
const char* joystickEffectLabel(std::string_view effect);

class JoystickDialogState {
  public:
    explicit JoystickDialogState(const synth_engine::JoystickSettings& opened) : m_working(opened.copy()) {}

    const synth_engine::JoystickSettings& working() const { return m_working; }
    // Applies the change to a copy and makes it (clamped as stored settings are) the working copy, in one redraw.
    void update(const std::function<void(synth_engine::JoystickSettings&)>& change);
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

    // The value texts the dialog shows: a depth in cents for vibrato and pitch, else in percent; the rate with one
    // decimal; the smoothing "Off" at 0.
    static std::string depthText(std::string_view mode, int depth);
    static std::string rateText(double hz);
    static std::string delayText(int ms);
    static std::string smoothText(int ms, const shell::Translator& translator);

  private:
    synth_engine::JoystickSettings m_working;
    shell::Listeners<> m_changed;
};

} // namespace brovane::synth_model
