#include "plugins/synth/editor_texts.h"

#include "platform/synth_folders.h"

#include <fstream>
#include <regex>
#include <utility>

namespace brovane::plugins::synth::vst {

namespace {

// The settings file is the program's; a larger one is not read here (it would not be a settings file).
constexpr std::uintmax_t mostSettingsBytes = 16u << 20;

constexpr std::pair<std::string_view, std::string_view> englishTexts[] = {
    {"Nga stili (zgjedh vetë sipas Bank/Program)", "From the style (chosen by Bank/Program)"},
    {"Nga stili", "From the style"},
    {"Preseti im", "My preset"},
    {"Shto SF2 / WAV", "Add SF2 / WAV"},
    {"Hiq skedarin", "Remove the file"},
    {"Rilexo", "Reload"},
    {"Ruaj presetin", "Save the preset"},
    {"Ruaj shkallën", "Save the scale"},
    {"Kanalet", "Channels"},
    {"Volumi", "Volume"},
    {"Shkalla", "Scale"},
    {"Tonika", "Tonic"},
    {"Preseti", "Preset"},
    {"Mikrotuner (cent, nga tonika)", "Microtuner (cents, from the tonic)"},
    {"Drum pads (kanali 10)", "Drum pads (channel 10)"},
    {"Niveli", "Level"},
    {"Salla", "Room"},
    {"Koha", "Time"},
    {"Kthimi", "Repeats"},
    {"Dërgimi i kanalit:", "Channel send:"},
    {"Shkalla nuk u lexua (duhen 12 vlera në cent).", "The scale was not read (it takes 12 values in cents)."},
    {"Shkalla nuk u ruajt.", "The scale was not saved."},
    {"Preseti nuk u ruajt.", "The preset was not saved."},
    {"Preseti nuk u lexua.", "The preset was not read."},
    {"Nuk u gjet zgjedhësi i skedarëve (zenity ose kdialog). Vendosi skedarët te ",
     "No file chooser was found (zenity or kdialog). Put the files in "},
    {" dhe shtyp \"Rilexo\".", " and press \"Reload\"."},
    {"Glide", "Glide"},
    {"Reverb", "Reverb"},
    {"Delay", "Delay"},
    {"Chorus", "Chorus"},
};

} // namespace

bool settingsNameEnglish(const std::filesystem::path& settingsFile)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(settingsFile, ec) ||
        std::filesystem::file_size(settingsFile, ec) > mostSettingsBytes || ec)
        return false;
    std::ifstream in(settingsFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The settings' top level holds "language" as a short code; no other key of the file is named so.
    static const std::regex language(R"re("language"\s*:\s*"([A-Za-z-]{2,10})")re");
    std::smatch m;
    return std::regex_search(text, m, language) && m[1].str() == "en";
}

bool editorInEnglish()
{
    return settingsNameEnglish(platform::programSettingsFile());
}

std::string_view editorText(std::string_view albanian, bool english)
{
    if (!english)
        return albanian;
    for (const auto& [source, target] : englishTexts)
        if (source == albanian)
            return target;
    return albanian;
}

std::string librarySummary(std::size_t sounds, std::size_t files, std::size_t failed, bool english)
{
    std::string summary;
    if (english) {
        summary = "Library: " + std::to_string(sounds) + (sounds == 1 ? " sound from " : " sounds from ") +
                  std::to_string(files) + (files == 1 ? " file" : " files");
        if (failed > 0)
            summary += "  ·  " + std::to_string(failed) + " not read";
        return summary;
    }
    summary = "Biblioteka: " + std::to_string(sounds) + (sounds == 1 ? " tingull nga " : " tinguj nga ") +
              std::to_string(files) + (files == 1 ? " skedar" : " skedarë");
    if (failed > 0)
        summary += "  ·  " + std::to_string(failed) + " nuk u lexuan";
    return summary;
}

std::string channelLine(int channel, const std::string& sound, bool english)
{
    return std::string(english ? "Channel " : "Kanali ") + std::to_string(channel) + ":  " + sound;
}

} // namespace brovane::plugins::synth::vst
