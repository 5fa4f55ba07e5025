#include "app/viewers/sound_viewer.h"

#include "app/formats/set_folder.h"
#include "app/merge/merge_workspace.h"

#include "app/shell/translate.h"
#include "app/synth_engine/synth_zone.h"
#include "app/viewers/tests/resource_index_support.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/scripted_interaction.h"
#include "testing/sound_viewer_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
using bt::Messages;
using bt::RecordingSynths;
using bt::SyntheticKit;
using formats::ByteVector;

const shell::Translator kAlbanian{"sq"}; // the texts below are the source texts

TEST(SoundViewer, DrumKeysShowTheirLayersAndSamples)
{
    SyntheticKit kit;
    RecordingSynths synths;
    SoundViewerState viewer(
        merge::ResourceIndex::empty(), kit.sound, {}, [](ByteVector) {}, synths.factory(), kAlbanian);
    viewer.open({});
    ASSERT_TRUE(viewer.layout());
    EXPECT_TRUE(viewer.header().starts_with("Drum Kit · SOUND/USERDK.PCG · 1")) << viewer.header();
    EXPECT_EQ(viewer.legend(), "Rrip i gjelbër: sample i setit. Rrip blu: sample i fabrikës.");
    EXPECT_FALSE(viewer.pilotActive());
    // The set-sample id lies in a layer: green strip although the set cannot play it.
    EXPECT_EQ(viewer.keyStrip(36), KeyStrip::setSample);
    EXPECT_EQ(viewer.keyStrip(37), KeyStrip::none);

    viewer.noteOn(36, 30);
    EXPECT_EQ(viewer.selectedLayer(), 0);
    EXPECT_EQ(viewer.layerSource(*viewer.shownDrumLayer()), "Bosh");
    // The chip of the layer up to 90 makes the next click play it.
    viewer.chooseLayer(1);
    EXPECT_EQ(viewer.velocity(), 90);
    EXPECT_EQ(viewer.keySampleName(36), "sample i fabrikës");
    EXPECT_EQ(viewer.keyNote(36), "Ky tast thërret sample të fabrikës, që ndodhet te organoja.");
    EXPECT_EQ(viewer.layerSource(*viewer.shownDrumLayer()), "Sample i setit: 000000000000002f");
    // A pilot note at 127 selects the top layer, a factory sample.
    viewer.onMidiIn({0x99, 36, 127});
    EXPECT_EQ(viewer.selectedLayer(), 2);
    EXPECT_EQ(viewer.layerSource(*viewer.shownDrumLayer()),
              "Sample i fabrikës (ROM): bankë 2, nr. 118. Ndodhet te organoja, ndaj këtu nuk dëgjohet.");
    EXPECT_EQ(viewer.heldKeys(), (std::set<int>{36}));
    // Short messages are ignored; a note-on at velocity 0 on any channel releases.
    viewer.onMidiIn({0x90, 36});
    EXPECT_EQ(viewer.heldKeys(), (std::set<int>{36}));
    viewer.onMidiIn({0x93, 36, 0});
    EXPECT_TRUE(viewer.heldKeys().empty());
    // The Drum Kit bank's address is selected first on channel 1.
    EXPECT_EQ(synths.messages,
              (Messages{{0xB0, 0, 120}, {0xB0, 32, 64}, {0xC0, 0}, {0x90, 36, 30}, {0x90, 36, 127}, {0x80, 36, 0}}));

    // The last key of the table has no layer: no chips, no source line, no values.
    viewer.noteOn(127, 100);
    EXPECT_EQ(viewer.selectedLayer(), 0);
    EXPECT_EQ(viewer.shownDrumLayer(), nullptr);
    EXPECT_FALSE(viewer.shownValues());

    // "Stop all" goes straight to the engine, sends no note-off and keeps the selected key.
    synths.messages.clear();
    viewer.stopAll();
    EXPECT_EQ(synths.messages, (Messages{{0xB0, 120, 0}}));
    EXPECT_TRUE(viewer.heldKeys().empty());
    EXPECT_EQ(viewer.selectedKey(), 127);

    viewer.close();
    synths.messages.clear();
    viewer.onMidiIn({0x90, 40, 100});
    EXPECT_TRUE(viewer.heldKeys().empty());
}

TEST(SoundViewer, TextsFollowTheTranslatorItIsMadeWith)
{
    // The program-wide language stays Albanian: only the viewer's translator is English.
    ASSERT_EQ(shell::currentLanguage(), "sq");
    const shell::Translator english{"en"};
    SyntheticKit kit;
    RecordingSynths synths;
    SoundViewerState viewer(
        merge::ResourceIndex::empty(), kit.sound, {}, [](ByteVector) {}, synths.factory(), english);
    viewer.open({});
    viewer.noteOn(36, 100);
    viewer.chooseLayer(1);
    const std::string setSource = viewer.layerSource(*viewer.shownDrumLayer());
    const std::optional<std::string> unresolved = viewer.keySampleName(36);
    const std::string factoryKey = viewer.keyNote(36);
    viewer.chooseLayer(2);
    const std::string factorySource = viewer.layerSource(*viewer.shownDrumLayer());
    viewer.setLayerValue("dkTop", 100); // the last layer's top is fixed: refused with a notice
    const std::optional<std::string> refused = viewer.notice();
    viewer.reportCopied();

    SoundViewerState bare(merge::ResourceIndex::empty(), bt::drumKitEntry(ByteVector(600, 0x42)), {}, {},
                          synths.factory(), english);
    bare.open({});
    SoundViewerState none(merge::ResourceIndex::empty(), kit.sound, {}, {}, {}, english);
    none.open({});

    struct Case {
        const char* what;
        std::optional<std::string> shown;
        std::string english;
    };
    for (const Case& c : {
             Case{"legend", viewer.legend(), "Green strip: a set sample. Blue strip: a factory sample."},
             {"unresolved sample", unresolved, "factory sample"},
             {"factory key", factoryKey, "This key calls a factory sample, which lives in the keyboard."},
             {"empty key", viewer.keyNote(37),
              "This key is empty or calls a factory sample, which lives in the keyboard."},
             {"empty layer", viewer.layerSource(viewer.layout()->keys[36][0]), "Empty"},
             {"set layer", setSource, "Set sample: 000000000000002f"},
             {"refused edit", refused, "The last layer stays at 127"},
             {"copied", viewer.notice(), "The report was copied."},
             {"no table", bare.keyNote(60), "This Sound uses factory samples, which live in the keyboard."},
             {"no synth", none.keyNote(36), "The sound card did not open."},
         })
        EXPECT_EQ(c.shown, c.english) << c.what;
    EXPECT_TRUE(factorySource.starts_with("Factory sample (ROM)")) << factorySource;
    EXPECT_EQ(shell::currentLanguage(), "sq");
}

TEST(SoundViewer, LayerEditsReachTheSynthAndTheSavedCopy)
{
    SyntheticKit kit;
    RecordingSynths synths;
    std::optional<ByteVector> saved;
    SoundViewerState viewer(
        merge::ResourceIndex::empty(), kit.sound, {}, [&](ByteVector data) { saved = data; }, synths.factory(),
        kAlbanian);
    viewer.open({});
    ASSERT_TRUE(viewer.editable());
    viewer.noteOn(38, 100);
    viewer.chooseLayer(0);
    viewer.setLayerValue("dkLevel", 12.4);
    EXPECT_TRUE(viewer.dirty());
    const formats::DrumLayer& layer = kit.layout.keys[38][0];
    EXPECT_EQ(formats::readBe16(viewer.data().data() + layer.recordOffset + 4), 0x8F78);
    EXPECT_DOUBLE_EQ(viewer.shownValues()->level, 1.5);
    ASSERT_EQ(synths.edited.size(), 1u);
    EXPECT_EQ(*synths.edited[0], viewer.data()) << "the synth shares the edited data";
    viewer.setLayerValue("dkTop", 200); // kept below the next layer
    EXPECT_EQ(viewer.layout()->keys[38][0].topVelocity, 126);

    viewer.noteOn(36, 100);
    viewer.chooseLayer(2);
    viewer.setLayerValue("dkTune", -40);
    viewer.restoreSelectedKey();
    EXPECT_TRUE(viewer.dirty());
    saved.reset();
    viewer.saveToSet();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), kit.sound.data.size());
    // Key 36 is back as stored; only key 38's level word and velocity byte differ.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < saved->size(); ++i)
        if ((*saved)[i] != kit.sound.data[i])
            changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<std::size_t>{static_cast<std::size_t>(layer.velocityOffset), layer.recordOffset + 4,
                                                 layer.recordOffset + 5}));
}

TEST(SoundViewer, ReportListsEveryLayerButEmptyOnes)
{
    SyntheticKit kit;
    RecordingSynths synths; // lives as long as the viewer that calls its factory
    SoundViewerState viewer(merge::ResourceIndex::empty(), kit.sound, {}, {}, synths.factory(), kAlbanian);
    const std::string report = viewer.layerReport();
    EXPECT_TRUE(report.starts_with("Kit\n"));
    EXPECT_NE(report.find("C2\tL2\tvel ≤90\tRAM 000000000000002f\t0.0 dB\tTr 0\tTune 0\tA 0\tD 0\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("C2\tL3\tvel ≤127\tROM 2/118\t-1.5 dB\tTr 0\tTune +5\tA 0\tD -3\n"), std::string::npos);
    EXPECT_EQ(report.find("C2\tL1"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << "the name and the two layers that play";
    viewer.reportCopied();
    EXPECT_EQ(viewer.notice(), "Raporti u kopjua.");
    viewer.close();
    viewer.reportCopied();
    EXPECT_EQ(viewer.notice(), "Raporti u kopjua.");
}

TEST(SoundViewer, ReadOnlyFailedSynthAndTheCloseQuestion)
{
    SyntheticKit kit;
    RecordingSynths synths;
    // Without a save operation nothing is edited.
    SoundViewerState source(merge::ResourceIndex::empty(), kit.sound, {}, {}, synths.factory(), kAlbanian);
    source.open({});
    EXPECT_FALSE(source.editable());
    source.noteOn(36, 100);
    source.setLayerValue("dkLevel", 40);
    source.restoreSelectedKey();
    EXPECT_FALSE(source.dirty());
    EXPECT_EQ(source.data(), kit.sound.data);

    // No audio output: the note says why, editing still works.
    synths.failure = "Pajisja e zërit mungon";
    SoundViewerState viewer(
        merge::ResourceIndex::empty(), kit.sound, {}, [](ByteVector) {}, synths.factory(), kAlbanian);
    viewer.open([](devices::MidiListener) -> devices::MidiInputSubscription { throw std::runtime_error("no input"); });
    EXPECT_FALSE(viewer.synthPort());
    EXPECT_FALSE(viewer.pilotActive());
    EXPECT_EQ(viewer.keyNote(36), "Pajisja e zërit mungon");
    bt::ScriptedInteraction interaction;
    EXPECT_TRUE(viewer.requestClose(interaction)) << "no edits: closes at once";
    viewer.noteOn(38, 10);
    EXPECT_EQ(viewer.heldKeys(), (std::set<int>{38}));
    viewer.setLayerValue("dkDecay", -70);
    EXPECT_EQ(viewer.shownValues()->decay, -64);
    ASSERT_TRUE(viewer.dirty());
    struct Case {
        std::optional<std::string> answer;
        bool closes;
    };
    for (const Case& c : {Case{"dkKeep", false}, {std::nullopt, false}, {"dkDiscard", true}}) {
        interaction.answerNext(c.answer);
        EXPECT_EQ(viewer.requestClose(interaction), c.closes);
    }
    ASSERT_EQ(interaction.asked().size(), 3u);
    EXPECT_EQ(interaction.asked()[0].text, "Vlerat që nuk ruhen humbasin. Të mbyllet?");
}

TEST(SoundViewer, KitWithoutATableShowsZones)
{
    const formats::SoundEntry sound = bt::drumKitEntry(ByteVector(600, 0x42));
    RecordingSynths synths; // lives as long as the viewer that calls its factory
    SoundViewerState viewer(
        merge::ResourceIndex::empty(), sound, {}, [](ByteVector) {}, synths.factory(), kAlbanian);
    viewer.open({});
    EXPECT_FALSE(viewer.layout());
    EXPECT_TRUE(viewer.header().starts_with("Drum Kit"));
    EXPECT_TRUE(viewer.oscillatorIds().empty());
    EXPECT_TRUE(multisampleZoneRanges(*viewer.index(), sound, 0).empty());
    EXPECT_EQ(viewer.keyNote(60), "Ky Sound përdor samples të fabrikës, që ndodhen te organoja.");
    viewer.setLayerValue("dkLevel", 8);
    EXPECT_FALSE(viewer.dirty());
}

merge::ResourceIndexPtr corpusIndex(bt::ScratchFolder& scratch, const std::string& set)
{
    const std::filesystem::path folder =
        std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / set;
    if (!std::filesystem::exists(folder))
        return nullptr;
    merge::MergeWorkspace workspace(scratch / "sesioni.json", false);
    const auto ticket = workspace.openSetA(formats::readSetDocument(folder));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    return workspace.setA().index;
}

TEST(SoundViewer, OscillatorsZonesAndTheirNotes)
{
    const auto index = bt::oscillatorSet();
    ASSERT_TRUE(index->hasMultisampleFile()) << (index->warnings.empty() ? "" : index->warnings[0]);
    RecordingSynths synths;
    const formats::SoundEntry& duo = bt::soundNamed(*index, "Duo");
    SoundViewerState viewer(index, duo, {}, {}, synths.factory(), kAlbanian);
    viewer.open({});
    ASSERT_TRUE(viewer.soundAddress());
    EXPECT_EQ(viewer.header(), "Sound · " + duo.path + " · 1 · 121/64/0");
    EXPECT_EQ(viewer.legend(), "Rrip i gjelbër: tasti ka sample në këtë oscilator.");
    const Messages select{{0xB0, 0, 121}, {0xB0, 32, 64}, {0xC0, 0}};
    EXPECT_EQ(synths.messages, select);
    EXPECT_EQ(viewer.oscillatorNames(), (std::vector<std::string>{"Piano", "Pad"}));
    // Piano: keys up to 59 on Piano C4, 60.. on Shared A3.
    EXPECT_EQ(viewer.keySampleName(40), "Piano C4");
    EXPECT_EQ(viewer.keySampleName(100), "Shared A3");
    EXPECT_EQ(viewer.keyNote(100), "");
    const auto piano = multisampleZoneRanges(*index, duo, 0);
    ASSERT_EQ(piano.size(), 2u);
    EXPECT_EQ(std::make_pair(piano[0].firstKey, piano[0].lastKey), std::make_pair(0, 59));
    EXPECT_EQ(std::make_pair(piano[1].firstKey, piano[1].lastKey), std::make_pair(60, 127));

    // Choosing the second chip reopens the synth with option 1 and selects the Sound again.
    viewer.chooseOscillator(1);
    EXPECT_EQ(synths.opened, (std::vector<int>{0, 1}));
    // The first synth is silenced as it closes.
    ASSERT_EQ(synths.messages.size(), 7u);
    EXPECT_EQ(synths.messages[3], (devices::MidiMessage{0xB0, 120, 0}));
    EXPECT_TRUE(std::equal(select.begin(), select.end(), synths.messages.begin() + 4));
    // Pad: keys above 80 play a factory zone: no strip, no name, the oscillator's note.
    EXPECT_EQ(viewer.keyStrip(60), KeyStrip::setSample);
    EXPECT_EQ(viewer.keyStrip(100), KeyStrip::none);
    EXPECT_FALSE(viewer.keySampleName(100));
    EXPECT_EQ(viewer.keyNote(100), "Ky tast s'ka sample në këtë oscilator.");
    const auto pad = multisampleZoneRanges(*index, duo, 1);
    ASSERT_EQ(pad.size(), 2u);
    EXPECT_TRUE(formats::zoneIsFactory(*pad[1].zone));
    EXPECT_TRUE(multisampleZoneRanges(*index, duo, 2).empty());

    // A multisample the index lacks: its id names the chip, no zones, the oscillator's note.
    SoundViewerState ghost(index, bt::soundNamed(*index, "Ghost"), {}, {}, synths.factory(), kAlbanian);
    ghost.open({});
    EXPECT_EQ(ghost.oscillatorNames(),
              (std::vector<std::string>{formats::hexOfBytes(bt::fixtureId(0x05, 0x31, 0x999))}));
    EXPECT_TRUE(multisampleZoneRanges(*index, ghost.sound(), 0).empty());
    EXPECT_EQ(ghost.keyNote(60), "Ky tast s'ka sample në këtë oscilator.");
    SoundViewerState bare(index, bt::soundNamed(*index, "Bare"), {}, {}, synths.factory(), kAlbanian);
    bare.open({});
    EXPECT_EQ(bare.keyNote(60), "Ky Sound përdor samples të fabrikës, që ndodhen te organoja.");

    // A kit key whose layer the set's KMP resolves: green, named, no note.
    SoundViewerState kit(index, bt::soundNamed(*index, "Kit"), {}, {}, synths.factory(), kAlbanian);
    kit.open({});
    ASSERT_TRUE(kit.layout());
    EXPECT_EQ(kit.keyStrip(36), KeyStrip::setSample);
    EXPECT_EQ(kit.keySampleName(36), "Kick");
    EXPECT_EQ(kit.keyNote(36), "");
    EXPECT_EQ(kit.layerSource(kit.layout()->keys[36][0]), "Sample i setit: Kick");
    EXPECT_EQ(kit.keyNote(37), "Ky tast është bosh ose thërret sample të fabrikës, që ndodhet te organoja.");
}

TEST(SoundViewerCorpus, AKeyboardMadeKitShowsItsSetSampleKeys)
{
    bt::ScratchFolder scratch;
    const auto index = corpusIndex(scratch, "dk_with9samples.SET");
    if (!index)
        GTEST_SKIP() << "the corpus is not here";
    const auto found = std::find_if(index->sounds.begin(), index->sounds.end(),
                                    [](const formats::SoundEntry& s) { return s.isUserDrumKit(); });
    ASSERT_NE(found, index->sounds.end());
    RecordingSynths synths; // lives as long as the viewer that calls its factory
    SoundViewerState viewer(index, *found, {"Stili"}, {}, synths.factory(), kAlbanian);
    viewer.open({});
    ASSERT_TRUE(viewer.layout());
    int setKeys = 0;
    for (int key = 0; key < 128; ++key) {
        const formats::DrumLayer* layer = viewer.layout()->zoneFor(key, viewer.velocity());
        if (!layer || !layer->sampleId)
            continue;
        ++setKeys;
        EXPECT_EQ(viewer.keyStrip(key), KeyStrip::setSample) << key;
        const bool resolved = index->drumSampleById(*layer->sampleId) != nullptr;
        EXPECT_EQ(viewer.keyNote(key).empty(), resolved) << key;
        EXPECT_EQ(viewer.keySampleName(key) != "sample i fabrikës", resolved) << key;
    }
    EXPECT_GE(setKeys, 9);
}

} // namespace
} // namespace brovane::viewers
