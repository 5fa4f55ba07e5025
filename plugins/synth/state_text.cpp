#include "plugins/synth/state_text.h"

#include "platform/safe_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace brovane::plugins::synth {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Takes an optional sign and the number after any white space from the front of `text`, as the C readers do,
// but in the C form whatever the locale. Not-a-number counts as no number.
template <typename Number> bool takeNumber(std::string_view& text, Number& out)
{
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    bool plus = false;
    if (at < text.size() && text[at] == '+') {
        plus = true;
        ++at;
    }
    if (plus && at < text.size() && text[at] == '-')
        return false;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    Number value{};
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<Number>)
        result = std::from_chars(first, last, value, std::chars_format::general);
    else
        result = std::from_chars(first, last, value);
    if (result.ec != std::errc())
        return false;
    if constexpr (std::is_floating_point_v<Number>) {
        if (std::isnan(value))
            return false;
    }
    out = value;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return true;
}

float limited(double value, double low, double high)
{
    return static_cast<float>(std::clamp(value, low, high));
}

void readScaleLine(std::string_view rest, SynthState& state)
{
    int index = 0, tonic = 0;
    if (takeNumber(rest, index) && takeNumber(rest, tonic)) {
        state.scaleIndex = std::clamp(index, 0, 5);
        state.tonic = std::clamp(tonic, 0, 11);
    }
}

void readGlideLine(std::string_view rest, SynthState& state)
{
    int channel = 0, on = 0;
    double time = 0;
    if (takeNumber(rest, channel) && takeNumber(rest, time) && takeNumber(rest, on) && channel >= 0 && channel < 16) {
        state.glideTime[static_cast<std::size_t>(channel)] = limited(time, 0, 2);
        state.glideOn[static_cast<std::size_t>(channel)] = on != 0;
    }
}

void readSendLine(std::string_view rest, SynthState& state)
{
    int channel = 0;
    double reverb = 0, delay = 0, chorus = 0;
    if (takeNumber(rest, channel) && takeNumber(rest, reverb) && takeNumber(rest, delay) && takeNumber(rest, chorus) &&
        channel >= 0 && channel < 16)
        state.sends[static_cast<std::size_t>(channel)] = {limited(reverb, 0, 1), limited(delay, 0, 1),
                                                          limited(chorus, 0, 1)};
}

void readEffectsLine(std::string_view rest, SynthState& state)
{
    for (float& value : state.effectValues) {
        double number = 0;
        if (!takeNumber(rest, number))
            return;
        value = limited(number, 0, 1);
    }
}

void readChannelLine(std::string_view line, SynthState& state, int& counter)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return;
    std::string_view head = line.substr(0, tab);
    double volume = 0;
    if (!takeNumber(head, volume))
        volume = 0;
    const auto c = static_cast<std::size_t>(counter++);
    state.volume[c] = limited(volume, 0, 1.5);
    state.soundKey[c] = std::string(line.substr(tab + 1));
}

} // namespace

std::string formatNumber(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 5);
    return std::string(text, result.ptr);
}

std::string writeStateText(const SynthState& state)
{
    std::string text;
    for (std::size_t c = 0; c < 16; ++c)
        text += formatNumber(state.volume[c]) + "\t" + state.soundKey[c] + "\n";
    text += "#scale\t" + std::to_string(state.scaleIndex) + "\t" + std::to_string(state.tonic) + "\n";
    text += "#tune";
    for (float cents : state.tuningCents)
        text += "\t" + formatNumber(cents);
    text += "\n#fx";
    for (float value : state.effectValues)
        text += "\t" + formatNumber(value);
    text += "\n";
    for (std::size_t c = 0; c < 16; ++c) {
        if (state.glideTime[c] > 0 || state.glideOn[c])
            text += "#porta\t" + std::to_string(c) + "\t" + formatNumber(state.glideTime[c]) + "\t" +
                    (state.glideOn[c] ? "1" : "0") + "\n";
    }
    for (std::size_t c = 0; c < 16; ++c) {
        const ChannelSends& s = state.sends[c];
        if (s.reverb != defaultReverbSend || s.delay != 0 || s.chorus != 0)
            text += "#send\t" + std::to_string(c) + "\t" + formatNumber(s.reverb) + "\t" + formatNumber(s.delay) +
                    "\t" + formatNumber(s.chorus) + "\n";
    }
    return text;
}

SynthState readStateText(std::string_view text)
{
    SynthState state;
    int channelLines = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        auto tagged = [&line](std::string_view tag) {
            if (!line.starts_with(tag))
                return false;
            line.remove_prefix(tag.size());
            return true;
        };
        if (tagged("#scale\t")) {
            readScaleLine(line, state);
        }
        else if (tagged("#porta\t")) {
            readGlideLine(line, state);
        }
        else if (tagged("#tune\t")) {
            if (auto cents = readScaleText(line)) {
                state.tuningCents = *cents;
                state.hasTuning = true;
            }
            else {
                state.hasTuning = false;
            }
        }
        else if (tagged("#fx\t")) {
            readEffectsLine(line, state);
        }
        else if (tagged("#send\t")) {
            readSendLine(line, state);
        }
        else if (!line.empty() && line.front() != '#' && channelLines < 16) {
            readChannelLine(line, state, channelLines);
        }
    }
    if (!state.hasTuning)
        state.tuningCents = builtInScales[static_cast<std::size_t>(std::clamp(state.scaleIndex, 0, 5))].cents;
    return state;
}

std::optional<std::array<float, 12>> readScaleText(std::string_view text)
{
    std::array<float, 12> cents{};
    for (float& value : cents) {
        double number = 0;
        if (!takeNumber(text, number))
            return std::nullopt;
        value = limited(number, -100, 100);
    }
    return cents;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<std::uint64_t>(length) > maxStateFileBytes)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), length))
        return std::nullopt;
    return bytes;
}

bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes)
{
    try {
        platform::writeFileSafely(file, bytes);
        return true;
    }
    catch (const std::exception&) {
        return false;
    }
}

} // namespace brovane::plugins::synth
