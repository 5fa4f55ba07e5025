#pragma once
// The harmoniser behind the Ridu Zadav page: every note that comes from the keyboard goes back to it with an added
// voice a number of scale steps above or below, in a chosen scale, channel and velocity. The same record keeps the
// microtuner's twelve cents offsets and the two scans in which notes played edit the record instead of sounding.
#include "app/devices/midi_out_port.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::devices {

// A scale's name and its degrees in semitones above the tonic.
using ScaleDegrees = std::pair<std::string, std::vector<int>>;

// The scales a harmony can be built in: the four of the west first, then the maqams.
const std::vector<ScaleDegrees>& harmonyScales();
const std::vector<ScaleDegrees>& maqamScales();

inline constexpr std::string_view scanScaleName = "Scan";

// The distinct (n - first) mod 12 of every n, with 0, ascending.
std::vector<int> scaleDegreesFromNotes(const std::vector<int>& pitchClasses, int first);

class TercaHarmonizer {
  public:
    // The record as it was saved; a value missing or of the wrong kind keeps its initial value, numbers are cut to
    // integers and brought into range.
    static TercaHarmonizer fromSettings(const nlohmann::ordered_json& map);
    // The fifteen saved keys, in their fixed order.
    nlohmann::ordered_json toSettings() const;

    // What to send back to the keyboard for one message from it, in order.
    std::vector<MidiMessage> process(const MidiMessage& message);
    // The added note for `note`, or none when it would leave 0..127 or land on the note itself.
    std::optional<int> harmonyNote(int note) const;
    // The pitch classes of the current scale on the tonic, ascending.
    std::vector<int> scalePitchClasses() const;
    // Note-offs of every added note still sounding, oldest first; nothing sounds afterwards.
    std::vector<MidiMessage> releaseAll();

    // The scale names a player can choose from: the harmony scales, the maqams but "Equal" and "Minor", and
    // "Scan" once a scan gave a scale of its own.
    std::vector<std::string> scaleChoices() const;

    // Switching a scan empties the scan notes; only one of the two runs at a time.
    void switchHarmonyScan(bool running);
    void switchMicroScan(bool running);

    std::vector<int> cents = std::vector<int>(12, 0);
    bool microScan = false;
    int microStep = -50;
    int changeCount = 0;
    bool centsChanged = false;
    bool on = false;
    int tonic = 0;
    std::string scale = "Major";
    bool upper = true;
    int steps = 2;
    int octave = 0;
    int level = 80;
    int outChannel = -1;
    int inChannel = -1;
    int split = -1;
    bool splitBelow = false;
    bool pass = false;
    bool tercaScan = false;
    std::vector<int> scanNotes;
    std::vector<int> scanDegrees;
    // (played channel x 256 + played note, added note), in the order they began sounding
    std::vector<std::pair<int, int>> sounding;

  private:
    int channelFor(int playedChannel) const { return outChannel >= 0 ? outChannel : playedChannel; }
};

} // namespace brovane::devices
