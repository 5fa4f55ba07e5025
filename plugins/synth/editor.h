#pragma once
// Brovane Synth's editor window: the channels and their sounds, the library buttons, volume and glide, the scale,
// tonic and microtuner, presets, effects and sends, the drum pads and the keyboard. It writes into the Synth that
// the audio thread reads and refreshes itself when a whole state or a new library came.

#include "plugins/common/frame.h"
#include "plugins/common/view/toolkit.h"
#include "plugins/synth/editor_texts.h"
#include "plugins/synth/library.h"
#include "plugins/synth/presets.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brovane::plugins::view {
class X11Embed;
class ChildOutput;
} // namespace brovane::plugins::view

namespace brovane::plugins::synth::vst {

class Synth;

inline constexpr int editorWidth = 860;
// Whole on a 1280 by 720 screen under a host's title bar and its own bar above the view.
inline constexpr int editorHeight = 650;

// The keyboard: 36 white keys from note 36 to note 96 and the 25 black keys between them.
inline constexpr std::array<int, 7> whiteKeyOffsets{0, 2, 4, 5, 7, 9, 11};
int whiteKeyNote(int i);
// A black key follows white key i (0..34) unless i is an E or a B.
bool hasBlackKeyAfter(int i);
view::Rect whiteKeyRect(int i, int width, int height);
view::Rect blackKeyRect(int i, int width, int height);
// The note a press at (x, y) plays; presses past the edges count as the last key.
int keyNoteAt(int x, int y, int width, int height);

struct DrumPad {
    const char* label;
    int note;
};
inline constexpr std::array<DrumPad, 16> drumPads{{{"Crash", 49},
                                                   {"Ride", 51},
                                                   {"Open HH", 46},
                                                   {"Closed HH", 42},
                                                   {"Tom H", 50},
                                                   {"Tom M", 48},
                                                   {"Tom L", 45},
                                                   {"Snare", 38},
                                                   {"Clap", 39},
                                                   {"Rim", 37},
                                                   {"Tamb", 54},
                                                   {"Cowbell", 56},
                                                   {"Kick", 36},
                                                   {"Shaker", 70},
                                                   {"Claves", 75},
                                                   {"Block", 76}}};
view::Rect padRect(int pad, int width, int height);
int padAt(int x, int y, int width, int height);

// The sound list's line of a library sound: name, bank:program and the file's name.
std::string soundListText(const LibrarySound& sound);

// Control ids.
enum EditorControl {
    channelListId = 101,
    soundListId = 102,
    addFilesId = 103,
    removeFileId = 104,
    reloadId = 105,
    volumeId = 106,
    scaleComboId = 108,
    tonicComboId = 109,
    glideSliderId = 110,
    presetComboId = 111,
    savePresetId = 112,
    saveScaleId = 113,
    presetNameId = 114,
    glideChoiceId = 115,
    microtunerId = 120,   // 120 + degree
    effectSliderId = 140, // 140 + entry of effectValues
    reverbOnId = 160,
    delayOnId = 161,
    chorusOnId = 162,
    reverbSendId = 170,
    delaySendId = 171,
    chorusSendId = 172,
    padsId = 180,
    keysId = 181,
};

// What the editor's controls send: a control of that id, with an index or position.
struct EditorMessage {
    int id = 0;
    int value = 0;
};

class SynthView : public common::View {
  public:
    explicit SynthView(Synth& synth);
    ~SynthView() override;

    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;

    // Builds the controls (headless until attached shows them in a window).
    void openEditor();
    void closeEditor();
    bool isOpen() const { return m_window != nullptr; }
    void syncFromState();
    // Every 400 ms: a refresh when either generation moved.
    void onTimer();
    int findBuiltInScale() const;
    void updateTuningSliders();
    int selectedChannel() const;

    void handleEditorMessage(const EditorMessage& message);
    // Presses and releases on the keyboard and the pads, in their own coordinates.
    void handleKeysMessage(bool down, int x, int y);
    void handlePadsMessage(bool down, int x, int y);

    void fillScaleList();
    void selectScale(int position);
    void saveUserScale();

    view::Window* editor() const { return m_window.get(); }

    Synth& synth;
    PresetEditor presets;
    // The stateGeneration and libraryGeneration the editor last showed.
    std::int32_t seenStateGeneration = -1;
    std::int32_t seenLibraryGeneration = -1;
    std::int32_t pressedKey = -1;
    std::int32_t pressedPad = -1;
    std::vector<std::string> userScaleNames;
    std::shared_ptr<const Library> library;
    // The file picker of the add button as an argument vector: zenity, else kdialog, writing the chosen paths one
    // a line; nothing when neither is installed. Tests put their own program here.
    std::function<std::optional<std::vector<std::string>>()> pickerCommand;
    // The picker's process while it runs, else -1.
    int pickerPid() const;
    // Reads what the running picker wrote, never waiting; once its output ended the chosen files join the library.
    // The host's run loop calls it when the picker's output is readable; without one every timer tick does.
    void onPickerOutput();

    // True when the editor speaks English (the program's settings name it), read once as the view is made.
    bool english() const { return m_english; }

  private:
    // One of the editor's texts in its language.
    std::string t(std::string_view albanian) const;
    void build();
    void paintLabels(view::Painter& p);
    void paintKeys(view::Painter& p);
    void paintPads(view::Painter& p);
    void chooseSound(int line);
    void setChannelGlide(float seconds);
    void showMessage(const std::string& text);
    void startPicker();
    void stopPicker();

    std::unique_ptr<view::Window> m_window;
    std::unique_ptr<view::X11Embed> m_embed;
    // Held by the embed's own thread (a host without a run loop) while it drives the editor, and by the host's
    // calls that open and close it.
    std::recursive_mutex m_uiLock;
    class PickerWatch;
    std::unique_ptr<PickerWatch> m_pickerWatch;
    std::unique_ptr<view::ChildOutput> m_picker;
    Steinberg::Linux::IRunLoop* m_pickerLoop = nullptr;
    view::ListBox* m_channelList = nullptr;
    view::ListBox* m_soundList = nullptr;
    view::Trackbar* m_volume = nullptr;
    view::Trackbar* m_glide = nullptr;
    view::Combo* m_scaleCombo = nullptr;
    view::Combo* m_tonicCombo = nullptr;
    view::Combo* m_presetCombo = nullptr;
    view::Combo* m_glideChoice = nullptr;
    view::Edit* m_presetName = nullptr;
    std::array<view::Trackbar*, 12> m_tuners{};
    std::array<view::CheckBox*, 3> m_effectChecks{};
    std::array<view::Trackbar*, 9> m_effectSliders{};
    std::array<view::Trackbar*, 3> m_sends{};
    view::Custom* m_keys = nullptr;
    view::Custom* m_pads = nullptr;
    bool m_english = editorInEnglish();
};

} // namespace brovane::plugins::synth::vst
