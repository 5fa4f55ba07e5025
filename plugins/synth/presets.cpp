/*
 * Keeps whole synth states as files of one folder and reaches them from two sides. The editor
 * calls in directly through PresetEditor, while requests from elsewhere arrive as presetRequest
 * and snapshotRequest, which the worker thread polls. Both sides meet in loadPresetFile and
 * savePresetFile: a file's text goes through readStateText to handOverState, and captureState goes
 * through writeStateText to the file. Listed names carry no extension, so it is added back
 * wherever a path is built from one.
 */
#include "plugins/synth/presets.h"

#include "platform/synth_folders.h"
#include "plugins/synth/state_text.h"
#include "plugins/synth/voice_engine.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace brovane::plugins::synth {

namespace fs = std::filesystem;

namespace {

// A folder that cannot be made shows as an empty list, and a save into it fails.
fs::path createdFolder(const fs::path& folder)
{
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

// Where a UTF-8 sequence starts: cuts never split a character.
bool startsCharacter(char c)
{
    // Continuation bytes have the form 10xxxxxx, so 0x80 to 0xBF fail here, while ASCII and lead
    // bytes such as 0xC3 pass.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

void tellUser(const PresetEditor& editor, const char* text)
{
    // Calling an empty std::function throws, so without a window to show it the message is
    // dropped.
    if (editor.showMessage)
        editor.showMessage("Brovane Synth", text);
}

} // namespace

fs::path presetsFolder()
{
    return createdFolder(platform::synthPresetsFolder());
}

std::vector<std::string> listFilesWithExtension(const fs::path& folder, std::string_view extension)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms do not throw: a folder that cannot be opened gives no names, and an
    // error on the way ends the list with the names found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (it->is_directory(statError))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() >= extension.size() && name.ends_with(extension))
            names.push_back(name.substr(0, name.size() - extension.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string sanitizeFileName(std::string_view name)
{
    std::string kept;
    for (const char c : name) {
        // The cast matters where char is signed: the bytes of a non-ASCII character would be
        // negative, count as below 32 and be lost.
        if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            continue;
        kept += c;
    }
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.'))
        kept.pop_back();
    kept.erase(0, kept.find_first_not_of(' ') == std::string::npos ? kept.size() : kept.find_first_not_of(' '));
    // Counts characters, not bytes: sixty two-byte letters stay whole at 120 bytes, and the cut
    // falls where the 61st character starts.
    int characters = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (startsCharacter(kept[i]) && ++characters > 60) {
            kept.resize(i);
            break;
        }
    }
    return kept;
}

bool Synth::loadPresetFile(const fs::path& file)
{
    const std::optional<std::string> text = readWholeFile(file);
    if (!text)
        return false;
    // False tells only of a file that could not be read; the result of reading the text is handed
    // over without a verdict.
    handOverState(readStateText(*text));
    return true;
}

bool Synth::savePresetFile(const fs::path& file)
{
    return writeWholeFile(file, writeStateText(captureState()));
}

bool Synth::startPresetWorker()
{
    if (worker.joinable())
        return true;
    // Cleared before the thread exists: a flag left set by an earlier stop would end the new loop
    // at once.
    workerStop.store(false);
    try {
        worker = std::thread([this] { presetWorker(); });
    }
    catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Synth::stopPresetWorker()
{
    workerStop.exchange(true);
    // The worker cannot wait for itself: there the flag alone ends its loop.
    if (!worker.joinable() || worker.get_id() == std::this_thread::get_id())
        return;
    // This can take as long as the file work in hand plus one 15 ms sleep, since the worker looks
    // at the flag once per round.
    worker.join();
    worker = std::thread();
}

void Synth::presetWorker()
{
    while (!workerStop.load()) {
        // The exchange takes the request and clears it in one step, so each is served once.
        // Numbers count from 1 in the sorted list, 0 meaning none, and one past the end is
        // ignored. The snapshot file has the same extension, so once it exists it takes a number
        // too.
        if (const std::int32_t n = presetRequest.exchange(0); n > 0) {
            const fs::path folder = presetsFolder();
            const std::vector<std::string> names = listFilesWithExtension(folder, presetExtension);
            if (static_cast<std::size_t>(n - 1) < names.size())
                loadPresetFile(folder / (names[static_cast<std::size_t>(n - 1)] + std::string(presetExtension)));
        }
        if (snapshotRequest.exchange(false))
            savePresetFile(presetsFolder() / snapshotFileName);
        // What the audio thread gave back (a library, a record of sound keys) is freed here, never in its block.
        librarySlot.sweep();
        sweepHandOvers();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

void PresetEditor::refreshPresetList()
{
    presetNames = listFilesWithExtension(presetsFolder(), presetExtension);
    selected = -1;
    if (currentPresetName.empty())
        return;
    const auto found = std::find(presetNames.begin(), presetNames.end(), currentPresetName);
    if (found != presetNames.end())
        selected = static_cast<int>(found - presetNames.begin());
}

std::string PresetEditor::presetNameFromEdit() const
{
    std::string_view text = nameEdit;
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCharacter(text[i]) && ++characters > 127) {
            text = text.substr(0, i);
            break;
        }
    }
    return sanitizeFileName(text);
}

void PresetEditor::savePreset()
{
    const std::string name = presetNameFromEdit();
    if (name.empty())
        return;
    if (!synth.savePresetFile(presetsFolder() / (name + std::string(presetExtension)))) {
        tellUser(*this, "Preseti nuk u ruajt.");
        return;
    }
    // Set before the refresh, which selects the list entry by this name, and only after the file
    // was written.
    currentPresetName = name;
    refreshPresetList();
}

void PresetEditor::choosePreset(int index)
{
    // The index refers to the list as last refreshed. If the file has gone since, loading fails
    // with a message, but the name stays chosen.
    if (index < 0 || static_cast<std::size_t>(index) >= presetNames.size())
        return;
    selected = index;
    currentPresetName = presetNames[static_cast<std::size_t>(index)];
    nameEdit = currentPresetName;
    if (!synth.loadPresetFile(presetsFolder() / (currentPresetName + std::string(presetExtension))))
        tellUser(*this, "Preseti nuk u lexua.");
}

} // namespace brovane::plugins::synth
