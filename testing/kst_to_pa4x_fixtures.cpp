#include "testing/kst_to_pa4x_fixtures.h"

namespace brovane::testing {

std::string kstClipDescriptionOfType(const std::string& type,
                                     const std::vector<std::pair<std::string, int>>& chordTable,
                                     const std::vector<std::pair<std::string, std::string>>& cvChords)
{
    std::string text = kstClipDescription(chordTable, cvChords);
    const std::string drum = "<Pattern type=\"Drum\"/>";
    text.replace(text.find(drum), drum.size(), "<Pattern type=\"" + type + "\"/>");
    return text;
}

std::vector<std::vector<KstFixtureNote>> beatVariations(int count, std::int64_t from)
{
    std::vector<std::vector<KstFixtureNote>> out;
    for (int v = 1; v <= count; ++v) {
        std::vector<KstFixtureNote> notes;
        for (int beat = 0; beat < 4; ++beat)
            notes.push_back({from + beat * 384, 60 + v, 90, 96});
        out.push_back(notes);
    }
    return out;
}

KstStyleSpec sevenCombinationsStyle()
{
    const std::vector<std::pair<std::string, int>> table = {{"Maj", 1},  {"Maj6", 2}, {"Maj7", 3},    {"Maj7b5", 4},
                                                            {"Sus4", 5}, {"Sus2", 6}, {"Maj7sus4", 7}};
    KstStyleSpec spec;
    spec.name = "Seven";
    for (const std::string name : {"Var1", "Intro1"})
        spec.elements.push_back(
            {name,
             4,
             2,
             {{"Acc1.pdc", kstClipMidi(beatVariations(7)), kstClipDescriptionOfType("Accompaniment", table)}}});
    return spec;
}

KstStyleSpec countInAndIntro3Style()
{
    const KstClipSpec drum{"Drum.pdc", kstClipMidi(beatVariations(1)), kstClipDescriptionOfType("Drum", {})};
    const KstClipSpec silent{"Drum.pdc", kstClipMidi({{}}), kstClipDescriptionOfType("Drum", {})};
    KstStyleSpec spec;
    spec.name = "Taken";
    spec.tempo.reset();
    spec.elements = {{"CountIn", 4, 2, {drum}},
                     {"Intro3", 3, 2, {drum}},
                     {"Mystery", 4, 2, {drum}},
                     {"Unheard", 4, 2, {silent}},
                     {"Var2", 3, 2, {drum}}};
    return spec;
}

KstStyleSpec setUpBarStyle()
{
    KstStyleSpec spec;
    spec.name = "Lead";
    spec.tempo = 132;
    formats::MidiFile bass = kstClipMidi(beatVariations(1, 1536), 384, {121, 66, 5}, 90, 77);
    bass.tracks[1].events.push_back({3 * 1536, 0x80, {30, 0}, -1}); // the clip runs three bars
    const formats::MidiFile drum = kstClipMidi(beatVariations(1, 1920 + 120), 480, {120, 64, 9}, 90, 200);
    spec.elements = {{"Var1",
                      4,
                      2,
                      {{"Bass.pdc", bass, kstClipDescriptionOfType("Bass", {})},
                       {"Drum.pdc", drum, kstClipDescriptionOfType("Drum", {})}}}};
    return spec;
}

} // namespace brovane::testing
