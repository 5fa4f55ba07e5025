#include "app/merge/resource_index.h"

#include "app/merge/resource_identity.h"

#include "app/merge/tests/sound_set_test_support.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/unread_files.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "platform/file_io.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/peak_memory.h"
#include "testing/sparse_banks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

using test::hex;
using test::indexOf;

ResourceSetSpec smallSet()
{
    ResourceSetSpec spec;
    spec.resources = sampleFixtureResources(ResourceLayout::Pa4X);
    const auto& r = spec.resources;
    spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}},
                   {"Pad", 9, 1, {r.multisamples[1].id, r.multisamples[0].id}},
                   {"Kit", 11, 0, {r.drumSamples[0].id}}};
    return spec;
}

TEST(ResourceIndex, ReadsAFolderKeepingSampleHeadsOnly)
{
    ScratchFolder scratch;
    auto files = resourceSetFiles(smallSet());
    files["PCM/BROKEN.PCM"] = bytesOf("not a bank");
    files["STYLE/USER01.STY"] = bytesOf("ignored");
    writeTree(scratch.path(), files);

    const auto index = readResourceIndexOfFolder(scratch.path());
    const auto& r = smallSet().resources;
    EXPECT_EQ(index->sounds.size(), 3u);
    EXPECT_EQ(index->samples.size(), 4u);
    ASSERT_TRUE(index->kmpFile);
    EXPECT_EQ(index->kmpPath, "MULTISMP/RAM.KMP");
    ASSERT_NE(index->multisampleById(hex(r.multisamples[1].id)), nullptr);
    EXPECT_EQ(index->multisampleById(hex(r.multisamples[1].id))->name(), "Pad");
    ASSERT_NE(index->sampleById(hex(r.samples[2].id)), nullptr);
    EXPECT_EQ(index->sampleById(hex(r.samples[2].id))->path, "PCM/RAM02.PCM");
    EXPECT_NE(index->drumSampleById(hex(r.drumSamples[0].id)), nullptr);
    ASSERT_EQ(index->warnings.size(), 1u);
    EXPECT_TRUE(index->warnings[0].starts_with("PCM/BROKEN.PCM: "));
    EXPECT_TRUE(index->warnings[0].ends_with("; u anashkalua"));

    // The index holds each sample's head, not its audio, yet knows its size and content key.
    for (const PcmSampleRef& sample : index->samples) {
        EXPECT_LE(sample.entry.chunk.size(), 8u + 82u);
        EXPECT_FALSE(sample.contentKey.empty());
        EXPECT_EQ(sample.idHex().size(), 16u);
    }
    const auto data = pcmSampleDataById(*index, "pcm/ram01.pcm");
    const PcmSampleRef& shared = *index->sampleById(hex(r.samples[1].id));
    ASSERT_TRUE(data.contains(shared.idHex()));
    EXPECT_EQ(formats::contentKey(data.at(shared.idHex())), shared.contentKey);
    EXPECT_TRUE(pcmSampleDataById(*index, "PCM/BROKEN.PCM").empty());
    EXPECT_TRUE(pcmSampleDataById(*index, "PCM/MISSING.PCM").empty());
}

// Sound, multisample and sample banks of gigabytes with kilobytes of data: each is refused unread, for its size and
// in the user's words, not as a file cut short, on the folder's road and the document's, and the other banks still
// read.
TEST(ResourceIndex, BanksPastWhatTheirKindHoldsArePassedOverForTheirSize)
{
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    ScratchFolder scratch;
    const FileTree files = resourceSetFiles(smallSet());
    writeTree(scratch.path(), files);
    const auto bankOfKind = [&](std::string_view extension) {
        for (const auto& [path, bytes] : files)
            if (path.ends_with(extension))
                return bytes;
        throw std::logic_error("no bank of that kind in the fixture");
    };
    struct Case {
        std::string path;
        const char* kindExtension;
        std::uint64_t length;
        const char* refusal;
        std::string english;
    };
    const std::vector<Case> cases = {
        {"SOUND/HUGE.PCG", ".PCG", 64 * MiB + 1, formats::soundBankTooLargeText,
         "The Sound bank file is larger than 64 MiB, more than any Sound bank can be: it was not read"},
        {"MULTISMP/HUGE.KMP", ".KMP", 1024 * MiB, formats::multisampleBankTooLargeText,
         "The multisample bank file is larger than 64 MiB, more than any multisample bank can be: it was not read"},
        {"PCM/HUGE.PCM", ".PCM", 3072 * MiB, formats::sampleBankTooLargeText,
         "The sample bank file is larger than the keyboard's whole sample memory (1536 MiB): it was not read"},
    };
    for (const Case& c : cases)
        writeCutBank(scratch.path() / c.path, bankOfKind(c.kindExtension), c.length);
    if (platform::allocatedBytes(scratch.path() / "PCM/HUGE.PCM") > MiB)
        GTEST_SKIP() << "the scratch folder's file system keeps no holes";

    const formats::SetDocument document = formats::readSetDocument(scratch.path());
    const std::vector<std::pair<const char*, std::function<ResourceIndexPtr()>>> roads = {
        {"folder", [&] { return readResourceIndexOfFolder(scratch.path()); }},
        {"document", [&] { return resourceIndexOfDocument(document); }},
    };
    const shell::Translator albanian("sq");
    const shell::Translator english("en");
    for (const auto& [road, read] : roads) {
        SCOPED_TRACE(road);
        ResourceIndexPtr index;
        const std::int64_t peak = peakResidentGrowth([&, &read = read] { index = read(); });
        ASSERT_GE(peak, 0) << "no peak memory to read here";
        EXPECT_LT(peak, static_cast<std::int64_t>(64 * MiB));
        ASSERT_TRUE(index);
        EXPECT_EQ(index->sounds.size(), 3u);
        EXPECT_EQ(index->samples.size(), 4u);
        EXPECT_EQ(index->kmpPath, "MULTISMP/RAM.KMP");

        const std::vector<std::string> unread = index->unreadPaths();
        const std::vector<PassedOverFile> passedOver = index->passedOverFiles();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_NE(std::find(unread.begin(), unread.end(), c.path), unread.end());
            EXPECT_NE(
                std::find(index->warnings.begin(), index->warnings.end(), c.path + ": " + c.refusal + "; u anashkalua"),
                index->warnings.end());
            const auto file = std::find_if(passedOver.begin(), passedOver.end(),
                                           [&](const PassedOverFile& over) { return over.path == c.path; });
            ASSERT_NE(file, passedOver.end());
            EXPECT_TRUE(file->keyMapFaults.empty());
            // What the user reads beside the file's name.
            const formats::SourceText reason = formats::unreadFileReason({file->path, file->message, std::nullopt});
            EXPECT_EQ(albanian(reason.text, reason.params), c.refusal);
            EXPECT_EQ(english(reason.text, reason.params), c.english);
        }
    }
}

TEST(ResourceIndex, ReadFilePrefersMemoryAndStaysInsideTheFolder)
{
    ScratchFolder scratch;
    writeTree(scratch.path(), {{"PCM/RAM01.PCM", bytesOf("disk")}, {"secret.txt", bytesOf("x")}});
    ResourceIndexOptions options;
    options.folder = scratch.path() / "PCM";
    options.files["Mem/File.PCG"] = SharedBytes(bytesOf("memory"));
    const auto index = ResourceIndex::create({}, std::nullopt, {}, options);
    EXPECT_EQ(index->readFile("mem\\file.pcg")->toVector(), bytesOf("memory"));
    EXPECT_EQ(index->readFile("ram01.pcm")->toVector(), bytesOf("disk")); // letter case as a stick may spell it
    EXPECT_FALSE(index->readFile("../secret.txt"));
    EXPECT_FALSE(index->readFile("missing.pcm"));
}

// A bank changed on disk after it was listed, as each case leaves it; the sample's place in it given.
struct BankChange {
    const char* what;
    std::function<void(ByteVector& bank, std::size_t chunk, std::size_t body)> change; // empty: the bank is removed
};

// Reading one chunk gives what reading the whole bank gives, sample by sample, however the bank changed since.
TEST(SampleChunkReader, GivesTheDataAReadOfTheWholeBankGives)
{
    const std::vector<BankChange> changes = {
        {"unchanged", [](ByteVector&, std::size_t, std::size_t) {}},
        {"a data byte flipped", [](ByteVector& bank, std::size_t, std::size_t body) { bank[body + 70] ^= 1; }},
        {"an id byte flipped", [](ByteVector& bank, std::size_t, std::size_t body) { bank[body + 3] ^= 1; }},
        {"a chunk head byte flipped", [](ByteVector& bank, std::size_t chunk, std::size_t) { bank[chunk + 1] ^= 1; }},
        {"cut inside the chunk", [](ByteVector& bank, std::size_t, std::size_t body) { bank.resize(body + 40); }},
        {"cut before the chunk", [](ByteVector& bank, std::size_t chunk, std::size_t) { bank.resize(chunk - 1); }},
        {"removed", {}},
    };
    const auto files = resourceSetFiles(smallSet());
    for (const BankChange& change : changes) {
        SCOPED_TRACE(change.what);
        ScratchFolder scratch;
        writeTree(scratch.path(), files);
        const auto index = readResourceIndexOfFolder(scratch.path());
        ASSERT_EQ(index->samples.size(), 4u);
        const PcmSampleRef& changed = index->samples[1];
        const std::filesystem::path bank = scratch.path() / changed.path;
        if (change.change) {
            ByteVector bytes = files.at(changed.path);
            const auto chunk = static_cast<std::size_t>(changed.chunkOffset);
            change.change(bytes, chunk, chunk + 8);
            writeTree(scratch.path(), {{changed.path, bytes}});
        }
        else {
            std::filesystem::remove(bank);
        }
        ResourceMergeState state(index.get(), index.get(), false);
        SampleChunkReader reader;
        for (const PcmSampleRef& sample : index->samples) {
            SCOPED_TRACE(sample.name);
            const auto whole = sampleBytesInFile(state, *index, sample);
            const auto alone = reader.sampleBytes(*index, sample);
            ASSERT_EQ(alone.has_value(), whole.has_value());
            if (whole) {
                EXPECT_EQ(alone->toVector(), whole->toVector());
            }
        }
        const bool unchanged = std::string(change.what) == "unchanged";
        const bool dataOnly = std::string(change.what) == "a data byte flipped";
        EXPECT_EQ(reader.sampleBytes(*index, changed).has_value(), unchanged || dataOnly);
    }
}

TEST(ResourceIndex, ReferenceScan)
{
    auto spec = smallSet();
    const auto index = indexOf(resourceSetFiles(spec), false);
    const auto& r = spec.resources;
    const auto msId = r.multisamples[0].id;

    // Oscillator slots at 313 and 328 (+200k) with 05 31, then ids anywhere.
    ByteVector data(313 + 200 + 23, 0);
    std::copy(msId.begin(), msId.end(), data.begin() + 10);
    data[328] = 0x05;
    data[329] = 0x31; // an unknown id in an oscillator slot still counts
    std::copy(msId.begin(), msId.end(), data.begin() + 513);
    const auto offsets = index->resourceRefOffsets(data);
    EXPECT_EQ(offsets, (std::vector<std::size_t>{10, 328, 513}));
    const auto zeroed = index->soundDataWithoutRefs(data);
    EXPECT_TRUE(std::all_of(zeroed.begin() + 10, zeroed.begin() + 18, [](auto b) { return b == 0; }));
    EXPECT_EQ(zeroed[329], 0);

    // Without a multisample file only oscillator slots are found; short data have none.
    spec.resources.multisamples.clear();
    spec.resources.drumSamples.clear();
    const auto bare = indexOf(resourceSetFiles(spec), false);
    EXPECT_EQ(bare->resourceRefOffsets(data), (std::vector<std::size_t>{328, 513}));
    EXPECT_TRUE(bare->resourceRefOffsets(ByteView(data).first(335)).empty());
}

TEST(ResourceIndex, MultisamplesAndDrumSamplesOfASound)
{
    const auto spec = smallSet();
    const auto index = indexOf(resourceSetFiles(spec), false);
    const auto& r = spec.resources;
    const SoundEntry& pad = index->sounds[1];
    EXPECT_EQ(index->samplesOfSound(pad),
              (std::vector<std::string>{hex(r.multisamples[1].id), hex(r.multisamples[0].id)}));
    const SoundEntry& kit = index->sounds[2];
    const auto drums = index->multisamplesOfSound(kit);
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_EQ(drums[0]->idHex(), hex(r.drumSamples[0].id));
    const auto& byAddress = index->userSoundsByAddress();
    ASSERT_TRUE(byAddress.contains({121, 64, 1}));
    EXPECT_EQ(byAddress.at({121, 64, 1})->name(), "Pad");
    EXPECT_EQ(byAddress.at({120, 64, 0})->name(), "Kit");
}

TEST(ResourceIndex, OverlayReplacesFilesOfItsBase)
{
    ScratchFolder scratch;
    const auto files = resourceSetFiles(smallSet());
    writeTree(scratch.path(), files);
    const auto index = readResourceIndexOfFolder(scratch.path());

    EXPECT_EQ(index->withReplacedFiles({{"STYLE/USER01.STY", SharedBytes(bytesOf("x"))}}), index);

    // An emptied PCM bank drops its samples; the others stay, read from the base, not from disk again.
    const auto overlay = index->withReplacedFiles({{"pcm/ram02.pcm", SharedBytes()}});
    EXPECT_EQ(overlay->samples.size(), 2u);
    EXPECT_EQ(overlay->sounds.size(), 3u);
    EXPECT_TRUE(overlay->kmpFile);
    EXPECT_EQ(overlay->base, index);

    // An overlay of an overlay starts from the first index: RAM02 is back.
    const auto second = overlay->withReplacedFiles({{"SOUND/USER01.PCG", SharedBytes(pcgBank({{"New", 9, 5, {}}}))}});
    EXPECT_EQ(second->base, index);
    EXPECT_EQ(second->samples.size(), 4u);
    ASSERT_EQ(second->sounds.size(), 2u); // the new USER01 and the Drum Kit bank
    EXPECT_EQ(second->sounds[0].name(), "New");
    EXPECT_EQ(second->readFile("SOUND/USER01.PCG")->size(), second->files.begin()->second.size());

    // A damaged multisample file in an overlay is a warning, like on disk.
    const auto damaged = index->withReplacedFiles({{"MULTISMP/RAM.KMP", SharedBytes(bytesOf("junk"))}});
    EXPECT_FALSE(damaged->kmpFile);
    ASSERT_EQ(damaged->warnings.size(), 1u);
    EXPECT_TRUE(damaged->warnings[0].starts_with("MULTISMP/RAM.KMP: "));
}

// What an index works out when it is built must be what its data gives, in every overlay too: the shapes follow the
// multisample file they name.
TEST(ResourceIndex, TheShapesAndSampleKeysItStoresAreWhatItsDataGives)
{
    ScratchFolder scratch;
    writeTree(scratch.path(), resourceSetFiles(smallSet()));
    const auto index = readResourceIndexOfFolder(scratch.path());
    const auto withoutKmp = index->withReplacedFiles({{"MULTISMP/RAM.KMP", SharedBytes(bytesOf("junk"))}});
    const auto withoutBank = index->withReplacedFiles({{"pcm/ram02.pcm", SharedBytes()}});
    for (const ResourceIndexPtr& each : {index, withoutKmp, withoutBank}) {
        std::unordered_map<std::uint64_t, std::vector<const SoundEntry*>> groups;
        for (const SoundEntry& sound : each->sounds) {
            EXPECT_EQ(each->storedSoundShape(sound), soundShapeOf(*each, sound)) << sound.name();
            groups[soundShapeOf(*each, sound)].push_back(&sound);
        }
        EXPECT_EQ(each->soundsByShape(), groups);
        for (const formats::PcmSampleRef& sample : each->samples) {
            std::vector<std::size_t> same;
            for (std::size_t i = 0; i < each->samples.size(); ++i)
                if (each->samples[i].contentKey == sample.contentKey)
                    same.push_back(i);
            EXPECT_EQ(each->samplesWithContentKey(sample.contentKey), same);
        }
        EXPECT_TRUE(each->samplesWithContentKey("0:0").empty());
    }
    EXPECT_EQ(withoutKmp->storedSoundShape(index->sounds[0]), std::nullopt); // a Sound of another index
    EXPECT_EQ(soundShape(*withoutKmp, index->sounds[0]), soundShapeOf(*withoutKmp, index->sounds[0]));
    EXPECT_NE(soundShape(*withoutKmp, withoutKmp->sounds[0]), soundShape(*index, index->sounds[0]));
}

TEST(ResourceIndex, AnOverlayGivenTheSameBytesAgainTakesOverWhatItReadFromThem)
{
    ScratchFolder scratch;
    const auto files = resourceSetFiles(smallSet());
    writeTree(scratch.path(), files);
    const auto index = readResourceIndexOfFolder(scratch.path());
    const SharedBytes pcm(files.at("PCM/RAM01.PCM"));
    const SharedBytes pcg(pcgBank({{"New", 9, 5, {}}}));
    const SharedBytes damagedKmp(bytesOf("junk"));
    const auto first =
        index->withReplacedFiles({{"PCM/RAM01.PCM", pcm}, {"SOUND/USER01.PCG", pcg}, {"MULTISMP/RAM.KMP", damagedKmp}});

    // The records of a listing are copies of their own, so sharing them shows the file was not listed again.
    const auto sameRecords = [](const ResourceIndex& a, const ResourceIndex& b) {
        if (a.samples.size() != b.samples.size() || a.sounds.size() != b.sounds.size())
            return false;
        for (std::size_t i = 0; i < a.samples.size(); ++i)
            if (!a.samples[i].entry.record.isSameSliceAs(b.samples[i].entry.record))
                return false;
        for (std::size_t i = 0; i < a.sounds.size(); ++i)
            if (!a.sounds[i].entry.record.isSameSliceAs(b.sounds[i].entry.record))
                return false;
        return true;
    };
    struct Case {
        std::string name;
        ResourceFiles replaced;
        bool readAgain;
    };
    const std::vector<Case> cases = {
        {"the same bytes",
         {{"PCM/RAM01.PCM", pcm}, {"SOUND/USER01.PCG", pcg}, {"MULTISMP/RAM.KMP", damagedKmp}},
         false},
        {"the same bytes under another spelling",
         {{"pcm/ram01.pcm", pcm}, {"sound/user01.pcg", pcg}, {"multismp/ram.kmp", damagedKmp}},
         false},
        {"equal bytes in new buffers",
         {{"PCM/RAM01.PCM", SharedBytes::copyOf(pcm)},
          {"SOUND/USER01.PCG", SharedBytes::copyOf(pcg)},
          {"MULTISMP/RAM.KMP", SharedBytes::copyOf(damagedKmp)}},
         true},
    };
    for (const Case& c : cases) {
        const auto again = first->withReplacedFiles(c.replaced);
        EXPECT_EQ(again->base, index) << c.name;
        EXPECT_EQ(sameRecords(*again, *first), !c.readAgain) << c.name;
        // Whichever way, the same resources and the same warning.
        ASSERT_EQ(again->samples.size(), first->samples.size()) << c.name;
        for (std::size_t i = 0; i < again->samples.size(); ++i) {
            EXPECT_EQ(again->samples[i].contentKey, first->samples[i].contentKey) << c.name;
            EXPECT_EQ(again->samples[i].path, first->samples[i].path) << c.name;
        }
        ASSERT_EQ(again->sounds.size(), 2u) << c.name;
        EXPECT_EQ(again->sounds[0].name(), "New") << c.name;
        EXPECT_FALSE(again->kmpFile) << c.name;
        EXPECT_EQ(again->warnings, first->warnings) << c.name;
    }

    // The first index read the folder, not these bytes: given them, it lists them.
    EXPECT_FALSE(sameRecords(*index->withReplacedFiles({{"PCM/RAM01.PCM", pcm}}), *index));
}

TEST(ResourceIndex, DamagedMultisampleFileIsSkippedWithItsMessage)
{
    auto resources = sampleFixtureResources(ResourceLayout::Pa4X);
    Bytes payload = kmpPayload(resources);
    payload.resize(payload.size() - 3); // tables no longer cover the chunk
    const auto bank = KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, payload).build();
    const auto index = indexOf({{"MULTISMP/RAM.KMP", bank}}, false);
    EXPECT_FALSE(index->kmpFile);
    ASSERT_EQ(index->warnings.size(), 1u);
    // The refusal names the chunk's version and the sizes that do not agree.
    EXPECT_EQ(index->warnings[0], "MULTISMP/RAM.KMP: KMP: tabelat nuk mbulojnë saktë chunk-un (versioni 11 05, " +
                                      std::to_string(payload.size()) + " bajt, tabelat 4/2/4/2); u anashkalua");
    EXPECT_EQ(index->unreadPaths(), std::vector<std::string>{"MULTISMP/RAM.KMP"});

    // A version no reader knows is refused by its number, whatever the rows.
    const auto unknown = KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1109, kmpPayload(resources)).build();
    const auto refused = indexOf({{"MULTISMP/RAM.KMP", unknown}}, false);
    EXPECT_FALSE(refused->kmpFile);
    EXPECT_EQ(refused->warnings,
              std::vector<std::string>{"MULTISMP/RAM.KMP: KMP: versioni i chunk-ut 11 09 nuk njihet; u anashkalua"});
}

// The files of smallSet with its multisample file written from the payload (chunk 11 05, not compressed).
FileTree smallSetWithKmpPayload(const Bytes& payload)
{
    FileTree files = resourceSetFiles(smallSet());
    files["MULTISMP/RAM.KMP"] = KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, payload).build();
    return files;
}

TEST(ResourceIndex, AZoneRootedAwayFromItsSampleIsReadInThePa5XLayoutAndLeavesOutOnlyItsMultisampleInThePa4X)
{
    // Piano's upper zone plays "Shared A3", recorded at 57. The Pa5X layout roots a zone where it likes; in the Pa4X
    // layout a zone rooted away from its sample is a fault of Piano's alone, and Pad still plays.
    struct Case {
        ResourceLayout layout;
        std::uint8_t root;
        std::string warning; // empty when Piano reads
    };
    const std::vector<Case> cases{
        {ResourceLayout::Pa5X, 69, ""},
        {ResourceLayout::Pa5X, 45, ""},
        {ResourceLayout::Pa5X, 60, ""},
        {ResourceLayout::Pa4X, 57, ""},
        {ResourceLayout::Pa4X, 69,
         "MULTISMP/RAM.KMP: multisample Piano: zona 1 ka notën bazë 69, sampleri 57; u anashkalua"},
        {ResourceLayout::Pa4X, 45,
         "MULTISMP/RAM.KMP: multisample Piano: zona 1 ka notën bazë 45, sampleri 57; u anashkalua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout == ResourceLayout::Pa5X ? "Pa5X " : "Pa4X ") + std::to_string(c.root));
        ResourceSetSpec spec = smallSet();
        spec.resources = sampleFixtureResources(c.layout);
        spec.resources.multisamples[0].zones[1].rootKey = c.root;
        const FileTree files = resourceSetFiles(spec);
        const auto index = indexOf(files, false);
        ASSERT_TRUE(index->kmpFile);
        const std::string pianoId = hex(spec.resources.multisamples[0].id);
        EXPECT_NE(index->multisampleById(hex(spec.resources.multisamples[1].id)), nullptr);
        // Piano lies in the file as read either way: the zone keeps its root.
        EXPECT_EQ(index->kmpFile->multisamples[0].zones[1].rootKey(), c.root);
        if (c.warning.empty()) {
            EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
            EXPECT_TRUE(index->unreadPaths().empty());
            ASSERT_NE(index->multisampleById(pianoId), nullptr);
            EXPECT_EQ(index->samplesOfSound(index->sounds[0]), std::vector<std::string>{pianoId});
        }
        else {
            EXPECT_EQ(index->warnings, std::vector<std::string>{c.warning});
            EXPECT_EQ(index->unreadPaths(), std::vector<std::string>{"MULTISMP/RAM.KMP"});
            EXPECT_EQ(index->leftOutMultisamples(), std::vector<std::size_t>{0});
            EXPECT_EQ(index->multisampleById(pianoId), nullptr);
            EXPECT_EQ(index->kmpFile->toBytes(), kmpPayload(spec.resources)) << "kept whole for writing back";
        }
    }
}

TEST(ResourceIndex, AMultisampleWithADamagedKeyMapIsLeftOutAloneAndTheFileKeptWhole)
{
    const auto& r = smallSet().resources;
    Bytes payload = kmpPayload(r);
    // Pad's key 5 names a third zone; Pad has two.
    const std::size_t t4 = 10 + 4 * 111 + 2 * 48 + 4 * 20;
    payload[t4 + 166 + 28 + 5] = 2;
    const auto index = indexOf(smallSetWithKmpPayload(payload), false);
    ASSERT_TRUE(index->kmpFile) << "the other multisample and the drum sample still read";
    EXPECT_EQ(index->warnings, std::vector<std::string>{"MULTISMP/RAM.KMP: multisample Pad: tasti 5 thërret zonën 2 "
                                                        "nga 2; u anashkalua"});
    EXPECT_EQ(index->unreadPaths(), std::vector<std::string>{"MULTISMP/RAM.KMP"});
    EXPECT_EQ(index->leftOutMultisamples(), std::vector<std::size_t>{1});
    EXPECT_NE(index->multisampleById(hex(r.multisamples[0].id)), nullptr);
    EXPECT_EQ(index->multisampleById(hex(r.multisamples[1].id)), nullptr);
    EXPECT_EQ(index->multisampleByIdBytes(ByteView(r.multisamples[1].id.data(), 8)), nullptr);
    EXPECT_NE(index->drumSampleById(hex(r.drumSamples[0].id)), nullptr);
    // Pad still lies in the file as read, so a set written back from this index keeps it byte for byte.
    EXPECT_EQ(index->kmpFile->toBytes(), payload);

    // An overlay that leaves the file alone keeps what was left out; one with the file mended finds Pad again.
    const auto overlay = index->withReplacedFiles({{"PCM/RAM02.PCM", SharedBytes()}});
    EXPECT_EQ(overlay->multisampleById(hex(r.multisamples[1].id)), nullptr);
    EXPECT_EQ(overlay->leftOutMultisamples(), std::vector<std::size_t>{1});
    EXPECT_EQ(overlay->warnings, index->warnings);
    const auto mended = index->withReplacedFiles(
        {{"MULTISMP/RAM.KMP", SharedBytes(KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, kmpPayload(r)).build())}});
    EXPECT_NE(mended->multisampleById(hex(r.multisamples[1].id)), nullptr);
    EXPECT_TRUE(mended->leftOutMultisamples().empty());
    EXPECT_TRUE(mended->warnings.empty());

    // Damaged tables still refuse the whole file.
    Bytes cut = kmpPayload(r);
    cut[10 + 4 * 111 + 2 * 48 + 20 * 2 + 1] = 4; // a zone naming a fifth sample row
    const auto refused = indexOf(smallSetWithKmpPayload(cut), false);
    EXPECT_FALSE(refused->kmpFile);
    EXPECT_EQ(refused->warnings, std::vector<std::string>{"MULTISMP/RAM.KMP: KMP: indeksi i zonës 2; u anashkalua"});
}

// A key table of 128 records of `stride` bytes at `start`: layer count at `countOffset`, running index at 1..2,
// the terminator, then layer records of `layerSize` bytes whose last 8 bytes are the drum-sample id.
ByteVector drumKitData(std::size_t start, std::size_t stride, std::size_t countOffset, std::vector<int> counts,
                       std::size_t layerSize, std::uint8_t terminatorHigh = 0x80)
{
    counts.resize(128, 1);
    ByteVector data(start + 128 * stride + 3, 0xEE);
    int running = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t at = start + stride * k;
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), stride, std::uint8_t{0x40});
        data[at + 1] = static_cast<std::uint8_t>(running >> 8);
        data[at + 2] = static_cast<std::uint8_t>(running);
        data[at + countOffset] = static_cast<std::uint8_t>(counts[k]);
        running += counts[k];
    }
    const std::size_t e = start + 128 * stride;
    data[e + 1] = static_cast<std::uint8_t>((running >> 8) | terminatorHigh);
    data[e + 2] = static_cast<std::uint8_t>(running);
    for (int layer = 0; layer < running; ++layer) {
        ByteVector record(layerSize, 0);
        record[layerSize - 1] = static_cast<std::uint8_t>(layer + 1);
        record[layerSize - 8] = 0x05;
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

TEST(DrumKitLayout, ParsesKeyTablesAndRejectsMisfits)
{
    std::vector<int> counts(128, 1);
    counts[36] = 10;
    const auto data = drumKitData(7, 20, 3, counts, 20);
    const auto layout = parseDrumKitLayout(data, 7, 20, 3);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->recordSize, 20u);
    ASSERT_EQ(layout->keys[36].size(), 10u);
    // Layer size 20: eight velocity bytes at the end of the key record; layers beyond them have none.
    EXPECT_EQ(layout->keys[36][7].velocityOffset, static_cast<long>(7 + 20 * 37 - 8 + 7));
    EXPECT_EQ(layout->keys[36][7].topVelocity, 0x40);
    EXPECT_EQ(layout->keys[36][8].velocityOffset, -1);
    EXPECT_EQ(layout->keys[36][8].topVelocity, 127);
    EXPECT_EQ(layout->keys[37][0].idOffset + 8, layout->keys[37][0].recordOffset + 20);

    EXPECT_EQ(layout->sampleNamesForKeys({0, 200, -1}), (std::set<std::string>{"0500000000000001"}));
    const auto cleared = layout->clearUnusedKeys(data, {0});
    const auto again = parseDrumKitLayout(cleared, 7, 20, 3);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->keys[0][0].sampleId);
    EXPECT_FALSE(again->keys[1][0].sampleId);

    // The search finds the table at its own stride, count offset and start.
    const auto found = findDrumKitLayout(data);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->keys[36].size(), 10u);

    std::vector<int> tooMany(128, 1);
    tooMany[5] = 17;
    EXPECT_FALSE(parseDrumKitLayout(drumKitData(0, 20, 3, tooMany, 20), 0, 20, 3));
    EXPECT_FALSE(parseDrumKitLayout(drumKitData(0, 20, 3, counts, 20, 0x00), 0, 20, 3));
    EXPECT_FALSE(parseDrumKitLayout(drumKitData(0, 20, 3, counts, 20), 0, 20, 4));
    auto cut = drumKitData(0, 20, 3, counts, 20);
    cut.pop_back();
    EXPECT_FALSE(parseDrumKitLayout(cut, 0, 20, 3));
    EXPECT_FALSE(parseDrumKitLayout(ByteView(cut).first(100), 0, 20, 3));
}

} // namespace
} // namespace brovane::merge

namespace brovane::merge {
namespace {

// Every multisample file the keyboards wrote into the sets of the corpus reads whole into its set's index: nothing
// refused, no multisample left out, every one found by its id.
TEST(ResourceIndex, EveryKeyboardWrittenMultisampleFileReadsWhole)
{
    const std::filesystem::path corpus = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa";
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no keyboard-written sets at " << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || shell::upperAscii(entry.path().filename().string()) != "RAM.KMP")
            continue;
        const std::filesystem::path set = entry.path().parent_path().parent_path();
        SCOPED_TRACE(set.string());
        ++files;
        const auto index = readResourceIndexOfFolder(set);
        EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
        EXPECT_TRUE(index->unreadPaths().empty());
        ASSERT_TRUE(index->kmpFile);
        EXPECT_TRUE(index->leftOutMultisamples().empty());
        for (const Multisample& multisample : index->kmpFile->multisamples)
            EXPECT_EQ(index->multisampleById(multisample.idHex()), &multisample) << multisample.name();
    }
    EXPECT_GE(files, 5);
}

} // namespace
} // namespace brovane::merge
