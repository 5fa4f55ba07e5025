/*
 * Looks a drum key up in the stored map and falls back to the key itself when the map or entry is
 * unusable.
 */
#include "app/synth_model/drum_keys.h"

#include <string>

namespace brovane::synth_model {

int drumKeyFor(const shell::AppSettings& settings, int note)
{
    const shell::Json map = settings.get("drumKeyMap");
    if (!map.is_object())
        return note;
    const auto entry = map.find(std::to_string(note));
    if (entry == map.end() || !entry->is_number_integer())
        return note;
    // Read as 64 bits so that a large number fails the range check instead of wrapping into it.
    const auto key = entry->get<std::int64_t>();
    return key >= 0 && key <= 127 ? static_cast<int>(key) : note;
}

} // namespace brovane::synth_model
