/*
 * Small style archives and a KST with three USER Sounds are built in memory to test which Sounds
 * must travel when styles are copied. The clips' MIDI gives the addresses they select, the index
 * of KST B resolves these to Sounds, and planKstStyleCopy turns them into a plan, with notes and
 * problems in a report. The remaining tests cover the queue, which can ask for Sounds and choose
 * their places, and the map from old to new addresses that follows from the plan.
 */
#include "app/merge/kst_style_copy.h"

#include "app/formats/korg_format_exception.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

// The last number is the slot and the middle one rises with the USER bank: slot 0 of USER01 is
// 121,64,0 and slot 5 of USER02 is 121,65,5. Drum Kits answer at 120.
constexpr SoundAddress kPiano{121, 64, 0};
constexpr SoundAddress kPad{121, 64, 1};
constexpr SoundAddress kKit{120, 64, 0};
constexpr SoundAddress kMissing{121, 64, 7}; // a USER address no Sound of B answers at
// Not a USER address, so it is neither copied nor noted as unresolved.
constexpr SoundAddress kFactory{0, 0, 5};

// KST B's USER Sounds: Piano and Pad in USER01, a Drum Kit in USERDK01. The plans below compare nothing with a target,
// so the index needs no file contents beyond its listing.
ResourceIndexPtr kstB()
{
    const FixtureResources r = sampleFixtureResources(ResourceLayout::Pa5X);
    ResourceIndexBuilder builder;
    // The three numbers of a Sound are bank, slot and samples used. Bank 9 is USER01 and bank 11
    // is USERDK01, so Pad at 9, 1 answers at kPad.
    for (const auto& [path, bytes] : resourceSetFiles({r,
                                                       {{"Piano", 9, 0, {r.multisamples[0].id}},
                                                        {"Pad", 9, 1, {r.multisamples[1].id}},
                                                        {"Kit", 11, 0, {r.drumSamples[0].id}}}})) {
        builder.addFile(path, SharedBytes(bytes));
    }
    return builder.build();
}

const SoundEntry* soundNamed(const ResourceIndex& index, const std::string& name)
{
    // The result points into the index, so the caller has to keep the index alive while using it.
    for (const SoundEntry& sound : index.sounds) {
        if (sound.name() == name) {
            return &sound;
        }
    }
    return nullptr;
}

KstClipSpec clip(std::string part, SoundAddress sound, std::vector<KstFixtureNote> notes, int expression = 120)
{
    std::vector<std::vector<KstFixtureNote>> variations;
    // Without notes the clip gets no variation at all, yet its MIDI still selects the Sound. That
    // is how a track that selects but never plays is made.
    if (!notes.empty()) {
        variations.push_back(std::move(notes));
    }
    return {std::move(part), kstClipMidi(variations, 384, sound, 90, expression), ""};
}

SharedBytes style(std::vector<KstClipSpec> clips)
{
    KstStyleSpec spec;
    spec.elements.push_back({"Var1", 4, 2, std::move(clips)});
    return SharedBytes(kstStyleArchive(spec));
}

// Drum on the Kit (keys 36 and 38), Bass on the Piano, Acc1 selecting the Pad without playing, Acc2 a missing USER
// Sound, Acc3 a factory Sound.
SharedBytes mixedStyle()
{
    return style({clip("Drum.pdc", kKit, {{0, 36}, {384, 38}}), clip("Bass.pdc", kPiano, {{0, 40}}),
                  clip("Acc1.pdc", kPad, {}), clip("Acc2.pdc", kMissing, {{0, 60}}),
                  clip("Acc3.pdc", kFactory, {{0, 64}})});
}

std::vector<std::string> soundNames(const ResourcePlan& plan)
{
    std::vector<std::string> names;
    // Keeps the order of the plan, which the tests compare too.
    for (const SoundCopyItem& item : plan.sounds) {
        names.push_back(item.sound->name());
    }
    return names;
}

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(KstStyleCopy, CollectsTheSoundsEveryReadableClipSelects)
{
    formats::KstNode tree = formats::parseKstArchive(mixedStyle());
    std::set<SoundAddress> addresses;
    collectKstSoundAddresses(tree, addresses);
    EXPECT_EQ(addresses, (std::set<SoundAddress>{kFactory, kKit, kPiano, kPad, kMissing}));

    // A clip whose MIDI does not read adds nothing; the others still count.
    const formats::KstNode broken =
        formats::KstNode::branch("Drum.pdc", {formats::KstNode::leaf("Main.mid", {1, 2, 3})});
    // The broken clip goes in before the readable one, so the test also shows that reading carries
    // on after it.
    tree.children.push_back(broken);
    tree.children.push_back(formats::KstNode::branch(
        "Other",
        {formats::KstNode::leaf("Main.mid", SharedBytes(formats::writeMidiFile(kstClipMidi({}, 96, {121, 65, 9}))))}));
    // Collecting adds to the set, so the addresses of the first run have to go. The six expected
    // are the five of mixedStyle and 121,65,9.
    addresses.clear();
    collectKstSoundAddresses(tree, addresses);
    EXPECT_EQ(addresses.size(), 6u);
    EXPECT_TRUE(addresses.contains(SoundAddress{121, 65, 9}));
}

TEST(KstStyleCopy, PlansTheUserSoundsOfTheStylesAndNotesTheUnresolvedOnes)
{
    const ResourceIndexPtr b = kstB();
    KstCopyReport report;
    const auto plan = planKstStyleCopy({mixedStyle()}, b, ResourceIndex::empty(), report, {}, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(soundNames(*plan), (std::vector<std::string>{"Kit", "Piano", "Pad"})); // by address
    EXPECT_TRUE(report.problems.empty());
    // An assertion, because the lines below read the first two notes and everything from the third
    // on.
    ASSERT_GE(report.notes.size(), 2u);
    // The notes come in a fixed order: unresolved references, then the summary, then the plan's
    // own notes. The factory Sound of Acc3 gets none.
    EXPECT_EQ(report.notes[0], "Referenca USER pa Sound te KST B: 121,64,7");
    EXPECT_EQ(report.notes[1], plan->summary());
    EXPECT_EQ(std::vector<std::string>(report.notes.begin() + 2, report.notes.end()), plan->notes);
    ASSERT_TRUE(report.plan);
    EXPECT_EQ(soundNames(*report.plan), soundNames(*plan));
    EXPECT_TRUE(bankSelectMap(&*plan).empty()); // everything keeps its place
}

TEST(KstStyleCopy, PlayedOnlyLeavesTheSoundsOfSilentClipsBehind)
{
    const ResourceIndexPtr b = kstB();
    // A second style plays the Kit at Expression 0: that reference is skipped, but the Kit travels for the first.
    const SharedBytes muted = style({clip("Drum.pdc", kKit, {{0, 42}}, 0)});
    KstCopyReport report;
    const auto plan = planKstStyleCopy({mixedStyle(), muted}, b, nullptr, report, {}, {}, true);
    ASSERT_TRUE(plan);
    EXPECT_EQ(soundNames(*plan), (std::vector<std::string>{"Kit", "Piano"}));
    // The two references are Acc1, which selects the Pad without notes, and the Drum clip of the
    // second style at Expression 0.
    EXPECT_TRUE(contains(report.notes, "\"Mos kopjo të papërdorurat\": 2 referenca te track-e pa nota ose me "
                                       "Expression 0 nuk u kopjuan."));

    // Key 42 is struck only in the muted clip, so it counts just when unplayed references are
    // included.
    EXPECT_EQ(kstSoundNotesUsed({mixedStyle(), muted}, true).at(kKit), (std::set<int>{36, 38}));
    EXPECT_EQ(kstSoundNotesUsed({mixedStyle(), muted}).at(kKit), (std::set<int>{36, 38, 42}));
    // A Sound that is selected but not played still has an entry, with no keys; at would throw if
    // it were missing.
    EXPECT_EQ(kstSoundNotesUsed({mixedStyle()}).at(kPad), std::set<int>{});

    // Without the option every selected Sound travels and nothing is said about skipped references.
    KstCopyReport all;
    EXPECT_EQ(soundNames(*planKstStyleCopy({mixedStyle(), muted}, b, nullptr, all, {}, {})),
              (std::vector<std::string>{"Kit", "Piano", "Pad"}));
    EXPECT_FALSE(std::any_of(all.notes.begin(), all.notes.end(),
                             [](const std::string& note) { return note.starts_with("\"Mos kopjo"); }));
}

TEST(KstStyleCopy, SoundsAskedForComeFirstAndMoveWhereTheQueueWantsThem)
{
    const ResourceIndexPtr b = kstB();
    const SoundEntry* pad = soundNamed(*b, "Pad");
    ASSERT_NE(pad, nullptr);
    // The remap is keyed by the Sound's place in KST B: Pad at bank 9, slot 1 is sent to bank 10,
    // slot 5.
    const KstSoundRemap remap = userSoundRemap({{pad, "USER02.PCG", 5}});
    KstCopyReport report;
    const auto plan =
        planKstStyleCopy({style({clip("Bass.pdc", kPiano, {{0, 40}}), clip("Acc1.pdc", kPad, {{0, 60}})})}, b,
                         ResourceIndex::empty(), report, {pad}, remap);
    ASSERT_TRUE(plan);
    // By address the Piano would come first; the Pad leads because it was asked for.
    ASSERT_EQ(soundNames(*plan), (std::vector<std::string>{"Pad", "Piano"}));
    EXPECT_EQ(std::pair(plan->sounds[0].bank, plan->sounds[0].slot), std::pair(10, 5));
    // Piano travels too but keeps its place, so the map lists the Pad alone.
    EXPECT_EQ(bankSelectMap(&*plan), (std::map<SoundAddress, SoundAddress>{{kPad, {121, 65, 5}}}));
    EXPECT_TRUE(bankSelectMap(nullptr).empty());
}

TEST(KstStyleCopy, PlanningProblemsReachTheReport)
{
    const ResourceIndexPtr b = kstB();
    KstCopyReport report;
    // A Sound cannot go to a Drum Kit bank.
    const auto plan = planKstStyleCopy({style({clip("Bass.pdc", kPiano, {{0, 40}})})}, b, nullptr, report, {},
                                       {{{9, 0}, SoundPlacement{11, 3}}});
    // A problem does not prevent the plan: it is still returned, and the caller has to look at the
    // problems.
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->problems.empty());
    EXPECT_EQ(report.problems, plan->problems);
}

TEST(KstStyleCopy, NothingIsPlannedWhenNoUserSoundTravels)
{
    const ResourceIndexPtr b = kstB();
    KstCopyReport report;
    EXPECT_FALSE(planKstStyleCopy({style({clip("Acc3.pdc", kFactory, {{0, 64}})})}, b, nullptr, report, {}, {}));
    EXPECT_FALSE(report.plan);
    EXPECT_TRUE(report.notes.empty());

    // Only a missing USER Sound: still no plan, but the reference is noted.
    EXPECT_FALSE(planKstStyleCopy({style({clip("Acc2.pdc", kMissing, {{0, 60}})})}, b, nullptr, report, {}, {}));
    // The report is the one used for the first call. It holds this single note because that call
    // added none.
    EXPECT_EQ(report.notes, (std::vector<std::string>{"Referenca USER pa Sound te KST B: 121,64,7"}));
}

TEST(KstStyleCopy, AStyleThatDoesNotReadStopsThePlanning)
{
    KstCopyReport report;
    // Unlike a single unreadable clip, an archive that does not parse is not passed over: the
    // exception reaches the caller.
    EXPECT_THROW(planKstStyleCopy({SharedBytes{'R', 'o', 'o', 't', 0}}, kstB(), nullptr, report, {}, {}),
                 formats::KorgFormatException);
}

TEST(KstStyleCopy, QueuedSoundsGoToTheBankOfTheirTargetFile)
{
    const ResourceIndexPtr b = kstB();
    const SoundEntry* piano = soundNamed(*b, "Piano");
    const SoundEntry* kit = soundNamed(*b, "Kit");
    // The target file's name decides the bank, whatever its folder or case. An item without a
    // Sound is left out, and the second Kit item names no USER bank, so it does not replace the
    // first; two entries remain.
    const KstSoundRemap remap = userSoundRemap({{piano, "SOUND/user03.pcg", 7},
                                                {nullptr, "USER01.PCG", 2}, // a queued style or Pad
                                                {kit, "USERDK02.PCG", 0},
                                                {kit, "GM.PCG", 9}}); // no USER bank: the first place stays
    EXPECT_EQ(remap.size(), 2u);
    EXPECT_EQ(remap.at({9, 0}).bank, 12);
    EXPECT_EQ(remap.at({9, 0}).slot, 7);
    EXPECT_EQ(remap.at({11, 0}).bank, 20);
    EXPECT_EQ(remap.at({11, 0}).slot, 0);
}

} // namespace
} // namespace brovane::merge
