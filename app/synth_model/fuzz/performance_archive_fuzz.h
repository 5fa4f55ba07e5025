#pragma once
// The fuzz case of the performance archive reader, shared by the libFuzzer entry and the tests that replay the
// seeds: any bytes are refused or give a set object and entries that lie inside the bytes under names that are
// one plain file name; each entry then goes through the SF2 reader's own case.
#include "app/synth_model/fuzz/sound_font_fuzz.h"
#include "app/synth_model/performance_archive.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::synth_model {

inline bool safeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

inline bool performanceArchiveFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const auto archive = decodeVexSynthArchive(std::span<const std::uint8_t>(data, size));
    if (!archive) {
        return true;
    }
    if (!archive->set.is_object() || (archive->version != 1 && archive->version != 2)) {
        return false;
    }
    for (const auto& [name, entry] : archive->entries) {
        const bool inside = entry.empty() || (entry.data() >= data && entry.data() + entry.size() <= data + size);
        if (!safeEntryName(name) || !inside || !soundFontFuzzCase(entry.data(), entry.size())) {
            return false;
        }
    }
    return true;
}

} // namespace brovane::synth_model
