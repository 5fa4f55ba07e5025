/*
 * Builds small sets in memory, indexes them and checks what planResourceCopy decides for the
 * chosen Sounds of a source index: which entries are copied, which are found again in the target,
 * where they land, and which problems and notes are told. The target comes first and may be null,
 * the source second. The chosen Sounds are pointers into the source index, so they have to be
 * taken from the index that is passed with them. The sets start from a shared fixture and are
 * changed on one side, so a difference in the plan can be traced to that change. The last test
 * checks the signatures and the remembered comparison state directly.
 */
#include "app/merge/resource_identity.h"
#include "app/merge/resource_plan.h"
#include "app/merge/style_sound_usage.h"

#include "app/merge/tests/sound_set_test_support.h"

#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

using test::allSounds;
using test::hex;
using test::indexOf;
using test::pianoPadKitSet;

// Looks for one whole text, not a part of it, and lets other problems stand beside it. Tests that
// expect a problem to be the sole one compare the full list instead.
bool hasProblem(const ResourcePlan& plan, const std::string& text)
{
    return std::find(plan.problems.begin(), plan.problems.end(), text) != plan.problems.end();
}

TEST(ResourcePlan, WithoutTargetEverythingIsCopiedToItsOwnPlace)
{
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    // With a null target there is nothing to match and nothing in the way, so a plain copy at the
    // source's own bank and slot is the expected outcome for each item.
    const auto plan = planResourceCopy(nullptr, b, allSounds(*b));
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.sounds.size(), 3u);
    for (const auto& item : plan.sounds) {
        EXPECT_EQ(item.action, ResourceCopyAction::copy);
        EXPECT_EQ(item.bank, item.sound->bank());
        EXPECT_EQ(item.slot, item.sound->slot());
    }
    // "Shared A3" plays in both multisamples and travels once; "Unused" stays behind.
    ASSERT_EQ(plan.samples.size(), 3u);
    EXPECT_EQ(plan.samples[0].sample->name, "Piano C4");
    EXPECT_EQ(plan.samples[1].sample->name, "Shared A3");
    EXPECT_EQ(plan.samples[2].sample->name, "Kick");
    EXPECT_EQ(plan.multisamples.size(), 2u);
    EXPECT_EQ(plan.drumSamples.size(), 1u);
    EXPECT_FALSE(plan.movesSounds());
    // The counts are those of the lists above: 3 Sounds, 2 multisamples, 1 drum sample and 3
    // samples. "Unused" appears on neither side of a count, since no chosen Sound reaches it.
    EXPECT_EQ(plan.summary(), "Sounds: 3 kopjohen, 0 ekzistojnë te A · Multisamples: 2 kopjohen, 0 ripërdoren · "
                              "Drum samples: 1 kopjohen, 0 ripërdoren · Samples PCM: 3 kopjohen, 0 ripërdoren");
    // Later tests build on this number: with four fixed notes at indexes 0 to 3, the first note
    // that depends on the plan stands at index 4.
    ASSERT_EQ(plan.notes.size(), 4u); // the fixed notes only
    EXPECT_TRUE(plan.notes[0].starts_with("Shkrimi i KMP/PCG/PCM"));
}

TEST(ResourcePlan, IdenticalResourcesAreReusedEvenElsewhere)
{
    auto specA = pianoPadKitSet();
    specA.sounds[0].slot = 40; // the same Piano in another slot
    // Apart from the slot both sets have the same content, so a match here shows that places do
    // not count in the comparison of Sounds.
    const auto a = indexOf(resourceSetFiles(specA));
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const auto plan = planResourceCopy(a, b, allSounds(*b));
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.sounds.size(), 3u);
    EXPECT_EQ(plan.sounds[0].action, ResourceCopyAction::reuse);
    EXPECT_EQ(plan.sounds[0].slot, 40);
    // A Sound found again at slot 40 instead of its own slot counts as moved although nothing is
    // written for it. The relocation count below stays 0 because it concerns entries that are
    // copied.
    EXPECT_TRUE(plan.movesSounds());
    EXPECT_TRUE(plan.soundsToCopy().empty());
    EXPECT_EQ(plan.relocatedEntryCount(), 0);

    // Planning again uses the verdicts of the first run: no sample file is read again.
    const auto state = resourceMergeState(b, a);
    // The state is asked for source first and target second, the reverse of planResourceCopy's
    // arguments. The counter already holds the reads of the first plan, so a second comparison of
    // sample files would raise it.
    const std::size_t reads = state->fileReads;
    planResourceCopy(a, b, allSounds(*b));
    EXPECT_EQ(state->fileReads, reads);
}

// Plans and Sound matches are remembered for a pair of indexes; a set that changes is a new index (even one that
// takes the old one's memory) and gets a plan of its own, and so does another choice.
TEST(ResourcePlan, AChangedSetOrChoiceGetsAFreshPlan)
{
    auto specA = pianoPadKitSet();
    specA.sounds[0].slot = 40;
    auto a = indexOf(resourceSetFiles(specA));
    auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    ASSERT_EQ(planResourceCopy(a, b, allSounds(*b)).sounds[0].action, ResourceCopyAction::reuse);
    // The result points into SET A's own list of Sounds, so the address itself is compared. Such a
    // pointer belongs to this index and has to be asked for again when the index is replaced.
    ASSERT_EQ(identicalSoundInA(b->sounds[0], a, b), &a->sounds[0]);
    const auto again = planResourceCopy(a, b, allSounds(*b));
    EXPECT_EQ(again.sounds[0].action, ResourceCopyAction::reuse);
    // The plan names both indexes it was made from, and a repeated request must give the same pair
    // in the same roles.
    EXPECT_EQ(again.source, b);
    EXPECT_EQ(again.target, a);
    EXPECT_EQ(again.summary(), planResourceCopy(a, b, allSounds(*b)).summary());

    // SET A's Piano now plays the Pad's multisample.
    auto changedA = specA;
    // Name, bank and slot stay as they were and just the called multisample changes, so the
    // verdict must come from what the Sound plays.
    changedA.sounds[0].calls = {specA.resources.multisamples[1].id};
    a.reset();
    a = indexOf(resourceSetFiles(changedA));
    EXPECT_EQ(planResourceCopy(a, b, allSounds(*b)).sounds[0].action, ResourceCopyAction::copy);
    EXPECT_EQ(identicalSoundInA(b->sounds[0], a, b), nullptr);

    // SET B's Piano changed the same way, its Sound bank replaced: identical to A's again.
    auto changedB = pianoPadKitSet();
    changedB.sounds[0].calls = changedA.sounds[0].calls;
    ResourceFiles replaced;
    // Only the files under SOUND/ are handed over; the multisample and PCM files are left out of
    // the replacement. The call gives back another index, which takes the place of the old one in
    // b.
    for (const auto& [path, bytes] : resourceSetFiles(changedB))
        if (path.starts_with("SOUND/"))
            replaced[path] = SharedBytes(bytes);
    b = b->withReplacedFiles(replaced);
    EXPECT_EQ(planResourceCopy(a, b, allSounds(*b)).sounds[0].action, ResourceCopyAction::reuse);
    EXPECT_EQ(identicalSoundInA(b->sounds[0], a, b), &a->sounds[0]);

    // Fewer Sounds, or another place asked for: another choice, another plan.
    const SoundEntry* pad = &b->sounds[1];
    // The pointer was taken after b was replaced, as one from the earlier index would not belong
    // to the source passed here. One chosen Sound gives a plan of one Sound, not the remembered
    // plan of all three.
    EXPECT_EQ(planResourceCopy(a, b, {pad}).sounds.size(), 1u);
    ResourcePlanOptions elsewhere;
    // The key is the Sound's place in the source and the value the place wanted in the target:
    // same bank, slot 7. The two plans below differ in these options alone, so a plan remembered
    // without them must not answer for them.
    elsewhere.placement[{pad->bank(), pad->slot()}] = SoundPlacement{pad->bank(), 7};
    EXPECT_EQ(planResourceCopy(nullptr, b, {pad}).sounds.at(0).slot, pad->slot());
    EXPECT_EQ(planResourceCopy(nullptr, b, {pad}, elsewhere).sounds.at(0).slot, 7);
}

TEST(ResourcePlan, AMultisampleReusedUnderAnotherIdRewritesItsSounds)
{
    auto specA = pianoPadKitSet();
    // Without Sounds in SET A no Sound of B can be found again there. Both stay copies, and the
    // reuse is decided at the multisample alone.
    specA.sounds.clear();
    specA.resources.multisamples[0].id = fixtureId(0x05, 0x31, 0x900);
    const auto a = indexOf(resourceSetFiles(specA));
    auto spec = pianoPadKitSet();
    // Both Sounds call the same multisample, which gives one multisample entry in the plan but two
    // Sounds to rewrite.
    spec.sounds = {{"One", 9, 0, {spec.resources.multisamples[0].id}},
                   {"Two", 9, 1, {spec.resources.multisamples[0].id}}};
    const auto b = indexOf(resourceSetFiles(spec));
    const auto plan = planResourceCopy(a, b, allSounds(*b));
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.multisamples.size(), 1u);
    EXPECT_EQ(plan.multisamples[0].action, ResourceCopyAction::reuse);
    // The match is made by content under a different id. A Sound refers to its multisamples by id,
    // so a copy that kept B's id would point at nothing in SET A; hence the rewrite flags checked
    // below.
    EXPECT_EQ(plan.multisamples[0].match->idHex(), hex(fixtureId(0x05, 0x31, 0x900)));
    ASSERT_EQ(plan.sounds.size(), 2u);
    EXPECT_TRUE(plan.sounds[0].rewrite && plan.sounds[1].rewrite);
    EXPECT_EQ(plan.notes.back(), "Disa Sounds rishkruhen (ID multisample-i i A-së) dhe rikompresohen me koduesin OC31 "
                                 "të Brovane.");
}

// An id of SET B that SET A uses for other content is a problem: the resource is never given another id, and the
// Sound that needs it is still placed so the plan shows everything it would do.
TEST(ResourcePlan, IdsTakenInAByOtherContentAreProblems)
{
    // Each case changes SET A in one respect and names the single problem that must follow. The
    // change is a plain function pointer, so its lambdas cannot capture anything.
    struct Case {
        const char* name;
        void (*changeA)(ResourceSetSpec&);
        std::string problem;
    };
    // The ids in the expected texts come from an unchanged fixture. That holds because the cases
    // alter names, audio or whole lists but leave the ids of what remains alone.
    const auto& r = pianoPadKitSet().resources;
    const Case cases[] = {
        {"multisample", [](ResourceSetSpec& a) { a.resources.multisamples[0].name = "Piano 2"; },
         "Multisample \"Piano\": ID-ja " + hex(r.multisamples[0].id) + " ekziston te A me përmbajtje tjetër"},
        {"drum sample", [](ResourceSetSpec& a) { a.resources.drumSamples[0].name = "Kick 2"; },
         "Drum sample \"Kick\": ID-ja " + hex(r.drumSamples[0].id) + " ekziston te A me përmbajtje tjetër"},
        {"sample",
         [](ResourceSetSpec& a) {
             // With multisamples and drum samples gone from SET A, their ids cannot clash, and the
             // sample is left as the one possible cause of a problem.
             a.resources.multisamples.clear();
             a.resources.drumSamples.clear();
             // Flips a single bit of one audio value. Id and name still agree with SET B, so the
             // difference shows in the audio alone.
             a.resources.samples[1].audio[10] ^= 0x100;
         },
         "Sample \"Shared A3\": ID-ja " + hex(r.samples[1].id) + " ekziston te A me audio tjetër"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto specA = pianoPadKitSet();
        // If SET A kept its Sounds, some of B's could be found again whole; without them each
        // Sound is planned as a copy and its resources are looked at one by one.
        specA.sounds.clear();
        c.changeA(specA);
        const auto a = indexOf(resourceSetFiles(specA));
        const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
        const auto plan = planResourceCopy(a, b, allSounds(*b));
        // The whole list is compared, so a resource that several Sounds need must be reported
        // once, not once per Sound.
        EXPECT_EQ(plan.problems, std::vector<std::string>{c.problem});
        EXPECT_EQ(plan.sounds.size(), 3u);
        // A copied multisample keeps its id, so that id must be free in SET A. An entry with an id
        // already present there may therefore be in the plan as a reuse, but not as a copy.
        for (const auto& item : plan.multisamples)
            EXPECT_TRUE(item.action == ResourceCopyAction::reuse || !a->multisampleById(item.multisample->idHex()));
        for (const auto& item : plan.samples)
            EXPECT_TRUE(item.action == ResourceCopyAction::reuse || !a->sampleById(item.sample->idHex()));
    }
}

TEST(ResourcePlan, SampleBytesDecideUnlessDigestsSuffice)
{
    // The same resources on both sides, but SET A's sample files cannot be read: equal digests are not enough.
    auto specA = pianoPadKitSet();
    specA.sounds.clear();
    const auto a = indexOf(resourceSetFiles(specA), false);
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const auto plan = planResourceCopy(a, b, allSounds(*b));
    // Ids and digests agree, but the audio in SET A cannot be compared byte by byte. The match
    // stays unproven and ends as a problem rather than a reuse.
    EXPECT_FALSE(plan.problems.empty());
    ResourcePlanOptions digestOnly;
    digestOnly.digestOnly = true;
    // The same two indexes were planned just before without this option, so neither that plan nor
    // its verdicts may be taken over here.
    const auto trusting = planResourceCopy(a, b, allSounds(*b), digestOnly);
    EXPECT_TRUE(trusting.problems.empty());
    EXPECT_TRUE(trusting.samplesToCopy().empty());
    EXPECT_TRUE(trusting.multisamplesToCopy().empty());
}

TEST(ResourcePlan, PlacesAndTheirProblems)
{
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const std::vector<const SoundEntry*> piano{&b->sounds[0]};
    const std::vector<const SoundEntry*> kit{&b->sounds[2]};

    ResourceSetSpec full;
    // Fills slots 0 to 127 of bank 9, the bank Piano comes from. The other banks stay empty, yet
    // the plan reports a problem: without a wanted place the planner does not move a Sound to
    // another bank.
    for (int slot = 0; slot < 128; ++slot)
        full.sounds.push_back({"X" + std::to_string(slot), 9, static_cast<std::uint8_t>(slot), {}});
    const auto fullA = indexOf(resourceSetFiles(full));
    EXPECT_TRUE(hasProblem(planResourceCopy(fullA, b, piano), "S'ka slot të lirë për Sound \"Piano\" te A"));

    ResourcePlanOptions toDrumBank;
    // A placement may name a bank without a slot. Here an ordinary Sound is asked into bank 11,
    // where the fixture keeps its Drum Kit.
    toDrumBank.placement[{9, 0}] = {11, std::nullopt};
    const auto refused = planResourceCopy(nullptr, b, piano, toDrumBank);
    EXPECT_EQ(refused.problems, std::vector<std::string>{"\"Piano\": Drum Kit-et shkojnë vetëm te bankat USERDK dhe "
                                                         "Sounds vetëm te bankat USER"});
    // A Sound refused for its bank gets no entry in the plan, unlike a Sound whose resource has an
    // id clash, which is still placed.
    EXPECT_TRUE(refused.sounds.empty());
    ResourcePlanOptions toSoundBank;
    // The opposite mistake: a Drum Kit asked into a bank for ordinary Sounds.
    toSoundBank.placement[{11, 0}] = {12, 3};
    EXPECT_FALSE(planResourceCopy(nullptr, b, kit, toSoundBank).problems.empty());

    // A wanted slot that is taken moves the Sound to the first free slot of the wanted bank.
    ResourceSetSpec some;
    // Slots 0, 1 and 5 of bank 10 are taken and slot 1 is wanted. The search starts at the
    // beginning of the bank and gives slot 2, the first gap, not slot 6 after the last one.
    some.sounds = {{"Y0", 10, 0, {}}, {"Y1", 10, 1, {}}, {"Y5", 10, 5, {}}};
    const auto someA = indexOf(resourceSetFiles(some));
    ResourcePlanOptions wanted;
    wanted.placement[{9, 0}] = {10, 1};
    const auto moved = planResourceCopy(someA, b, piano, wanted);
    ASSERT_EQ(moved.sounds.size(), 1u);
    EXPECT_EQ(moved.sounds[0].bank, 10);
    EXPECT_EQ(moved.sounds[0].slot, 2);
    EXPECT_TRUE(moved.movesSounds());
    EXPECT_EQ(moved.relocatedEntryCount(), 1);
}

TEST(ResourcePlan, NewSamplePlaces)
{
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const std::vector<const SoundEntry*> piano{&b->sounds[0]};

    // SET A holds one sample at B's place (0, 0): Piano C4 goes to the first file B's samples do not use.
    ResourceSetSpec specA;
    specA.resources.samples = {{"Other", fixtureId(0x46, 1, 1)}};
    specA.resources.samples[0].audio = {1, 2, 3};
    const auto a = indexOf(resourceSetFiles(specA));
    const auto plan = planResourceCopy(a, b, piano);
    ASSERT_EQ(plan.samples.size(), 2u);
    EXPECT_EQ(plan.samples[0].sample->name, "Piano C4");
    // Place (0, 0) is taken in SET A, so Piano C4 goes to file 2, slot 0. Shared A3 keeps (0, 1),
    // which is free, so exactly one entry counts as relocated.
    EXPECT_EQ(std::make_pair(plan.samples[0].bank, plan.samples[0].slot), std::make_pair(2, 0));
    EXPECT_EQ(std::make_pair(plan.samples[1].bank, plan.samples[1].slot), std::make_pair(0, 1));
    EXPECT_EQ(plan.relocatedEntryCount(), 1);
    EXPECT_EQ(plan.notes.at(4), "1 hyrje burimesh marrin bankë/slot tjetër nga B (checksum-i i hyrjes rillogaritet).");

    // Every place of all 99 files taken.
    std::vector<PcmSampleRef> taken;
    // 99 files of 152 slots give 15,048 entries. They are built directly as index entries, so no
    // PCM file of that size is needed.
    for (int file = 0; file < 99; ++file) {
        for (int slot = 0; slot < 152; ++slot) {
            PcmSampleRef ref;
            ref.path = "PCM/RAM.PCM";
            // File and slot are written twice, into the chunk body here and into the record below.
            // The two have to agree for the entry to describe one place.
            Bytes body(74, 0);
            body[0] = 0x47;
            body[6] = static_cast<std::uint8_t>(file);
            body[7] = static_cast<std::uint8_t>(slot);
            ref.entry.record =
                SharedBytes(compactRecord({"T", 6, static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(slot)}));
            ref.entry.chunk = SharedBytes(chunk(0x1200, 0, 0x18, body));
            ref.size = body.size();
            ref.contentKey = "taken";
            taken.push_back(std::move(ref));
        }
    }
    const auto fullA = ResourceIndex::create({}, std::nullopt, std::move(taken));
    EXPECT_TRUE(hasProblem(planResourceCopy(fullA, b, piano), std::string(kNoPcmPlaceProblem)));
}

TEST(ResourcePlan, UnsafeWritesAreRefusedAsProblems)
{
    // A copied sample's record takes the form of the PCM file it joins when applied: 24-byte records are planned
    // into a new file and into a file of long records alike.
    auto compact = pianoPadKitSet();
    compact.compactSamples = true;
    const auto b = indexOf(resourceSetFiles(compact));
    EXPECT_EQ(planResourceCopy(nullptr, b, {&b->sounds[0]}).problems, std::vector<std::string>{});
    const auto longIndex = indexOf(resourceSetFiles(test::heldSampleSet()));
    const ResourcePlan intoLong = planResourceCopy(longIndex, b, {&b->sounds[0]});
    EXPECT_EQ(intoLong.problems, std::vector<std::string>{});
    // Piano plays two samples, and both must be in the copy list although their records are of the
    // other form than those of the target file.
    EXPECT_EQ(intoLong.samplesToCopy().size(), 2u);

    // SET A's multisample file already has 65,535 sample rows: two more would not fit its 16-bit counts and
    // indexes, so the copy stops instead of writing truncated ones.
    FixtureResources big;
    big.samples.resize(65535);
    // Each row gets its own id from the counter, so the 65,535 rows are distinct entries and not
    // repeats of one.
    for (std::size_t i = 0; i < big.samples.size(); ++i) {
        big.samples[i].name = "R";
        big.samples[i].id = fixtureId(0x46, 0, static_cast<std::uint32_t>(i));
    }
    const auto a = ResourceIndex::create({}, SharedBytes(pa4xKmpPayloadOf(big)), {});
    const auto clean = indexOf(resourceSetFiles(pianoPadKitSet()));
    // Piano brings two samples: 65,535 + 2 = 65,537 rows, two past the limit. The text gives the
    // total that would have resulted.
    const auto overflow = planResourceCopy(a, clean, {&clean->sounds[0]});
    EXPECT_EQ(overflow.problems, std::vector<std::string>{"Tabela T1 e KMP-së do të kishte 65537 rreshta, më shumë "
                                                          "se 65535 që mban formati; s'kopjohet"});
}

TEST(ResourcePlan, LayoutsThatDifferStopEverything)
{
    auto specA = pianoPadKitSet();
    specA.resources = sampleFixtureResources(ResourceLayout::Pa5X);
    specA.sounds.clear();
    const auto a = indexOf(resourceSetFiles(specA));
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const auto plan = planResourceCopy(a, b, allSounds(*b));
    EXPECT_EQ(plan.problems, std::vector<std::string>{std::string(kLayoutsDifferProblem)});
    // Even the four fixed notes are absent, which shows that the planner ends at the layout check
    // before it places or describes anything.
    EXPECT_TRUE(plan.sounds.empty() && plan.notes.empty());
}

TEST(ResourcePlan, MissingResourcesOfB)
{
    auto spec = pianoPadKitSet();
    // The called id belongs to no multisample of the set, so the link is already broken in the
    // source.
    spec.sounds.push_back({"Ghost", 9, 7, {fixtureId(0x05, 0x31, 0x777)}});
    auto files = resourceSetFiles(spec);
    const auto b = indexOf(files);
    // Ghost was added last but stands at index 2: the index orders Sounds by bank and slot, so 9/7
    // comes before the Drum Kit of bank 11.
    const auto ghost = planResourceCopy(nullptr, b, {&b->sounds[2]});
    EXPECT_TRUE(ghost.problems.empty());
    // A link that was broken in the source loses nothing by the copy, so it gives a note and no
    // problem.
    EXPECT_EQ(ghost.notes.back(), "Sound \"Ghost\": 1 lidhje mungojnë edhe te seti burim; kopjohet siç është.");

    // Here the multisample is still present and the PCM file behind it is gone. That is a problem,
    // and the Sound is left out of the plan.
    files.erase("PCM/RAM01.PCM");
    const auto without = indexOf(files);
    const auto plan = planResourceCopy(nullptr, without, {&without->sounds[0]});
    EXPECT_EQ(plan.problems,
              std::vector<std::string>{"\"Piano\": multisamples ose samples të referuara mungojnë te B"});
    EXPECT_TRUE(plan.sounds.empty());
}

TEST(ResourceIdentity, SignaturesIgnorePlacesButNotContent)
{
    auto moved = pianoPadKitSet();
    // Other PCM files and slots, other row order: the same resources.
    for (auto& sample : moved.resources.samples)
        sample.pcmBank = static_cast<std::uint8_t>(sample.pcmBank + 3);
    const auto a = indexOf(resourceSetFiles(moved));
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    ResourceSignatures sigA(*a);
    ResourceSignatures sigB(*b);
    const auto state = resourceMergeState(b, a);
    // One counter serves both indexes because the change above touched PCM files and not the
    // places of the Sounds, so their order is the same.
    for (std::size_t i = 0; i < b->sounds.size(); ++i) {
        EXPECT_EQ(soundSignature(sigA, a->sounds[i]), soundSignature(sigB, b->sounds[i]));
        EXPECT_TRUE(soundsIdentical(*state, b->sounds[i], a->sounds[i]));
    }
    // Piano against Pad is the counter-check: a comparison that said yes to everything would pass
    // the loop above.
    EXPECT_FALSE(soundsIdentical(*state, b->sounds[0], a->sounds[1]));
    // The state is remembered for the pair, so asking again gives the same object. With the extra
    // argument it must be another one, so that verdicts reached in the two ways do not mix.
    EXPECT_EQ(resourceMergeState(b, a), state);
    EXPECT_NE(resourceMergeState(b, a, true), state);
}

} // namespace
} // namespace brovane::merge
