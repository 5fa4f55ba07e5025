#pragma once
// The editor's texts in the language the program's settings name: the program and its plug-in speak to the same
// user, so an English program opens an English editor. Albanian, the texts' own language, otherwise.

#include <filesystem>
#include <string>
#include <string_view>

namespace brovane::plugins::synth::vst {

// True when the settings file names English ("language": "en"); false when it names another language, cannot be
// read, or is no settings file.
bool settingsNameEnglish(const std::filesystem::path& settingsFile);
// The program's own settings file, read once per editor.
bool editorInEnglish();

// The English of one of the editor's Albanian texts, or the text itself when it is not the editor's or the editor
// speaks Albanian.
std::string_view editorText(std::string_view albanian, bool english);

// "Biblioteka: N tinguj nga F skedarë", with "· X nuk u lexuan" when files were not read, in the editor's language.
std::string librarySummary(std::size_t sounds, std::size_t files, std::size_t failed, bool english);
// A line of the channel list: "Kanali N:  " and the sound's name.
std::string channelLine(int channel, const std::string& sound, bool english);

} // namespace brovane::plugins::synth::vst
