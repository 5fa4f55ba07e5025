/*
 * Keeps a dialog's working settings and formats their values as text. An edit runs on a copy,
 * replaces the working settings and then tells the listeners, while the text helpers are static
 * and touch no state.
 */
#include "app/synth_model/joystick_dialog_state.h"
#include "app/shell/translator.h"

#include <array>
#include <cstdio>
#include <utility>

namespace brovane::synth_model {

const char* joystickEffectLabel(std::string_view effect)
{
    static constexpr std::array<std::pair<std::string_view, const char*>, 7> labels{{
        {"none", "Asgjë"},
        {"vibrato", "Vibrato"},
        {"pitch", "Pitch (cent)"},
        {"tremolo", "Tremolo"},
        {"filter", "Filtri (hapet / mbyllet)"},
        {"muted", "Muted (i mbytur)"},
        {"growl", "Growl"},
    }};
    for (const auto& [value, label] : labels)
        if (value == effect)
            return label;
    return "Asgjë";
}

void JoystickDialogState::update(const std::function<void(synth_engine::JoystickSettings&)>& change)
{
    // If the change throws, m_working is still untouched and nobody is notified. An empty change
    // still ends in a notification.
    synth_engine::JoystickSettings next = m_working.copy();
    if (change)
        change(next);
    // Through the record's own clamps: an edit never leaves a value the settings could not hold.
    m_working = next.copy();
    // Comes after the assignment, so listeners that read working() see the new values.
    m_changed.notify();
}

std::string JoystickDialogState::depthText(std::string_view mode, int depth)
{
    return std::to_string(depth) + (mode == "vibrato" || mode == "pitch" ? " c" : "%");
}

std::string JoystickDialogState::rateText(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Hz", hz);
    return text;
}

std::string JoystickDialogState::delayText(int ms)
{
    return std::to_string(ms) + " ms";
}

std::string JoystickDialogState::smoothText(int ms, const shell::Translator& translator)
{
    // Only the word "Off" goes through the translator; a number with its unit reads the same in
    // every language.
    return ms == 0 ? translator("Off") : std::to_string(ms) + " ms";
}

} // namespace brovane::synth_model
