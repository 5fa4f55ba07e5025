#include "app/synth_model/gm_sound.h"

#include "app/formats/factory_sounds.h"

#include <charconv>
#include <optional>
#include <string>

namespace brovane::synth_model {
namespace {

std::string addressKey(int msb, int lsb, int program)
{
    return std::to_string(msb) + "." + std::to_string(lsb) + "." + std::to_string(program);
}

// Three decimal parts of 0..127 separated by dots, nothing else.
std::optional<SoundAddress> parseAddress(const std::string& text)
{
    int parts[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (p == end || *p < '0' || *p > '9')
            return std::nullopt;
        auto [next, error] = std::from_chars(p, end, parts[i]);
        if (error != std::errc() || parts[i] > 127)
            return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
    }
    if (p != end)
        return std::nullopt;
    return SoundAddress{parts[0], parts[1], parts[2]};
}

} // namespace

SoundAddress gmSoundFor(const shell::AppSettings& settings, int msb, int lsb, int program)
{
    const shell::Json map = settings.get("soundMap");
    if (map.is_object()) {
        const auto entry = map.find(addressKey(msb, lsb, program));
        if (entry != map.end() && entry->is_string()) {
            if (auto mapped = parseAddress(entry->get<std::string>()))
                return *mapped;
        }
    }
    if (msb == 120 || msb == 127)
        return {120, 0, program};
    if (const formats::FactorySound* sound = formats::factorySoundInfo(msb, lsb, program, settings.targetModel()))
        return {0, 0, sound->program};
    return {msb, lsb, program};
}

} // namespace brovane::synth_model
