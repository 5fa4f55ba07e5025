#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/harmoniser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

HarmonyPreset factory(std::string_view name)
{
    const auto* row = findFactoryHarmonyPreset(name);
    if (row == nullptr)
        throw std::logic_error("no factory preset " + std::string(name));
    return row->build();
}

TEST(HarmonyPresetJson, DefaultsMigrationAndClamps)
{
    const auto empty = HarmonyPreset::fromJson(Json::object());
    EXPECT_EQ(empty.name, "Harmonia");
    EXPECT_TRUE(empty.voices.empty());
    EXPECT_FALSE(empty.iso);
    EXPECT_EQ(empty.isoPart, 12) << "3 in the old numbering is the Lower part";
    EXPECT_EQ(empty.isoOctave, -1);
    EXPECT_EQ(empty.isoLevel, 70);
    EXPECT_EQ(empty.isoNote, -1);
    EXPECT_FALSE(empty.isActive());

    struct Case {
        const char* json;
        int isoPart;
    };
    for (const auto& c : {Case{R"({"isoPart": 1})", 1}, Case{R"({"isoPart": 3})", 12}, Case{R"({"isoPart": 9})", 2},
                          Case{R"({"isoPart": 9, "pv": 2})", 9}, Case{R"({"isoPart": 20, "pv": 2})", 12},
                          Case{R"({"isoPart": -4, "pv": 2})", -1}}) {
        EXPECT_EQ(HarmonyPreset::fromJson(Json::parse(c.json)).isoPart, c.isoPart) << c.json;
    }
    const auto clamped = HarmonyPreset::fromJson(Json::parse(R"({"isoOctave": 5, "isoLevel": 0, "isoNote": 14.7})"));
    EXPECT_EQ(clamped.isoOctave, 2);
    EXPECT_EQ(clamped.isoLevel, 1);
    EXPECT_EQ(clamped.isoNote, 11);

    const auto voice = HarmonyVoice::fromJson(Json::parse(R"({"steps": 30, "level": 0, "part": 3})"));
    EXPECT_EQ(voice.steps, 24);
    EXPECT_EQ(voice.level, 1);
    EXPECT_EQ(voice.part, 12);
    EXPECT_FALSE(voice.table.has_value());
    EXPECT_FALSE(HarmonyVoice::fromJson(Json::parse(R"({"table": [1,2,3,4,5,6,7,8,9,10,11]})")).table);
    EXPECT_FALSE(HarmonyVoice::fromJson(Json::parse(R"({"table": "4 4 3"})")).table);
    const auto table = HarmonyVoice::fromJson(Json::parse(R"({"table": [30,-30,3.9,0,0,0,0,0,0,0,0,1]})")).table;
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[0], 24);
    EXPECT_EQ((*table)[1], -24);
    EXPECT_EQ((*table)[2], 3);
}

TEST(HarmonyPresetJson, WrongKindsFailTheWholeRead)
{
    for (const char* json : {R"({"name": 5})", R"({"voices": {"steps": 2}})", R"({"voices": [3]})",
                             R"({"voices": [{"steps": "2"}]})", R"({"iso": "on"})", R"({"isoLevel": [1]})"}) {
        EXPECT_THROW(HarmonyPreset::fromJson(Json::parse(json)), synth_engine::StoredRecordError) << json;
    }
}

TEST(HarmonyPresetJson, WritesInOrderAndReadsBack)
{
    auto preset = factory("Ballkan: minor cigan (biharmonik)");
    preset.iso = true;
    preset.isoPart = 5;
    preset.isoFifth = true;
    preset.isoOctave = -3;
    preset.isoNote = 9;
    preset.voices.push_back(HarmonyVoice{-12, true, 7, 40, std::nullopt});
    const Json json = preset.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "voices", "iso", "isoPart", "pv", "isoOctave", "isoFifth",
                                              "isoFollow", "isoLevel", "isoNote", "chord"}));
    EXPECT_EQ(json["pv"], 2);
    EXPECT_EQ(json["voices"][0]["pv"], 2);
    EXPECT_TRUE(json["voices"][0].contains("table"));
    EXPECT_FALSE(json["voices"][1].contains("table"));
    EXPECT_EQ(preset.copy(), preset);
}

TEST(Harmoniser, ScaleStepsChordTonesAndNames)
{
    struct Case {
        const char* scale;
        int root, note, steps;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"Equal", 0, 64, 2, 67},   {"Equal", 0, 60, -2, 57},
        {"Equal", 0, 61, 2, 64},   {"Hijaz", 2, 62, 1, 63},
        {"Nowhere", 0, 64, 2, 67}, {"Equal", 0, 60, 7, 72},
        {"Equal", 0, 60, -8, 47},  {"Equal", 0, 125, 2, std::nullopt},
        {"Equal", 0, 59, -1, 57},  {"Minor", 9, 57, 2, 60}, // A minor: A to C
        {"Equal", 5, 65, 3, 70},   {"Equal", 2, 60, 1, 61}, // below the lowest degree: down to B3, then up
    };
    for (const auto& c : cases)
        EXPECT_EQ(transposeByScaleSteps(c.scale, c.root, c.note, c.steps), c.expected)
            << c.scale << " " << c.root << " " << c.note << " " << c.steps;

    EXPECT_EQ(scalePitchClasses("Hijaz", 2), (std::vector<int>{0, 2, 3, 6, 7, 9, 10}));
    EXPECT_FALSE(scaleIntervals("Nowhere"));
    setScannedHarmonyScale({0, 3, 7});
    EXPECT_EQ(transposeByScaleSteps("Scan", 0, 60, 1), 63);
    setScannedHarmonyScale({0, 2, 4, 5, 7, 9, 11});

    const ChordClasses major{0, 4, 7};
    EXPECT_EQ(transposeByChordTones(major, 64, -1), 60);
    EXPECT_EQ(transposeByChordTones(major, 64, 2), 72);
    EXPECT_EQ(transposeByChordTones(major, 64, 0), std::nullopt);
    EXPECT_EQ(transposeByChordTones({}, 64, -1), std::nullopt);
    EXPECT_EQ(transposeByChordTones(major, 2, -1), 0);
    EXPECT_EQ(transposeByChordTones(major, 2, -2), std::nullopt) << "below note 0";

    EXPECT_EQ(noteNameWithOctave(0), "C-1");
    EXPECT_EQ(noteNameWithOctave(127), "G9");
    EXPECT_EQ(noteNameWithOctave(60), "C4");
    EXPECT_EQ(noteNameWithOctave(63), "Eb4");
}

TEST(Harmoniser, DroneNotes)
{
    HarmonyPreset p = factory("Iso (burdon)");
    EXPECT_EQ(p.isoNotes(2, 70), (std::vector<PartNote>{{12, 50}}));
    p.isoFifth = true;
    EXPECT_EQ(p.isoNotes(2, 70), (std::vector<PartNote>{{12, 50}, {12, 57}}));
    p.isoFifth = false;
    p.isoFollow = true;
    EXPECT_EQ(p.isoNotes(2, 70), (std::vector<PartNote>{{12, 58}}));
    p.isoFollow = false;
    p.isoPart = -1;
    p.isoNote = 7;
    EXPECT_EQ(p.isoNotes(2, 70), (std::vector<PartNote>{{0, 55}}));
    p.isoFollow = true;
    p.isoOctave = 2;
    p.isoFifth = true;
    EXPECT_EQ(p.isoNotes(0, 100), (std::vector<PartNote>{{0, 124}})) << "the fifth would leave 0..127";
    p.iso = false;
    EXPECT_TRUE(p.isoNotes(0, 60).empty());
}

TEST(Harmoniser, VoiceNotesLeaveOutWhatFallsOff)
{
    const auto block = factory("Kuartet bllok");
    EXPECT_EQ(block.voiceNotes("Equal", 0, 72, {}), (std::vector<int>{69, 65, 60}));
    EXPECT_EQ(block.voiceNotes("Equal", 0, 5, {}), (std::vector<int>{2}));
    const auto chord = factory("Akord: trio (Real-Time)");
    EXPECT_EQ(chord.voiceNotes("Equal", 0, 72, {2, 5, 9}), (std::vector<int>{69, 65}));
    EXPECT_TRUE(chord.voiceNotes("Equal", 0, 72, {}).empty());
}

TEST(Harmoniser, TouchingKeysBuildsAHarmony)
{
    const auto third = factory("Tercë sipër");
    const auto removed = third.toggleTouchedVoice("Equal", 0, 60, 64);
    EXPECT_TRUE(removed.voices.empty());
    EXPECT_EQ(removed.name, "Tercë sipër +");
    EXPECT_EQ(third.voices.size(), 1u) << "the original stays as it was";

    const auto below = third.toggleTouchedVoice("Equal", 0, 60, 57);
    ASSERT_EQ(below.voices.size(), 2u);
    EXPECT_EQ(below.voices[1], (HarmonyVoice{-2, false, -1, 80, std::nullopt}));

    const auto sharp = third.toggleTouchedVoice("Equal", 0, 60, 61);
    ASSERT_EQ(sharp.voices.size(), 2u);
    EXPECT_EQ(sharp.voices[1], (HarmonyVoice{1, true, -1, 80, std::nullopt}));

    auto full = third.toggleTouchedVoice("Equal", 0, 60, 57).toggleTouchedVoice("Equal", 0, 60, 53);
    ASSERT_EQ(full.voices.size(), 3u);
    EXPECT_EQ(full.name, "Tercë sipër +") << "only factory names change";
    full = full.toggleTouchedVoice("Equal", 0, 60, 72);
    ASSERT_EQ(full.voices.size(), 3u);
    EXPECT_EQ(full.voiceNotes("Equal", 0, 60, {}), (std::vector<int>{57, 53, 72})) << "the first voice went";

    EXPECT_EQ(third.toggleTouchedVoice("Equal", 0, 60, 60), third);
    EXPECT_EQ(third.toggleTouchedVoice("Equal", 0, 60, 128), third);
    EXPECT_EQ(factory("Pa harmoni").toggleTouchedVoice("Equal", 0, 60, 67).name, "Harmonia ime");

    // In chord mode a chord tone is counted along the chord, any other key is chromatic.
    auto chord = factory("Akord: duet (Real-Time)");
    chord.voices.clear();
    const ChordClasses major{0, 4, 7};
    const auto tone = chord.toggleTouchedVoice("Equal", 0, 64, 55, major);
    ASSERT_EQ(tone.voices.size(), 1u);
    EXPECT_EQ(tone.voices[0].steps, -2);
    EXPECT_FALSE(tone.voices[0].chromatic);
    const auto other = chord.toggleTouchedVoice("Equal", 0, 64, 62, major);
    EXPECT_EQ(other.voices[0], (HarmonyVoice{-2, true, -1, 80, std::nullopt}));
}

std::string describe(const HarmonyPreset& p)
{
    std::ostringstream out;
    for (const auto& v : p.voices) {
        out << (v.steps > 0 ? "+" : "") << v.steps << (v.chromatic ? "st" : "") << "(" << v.level << ")";
        if (v.part != -1)
            out << "p" << v.part;
        if (v.table)
            for (const int t : *v.table)
                out << " " << t;
        out << ";";
    }
    out << (p.iso ? " iso" : "") << (p.isoFifth ? " fifth" : "") << (p.chord ? " chord" : "");
    if (p.isoPart != 12 || p.isoOctave != -1 || p.isoFollow || p.isoLevel != 70 || p.isoNote != -1)
        out << " drone changed";
    return out.str();
}

TEST(Harmoniser, FactoryPresets)
{
    const std::pair<const char*, const char*> golden[] = {
        {"Pa harmoni", ""},
        {"Tercë sipër", "+2(80);"},
        {"Tercë poshtë", "-2(80);"},
        {"Sekstë poshtë", "-5(80);"},
        {"Kuartë poshtë", "-3(80);"},
        {"Kuintë sipër", "+4(80);"},
        {"Oktavë poshtë", "-12st(80);"},
        {"Duet: sekstë + oktavë", "-5(80);-12st(60);"},
        {"Trio: tercë + kuintë", "-2(80);-4(70);"},
        {"Kuartet bllok", "-2(80);-4(80);-7(70);"},
        {"Iso (burdon)", " iso"},
        {"Iso + kuintë", " iso fifth"},
        {"Iso + tercë poshtë", "-2(80); iso"},
        {"Polifoni: iso + kuartë", "-3(75); iso"},
        {"Akord: duet (Real-Time)", "-1(80); chord"},
        {"Akord: trio (Real-Time)", "-1(80);-2(75); chord"},
        {"Akord: bllok 4 zëra (Real-Time)", "-1(80);-2(80);-3(70); chord"},
        {"Akord: sipër + poshtë (Real-Time)", "+1(70);-1(80); chord"},
        {"Ballkan: maxhor natyror", "+2(80) 4 4 3 4 3 4 4 4 4 3 4 3;"},
        {"Ballkan: maxhor harmonik", "+2(80) 4 4 3 4 3 3 4 4 4 3 4 3;"},
        {"Ballkan: maxhor melodik", "+2(80) 4 4 3 4 3 3 4 3 4 3 4 3;"},
        {"Ballkan: maxhor serb (tercë poshtë)", "+2(80) -3 -4 -3 -2 -4 -3 -4 -3 -3 -4 -2 -3;"},
        {"Ballkan: minor natyror", "+2(80) 3 4 3 4 4 3 4 3 4 4 4 3;"},
        {"Ballkan: minor natyror (tercë poshtë)", "+2(80) -4 -3 -3 -3 -4 -3 -4 -4 -3 -4 -3 -4;"},
        {"Ballkan: minor harmonik", "+2(80) 3 4 3 4 4 3 4 4 4 4 4 3;"},
        {"Ballkan: minor melodik", "+2(80) 3 4 3 4 4 3 4 4 4 3 4 3;"},
        {"Ballkan: minor frigjian", "+2(80) 3 4 3 4 4 3 4 3 4 4 3 3;"},
        {"Ballkan: minor cigan (biharmonik)", "+2(80) 3 4 4 4 4 3 4 4 4 4 4 3;"},
        {"Ballkan: Hixhaz", "+2(80) 4 4 3 4 3 3 3 3 4 3 3 4;"},
        {"Ballkan: unison", "+2(80) 0 0 0 0 0 0 0 0 0 0 0 0;"},
        {"Ballkan: iso", "+2(80) 0 -1 -1 -2 -4 -5 -6 -7 -8 -9 -10 -11;"},
    };
    const auto& rows = factoryHarmonyPresets();
    ASSERT_EQ(rows.size(), std::size(golden));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, golden[i].first);
        const auto preset = rows[i].build();
        EXPECT_EQ(preset.name, rows[i].name);
        EXPECT_EQ(describe(preset), golden[i].second) << rows[i].name;
        EXPECT_EQ(preset.copy(), preset) << rows[i].name;
    }
    auto first = rows[1].build();
    first.voices.clear();
    EXPECT_EQ(rows[1].build().voices.size(), 1u) << "every call builds a fresh preset";
}

} // namespace
} // namespace brovane::synth_model
