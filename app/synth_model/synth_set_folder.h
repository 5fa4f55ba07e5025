#pragma once
// A synth set on disk: a folder ending in ".VEXSYNTH" with one file per performance and per sound, the preset
// collections, the LIVE layout, the SF2 libraries the set needs and the summary "SET.json". The writer builds the
// new folder beside the target and swaps it in, so a failure or a crash never leaves the set half-written; a
// re-save links the libraries that did not change instead of copying them.
#include "app/formats/safe_folder_save.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_params.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brovane::synth_model {

// A name as Windows takes it for a file: forbidden characters as "_", trimmed, no trailing dots or blanks, never
// empty or a device name, at most 80 characters.
std::string safeFileName(std::string_view text);
// The folder's last part without its ".VEXSYNTH" suffix (any case).
std::string vexSynthSetName(const std::filesystem::path& folder);
// True when the folder's "SET.json" reads as a JSON object.
bool hasSetJsonObject(const std::filesystem::path& folder);

// Writes or replaces the set folder from the set map (the set body) and the libraries to pack (library
// file name -> the file to pack). Throws the error that stopped it, the previous folder then left as it was; an
// unsafe library name (not one plain ".sf2" file name) is refused before anything is written.
void writeSynthSetFolder(const std::filesystem::path& folder, const nlohmann::ordered_json& set,
                         const std::map<std::string, std::filesystem::path>& libraries,
                         const formats::SaveFaultHook& hook = {});

// A folder that is no set, or a file of the set that is refused: what() is the Albanian source text filled in, and
// the source and its values are kept for the screen to translate.
class SynthSetFolderError : public std::runtime_error {
  public:
    explicit SynthSetFolderError(const std::string& source, shell::TextParams params = {});
    const std::string& source() const { return m_source; }
    const shell::TextParams& params() const { return m_params; }

  private:
    std::string m_source;
    shell::TextParams m_params;
};

// The refusals of a set's files, {f} the file inside the set with its hidden characters written out.
inline constexpr const char* setFileNotRegularText =
    "\"{f}\" në set nuk është skedar i zakonshëm (është lidhje, FIFO ose pajisje); seti nuk u hap.";
inline constexpr const char* setFileLinkOutsideText =
    "\"{f}\" në set është lidhje që të çon jashtë dosjes së setit; seti nuk u hap.";
inline constexpr const char* setFileTooLargeText = "\"{f}\" në set është më i madh se {m} MiB; seti nuk u hap.";
inline constexpr const char* setFileTooDeepText =
    "\"{f}\" në set ka JSON të futur njëri brenda tjetrit më thellë se {n} nivele; seti nuk u hap.";
inline constexpr const char* setFileNotJsonText = "\"{f}\" në set nuk është JSON i rregullt: {e}";
inline constexpr const char* setFileUnreadableText = "\"{f}\" në set nuk lexohet: {e}";
inline constexpr const char* setFileHiddenCharactersText =
    "\"{f}\" në set ka në emër shenja kontrolli ose drejtimi; seti nuk u hap.";

// A set folder as read: the set map (the keys of a set body, in the order of one) and its SF2 files by file name.
struct SynthSetFolderContent {
    nlohmann::ordered_json set;
    std::map<std::string, std::filesystem::path> libraries;
};

// True when "SET.json" lies directly inside the folder.
bool isSynthSetFolder(const std::filesystem::path& folder);
// Reads a set folder whatever program wrote it: one file per performance and sound, the preset files, LIVE.json and
// the LIBRARY folder; only the presence of SET.json and its "needsSets" count of the summary. Throws
// SynthSetFolderError for a folder without SET.json or a summary or LIVE.json that is no object, and for a file
// that is no JSON, nests too deep, is too large for its kind, is no regular file, is a link leading out of the
// folder or has control or direction characters in its name; item files of another shape are left out.
SynthSetFolderContent readSynthSetFolder(const std::filesystem::path& folder);
// The same read on the task runner's worker; `finished` gets the content or the error on the UI thread.
void readSynthSetFolderAsync(shell::TaskRunner& tasks, const std::filesystem::path& folder,
                             std::function<void(shell::TaskResult<SynthSetFolderContent>)> finished);

} // namespace brovane::synth_model
