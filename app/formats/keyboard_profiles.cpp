#include "app/formats/keyboard_profiles.h"

#include <algorithm>

namespace brovane::formats {

const std::vector<KeyboardProfile>& keyboardProfiles()
{
    static const std::vector<KeyboardProfile> profiles{
        {"pa5x", "Pa5X / Pa5X Oriental", "KST", 4096, "4096 MB për samples USER"},
        {"pa4x", "Pa4X / Pa4X Oriental / Musikant (OS 3.x)", "SET", 1536, "1536 MB për samples USER"},
        {"pa1000", "Pa1000 (OS 1.5.1+)", "SET", 480, "480 MB për samples USER"},
        {"pa1000old", "Pa1000 (OS para 1.5.1)", "SET", 300, "300 MB për samples USER"},
        {"pa700", "Pa700", "SET", 128, "128 MB për samples USER"},
        {"pa700or", "Pa700 Oriental", "SET", 160, "160 MB për samples USER"},
        {"pa900", "Pa900", "SET", 192, "192 MB për samples USER"},
        {"pa3xle", "Pa3X LE", "SET", 192, "192 MB për samples USER"},
        {"pa600", "Pa600", "SET", 96, "96 MB për samples USER"},
        {"pa3x", "Pa3X", "SET", std::nullopt, "Madhësia që vendose te Cilësimet"},
    };
    return profiles;
}

const KeyboardProfile& keyboardProfile(const std::optional<std::string>& id)
{
    const auto& profiles = keyboardProfiles();
    const auto find = [&profiles](const std::string& wanted) {
        return std::find_if(profiles.begin(), profiles.end(),
                            [&wanted](const KeyboardProfile& p) { return p.id == wanted; });
    };
    auto it = id ? find(*id) : profiles.end();
    if (it == profiles.end()) {
        it = find("pa4x");
    }
    return *it;
}

std::optional<std::int64_t> userSampleCapacityBytes(const std::optional<std::string>& targetModel,
                                                    std::optional<int> customSampleMb)
{
    const KeyboardProfile& profile = keyboardProfile(targetModel);
    if (profile.userSampleMb) {
        return std::int64_t{*profile.userSampleMb} * 1048576;
    }
    if (customSampleMb) {
        return std::int64_t{*customSampleMb} * 1048576;
    }
    return std::nullopt;
}

std::string currentSoundModel(const std::optional<std::string>& targetModel)
{
    return targetModel && *targetModel == "pa5x" ? "Pa5X" : "Pa4X";
}

} // namespace brovane::formats
