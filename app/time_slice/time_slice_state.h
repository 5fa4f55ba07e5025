// What the Time Slice maker collects before a kit is built: the loop, its cut points, the loop length in bars, the
// kit's name, template and track, and whether the style's tempo follows the loop. Qt-free; the dialog shows it.
#pragma once

#include "app/formats/sound_address.h"
#include "app/shell/failure_text.h"
#include "app/style_ops/time_slice/loop_audio.h"
#include "app/style_ops/time_slice/slice_points.h"
#include "app/time_slice/templates.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::style_ops {

inline constexpr int kTimeSliceMaxBars = 64;
inline constexpr std::size_t kTimeSliceNameMax = 16;
// A proposed name leaves room for a sample's slice tag within 16 characters.
inline constexpr std::size_t kTimeSliceProposedNameMax = 11;
// The title of the file-open call that picks the loop.
inline constexpr const char* kTimeSlicePickTitle = "Zgjidh loop-in WAV";
inline constexpr const char* kTimeSliceWavUnread = "WAV-i nuk lexohet: {e}";
inline constexpr const char* kTimeSliceLoopUnplayable = "Loop-i nuk luhet: s'u hap asnjë dalje zëri";

struct TimeSliceRequest {
    std::string wavPath;
    SlicedAudio sliced;
    std::string name;
    formats::SoundAddress templateAddress;
    int kind = 1; // 0 Drum, 1 Perc
    int bars = 1;
    bool setStyleTempo = true;
    int loopTempo = 0;
};

// The bars among 1, 2, 4 and 8 that put the loop's tempo nearest 110 BPM, tempos outside 60..200 penalised.
int guessLoopBars(const LoopAudio& loop, double quartersPerBar);

struct TimeSliceState {
    std::optional<std::string> wavPath;
    std::optional<LoopAudio> loop;
    std::vector<std::int64_t> points;
    double sensitivity = 0.5;
    int bars = 1;
    std::size_t templateIndex = 0;
    int kind = 1;
    bool setStyleTempo = true;
    std::optional<std::string> error; // filled in the program's own language, as the log keeps it
    // The error as its source text and values, for the dialog to show whole in the chosen language.
    std::string errorSource;
    shell::FailureText errorReason;
    std::string nameField;
    std::string barsField = "1";

    using OpenFile = std::function<std::optional<std::string>(const std::string& title)>;
    using ReadBytes = std::function<std::vector<std::uint8_t>(const std::string& path)>;

    // Asks for a file with the title "Zgjidh loop-in WAV"; reads and loads it when one is chosen. False when none is.
    bool pickWav(const OpenFile& openFile, const ReadBytes& readBytes, double quartersPerBar);
    // Decodes the bytes and, on success, takes the loop in one step: points detected, name and bars proposed. On a
    // failure (a loop without a whole frame among them) only the error changes.
    void loadWav(const std::string& path, std::span<const std::uint8_t> bytes, double quartersPerBar);
    // A failure to read the file, shown like a failure to decode it; `reason` is the reader's text with its values.
    void failLoad(const shell::FailureText& reason);
    // The loop could not be played: no sound output opened.
    void failPlay();

    void setSensitivity(double value);
    // An integer clamped to 1..64 sets the bars; any other text only stays in the field.
    void setBarsText(const std::string& text);
    // A click at x on a waveform w wide: removes the first point but 0 within 6 pixels, else adds one.
    void toggleSliceAt(double x, double width);

    std::optional<SlicedAudio> slicing() const;
    std::optional<int> loopTempo(double quartersPerBar) const;
    bool canCreate(std::size_t templateCount) const;
    // The request for the chosen template; none while canCreate is false.
    std::optional<TimeSliceRequest> request(const std::vector<TimeSliceTemplate>& templates,
                                            double quartersPerBar) const;
};

// The name field trimmed of blanks at both ends.
std::string trimmedName(const std::string& name);

} // namespace brovane::style_ops
