#include "app/viewers/pads_listing.h"
#include "app/viewers/set_listings.h"
#include "app/viewers/usage_map.h"

#include "app/formats/keyboard_profiles.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_folder.h"
#include "app/shell/translator.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <tuple>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

TEST(SampleCapacity, StatesPercentAndFill)
{
    const shell::Translator sq;
    constexpr std::int64_t mb = 1048576;
    struct Case {
        std::int64_t used;
        std::optional<std::int64_t> capacity;
        SampleCapacityView::State state;
        std::string percent;
        double fill;
    };
    const Case cases[] = {
        {100 * mb, 100 * mb, SampleCapacityView::State::nearFull, "100", 1.0}, // equal: not over
        {90 * mb, 100 * mb, SampleCapacityView::State::fits, "90", 0.9},       // 90 % exactly
        {1600 * mb, 1536 * mb, SampleCapacityView::State::over, "104", 1.0},
        {5 * mb, 0, SampleCapacityView::State::over, "0", 0.0}, // capacity 0: over, p = 0
    };
    for (const Case& c : cases) {
        formats::SampleMemoryUsage usage;
        usage.usedBytes = c.used;
        usage.capacityBytes = c.capacity;
        const SampleCapacityView view = sampleCapacityView(usage, "Pa4X", "", sq);
        EXPECT_EQ(view.state, c.state) << c.used;
        EXPECT_TRUE(view.text.ends_with("(" + c.percent + "%)")) << view.text;
        EXPECT_DOUBLE_EQ(view.fill, c.fill) << c.used;
    }
    formats::SampleMemoryUsage unknown;
    unknown.usedBytes = 7;
    const SampleCapacityView none = sampleCapacityView(unknown, "Pa3X", "", sq);
    EXPECT_EQ(none.state, SampleCapacityView::State::unknown);
    EXPECT_EQ(none.text, "Kapaciteti i Pa3X: vendose te Cilësimet");
    EXPECT_EQ(wholePercent(1, 200), "1") << "halves away from zero";
}

TEST(SampleCapacity, SizesInWholeMegabytesFromTenAndTheLimitTooltip)
{
    const shell::Translator sq;
    constexpr std::int64_t mb = 1048576;
    const std::tuple<std::int64_t, std::int64_t, std::string> cases[] = {
        {0, 1536 * mb, "Pa4X: 0.0 MB / 1536 MB (0%)"},
        {1572864, 1536 * mb, "Pa4X: 1.5 MB / 1536 MB (0%)"},
        {10 * mb - 1, 480 * mb, "Pa4X: 10.0 MB / 480 MB (2%)"},
        {10 * mb, 96 * mb, "Pa4X: 10 MB / 96 MB (10%)"},
        {1600 * mb, 1536 * mb, "Pa4X: 1600 MB / 1536 MB (104%)"},
    };
    for (const auto& [used, capacity, text] : cases) {
        formats::SampleMemoryUsage usage;
        usage.usedBytes = used;
        usage.capacityBytes = capacity;
        EXPECT_EQ(sampleCapacityView(usage, "Pa4X", "1536 MB për samples USER", sq).text, text);
    }

    // Every model says where its limit comes from, in both languages.
    shell::Translator en("en");
    formats::SampleMemoryUsage usage;
    usage.usedBytes = mb;
    usage.capacityBytes = 100 * mb;
    for (const formats::KeyboardProfile& profile : formats::keyboardProfiles()) {
        const SampleCapacityView albanian = sampleCapacityView(usage, profile.displayName, profile.capacityNote, sq);
        EXPECT_EQ(albanian.tooltip, "Kufiri: " + profile.capacityNote) << profile.id;
        const SampleCapacityView english = sampleCapacityView(usage, profile.displayName, profile.capacityNote, en);
        EXPECT_TRUE(english.tooltip.starts_with("Limit: ")) << english.tooltip;
        EXPECT_EQ(english.tooltip.find(profile.capacityNote), std::string::npos) << english.tooltip;
    }
    EXPECT_EQ(sampleCapacityView(usage, "Pa4X", "1536 MB për samples USER", en).tooltip,
              "Limit: 1536 MB for USER samples");
}

TEST(SampleCapacity, TargetModelAndCustomSize)
{
    bt::ScratchFolder scratch;
    shell::AppSettings settings(scratch / "cilesimet.json");
    EXPECT_EQ(targetSampleCapacity(settings), std::int64_t{1536} * 1048576) << "the Pa4X by default";
    settings.set("targetModel", "pa3x");
    EXPECT_EQ(targetSampleCapacity(settings), std::nullopt);
    settings.set("customSampleMb", 0);
    EXPECT_EQ(targetSampleCapacity(settings), 0);
}

TEST(UsageMap, ClassesTileWidthsAndTotals)
{
    const std::pair<std::size_t, UsageClass> classes[] = {
        {0, UsageClass::noStyle}, {1, UsageClass::oneStyle}, {3, UsageClass::fewStyles}, {4, UsageClass::manyStyles}};
    for (const auto& [styles, usageClass] : classes)
        EXPECT_EQ(usageClassOf(styles), usageClass) << styles;
    EXPECT_EQ(usageTileWidth(0), 110);
    EXPECT_EQ(usageTileWidth(4 * 1048576), 190);
    EXPECT_EQ(usageTileWidth(36 * 1048576), 330);

    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.SET", bt::usageSetFiles());
    merge::MergeWorkspace workspace(scratch / "sesioni.json", false);
    const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    const auto& index = *workspace.setA().index;
    const SoundUsage usage = computeSoundUsage(index, workspace.setA().document.get());
    const UsageMapModel model = usageMapModel(index, usage);
    ASSERT_EQ(model.tiles.size(), index.sounds.size());
    for (std::size_t i = 1; i < model.tiles.size(); ++i)
        EXPECT_GE(model.tiles[i - 1].bytes, model.tiles[i].bytes) << "largest first";
    ASSERT_EQ(model.stylelessSounds.size(), 1u);
    EXPECT_EQ(model.stylelessSounds[0]->name(), "Spare");
    EXPECT_EQ(model.used, model.total - model.unlinked);
    EXPECT_EQ(model.usedByStyles() + model.stylelessInBar() + model.unlinkedInBar(), model.total);
    const shell::Translator sq;
    EXPECT_EQ(usageTileTooltip(sq, {}), "Nuk përdoret nga asnjë stil");
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back("L" + std::to_string(i));
    EXPECT_EQ(usageTileTooltip(sq, nine), "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8");
}

TEST(SetListings, KeyboardSetsFromStagedBytesFirstAndSearchRows)
{
    bt::ScratchFolder scratch;
    bt::FileTree files = bt::usageSetFiles();
    files["perform/Odd.bin"] = bt::Bytes(12, 0x01);
    bt::writeTree(scratch / "A.SET", files);
    formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    const shell::Translator sq;

    auto rows = listKeyboardSetEntries(&document, sq);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Live");
    EXPECT_EQ(keyboardSetRowSubtitle(rows[0]), "USER01.PRF  ·  1");
    EXPECT_EQ(rows[1].name, "Other");
    EXPECT_EQ(rows[2].name, "(skedar i palexueshëm)") << "any case of the folder, any extension";
    EXPECT_EQ(keyboardSetRowSubtitle(rows[2]), "Odd.bin");

    // Staged bytes win over the file on disk, and a staged file the list lacks joins it.
    document.fileBytes["KEYBOARDSET/USER01.PRF"] = formats::SharedBytes(bt::pa4xKeyboardSetBank(
        {{"Staged", 4, {bt::kUsageLead, bt::kUsageLead, bt::kUsageFactory, bt::kUsageFactory}}}));
    rows = listKeyboardSetEntries(&document, sq);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Staged");
    EXPECT_EQ(rows[0].slot, 4);
    EXPECT_TRUE(listKeyboardSetEntries(nullptr, sq).empty());

    const auto search = listPadsAndKeyboardSetsForSearch(document);
    ASSERT_EQ(search.size(), 2u); // the staged Keyboard Set and the Pad, in file list order; Odd.bin is neither
    EXPECT_EQ(search[0].kind, SetSearchRow::Kind::keyboardSet);
    EXPECT_EQ(search[0].name, "Staged");
    EXPECT_EQ(search[0].place, "USER01.PRF/5");
    EXPECT_EQ(search[1].kind, SetSearchRow::Kind::pad);
    EXPECT_EQ(search[1].name, "Hit");
    EXPECT_EQ(search[1].place, "USER01.PAD/1");
}

TEST(PadsListing, OnlyPadsByBankThenSlotAndTheirKeys)
{
    bt::KorfBankBuilder mixed(bt::KorfBankBuilder::Form::Long);
    mixed.add({"Two", 9, 20, 5, 0x0C, 0}, 0x0C00, bt::pa4xPadPayload({"Two", 5}));
    mixed.add({"Style", 2, 20, 1, 0x0C, 0}, 0x0C00, bt::pa4xPadPayload({"Style", 1})); // not kind 9
    mixed.add({"One", 9, 20, 0, 0x0C, 0}, 0x0C00, bt::pa4xPadPayload({"One", 0}));
    merge::PadBanks banks;
    banks.emplace("pad/user02.pad", formats::readKorfContainer(formats::SharedBytes(mixed.build())));
    banks.emplace("PAD/USER01.PAD", formats::readKorfContainer(formats::SharedBytes(bt::pa4xPadBank({{"First", 3}}))));
    const auto pads = listPads(banks);
    ASSERT_EQ(pads.size(), 3u);
    EXPECT_EQ(pads[0].name(), "First");
    EXPECT_EQ(pads[1].name(), "One");
    EXPECT_EQ(pads[2].name(), "Two");
    EXPECT_EQ(padSelectionKey(pads[1]), "PAD/USER02.PAD#0");
    EXPECT_EQ(padRowSubtitle(pads[2]), "user02.pad · 6");
    const auto picks = padPicks({&pads[2], &pads[0]});
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].file, "pad/user02.pad");
    EXPECT_EQ(picks[0].slot, 5);

    merge::PadCopyPlan plan;
    plan.items.resize(3);
    plan.items[0].action = merge::PadCopyAction::skipIdentical;
    plan.items[1].action = merge::PadCopyAction::overwrite;
    EXPECT_EQ(padCopySummary(plan).toWrite, 2);
    EXPECT_EQ(padCopySummary(plan).identical, 1);
    EXPECT_TRUE(padCopySummary(plan).canCopy);
    plan.problems.push_back("B x/1 nuk është pad");
    EXPECT_FALSE(padCopySummary(plan).canCopy);
}

} // namespace
} // namespace brovane::viewers
