#pragma once
// What the two streaming dialogs show and answer: the drive choice ("synthStreamDrive_<root>" rows, "?" for a
// folder of the user's choice) and the question for a performance archive on a removable drive.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

inline constexpr const char* pickFolderAnswer = "?";

struct StreamDriveDialogState {
    static constexpr int width = 460;
    static constexpr const char* title = "Lexo nga disku / USB / SD (pa RAM)";
    static constexpr const char* text = "Bibliotekat .sf2 dhe performancat .vexsynth të dosjes lexohen direkt nga "
                                        "disku vetëm kur luhen: nuk kopjohen dhe nuk ngarkohen në RAM.";
    static constexpr const char* noDriveNote = "Nuk u gjet asnjë USB / SD e lidhur. Mund të zgjedhësh çdo dosje.";
    static constexpr const char* driveSubtitle = "Disk i lëvizshëm";
    static constexpr const char* cancelText = "Anulo";
    static constexpr const char* pickText = "Zgjidh dosjen...";
    static constexpr const char* pickKey = "synthStreamPick";
    static constexpr const char* folderPickerTitle = "Dosja në USB / SD me .sf2 ose .vexsynth";

    // The removable drives' roots, in order.
    std::vector<std::string> drives;
    // A root, pickFolderAnswer, or none (cancelled).
    std::optional<std::string> answer;

    bool showsNoDriveNote() const { return drives.empty(); }
    static std::string driveKey(const std::string& root)
    {
        std::string key = "synthStreamDrive_";
        key += root;
        return key;
    }
    void chooseDrive(const std::string& root) { answer = root; }
    void pickFolder() { answer.emplace(std::string_view(pickFolderAnswer)); }
    void cancel() { answer.reset(); }
};

// The removable drives of listDriveRoots, in path order.
std::vector<std::string> removableDriveRoots();

struct StreamPerformanceDialogState {
    static constexpr const char* title = "Performanca është te USB / SD";
    static constexpr const char* text = "Ta lexoj direkt nga USB / SD gjatë luajtjes (pa e kaluar në RAM dhe pa e "
                                        "kopjuar në kompjuter), apo ta kopjoj në kompjuter?";
    static constexpr const char* copyText = "Kopjo në kompjuter";
    static constexpr const char* copyKey = "perfImportCopy";
    static constexpr const char* streamText = "Lexo direkt nga USB / SD";
    static constexpr const char* streamKey = "perfImportStream";

    // True: read directly; false: copy; none: dismissed.
    std::optional<bool> answer;
    void stream() { answer = true; }
    void copy() { answer = false; }
};

} // namespace brovane::synth_model
