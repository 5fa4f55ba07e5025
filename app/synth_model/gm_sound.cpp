/*
 * Turns a keyboard sound address (MSB, LSB, program) into the General MIDI address played in its
 * stead. gmSoundFor asks the user's map first, where parseSoundMapValue checks the stored text,
 * then the factory catalogue; drum banks are settled by kit name, while melodic sounds go on to
 * gmProgramForFactorySound. That one matches the category against an ordered keyword table and
 * falls back step by step until a program is settled. Nothing is kept between calls.
 */
#include "app/synth_model/gm_sound.h"

#include "app/formats/gm_names.h"
#include "app/shell/text_helpers.h"

#include <array>
#include <charconv>
#include <string_view>

namespace brovane::synth_model {
namespace {

// Both ends of the range are included. Row order matters because keywords match as substrings: "e.
// piano" (4..7) has to stand before "piano" (0..7), and "synth sfx" before "sfx", or the wider
// keyword would take the category.
struct FamilyRow {
    std::string_view keyword;
    int first;
    int last;
};

// Tried in order: the first keyword that the lower-case category holds names the family.
constexpr std::array<FamilyRow, 25> kFamilies = {{
    {"e. piano", 4, 7},     {"electric piano", 4, 7}, {"piano", 0, 7},          {"mallet", 8, 15},
    {"chrom", 8, 15},       {"organ", 16, 23},        {"accordion", 21, 23},    {"guitar", 24, 31},
    {"bass", 32, 39},       {"strings", 40, 55},      {"ensemble", 48, 55},     {"trumpet", 56, 63},
    {"brass", 56, 63},      {"sax", 64, 71},          {"reed", 64, 71},         {"woodwind", 64, 79},
    {"pipe", 72, 79},       {"synth lead", 80, 87},   {"synth pad", 88, 103},   {"syn lead", 80, 95},
    {"synth sfx", 96, 103}, {"ethnic", 104, 111},     {"percussive", 112, 119}, {"drum", 112, 127},
    {"sfx", 112, 127},
}};

constexpr int kPadRule = -1;

bool readPart(const char*& p, const char* end, int& value, int maximum)
{
    // from_chars would accept a minus sign, so a digit is demanded first; p moves only on success.
    if (p == end || *p < '0' || *p > '9')
        return false;
    auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() || value > maximum)
        return false;
    p = next;
    return true;
}

} // namespace

std::string soundMapText(int msb, int lsb, int program)
{
    return std::to_string(msb) + "." + std::to_string(lsb) + "." + std::to_string(program);
}

std::optional<SoundAddress> parseSoundMapValue(const std::string& text)
{
    int msb = 0;
    int middle = 0;
    int program = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    if (!readPart(p, end, msb, 127) || p == end || *p++ != '.' || !readPart(p, end, middle, 16383) || p == end ||
        *p++ != '.' || !readPart(p, end, program, 127) || p != end)
        return std::nullopt;
    if (middle <= 127)
        return SoundAddress{msb, middle, program};
    if (msb != 0)
        return std::nullopt;
    // For example "0.1000.5": 1000 = 7 x 128 + 104, so the result is MSB 7, LSB 104, program 5.
    return SoundAddress{middle >> 7, middle & 127, program};
}

int gmProgramForFactorySound(const formats::FactorySound& sound)
{
    const std::string category = shell::lowerAscii(sound.category);
    const FamilyRow* row = nullptr;
    for (const FamilyRow& family : kFamilies)
        if (category.find(family.keyword) != std::string::npos) {
            row = &family;
            break;
        }
    if (row == nullptr)
        return sound.program;
    if (sound.program >= row->first && sound.program <= row->last)
        return sound.program;
    std::optional<int> byName;
    if (!category.starts_with("gm"))
        byName = formats::gmPriorityProgram(sound.name);
    // The pad rule names no program itself, so the sound keeps its own within 88..103 and takes 89
    // otherwise; an empty byName never equals kPadRule.
    if (byName == kPadRule)
        return sound.program >= 88 && sound.program <= 103 ? sound.program : 89;
    if (byName)
        return *byName;
    return row->keyword == "ethnic" ? sound.program : row->first;
}

SoundAddress gmSoundFor(const shell::AppSettings& settings, int msb, int lsb, int program)
{
    const shell::Json map = settings.get("soundMap");
    if (map.is_object()) {
        const auto entry = map.find(soundMapText(msb, lsb, program));
        if (entry != map.end() && entry->is_string()) {
            if (auto mapped = parseSoundMapValue(entry->get<std::string>()))
                return *mapped;
        }
    }
    const formats::FactorySound* sound = formats::factorySoundInfo(msb, lsb, program, settings.targetModel());
    // Tested before the null check, since a drum address is moved to bank 120 even without a
    // catalogue sound.
    if (msb == 120 || msb == 127)
        return {120, 0, sound ? formats::gmDrumKitForName(sound->name, program) : program};
    if (sound == nullptr)
        return {msb, lsb, program};
    return {0, 0, gmProgramForFactorySound(*sound)};
}

} // namespace brovane::synth_model
