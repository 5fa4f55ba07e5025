#include "app/viewers/sounds_panel_state.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/shell/translator.h"

#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

struct UsageSet {
    explicit UsageSet(bt::UsageSetOptions options = {}) : workspace(scratch / "sesioni.json", false)
    {
        bt::writeTree(scratch / "A.SET", bt::usageSetFiles(options));
        const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
        index = workspace.setA().index;
    }
    const formats::SoundEntry& sound(const std::string& name) const
    {
        for (const auto& s : index->sounds)
            if (s.name() == name)
                return s;
        throw std::runtime_error("no Sound " + name);
    }
    const formats::PcmSampleRef& sample(const std::string& name) const
    {
        for (const auto& s : index->samples)
            if (formats::korfEntryName(s.entry) == name)
                return s;
        throw std::runtime_error("no sample " + name);
    }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
    merge::ResourceIndexPtr index;
};

TEST(SoundUsageModel, StylesCallingEachSoundMultisamplesAndSampleTotals)
{
    UsageSet set({.unreadableStyle = true});
    ASSERT_TRUE(set.index);
    const SoundUsage usage = computeSoundUsage(*set.index, set.workspace.setA().document.get());
    // Alpha calls the Kit on two tracks' worth of notes and Piano: one line each; "Broken" adds nothing.
    EXPECT_EQ(usage.usesOf(set.sound("Piano")), std::vector<std::string>{"USER01/1 \"Alpha\""});
    EXPECT_EQ(usage.usesOf(set.sound("Kit")), std::vector<std::string>{"USER01/1 \"Alpha\""});
    EXPECT_EQ(usage.usesOf(set.sound("Lead")), std::vector<std::string>{"USER01/2 \"Beta\""});
    EXPECT_EQ(usage.usesOf(set.sound("Pad")), std::vector<std::string>{"USER01/3 \"Gamma\""});
    EXPECT_TRUE(usage.usesOf(set.sound("Spare")).empty());
    EXPECT_EQ(usage.soundUses.size(), set.index->sounds.size()) << "every Sound is a key";

    const std::string pianoMs = set.index->kmpFile->multisamples[0].idHex();
    ASSERT_EQ(usage.soundsByMultisample.at(pianoMs).size(), 2u);
    EXPECT_EQ(usage.soundsByMultisample.at(pianoMs)[0]->name(), "Piano");
    EXPECT_EQ(usage.soundsByMultisample.at(pianoMs)[1]->name(), "Lead");
    EXPECT_EQ(usage.multisampleNamesBySample.count(set.sample("Kick").idHex()), 0u) << "only a drum sample plays it";
    EXPECT_EQ(usage.drumKitNamesBySample.at(set.sample("Kick").idHex()), std::vector<std::string>{"Kit"});
    EXPECT_EQ(usage.drumKitNamesBySample.count(set.sample("Shared A3").idHex()), 1u) << "a multisample and the Kit";

    std::int64_t total = 0;
    for (const auto& s : set.index->samples)
        total += static_cast<std::int64_t>(s.size);
    EXPECT_EQ(usage.totalPcmBytes, total);

    const SoundUsage withoutDocument = computeSoundUsage(*set.index, nullptr);
    EXPECT_TRUE(withoutDocument.usesOf(set.sound("Piano")).empty());
    EXPECT_EQ(withoutDocument.totalPcmBytes, total);
}

TEST(SoundUsageModel, SampleBytesAddressesAndRowTexts)
{
    UsageSet set;
    const formats::SoundEntry& kit = set.sound("Kit");
    // Kick, Snare (Shared A3) and Hat (Unused), each once.
    const auto expected =
        static_cast<std::int64_t>(set.sample("Kick").size + set.sample("Shared A3").size + set.sample("Unused").size);
    EXPECT_EQ(soundSampleBytes(*set.index, kit), expected);
    EXPECT_EQ(soundSampleBytes(*set.index, set.sound("Spare")), 0);

    EXPECT_EQ(soundAddressText(set.sound("Piano")), "121/64/0");
    EXPECT_EQ(soundAddressText(set.sound("Lead")), "121/64/2");
    EXPECT_EQ(soundRowTitle(set.sound("Pad")), "Pad   ·   121/64/1");
    formats::SoundEntry outside = set.sound("Piano");
    auto bytes = formats::ByteVector(outside.entry.record.begin(), outside.entry.record.end());
    bytes[39] = 5; // the bank byte of a long record: bank 5 has no Bank Select address
    outside.entry.record = formats::SharedBytes(std::move(bytes));
    ASSERT_EQ(outside.bank(), 5);
    EXPECT_EQ(soundAddressText(outside), "USER 5/1");

    const shell::Translator sq;
    const SoundUsage usage = computeSoundUsage(*set.index, set.workspace.setA().document.get());
    EXPECT_EQ(soundRowSubtitle(sq, *set.index, usage, set.sound("Piano"), false),
              "1 multisamples  ·  përdoret nga 1 stile  ·  USER01.PCG");
    EXPECT_EQ(soundRowSubtitle(sq, *set.index, usage, kit, true),
              "3 drum samples USER  ·  përdoret nga 1 stile  ·  USERDK01.PCG");

    std::set<std::string> unused;
    for (const auto* s : merge::unusedSamples(*set.index))
        unused.insert(s->idHex());
    const std::string kick = sampleRowSubtitle(sq, usage, unused, set.sample("Kick"));
    // Only a drum sample of the Kit plays it: the Kit is named, never an empty list.
    EXPECT_TRUE(kick.ends_with("  ·  në: Kit")) << kick;
    EXPECT_TRUE(kick.find(" Hz  ·  ") != std::string::npos && kick.find(" s  ·  ") != std::string::npos) << kick;
    const std::string shared = sampleRowSubtitle(sq, usage, unused, set.sample("Shared A3"));
    EXPECT_TRUE(shared.find("në: Piano") != std::string::npos) << shared;
}

TEST(SoundsPanelStateTest, SearchSideAndMultisampleChoice)
{
    UsageSet set;
    SoundsPanelState state(set.workspace);
    ASSERT_EQ(state.shownIndex(), set.index);
    EXPECT_EQ(SoundsPanelState::tabLabel(set.index.get(), SoundsTab::sounds), "Sounds (4)");
    EXPECT_EQ(SoundsPanelState::tabLabel(set.index.get(), SoundsTab::drumKits), "Drum Kits (1)");
    EXPECT_EQ(SoundsPanelState::tabLabel(nullptr, SoundsTab::samples), "Samples (0)");

    state.onSearchChanged("PIA");
    const auto rows = state.soundRows(*set.index, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Piano");
    state.onSearchChanged("zzz");
    EXPECT_TRUE(state.soundRows(*set.index, false).empty());
    EXPECT_EQ(SoundsPanelState::tabLabel(set.index.get(), SoundsTab::sounds), "Sounds (4)") << "counts ignore it";

    state.onSearchChanged("");
    const auto multisamples = state.multisampleRows(*set.index);
    ASSERT_GE(multisamples.size(), 2u);
    state.selectedMultisampleId = multisamples[1]->idHex();
    EXPECT_EQ(state.selectedMultisample(state.multisampleRows(*set.index)), multisamples[1]);
    // A search that hides the chosen one selects the first row that shows.
    state.onSearchChanged(multisamples[0]->name());
    EXPECT_EQ(state.selectedMultisample(state.multisampleRows(*set.index)), multisamples[0]);

    state.onSearchChanged("");
    state.identicalGroups = std::vector<std::vector<std::string>>{{"a", "b"}};
    state.onSideChanged(false);
    EXPECT_FALSE(state.selectedMultisampleId.has_value());
    EXPECT_FALSE(state.identicalGroups.has_value());
    EXPECT_EQ(state.shownIndex(), nullptr) << "SET B is not open";
    EXPECT_EQ(state.shownDocument(), nullptr);
    state.onSideChanged(true);
    EXPECT_EQ(state.selectedMultisample(state.multisampleRows(*set.index)), multisamples[0]);
}

TEST(SoundDetailsTest, DrumKitAndSoundComposition)
{
    UsageSet set;
    const SoundUsage usage = computeSoundUsage(*set.index, set.workspace.setA().document.get());
    const shell::Translator sq;

    const SoundDetails kit = collectSoundDetails(*set.index, usage, set.sound("Kit"));
    EXPECT_TRUE(kit.multisamples.empty());
    ASSERT_EQ(kit.drumSamples.size(), 3u);
    EXPECT_EQ(kit.samples.size(), 3u);
    EXPECT_EQ(kit.totalBytes, soundSampleBytes(*set.index, set.sound("Kit")));
    EXPECT_EQ(drumSampleLine(sq, *set.index, *kit.drumSamples[0]), "   • Kick  →  Kick");

    const SoundDetails spare = collectSoundDetails(*set.index, usage, set.sound("Spare"));
    EXPECT_TRUE(spare.multisamples.empty() && spare.drumSamples.empty() && spare.samples.empty());
    EXPECT_TRUE(spare.uses.empty());

    const SoundDetails piano = collectSoundDetails(*set.index, usage, set.sound("Piano"));
    ASSERT_EQ(piano.multisamples.size(), 1u);
    ASSERT_NE(piano.multisamples[0].second, nullptr);
    EXPECT_EQ(piano.uses, std::vector<std::string>{"USER01/1 \"Alpha\""});
    EXPECT_FALSE(piano.samples.empty());
    EXPECT_TRUE(sampleDetailLine(*piano.samples[0]).starts_with("   • Piano C4  ("))
        << sampleDetailLine(*piano.samples[0]);
}

TEST(SoundsPanelCorpus, AKeyboardMadeDrumKitSetListsItsSamples)
{
    const std::filesystem::path folder =
        std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "dk_with9samples.SET";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "the corpus is not here";
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace(scratch / "sesioni.json", false);
    const auto ticket = workspace.openSetA(formats::readSetDocument(folder));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    const auto index = workspace.setA().index;
    ASSERT_TRUE(index);
    // Ten .PCM banks of one sample each; the Drum Kit bank lists its kit.
    EXPECT_EQ(SoundsPanelState::tabLabel(index.get(), SoundsTab::samples), "Samples (10)");
    EXPECT_EQ(SoundsPanelState::tabLabel(index.get(), SoundsTab::drumKits), "Drum Kits (1)");
    SoundsPanelState state(workspace);
    state.onSearchChanged("SNARE");
    EXPECT_EQ(state.sampleRows(*index).size(), 2u) << "snare and snare2";
    for (const auto& sample : index->samples) {
        EXPECT_TRUE(canDecodeSample(sample)) << sample.name;
        EXPECT_GT(sampleDurationSeconds(sample), 0.0) << sample.name;
    }
}

} // namespace
} // namespace brovane::viewers
