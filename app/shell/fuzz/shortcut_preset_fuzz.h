// Fuzz case of the shortcut preset reader, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/shell/shortcut_presets.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::shell {

// True when the bytes are either refused with a reason or read into a preset that its own text gives back whole;
// any other failure (another exception, a preset that changes on the way through a file) is a fault.
inline bool shortcutPresetFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ShortcutPreset preset = parseShortcutPreset(text);
        return parseShortcutPreset(shortcutPresetText(preset)) == preset;
    }
    catch (const ShortcutPresetError&) {
        return true;
    }
    catch (...) {
        return false;
    }
}

} // namespace brovane::shell
