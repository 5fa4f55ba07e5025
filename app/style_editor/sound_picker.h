// The track sound picker's lists: the USER Sounds (or USER Drum Kits) of the edited set keyed by address, then the
// factory Sounds of the chosen keyboard model that no USER Sound hides, in folders, searched by name, and the three
// numbers of any Bank Select and Program Change.
#pragma once

#include "app/formats/factory_sounds.h"
#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"

#include <array>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_editor {

struct SoundPickerEntry {
    std::string name;
    formats::SoundAddress address;
    std::string folder;
    std::string number; // where it sits on the keyboard; empty for factory Sounds
};

// "USER 2" for (121, 65, …), "USER DK 1" for (120, 64, …), else "USER".
std::string userSoundFolderLabel(const formats::SoundAddress& address);
// "nr. 8" on the Pa5X, "faqja 1 · nr. 8" otherwise, for program 7.
std::string soundNumberLabel(int program, bool pa5x);

struct SoundPickerModel {
    std::string title;
    std::vector<SoundPickerEntry> entries;
    std::vector<std::string> folders; // each once, in the entries' order
    std::set<std::string> userFolders;
    std::optional<std::size_t> currentFolder;
    std::optional<formats::SoundAddress> current;
    std::array<std::string, 3> numbers; // MSB, LSB, PC as the fields start
};

// `index` may be null (a source without one). The factory list is the chosen model's catalogue.
SoundPickerModel buildSoundPickerModel(const merge::ResourceIndex* index,
                                       const std::vector<formats::FactorySound>& factory,
                                       std::optional<formats::SoundAddress> current, bool drumKit, bool pa5x);
// The rows shown: with a search text (trimmed, not empty) every entry whose name holds it in any letter case,
// else the entries of the folder.
std::vector<const SoundPickerEntry*> soundPickerRows(const SoundPickerModel& model, std::optional<std::size_t> folder,
                                                     std::string_view search);
// The three fields as an address when each, trimmed, is a decimal number in 0..127.
std::optional<formats::SoundAddress> parseSoundNumbers(std::string_view msb, std::string_view lsb,
                                                       std::string_view program);

} // namespace brovane::style_editor
