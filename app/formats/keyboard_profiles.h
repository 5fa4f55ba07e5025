// The keyboard models a set can be made for, with the sample memory each offers to user samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

struct KeyboardProfile {
    std::string id;
    std::string displayName;
    std::string setKind;             // "KST" for the Pa5X family, "SET" for the others
    std::optional<int> userSampleMb; // none when the model's size is not known
    std::string capacityNote;        // a source text for translate: where the limit comes from
};

const std::vector<KeyboardProfile>& keyboardProfiles();
// The profile with that id; the "pa4x" profile for an unknown id or none.
const KeyboardProfile& keyboardProfile(const std::optional<std::string>& id);

// userSampleMb x 1048576 of the target model's profile; when that profile has no size, customSampleMb x 1048576;
// none when neither is known.
std::optional<std::int64_t> userSampleCapacityBytes(const std::optional<std::string>& targetModel,
                                                    std::optional<int> customSampleMb);

// "Pa5X" when the chosen keyboard model is "pa5x", else "Pa4X": the catalogue a factory address is looked up in.
std::string currentSoundModel(const std::optional<std::string>& targetModel);

} // namespace brovane::formats
