// Songs rendered offline into WAV files, read back by libsndfile.
#include "app/synth_engine/song_render.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brovane::synth_engine {
namespace {

using formats::MidiEvent;
using formats::MidiFile;

MidiFile songOf(std::vector<MidiEvent> events, int division = 480)
{
    MidiFile song;
    song.division = division;
    song.tracks.push_back({std::move(events)});
    return song;
}

MidiEvent on(std::int64_t tick, int key, int velocity = 100, int channel = 0)
{
    return {tick, 0x90 | channel, {key, velocity}};
}
MidiEvent off(std::int64_t tick, int key, int channel = 0)
{
    return {tick, 0x80 | channel, {key, 0}};
}
MidiEvent meta(std::int64_t tick)
{
    return {tick, 0xFF, {7, 161, 32}, 0x51};
}

// Every address plays a constant level, so a note's first frame is where the output leaves zero.
SoundSourceList levelSource()
{
    auto source = std::make_shared<test::ScriptedSource>();
    source->answer = [](int, int, int, int, int, bool) { return ZoneList{test::share(test::levelZone())}; };
    return {source};
}

struct ReadWav {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

// The file as libsndfile reads it.
ReadWav readBack(const formats::ByteVector& wav)
{
    brovane::testing::ScratchFolder scratch;
    const auto path = scratch.path() / "song.wav";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(wav.data(), 1, wav.size(), out);
    std::fclose(out);
    ReadWav r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f) {
        ADD_FAILURE() << sf_strerror(nullptr);
        return r;
    }
    r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
    sf_readf_short(f, r.samples.data(), r.info.frames);
    sf_close(f);
    return r;
}

std::optional<std::size_t> firstSoundingFrame(const std::vector<std::int16_t>& interleaved, std::size_t from = 0)
{
    for (std::size_t i = from * 2; i < interleaved.size(); ++i)
        if (interleaved[i] != 0)
            return i / 2;
    return std::nullopt;
}

TEST(SongRender, SilentSongsAreTwoSecondsOfZeros)
{
    const struct {
        const char* what;
        MidiFile song;
        int rate;
    } cases[] = {
        {"empty", MidiFile{}, 48000},
        {"only meta events", songOf({meta(0), meta(96000)}), 48000},
        {"32000 Hz", MidiFile{}, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SongRenderOptions options;
        options.sampleRate = c.rate;
        const auto wav = renderSongToWav(c.song, levelSource(), 120, options);
        ASSERT_EQ(wav.size(), 44u + 8u * static_cast<std::size_t>(c.rate));
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        const auto le32 = [&](std::size_t at) {
            return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (static_cast<std::uint32_t>(wav[at + 3]) << 24);
        };
        EXPECT_EQ(le32(4), wav.size() - 8);
        EXPECT_EQ(le32(28), 4u * static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(le32(40), wav.size() - 44);
        EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](std::uint8_t b) { return b == 0; }));
        const ReadWav r = readBack(wav);
        EXPECT_EQ(r.info.samplerate, c.rate);
        EXPECT_EQ(r.info.channels, 2);
        EXPECT_EQ(r.info.frames, 2 * c.rate);
        EXPECT_EQ(r.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
}

TEST(SongRender, EventsFallOnTheirFrames)
{
    // Tick 480 at 120 quarter notes a minute, division 480, 48000 Hz: half a second.
    const auto wav = renderSongToWav(songOf({on(480, 60), off(960, 60)}), levelSource(), 120);
    const ReadWav r = readBack(wav);
    EXPECT_EQ(r.info.frames, 48000 + 2 * 48000);
    EXPECT_EQ(firstSoundingFrame(r.samples), 24000u);
    // Division 96 at 90: tick 96 is two thirds of a second.
    const auto slower = readBack(renderSongToWav(songOf({on(96, 60), off(192, 60)}, 96), levelSource(), 90));
    EXPECT_EQ(firstSoundingFrame(slower.samples), 32000u);
}

TEST(SongRender, EventsOfOneTick)
{
    // A program change and a note at one tick: the note sounds with the new program from its first frame.
    auto byProgram = std::make_shared<test::ScriptedSource>();
    byProgram->answer = [](int, int, int program, int, int, bool) {
        return program == 5 ? ZoneList{test::share(test::levelZone())} : ZoneList{};
    };
    const auto programmed =
        readBack(renderSongToWav(songOf({{480, 0xC0, {5}}, on(480, 60), off(960, 60)}), {byProgram}, 120));
    EXPECT_EQ(firstSoundingFrame(programmed.samples), 24000u);

    // A note struck again on the tick its previous stroke ends, written note-on first: it keeps sounding.
    const auto again =
        readBack(renderSongToWav(songOf({on(0, 60), on(480, 60), off(480, 60), off(960, 60)}), levelSource(), 120));
    const auto sounding = [&](std::size_t frame) { return again.samples[frame * 2] != 0; };
    EXPECT_TRUE(sounding(30000));
    EXPECT_TRUE(sounding(47000));
    EXPECT_FALSE(sounding(60000));
}

TEST(SongRender, AHeldLastNoteRingsOutInTheTail)
{
    const auto r = readBack(renderSongToWav(songOf({on(0, 60), on(480, 64)}), levelSource(), 120));
    ASSERT_EQ(r.info.frames, 24000 + 96000);
    EXPECT_NE(r.samples[2 * 24010], 0);
    // The all-notes-off after the last event releases both notes: the end of the tail is silent.
    EXPECT_EQ(firstSoundingFrame(r.samples, 24000 + 48000), std::nullopt);
}

TEST(SongRender, ALongReleaseRingsOutWholeUpToABound)
{
    const struct {
        const char* what;
        double release;          // s
        std::size_t least, most; // frames of the render
    } cases[] = {
        // Released at 0.5 s, silent some 3 s later: past the two seconds a short tail would stop at.
        {"3 s release", 3.0, 24000 + 3 * 48000 - 48000, 24000 + 3 * 48000 + 2048},
        {"bounded", 1000.0, 24000 + 30 * 48000, 24000 + 30 * 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = std::make_shared<test::ScriptedSource>();
        source->answer = [&](int, int, int, int, int, bool) {
            SynthZone z = test::levelZone();
            z.release = c.release;
            return ZoneList{test::share(z)};
        };
        const auto song = songOf({on(0, 60), off(480, 60)});
        const auto wav = renderSongToWav(song, {source}, 120);
        const ReadWav r = readBack(wav);
        EXPECT_GE(static_cast<std::size_t>(r.info.frames), c.least);
        EXPECT_LE(static_cast<std::size_t>(r.info.frames), c.most);
        EXPECT_EQ(wav.size(), 44 + 4 * static_cast<std::size_t>(r.info.frames)) << "the header tells the length";
        // Nothing that sounds is cut: the last frame before the end is all but silent, and the end of a render
        // that stopped by itself is a silent block.
        const std::size_t end = r.samples.size();
        if (c.release < 100) {
            EXPECT_TRUE(std::all_of(r.samples.end() - 512, r.samples.end(), [](std::int16_t s) { return s == 0; }));
            EXPECT_NE(r.samples[2 * (24000 + 2 * 48000)], 0) << "still sounding where a fixed tail would stop";
        }
        else {
            EXPECT_NE(r.samples[end - 2], 0);
        }
        brovane::testing::ScratchFolder scratch;
        const auto target = scratch.path() / "song.wav";
        renderSongToWavFile(target, song, {source}, 120);
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(formats::ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), wav);
    }
}

TEST(SongRender, BadSongsAndSettingsAreRefusedBeforeRendering)
{
    int configured = 0;
    SongRenderOptions options;
    options.configure = [&](SynthEngine&) { ++configured; };
    const auto song = songOf({on(0, 60)});
    EXPECT_THROW(renderSongToWav(song, levelSource(), 0, options), std::invalid_argument);
    EXPECT_THROW(renderSongToWav(song, levelSource(), -120, options), std::invalid_argument);
    EXPECT_THROW(renderSongToWav(songOf({on(0, 60)}, 0), levelSource(), 120, options), std::invalid_argument);
    EXPECT_THROW(renderSongToWav(songOf({on(0, 60)}, -96), levelSource(), 120, options), std::invalid_argument);
    for (const int rate : {0, -48000, 0x40000000}) {
        SongRenderOptions badRate = options;
        badRate.sampleRate = rate;
        EXPECT_THROW(renderSongToWav(song, levelSource(), 120, badRate), std::invalid_argument) << rate;
    }
    SongRenderOptions thirteen = options;
    thirteen.scale.assign(13, 0);
    EXPECT_THROW(renderSongToWav(song, levelSource(), 120, thirteen), std::out_of_range);
    // Past what a WAV file's size fields hold: about 6 hours at 48000 Hz.
    const auto tooLong = songOf({on(480LL * 2 * 60 * 60 * 7, 60)});
    EXPECT_THROW(renderSongToWav(tooLong, levelSource(), 120, options), std::out_of_range);
    EXPECT_EQ(configured, 0);

    brovane::testing::ScratchFolder scratch;
    const auto target = scratch.path() / "song.wav";
    EXPECT_THROW(renderSongToWavFile(target, tooLong, levelSource(), 120, options), std::out_of_range);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(SongRender, TheFileHoldsTheSameBytes)
{
    // Longer than one block between events and not a whole number of blocks.
    const auto song = songOf({on(0, 60), off(480, 60), on(700, 64, 90), off(1500, 64)});
    const auto wav = renderSongToWav(song, levelSource(), 120);
    brovane::testing::ScratchFolder scratch;
    const auto target = scratch.path() / "song.wav";
    renderSongToWavFile(target, song, levelSource(), 120);
    std::ifstream in(target, std::ios::binary);
    const formats::ByteVector written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, wav);
    EXPECT_EQ(std::vector<std::filesystem::path>{target},
              std::vector<std::filesystem::path>(std::filesystem::directory_iterator(scratch.path()), {}));
}

} // namespace
} // namespace brovane::synth_engine
