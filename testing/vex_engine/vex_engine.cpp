// The stand-in engine. It keeps what the app relies on (copies of samples, zones and maps, per-part sound keys)
// and renders one sine per sounding note that a map covers, so a listener can tell which notes reached it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#define VEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards logLines and logText, which all instances share. Entry points that log do so before they
// take an Instance's lock, so the two locks are never nested.
std::mutex logLock;
std::vector<std::string> logLines;
// Holds the text behind the pointer vex_test_log returns, so that text lasts until the next
// vex_test_log call rewrites it.
std::string logText;

// Joins the name and arguments with spaces, so a note-on reads "ve_midi 144 60 100 0". The line is
// built outside the lock, which covers only the append.
template <class... Args> void log(const char* name, const Args&... args)
{
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    std::lock_guard lock(logLock);
    logLines.push_back(line.str());
}

// Ids 3 and 4 give [3,4] with no spaces, so the list stays one word of its log line; a count of 0
// gives [] and reads nothing.
std::string joinIds(const std::int32_t* ids, int count)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "]";
}

struct Run {
    int low, high;
    std::vector<std::int32_t> zones;
};

using SoundKey = std::tuple<int, int, int, int>; // bank MSB, bank LSB, program, drum

struct Part {
    int msb = 0, lsb = 0, program = 0;
    std::map<int, double> notes; // sounding note -> phase
};

struct Instance {
    int rate;
    std::mutex lock;
    int samples = 0;
    std::vector<std::vector<double>> zones;
    std::map<std::pair<SoundKey, int>, std::vector<Run>> maps;
    std::array<Part, 16> parts;
    std::array<double, 17> peaks{};
};

// Tells whether a run stored by ve_map covers this note and velocity, both bounds included, under
// the part's current bank and program. The caller must hold e.lock.
bool mapped(Instance& e, int channel, int note, int velocity)
{
    const Part& p = e.parts[static_cast<std::size_t>(channel)];
    // Channel 9 is looked up as drum whatever its bank, and bank MSB 120 makes a part on another
    // channel drum too.
    const SoundKey key{p.msb, p.lsb, p.program, channel == 9 || p.msb == 120 ? 1 : 0};
    const auto found = e.maps.find({key, note});
    if (found == e.maps.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [velocity](const Run& r) { return velocity >= r.low && velocity <= r.high; });
}

} // namespace

VEX_EXPORT const char* vex_test_log()
{
    std::lock_guard lock(logLock);
    logText.clear();
    for (const auto& line : logLines)
        logText += line + "\n";
    return logText.c_str();
}

VEX_EXPORT void vex_test_clear()
{
    std::lock_guard lock(logLock);
    logLines.clear();
}

VEX_EXPORT void* ve_create(std::int32_t sampleRate)
{
    log("ve_create", sampleRate);
#if defined(VEX_NULL_CREATE)
    return nullptr;
#else
    return new Instance{sampleRate, {}, 0, {}, {}, {}, {}};
#endif
}

VEX_EXPORT void ve_free(void* instance)
{
    log("ve_free");
    delete static_cast<Instance*>(instance);
}

// Writes interleaved stereo, so the buffer must hold 2 * frames values. The lock is held for the
// whole block, so a MIDI change takes effect between blocks.
VEX_EXPORT void ve_render(void* instance, std::int16_t* buffer, std::int32_t frames)
{
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    std::array<double, 17> peaks{};
    for (std::int32_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < e.parts.size(); ++c)
            for (auto& [note, phase] : e.parts[c].notes) {
                const double value = 0.25 * std::sin(phase);
                phase += 2 * std::numbers::pi * 440.0 * std::pow(2.0, (note - 69) / 12.0) / e.rate;
                // One subtraction is enough while a step stays below a full turn, that is, while
                // the note's frequency is below the sample rate.
                if (phase > 2 * std::numbers::pi)
                    phase -= 2 * std::numbers::pi;
                sum += value;
                peaks[c] = std::max(peaks[c], std::abs(value));
            }
        // Four notes of 0.25 can already reach 1.0, so a fifth could pass it; without the clamp
        // the cast could leave the int16 range.
        const auto sample = static_cast<std::int16_t>(std::clamp(sum, -1.0, 1.0) * 32767);
        buffer[2 * i] = sample;
        buffer[2 * i + 1] = sample;
        // Taken before the clamp, so the mix peak can exceed 1.0.
        peaks[16] = std::max(peaks[16], std::abs(sum));
    }
    e.peaks = peaks;
}

VEX_EXPORT void ve_midi(void* instance, std::int32_t status, std::int32_t data1, std::int32_t data2,
                        std::int32_t layerKind)
{
    log("ve_midi", status, data1, data2, layerKind);
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    const int channel = status & 15;
    Part& p = e.parts[static_cast<std::size_t>(channel)];
    switch (status & 0xF0) {
    case 0x90:
        if (data2 > 0) {
            // An uncovered note is logged but does not sound. Velocity only selects the run, not
            // the loudness, and emplace leaves the phase of a note already sounding untouched.
            if (mapped(e, channel, data1, data2))
                p.notes.emplace(data1, 0.0);
            break;
        }
        [[fallthrough]];
    case 0x80:
        p.notes.erase(data1);
        break;
    case 0xB0:
        // A new bank or program matters at the next note-on, when mapped() reads it; notes already
        // sounding go on. Controllers 120 and 123 drop the part's notes at once.
        if (data1 == 0)
            p.msb = data2;
        else if (data1 == 32)
            p.lsb = data2;
        else if (data1 == 123 || data1 == 120)
            p.notes.clear();
        break;
    case 0xC0:
        p.program = data1;
        break;
    default:
        break;
    }
}

VEX_EXPORT std::int32_t ve_sample(void* instance, const std::int16_t* samples, std::int64_t count,
                                  std::int32_t channels)
{
    // The first and last sample show that the whole list arrived.
    log("ve_sample", count, channels, count > 0 ? samples[0] : 0, count > 0 ? samples[count - 1] : 0);
#if defined(VEX_REFUSE_SAMPLE)
    (void)instance;
    return -1;
#else
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    // Ids count up from 0; only the count is stored, not the audio.
    return e.samples++;
#endif
}

VEX_EXPORT std::int32_t ve_zone(void* instance, std::int32_t sampleId, const double* vector, std::int32_t count)
{
    log("ve_zone", sampleId, count, count > 6 ? vector[6] : 0.0);
#if defined(VEX_REFUSE_ZONE)
    (void)instance;
    return -1;
#else
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    // Copies the values, so the caller's vector need not outlive the call; the id returned is the
    // index in e.zones.
    e.zones.emplace_back(vector, vector + count);
    return static_cast<std::int32_t>(e.zones.size() - 1);
#endif
}

VEX_EXPORT void ve_map(void* instance, std::int32_t msb, std::int32_t lsb, std::int32_t program, std::int32_t drum,
                       std::int32_t note, std::int32_t low, std::int32_t high, const std::int32_t* ids,
                       std::int32_t count)
{
    log("ve_map", msb, lsb, program, drum, note, low, high, count, joinIds(ids, count));
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    // Adds a run instead of replacing: calls for velocities 0 to 63 and 64 to 127 leave two runs
    // under one key.
    e.maps[{SoundKey{msb, lsb, program, drum}, note}].push_back({low, high, {ids, ids + count}});
}

// This setter and those down to ve_set_strip only log their call and leave the instance alone, so
// they have no effect on ve_render.
VEX_EXPORT void ve_set(void*, std::int32_t which, double value)
{
    log("ve_set", which, value);
}

VEX_EXPORT void ve_set_fx(void*, const double* vector, std::int32_t count)
{
    log("ve_set_fx", count, vector[0]);
}

VEX_EXPORT void ve_set_ctl(void*, const double* vector, std::int32_t count)
{
    log("ve_set_ctl", count, vector[0]);
}

VEX_EXPORT void ve_set_scale(void*, const double* cents)
{
    log("ve_set_scale", cents[0], cents[11]);
}

VEX_EXPORT void ve_retune(void*)
{
    log("ve_retune");
}

VEX_EXPORT void ve_set_fine(void*, std::int32_t part, double cents)
{
    log("ve_set_fine", part, cents);
}

VEX_EXPORT void ve_set_tuned(void*, std::int32_t part, std::int32_t on)
{
    log("ve_set_tuned", part, on);
}

VEX_EXPORT void ve_set_voice(void*, std::int32_t part, const double* vector, std::int32_t count)
{
    log("ve_set_voice", part, count, vector[0]);
}

VEX_EXPORT void ve_set_bend(void*, std::int32_t part, const double* vector, std::int32_t count)
{
    log("ve_set_bend", part, count, vector[0]);
}

VEX_EXPORT void ve_set_strip(void*, std::int32_t part, const double* vector, std::int32_t count)
{
    log("ve_set_strip", part, count, vector[0]);
}

VEX_EXPORT double ve_peak(void* instance, std::int32_t part)
{
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    // A negative part asks for the mix, and parts above 15 are read as 15.
    return e.peaks[static_cast<std::size_t>(part < 0 ? 16 : std::min(part, 15))];
}

VEX_EXPORT std::int32_t ve_voices(void* instance)
{
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    std::size_t count = 0;
    for (const Part& p : e.parts)
        count += p.notes.size();
    return static_cast<std::int32_t>(count);
}

#if VEX_FULL
VEX_EXPORT void ve_unmap(void* instance, std::int32_t msb, std::int32_t lsb, std::int32_t program, std::int32_t drum)
{
    log("ve_unmap", msb, lsb, program, drum);
    auto& e = *static_cast<Instance*>(instance);
    std::lock_guard lock(e.lock);
    // Removes the sound's entries for all notes; erase returns the next iterator, since the erased
    // one is invalid. Notes already sounding go on, because rendering does not consult the maps.
    for (auto it = e.maps.begin(); it != e.maps.end();)
        it = it->first.first == SoundKey{msb, lsb, program, drum} ? e.maps.erase(it) : std::next(it);
}

VEX_EXPORT void ve_in_attach(void* instance)
{
    log("ve_in_attach", instance ? "instance" : "null");
}

VEX_EXPORT void ve_route(void*, const std::uint8_t* table, std::int32_t length)
{
    log("ve_route", table ? "table" : "null", length);
}

VEX_EXPORT void* ve_in_proc()
{
    return nullptr;
}

VEX_EXPORT void ve_in_data(std::uint32_t packed)
{
    log("ve_in_data", packed);
}
#endif
