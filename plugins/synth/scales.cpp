#include "plugins/synth/scales.h"

#include "plugins/synth/presets.h"
#include "plugins/synth/state_text.h"

#include <system_error>

namespace brovane::plugins::synth {

namespace fs = std::filesystem;

fs::path scalesFolderPath()
{
    const fs::path folder = presetsFolder() / "Scales";
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

std::vector<std::string> userScaleNames(const fs::path& folder)
{
    return listFilesWithExtension(folder, ".txt");
}

std::string scaleFileText(const std::array<float, 12>& cents)
{
    std::string text;
    for (std::size_t i = 0; i < cents.size(); ++i)
        text += (i > 0 ? " " : "") + formatNumber(cents[i]);
    return text + "\n";
}

std::optional<std::array<float, 12>> readScaleFile(const fs::path& file)
{
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    return readScaleText(*bytes);
}

bool writeScaleFile(const fs::path& file, const std::array<float, 12>& cents)
{
    return writeWholeFile(file, scaleFileText(cents));
}

} // namespace brovane::plugins::synth
