#include "app/synth_engine/song_render.h"

#include "app/formats/wav_header.h"
#include "app/synth_engine/synth_engine.h"

#include "platform/safe_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace brovane::synth_engine {

namespace {

constexpr std::size_t wavHeaderBytes = formats::kWavHeaderBytes;
constexpr std::uint64_t bytesPerFrame = 4;
constexpr std::uint64_t wavDataLimit = formats::kWavDataLimit;

struct TimedEvent {
    std::int64_t tick;
    const formats::MidiEvent* event;
};

bool isNoteOff(const formats::MidiEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.data.size() >= 2 && e.data[1] == 0);
}

// The playable events of every track, track after track, by tick; at one tick note-offs come first, so a note struck
// again on that tick is not cut by the end of its previous stroke.
std::vector<TimedEvent> playableEvents(const formats::MidiFile& song)
{
    std::vector<TimedEvent> events;
    for (const auto& track : song.tracks)
        for (const auto& e : track.events)
            if (!e.isMeta())
                events.push_back({std::max<std::int64_t>(0, e.tick), &e});
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return isNoteOff(*a.event) && !isNoteOff(*b.event);
    });
    return events;
}

double framesPerTick(const formats::MidiFile& song, double tempo, int sampleRate)
{
    // The callers give a tempo they checked, a song the MIDI reader accepted and the device's rate: any other is a
    // caller's bug.
    if (!(tempo > 0) || !std::isfinite(tempo))
        throw std::invalid_argument("The tempo must be above 0, not " + std::to_string(tempo));
    if (song.division <= 0)
        throw std::invalid_argument("The division must be above 0, not " + std::to_string(song.division));
    // The header holds four bytes a second of the rate in 32 bits.
    if (sampleRate <= 0 || sampleRate > 0x3FFFFFFF)
        throw std::invalid_argument("The sample rate must be above 0 and fit a WAV header, not " +
                                    std::to_string(sampleRate));
    return sampleRate * 60.0 / tempo / song.division;
}

std::uint64_t frameOfTick(double perTick, std::int64_t tick)
{
    const double frame = std::round(perTick * static_cast<double>(tick));
    // Far past any WAV size: the length check refuses it.
    return frame >= 1e18 ? std::uint64_t{1'000'000'000'000'000'000ull} : static_cast<std::uint64_t>(frame);
}

formats::ByteVector wavHeader(int sampleRate, std::uint64_t dataBytes)
{
    return formats::wavHeader({static_cast<std::uint32_t>(sampleRate), 2, 16}, dataBytes);
}

using DataSink = std::function<void(std::span<const std::uint8_t>)>;
// Replaces the header written first once the length is known.
using HeaderPatch = std::function<void(const formats::ByteVector&)>;

// How long the render may ring on past the last event at most, and the level below which a block counts as silent:
// a 16-bit frame of 0 is below -96 dBFS.
constexpr int mostTailSeconds = 30;

// Checks everything, then hands the header and the data, block by block, to the sink.
void renderSong(const formats::MidiFile& song, const SoundSourceList& sources, double tempo,
                const SongRenderOptions& options, const DataSink& sink, const HeaderPatch& patchHeader)
{
    const int rate = options.sampleRate;
    const double perTick = framesPerTick(song, tempo, rate);
    if (options.scale.size() > 12)
        throw std::out_of_range("A scale holds at most 12 offsets, not " + std::to_string(options.scale.size()));
    const std::vector<TimedEvent> events = playableEvents(song);
    const std::uint64_t total = songRenderFrames(song, tempo, rate);
    if (total > wavDataLimit / bytesPerFrame)
        throw std::out_of_range("The song is too long for a WAV file: " + std::to_string(total) + " frames");

    SynthEngine engine(sources, rate);
    if (options.masterVolume)
        engine.masterVolume = *options.masterVolume;
    std::copy(options.scale.begin(), options.scale.end(), engine.scaleCents.begin());
    if (options.effects)
        engine.effects.copyFrom(*options.effects);
    if (options.configure)
        options.configure(engine);

    sink(wavHeader(rate, total * bytesPerFrame));
    std::vector<std::int16_t> block(songRenderBlockFrames * 2);
    formats::ByteVector bytes(songRenderBlockFrames * 2 * 2);
    std::uint64_t made = 0;
    bool lastBlockSilent = true;
    const auto renderFrames = [&](std::uint64_t n) {
        while (n > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, songRenderBlockFrames));
            engine.render(block.data(), k * 2);
            // Every sample or'ed together rather than a search that stops: the loop runs many to a register.
            std::int16_t any = 0;
            for (std::size_t i = 0; i < k * 2; ++i)
                any = static_cast<std::int16_t>(any | block[i]);
            lastBlockSilent = any == 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(bytes.data(), block.data(), k * 4);
            }
            else {
                for (std::size_t i = 0; i < k * 2; ++i) {
                    const auto s = static_cast<std::uint16_t>(block[i]);
                    bytes[2 * i] = static_cast<std::uint8_t>(s);
                    bytes[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
                }
            }
            sink(std::span<const std::uint8_t>(bytes.data(), k * 4));
            n -= k;
            made += k;
            if (options.progress)
                options.progress(std::min(made, total), total);
        }
    };

    std::uint64_t rendered = 0;
    std::vector<std::uint8_t> message;
    for (const TimedEvent& te : events) {
        const std::uint64_t target = frameOfTick(perTick, te.tick);
        if (target > rendered) {
            renderFrames(target - rendered);
            rendered = target;
        }
        message.clear();
        message.push_back(static_cast<std::uint8_t>(te.event->status));
        for (const int b : te.event->data)
            message.push_back(static_cast<std::uint8_t>(b));
        engine.handleMidi(message);
    }
    for (int channel = 0; channel < 16; ++channel)
        engine.handleMidi({static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
    const std::uint64_t lastEvent = rendered;
    renderFrames(total - rendered);
    // Past the least tail the render goes on, block by block, while the song still sounds: a long release or an
    // effect's tail ends where it has fallen silent, not where a clock says.
    std::uint64_t length = total;
    const std::uint64_t bound = std::min<std::uint64_t>(lastEvent + static_cast<std::uint64_t>(mostTailSeconds) *
                                                                        static_cast<std::uint64_t>(rate),
                                                        wavDataLimit / bytesPerFrame);
    while (!lastBlockSilent && length < bound) {
        const std::uint64_t k = std::min<std::uint64_t>(songRenderBlockFrames, bound - length);
        renderFrames(k);
        length += k;
    }
    if (length != total)
        patchHeader(wavHeader(rate, length * bytesPerFrame));
}

} // namespace

std::uint64_t songRenderFrames(const formats::MidiFile& song, double tempo, int sampleRate)
{
    const double perTick = framesPerTick(song, tempo, sampleRate);
    std::int64_t lastTick = -1;
    for (const auto& track : song.tracks)
        for (const auto& e : track.events)
            if (!e.isMeta())
                lastTick = std::max<std::int64_t>(lastTick, std::max<std::int64_t>(0, e.tick));
    const std::uint64_t tail = 2 * static_cast<std::uint64_t>(sampleRate);
    return (lastTick < 0 ? 0 : frameOfTick(perTick, lastTick)) + tail;
}

formats::ByteVector renderSongToWav(const formats::MidiFile& song, const SoundSourceList& sources, double tempo,
                                    const SongRenderOptions& options)
{
    formats::ByteVector out;
    renderSong(
        song, sources, tempo, options,
        [&](std::span<const std::uint8_t> bytes) {
            if (out.empty())
                out.reserve(wavHeaderBytes + songRenderFrames(song, tempo, options.sampleRate) * bytesPerFrame);
            out.insert(out.end(), bytes.begin(), bytes.end());
        },
        [&](const formats::ByteVector& header) { std::copy(header.begin(), header.end(), out.begin()); });
    return out;
}

void renderSongToWavFile(const std::filesystem::path& target, const formats::MidiFile& song,
                         const SoundSourceList& sources, double tempo, const SongRenderOptions& options)
{
    // Checked before the temporary file is made.
    (void)songRenderFrames(song, tempo, options.sampleRate);
    platform::SafeFileWriter writer(target);
    renderSong(
        song, sources, tempo, options, [&](std::span<const std::uint8_t> bytes) { writer.write(bytes); },
        [&](const formats::ByteVector& header) {
            // The header's place at the start; the writer's own position stays at the end.
            if (::pwrite(writer.descriptor(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
                throw std::filesystem::filesystem_error("cannot write file", target,
                                                        std::error_code(errno, std::generic_category()));
        });
    writer.commit();
}

} // namespace brovane::synth_engine
