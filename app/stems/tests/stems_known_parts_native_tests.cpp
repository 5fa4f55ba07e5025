// A song of known parts on the real models: drums, a bass line and piano chords, each rendered apart by the
// program's synth from the system's General MIDI bank, then mixed and separated by the separation job. The drums
// stem is nearest the drums part, and the bass stem's transcription finds the bass line. Skipped when the models
// are not installed (scripts/install-deps.sh; BROVANE_STEMS_MODEL and BROVANE_PITCH_MODEL name others).

#include "app/stems/pitch_transcription.h"
#include "app/stems/separation_job.h"
#include "app/stems/stem_kind.h"
#include "app/stems/stems_binding.h"
#include "app/synth_engine/song_render.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace brovane::stems {
namespace {

constexpr int kRate = 44100;
constexpr double kTempo = 120.0;
constexpr int kDivision = 480;
const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Start and length are in beats, so the same list gives both the MIDI ticks and the onsets in
// seconds expected later.
struct Note {
    double beat;
    double beats;
    int key;
};

// A variable that is set but empty counts as unset and falls back to the models folder.
std::filesystem::path modelFile(const char* variable, const char* name)
{
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
        return value;
    return std::filesystem::path(BROVANE_MODELS_FOLDER) / name;
}

// Builds a song of one track from the notes, on a channel counted from 0.
formats::MidiFile songOf(int channel, int program, const std::vector<Note>& notes)
{
    formats::MidiFile song;
    song.division = kDivision;
    formats::MidiTrack track;
    // Channel 9 is General MIDI's percussion channel, so it gets no program change.
    if (channel != 9)
        track.events.push_back({0, 0xC0 | channel, {program}});
    for (const Note& n : notes) {
        // Ten ticks of lead keep the first note after the program change at tick 0. Beat 1 starts
        // at 480 + 10 = 490, and a length of 0.8 beats ends it at 490 + 384 = 874.
        const auto on = static_cast<std::int64_t>(std::lround(n.beat * kDivision)) + 10;
        const auto off = on + static_cast<std::int64_t>(std::lround(n.beats * kDivision));
        track.events.push_back({on, 0x90 | channel, {n.key, 100}});
        track.events.push_back({off, 0x80 | channel, {n.key, 0}});
    }
    // Notes are appended as on and off pairs, so overlapping ones, such as those of a chord, are
    // out of time order until sorted. The stable sort keeps events of the same tick in the order
    // they were added.
    std::stable_sort(track.events.begin(), track.events.end(),
                     [](const formats::MidiEvent& a, const formats::MidiEvent& b) { return a.tick < b.tick; });
    song.tracks.push_back(track);
    return song;
}

// The part as interleaved stereo floats at 44,100 Hz.
std::vector<double> render(const formats::MidiFile& song, const synth_engine::SoundSourceList& sources)
{
    synth_engine::SongRenderOptions options;
    options.sampleRate = kRate;
    const auto wav = synth_engine::renderSongToWav(song, sources, kTempo, options);
    // Takes a 44-byte header followed by 16-bit samples. The values stay on the integer scale
    // here; the test brings them to the stems' scale later.
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return std::vector<double>(samples.begin(), samples.end());
}

// Signal-to-distortion ratio in dB: the reference's energy over the energy of the difference, so
// an error with a hundredth of the energy gives 20 dB. The estimate must be at least as long as
// the reference and on the same scale, since a mere change of level counts as error. The floor
// avoids a division by zero when the two are identical.
double sdr(const std::vector<double>& reference, const std::vector<float>& estimate)
{
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += reference[i] * reference[i];
        const double d = reference[i] - estimate[i];
        error += d * d;
    }
    return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

TEST(StemsKnownParts, TheDrumsStemIsTheDrumsAndTheBassStemGivesTheBassLine)
{
    const auto separationModel = modelFile("BROVANE_STEMS_MODEL", "htdemucs.onnx");
    const auto pitchModel = modelFile("BROVANE_PITCH_MODEL", "basic_pitch_nmp.onnx");
    // Missing models skip the test, but a missing sound bank below fails it.
    if (!std::filesystem::is_regular_file(separationModel) || !std::filesystem::is_regular_file(pitchModel))
        GTEST_SKIP() << "the models are not installed (" << separationModel << ", " << pitchModel
                     << "): run scripts/install-deps.sh";
    ASSERT_TRUE(std::filesystem::exists(gmBank));
    const testing::ScratchFolder scratch;
    ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    ::setenv("BROVANE_PITCH_MODEL", pitchModel.c_str(), 1);

    // Eight bars at 120 per minute: a rock beat; a bass line of quarters and eighths; a chord every half bar.
    std::vector<Note> drums, bass, piano;
    // Kick (36) on even beats, snare (38) on odd ones, and a closed hi-hat (42) every half beat.
    for (int beat = 0; beat < 32; ++beat) {
        drums.push_back({static_cast<double>(beat), 0.25, beat % 2 == 0 ? 36 : 38});
        drums.push_back({beat + 0.0, 0.25, 42});
        drums.push_back({beat + 0.5, 0.25, 42});
    }
    // The line repeats every eight beats, two semitones higher each second time, so beat 8 is 38
    // instead of 36. Notes last 0.8 of a beat, which leaves a gap between the two equal notes at
    // its start.
    const int line[] = {36, 36, 43, 41, 45, 45, 43, 38};
    for (int beat = 0; beat < 32; ++beat)
        bass.push_back({static_cast<double>(beat), 0.8, line[beat % 8] + (beat / 8 % 2 == 1 ? 2 : 0)});
    // Raised an octave when added, the lowest chord note is 53 + 12 = 65, well above the bass
    // line's highest, 45 + 2 = 47.
    const std::vector<std::vector<int>> chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int half = 0; half < 16; ++half)
        for (int key : chords[static_cast<std::size_t>(half % 4)])
            piano.push_back({half * 2.0, 1.8, key + 12});

    std::ifstream in(gmBank, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto bank = synth_model::parseSoundFont(
        "TimGM6mb", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::vector<std::vector<double>> parts = {render(songOf(9, 0, drums), {bank}), render(songOf(1, 33, bass), {bank}),
                                              render(songOf(0, 0, piano), {bank})};
    // The renders may differ in length; padding with silence to the longest lets one index address
    // the same moment in every part and in the mix.
    std::size_t length = 0;
    for (const auto& part : parts)
        length = std::max(length, part.size());
    for (auto& part : parts)
        part.resize(length, 0.0);
    std::vector<double> mix(length, 0.0);
    // Starting at 1 keeps the scale finite even if the mix were silent.
    double peak = 1.0;
    for (std::size_t i = 0; i < length; ++i) {
        mix[i] = parts[0][i] + parts[1][i] + parts[2][i];
        peak = std::max(peak, std::abs(mix[i]));
    }
    // The mix written as 16-bit PCM at nine tenths of full scale; the parts at the same scale, in the stems' units.
    const double scale = 0.9 * 32767.0 / peak;
    // The loudest sample becomes 0.9 * 32767, about 29490, so the sum of the three parts cannot
    // overflow 16 bits.
    std::vector<int> values(length);
    for (std::size_t i = 0; i < length; ++i)
        values[i] = static_cast<int>(std::lround(mix[i] * scale));
    // The same factor divided by 32768 puts the parts in the range of the float stems, where the
    // mix peaks near 0.9; without it the ratios below would measure the level difference.
    for (auto& part : parts)
        for (double& v : part)
            v *= scale / 32768.0;
    const auto song = scratch / "known.wav";
    const auto wav =
        brovane::testing::wavFile({brovane::testing::fmtChunk(1, 2, kRate, 16, 4),
                                   brovane::testing::wavChunk("data", brovane::testing::le16Bytes(values))});
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

    std::int32_t control[4] = {};
    float progress[2] = {};
    const SeparationStart start{
        song, scratch / "data" / "Stems" / "known", separationModel, {}, false, control, progress, 4};
    // Called directly instead of through a task runner, so the stem files are complete when it
    // returns.
    separationWorker(start, [](const std::string&) {});
    const auto drumsStem = readFloatFile(start.folder / stemFileName(StemKind::drums));
    const auto bassStem = readFloatFile(start.folder / stemFileName(StemKind::bass));
    // Equal lengths are required before sdr, which indexes the estimate by the reference's length.
    ASSERT_EQ(drumsStem.size(), length);
    ASSERT_EQ(bassStem.size(), length);

    const double toDrums = sdr(parts[0], drumsStem);
    const double toBass = sdr(parts[1], drumsStem);
    const double toPiano = sdr(parts[2], drumsStem);
    std::cout << "drums stem: " << toDrums << " dB to the drums, " << toBass << " dB to the bass, " << toPiano
              << " dB to the piano\n";
    // At 6 dB the error holds about a quarter of the drums' energy.
    EXPECT_GE(toDrums, 6.0);
    EXPECT_GT(toDrums, toBass);
    EXPECT_GT(toDrums, toPiano);

    const auto notes = transcribePitched(bassStem, kRate, TranscribeMode::mono, StemKind::bass);
    // Each transcribed note may answer for one written note only, so a single detection cannot
    // count twice.
    std::vector<bool> used(notes.size(), false);
    int matched = 0;
    for (const Note& n : bass) {
        // The ten ticks of lead are part of the expected time: beat 1 sounds at 490 / 480 * 0.5 =
        // 0.510 s. A match needs the exact key, so an octave error is a miss, and an onset within
        // 50 ms.
        const double onset = (n.beat * kDivision + 10) / kDivision * 60.0 / kTempo;
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (!used[i] && notes[i].pitch == n.key && std::abs(notes[i].start - onset) <= 0.05) {
                used[i] = true;
                ++matched;
                break;
            }
    }
    // Precision falls with extra notes and recall with missed ones. For example, 30 matches among
    // 34 found and 32 written give 0.88 and 0.94, an F-measure of 0.91. The guards keep an empty
    // transcription at 0 instead of dividing by zero.
    const double precision = notes.empty() ? 0.0 : static_cast<double>(matched) / static_cast<double>(notes.size());
    const double recall = static_cast<double>(matched) / static_cast<double>(bass.size());
    const double f = precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
    std::cout << "bass line: " << matched << " of " << bass.size() << " notes found among " << notes.size()
              << ", F-measure " << f << "\n";
    EXPECT_GE(f, 0.8);
}

} // namespace
} // namespace brovane::stems
