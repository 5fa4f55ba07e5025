#include "app/style_ops/song_style.h"

#include "app/style_ops/chord_variations.h"
#include "app/style_ops/style_templates.h"

#include "app/formats/set_style.h"

#include "app/style_ops/tests/style_ops_test_support.h"
#include "testing/song_fixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace brovane::style_ops {
namespace {

using formats::MidiEvent;
using formats::MidiFile;

constexpr std::int64_t kBar = 1536;

void note(std::vector<MidiEvent>& out, int channel, std::int64_t start, std::int64_t length, int key)
{
    out.push_back({start, 0x90 | channel, {key, 100}, -1});
    out.push_back({start + length, 0x80 | channel, {key, 0}, -1});
}

MidiFile songOf(std::vector<MidiEvent> events, int division = 384)
{
    MidiFile f;
    f.format = 0;
    f.division = division;
    f.tracks.push_back({std::move(events)});
    return f;
}

// (tick, key) of the note-ons on the output channel of a style track in the marked file.
std::vector<std::pair<std::int64_t, int>> marked(const SongStyleResult& r, int channel)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const MidiEvent& e : r.midiFile.tracks.at(0).events)
        if (e.status == (0x90 | channel))
            out.emplace_back(e.tick, e.data[0]);
    return out;
}

TEST(SongStyle, KeyDetection)
{
    std::array<double, 12> none{};
    EXPECT_EQ(detectSongKey(none), (SongKey{0, false}));
    std::array<double, 12> aMinor{};
    for (const int pc : {9, 11, 0, 2, 4, 5, 7})
        aMinor[static_cast<std::size_t>(pc)] = 1;
    for (const int pc : {9, 0, 4})
        aMinor[static_cast<std::size_t>(pc)] += 3;
    EXPECT_EQ(detectSongKey(aMinor), (SongKey{9, true}));
    std::array<double, 12> fSharp{};
    for (const int pc : {6, 10, 1})
        fSharp[static_cast<std::size_t>(pc)] = 2;
    fSharp[6] = 4;
    EXPECT_EQ(detectSongKey(fSharp), (SongKey{6, false}));
    EXPECT_EQ(test::refusal<formats::MidiFormatException>([] {
                  styleFromSong(songOf({{0, 0xFF, {7, 0xA1, 0x20}, 0x51}, {0, 0x90, {60, 0}, -1}}));
              }),
              "Kënga s'ka nota.");
}

TEST(SongStyle, TempoAndMeterAreClampedNeverRefused)
{
    struct Case {
        std::vector<MidiEvent> meta;
        int tempo;
        int numerator;
        int denominator;
    };
    const std::vector<Case> cases{
        {{}, 120, 4, 4},
        {{{0, 0xFF, {0x07, 0xA1, 0x20}, 0x51}}, 120, 4, 4},
        {{{0, 0xFF, {0x01, 0x86, 0xA0}, 0x51}}, 250, 4, 4},
        {{{0, 0xFF, {0x3F, 0xFF, 0xFF}, 0x51}}, 30, 4, 4},
        {{{0, 0xFF, {0, 0, 0}, 0x51}, {1, 0xFF, {0x07, 0xA1, 0x20}, 0x51}}, 120, 4, 4},    // only the first counts
        {{{0, 0xFF, {0x07, 0xA1}, 0x51}, {1, 0xFF, {0x09, 0x27, 0xC0}, 0x51}}, 100, 4, 4}, // too short: not a tempo
        {{{0, 0xFF, {6, 3, 24, 8}, 0x58}}, 120, 6, 8},
        {{{0, 0xFF, {5, 0}, 0x58}}, 120, 5, 2},
        {{{0, 0xFF, {20, 6}, 0x58}, {0, 0xFF, {3, 2}, 0x58}}, 120, 16, 16},
        {{{0, 0xFF, {0, 2}, 0x58}}, 120, 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<MidiEvent> events = c.meta;
        note(events, 0, 0, 96, 60);
        const SongStyleResult r = styleFromSong(songOf(events));
        EXPECT_EQ(std::tie(r.tempo, r.numerator, r.denominator), std::tie(c.tempo, c.numerator, c.denominator))
            << c.tempo << " " << c.numerator << "/" << c.denominator;
    }
    // In 6/8 a bar is 1152 ticks: the second take starts one bar on.
    std::vector<MidiEvent> sixEight{{0, 0xFF, {6, 3}, 0x58}};
    for (int b = 0; b < 8; ++b)
        note(sixEight, 0, b * 1152, 96, 60);
    const SongStyleResult r = styleFromSong(songOf(sixEight));
    const auto& events = r.midiFile.tracks[0].events;
    std::vector<std::int64_t> markers;
    for (const MidiEvent& e : events)
        if (e.isMeta() && e.metaType == 0x06)
            markers.push_back(e.tick);
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[1], 2 * 1152); // Intro1 takes 2 bars of an 8-bar song
}

TEST(SongStyle, DrumsOnlyStayInC)
{
    std::vector<MidiEvent> events{{0, 0xC9, {25}, -1}};
    for (int b = 0; b < 4; ++b) {
        note(events, 9, b * kBar, 48, 36);
        note(events, 9, b * kBar + 768, 48, 60);
    }
    const SongStyleResult r = styleFromSong(songOf(events));
    EXPECT_FALSE(r.minor);
    ASSERT_GE(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], "Tonaliteti i gjetur: C mazhor; stili u çua në C mazhor.");
    EXPECT_EQ(r.messages.back(), "Disa variacione kanë akorde të tjera brenda: dëgjoji dhe ndryshoji te Style Editor "
                                 "po të duhet.");
    EXPECT_EQ(r.sounds[0], (formats::SoundAddress{120, 0, 25}));
    EXPECT_EQ(r.sounds[1], (formats::SoundAddress{120, 0, 25}));
    for (std::size_t t = 2; t < 8; ++t)
        EXPECT_FALSE(r.sounds[t]) << t;
    // Kick to Drum (channel 9), conga to Perc (channel 10), keys unchanged.
    EXPECT_EQ(marked(r, 9).front().second, 36);
    EXPECT_EQ(marked(r, 10).front().second, 60);
}

TEST(SongStyle, TheKeyMovesToCByAtMostSixDownOrFiveUp)
{
    struct Case {
        std::vector<int> keys; // tonic first, held longest
        std::string message;
        int shift;
        bool minor;
    };
    const std::vector<Case> cases{
        {{69, 72, 76}, "Tonaliteti i gjetur: A minor; stili u çua në C minor.", 3, true},
        {{66, 70, 73}, "Tonaliteti i gjetur: F# mazhor; stili u çua në C mazhor.", -6, false},
        {{67, 71, 74}, "Tonaliteti i gjetur: G mazhor; stili u çua në C mazhor.", 5, false},
    };
    for (const Case& c : cases) {
        std::vector<MidiEvent> events;
        for (int b = 0; b < 4; ++b)
            for (std::size_t i = 0; i < c.keys.size(); ++i)
                note(events, 0, b * kBar + static_cast<std::int64_t>(i) * 384, i == 0 ? 768 : 300, c.keys[i]);
        const SongStyleResult r = styleFromSong(songOf(events));
        EXPECT_EQ(r.messages.at(0), c.message);
        EXPECT_EQ(r.minor, c.minor);
        // Channel 0 plays most and goes to ACC1 (channel 11).
        EXPECT_EQ(marked(r, 11).front().second, c.keys[0] + c.shift) << c.message;
    }
}

TEST(SongStyle, BassAndTheFiveBusiestAccompanimentChannels)
{
    std::vector<MidiEvent> events;
    // Channels 3 and 2 both average key 40: channel 3 played first and is the bass. Channel 4 has a bass program
    // but plays higher.
    events.push_back({0, 0xC4, {34}, -1});
    note(events, 3, 0, 96, 40);
    note(events, 2, 10, 96, 38);
    note(events, 2, 20, 96, 42);
    note(events, 4, 30, 96, 60);
    // Seven more channels with 1..7 notes each.
    for (int c = 5; c < 12; ++c)
        if (c != 9)
            for (int n = 0; n < c - 4; ++n)
                note(events, c, n * 100, 50, 72);
    note(events, 12, 0, 50, 72);
    const SongStyleResult r = styleFromSong(songOf(events));
    EXPECT_EQ(marked(r, 8).front().second, 40); // BASS is channel 3's (C major: no shift)
    EXPECT_EQ(r.sounds[2], (formats::SoundAddress{121, 0, 0}));
    EXPECT_EQ(r.messages.at(0), "U morën 5 shoqëruesit që luajnë më shumë; 4 kanale të tjera u lanë jashtë.");
    // ACC1 takes channel 11 (7 notes), ACC5 channel 7 (3 notes); 2, 4, 6, 12 are left out.
    EXPECT_EQ(r.sounds[7], (formats::SoundAddress{121, 0, 0}));
    int kept = 0;
    for (const auto& s : r.sounds)
        kept += s.has_value();
    EXPECT_EQ(kept, 6);
}

std::vector<std::tuple<int, std::int64_t, std::int64_t>> takesOf(const SongStyleResult& r)
{
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> out;
    for (const StyleElementTake& t : r.takes)
        out.emplace_back(t.element, t.firstBar, t.barCount);
    return out;
}

TEST(SongStyle, ShortSongsAndIntroLengths)
{
    std::vector<MidiEvent> oneBar;
    note(oneBar, 0, 2 * kBar + 10, 96, 60); // the song starts in its third bar
    const SongStyleResult r = styleFromSong(songOf(oneBar));
    using T = std::tuple<int, std::int64_t, std::int64_t>;
    EXPECT_EQ(takesOf(r), (std::vector<T>{{4, 2, 1},
                                          {8, 3, 0},
                                          {0, 2, 2},
                                          {1, 2, 2},
                                          {2, 2, 2},
                                          {3, 2, 2},
                                          {6, 2, 1},
                                          {7, 3, 1}, // no bar left for fills: Ending1's first bar
                                          {13, 2, 1},
                                          {14, 2, 1},
                                          {10, 2, 1},
                                          {5, 2, 2},
                                          {9, 2, 1},
                                          {11, 2, 1}}));
    EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "Kënga është e shkurtër: variacioni u mor nga fillimi."),
              r.messages.end());
    // Ending1's marker shares its tick with Var1's.
    std::vector<std::int64_t> markers;
    for (const MidiEvent& e : r.midiFile.tracks[0].events)
        if (e.isMeta() && e.metaType == 0x06)
            markers.push_back(e.tick);
    ASSERT_EQ(markers.size(), 15u);
    EXPECT_EQ(markers[1], markers[2]);

    for (const auto& [bars, intro] : std::vector<std::pair<int, int>>{{40, 4}, {16, 4}, {8, 2}, {7, 1}, {2, 1}}) {
        std::vector<MidiEvent> events;
        for (int b = 0; b < bars; ++b)
            note(events, 0, b * kBar, 96, 60);
        const SongStyleResult s = styleFromSong(songOf(events));
        EXPECT_EQ(s.takes[0].barCount, intro) << bars;
        EXPECT_EQ(s.takes[1].firstBar + s.takes[1].barCount, bars) << bars;
    }
}

TEST(SongStyle, NotesAreCutBeforeTheEndOfTheirTake)
{
    std::vector<MidiEvent> events;
    note(events, 0, 0, 3000, 60);       // outlasts Intro1's one bar
    note(events, 0, kBar - 4, 400, 64); // starts four ticks before its end
    note(events, 0, kBar + 100, 96, 67);
    const SongStyleResult r = styleFromSong(songOf(events));
    std::map<int, std::int64_t> offs;
    for (const MidiEvent& e : r.midiFile.tracks[0].events)
        if (e.status == 0x8B)
            offs.emplace(e.data[0], e.tick); // the first: Intro1's

    EXPECT_EQ(offs.at(60), kBar - 8);
    EXPECT_EQ(offs.at(64), kBar + 4);
    // The file closes with "fund" and the end of track at the same tick.
    const auto& last = r.midiFile.tracks[0].events;
    ASSERT_GE(last.size(), 2u);
    EXPECT_TRUE(last.back().isEndOfTrack());
    EXPECT_EQ(last[last.size() - 2].data, (std::vector<int>{'f', 'u', 'n', 'd'}));
    EXPECT_EQ(last[last.size() - 2].tick, last.back().tick);
}

TEST(SongStyle, TwelveChannelSongBecomesAStyleInC)
{
    const SongStyleResult r = styleFromSong(testing::twelveChannelSong());
    using T = std::tuple<int, std::int64_t, std::int64_t>;
    EXPECT_EQ(takesOf(r), (std::vector<T>{{4, 0, 4},
                                          {8, 86, 4},
                                          {0, 46, 2},
                                          {1, 40, 2},
                                          {2, 42, 2},
                                          {3, 44, 2},
                                          {6, 23, 1},
                                          {7, 55, 1},
                                          {13, 71, 1},
                                          {14, 4, 1},
                                          {10, 60, 1},
                                          {5, 46, 2},
                                          {9, 88, 2},
                                          {11, 89, 1}}));
    EXPECT_EQ(r.messages,
              (std::vector<std::string>{"U morën 5 shoqëruesit që luajnë më shumë; 5 kanale të tjera u lanë jashtë.",
                                        "Tonaliteti i gjetur: D mazhor; stili u çua në C mazhor."}));
    EXPECT_EQ(r.tempo, 120);
    EXPECT_FALSE(r.minor);
    const std::array<std::optional<formats::SoundAddress>, 8> sounds{
        formats::SoundAddress{120, 0, 16}, formats::SoundAddress{120, 0, 16}, formats::SoundAddress{121, 0, 33},
        formats::SoundAddress{121, 0, 51}, formats::SoundAddress{121, 0, 50}, formats::SoundAddress{121, 0, 48},
        formats::SoundAddress{121, 0, 47}, formats::SoundAddress{121, 0, 46}};
    EXPECT_EQ(r.sounds, sounds);

    const formats::KorfItem templateStyle = newStyleTemplateV4();
    const formats::KorfItem style = buildStyleFromSongTakes(templateStyle, r, "Kenga");
    const formats::SetStyle decoded = formats::decodeSetStyle(style);
    EXPECT_EQ(formats::korfEntryName(style.entries.at(0)), "Kenga");
    EXPECT_EQ(decoded.tempo(), std::optional<int>(120));
    ASSERT_EQ(decoded.elements.size(), 15u);
    for (const formats::StyleElement& e : decoded.elements) {
        ASSERT_FALSE(e.chordVariations.empty()) << e.name;
        EXPECT_EQ(e.tracks.at(2).sound, (formats::SoundAddress{121, 0, 33})) << e.name;
        EXPECT_EQ(e.chordTable, std::vector<int>(e.chordTable.size(), 0)) << e.name;
    }
    // Var1 is bars 46-47: the bass's D and A moved to C and G.
    const auto bass = chordVariationEditorTrack(style, 0, 0, 2).notes;
    ASSERT_EQ(bass.size(), 4u);
    EXPECT_EQ(std::tie(bass[0].start, bass[0].pitch), std::make_tuple(std::int64_t{0}, 36));
    EXPECT_EQ(std::tie(bass[1].start, bass[1].pitch), std::make_tuple(std::int64_t{768}, 43));
    EXPECT_EQ(chordVariationEditorTrack(style, 0, 0, 2).length, 2 * kBar);
    // The template itself is untouched.
    EXPECT_EQ(formats::decodeSetStyle(templateStyle).name, "TEMPLATE");

    // A marked file from which nothing imports: its messages as the error.
    SongStyleResult unmarked = r;
    unmarked.midiFile = songOf({{0, 0xFF, {'f', 'u', 'n', 'd'}, 0x06}, {0, 0x99, {36, 90}, -1}});
    EXPECT_EQ(
        test::refusal<formats::MidiFormatException>([&] { buildStyleFromSongTakes(templateStyle, unmarked, "Kenga"); }),
        "Markeri \"fund\" nuk njihet. Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br.");
}

} // namespace
} // namespace brovane::style_ops
