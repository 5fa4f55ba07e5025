// The binary preset readers on pieces built by the test writers: chunk lists and structures, file lists and path
// entries, programs with groups and zones, group envelopes, and the encoded paths of the XML presets.
#include "app/sampler/import/kontakt/kontakt_preset.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/kontakt_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using test::formatMessageOf;
using namespace brovane::testing::kontakt;

// Builds small binary presets with the fixture writers and checks what the readers make of them,
// from single chunks up to whole presets with nested programs. The lower readers come first: chunk
// lists, structures, bounded reads, file lists and path entries, which the full preset reader is
// then tested with together. Malformed input must end in a message of the reader, and the last
// test holds the reader to that for a whole preset damaged at each position.
TEST(KontaktPreset, ChunkListsIgnoreASpareTailAndStructuresRefusePlainWhereNotAllowed)
{
    // A chunk starts with a 2-byte id and a 4-byte length. The five spare bytes are too few for
    // such a header, so the list ends there without an error.
    const ByteVector bytes = joined({chunk(7, {1, 2}), chunk(8, {}), ByteVector{1, 2, 3, 4, 5}});
    const std::vector<KontaktChunk> chunks = readKontaktChunks(bytes);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 7);
    EXPECT_EQ(chunks[0].body, (ByteVector{1, 2}));
    // These six trailing bytes do form a header, with id 3 and length 9, but no body follows. That
    // is refused, unlike a tail too short to be a header.
    EXPECT_EQ(formatMessageOf([] {
                  readKontaktChunks(joined({chunk(7, {1, 2}), ByteVector{3, 0, 9, 0, 0, 0}}));
              }),
              kontaktDamagedText);

    // A leading 0 marks the plain form: the remaining bytes are private data, and the version
    // stays 0.
    const ByteVector plain{0, 5, 6};
    KontaktReader allowed(plain);
    const KontaktStruct plainRead = readKontaktStruct(allowed, true);
    EXPECT_EQ(plainRead.privateData, (ByteVector{5, 6}));
    EXPECT_EQ(plainRead.version, 0);
    EXPECT_EQ(formatMessageOf([&] {
                  // Without the second argument the plain form is not accepted, so the same bytes
                  // are refused.
                  KontaktReader refused(plain);
                  readKontaktStruct(refused);
              }),
              kontaktDamagedText);
    const ByteVector nested = structure(157, {1}, chunk(3, {}));
    KontaktReader full(nested);
    const KontaktStruct read = readKontaktStruct(full);
    EXPECT_EQ(read.version, 157);
    EXPECT_EQ(read.privateData, ByteVector{1});
    // Children stay raw bytes at this stage; they are split only when passed to the chunk list
    // reader.
    EXPECT_EQ(read.children, chunk(3, {}));
}

TEST(KontaktPreset, ReaderRefusesReadsPastTheEndAndOversizedCounts)
{
    const ByteVector bytes{1, 2, 3};
    // The input has three bytes. The first and third reads need four, the string needs a 4-byte
    // count before its text, and a negative skip would move back instead of forward.
    const std::vector<std::function<void(KontaktReader&)>> reads = {
        [](KontaktReader& r) { r.readU32(); },
        [](KontaktReader& r) { r.skip(-1); },
        [](KontaktReader& r) { r.bytes(4); },
        [](KontaktReader& r) { r.utf16String(); },
    };
    for (const auto& read : reads) {
        // Each read gets a fresh reader, so that a position left by one failed read cannot affect
        // the next.
        KontaktReader reader(bytes);
        EXPECT_EQ(formatMessageOf([&] { read(reader); }), kontaktDamagedText);
    }
    ByteVector huge;
    appendU32(huge, 65537);
    // The announced text is present in full, two bytes per character, so it is the count of 65,537
    // that is refused and not a lack of data.
    huge.resize(huge.size() + 2 * 65537, 0);
    KontaktReader reader(huge);
    EXPECT_EQ(formatMessageOf([&] { reader.utf16String(); }), kontaktDamagedText);
    // The eighth byte holds the sign bit of the little-endian number, so the value is negative and
    // is refused even though all eight bytes are there.
    const ByteVector negative{0, 0, 0, 0, 0, 0, 0, 0x80};
    KontaktReader i64(negative);
    EXPECT_EQ(formatMessageOf([&] { i64.readI64(); }), kontaktDamagedText);
}

TEST(KontaktPreset, FileListsOfEachLayout)
{
    // Chunk 61 holding one list: the second reading finds nothing.
    ByteVector one;
    appendU32(one, 1);
    one = joined({one, relativePath("Samples", "a.wav")});
    EXPECT_TRUE(readKontaktFileList(61, one).empty());
    // The writer returns a whole chunk, header included. Splitting it first gives the id and the
    // body that the list reader takes separately.
    const KontaktChunk list =
        readKontaktChunks(fileList61({relativePath("Samples", "a.wav"), relativePath("Samples", "b.wav")}))[0];
    const std::vector<KontaktSamplePath> two = readKontaktFileList(list.id, list.body);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].path, "Samples/b.wav");

    // Version 3 with count 3: two entries, each followed by up to 28 bytes.
    ByteVector v3;
    appendU16(v3, 3);
    // The stated count is one more than the number of entries that follow: 3 stands for two paths.
    appendU32(v3, 3);
    v3.insert(v3.end(), 8, 0);
    for (const char* name : {"x.wav", "y.wav"}) {
        // The filler after each path is not zero, so a reader that failed to step over it would
        // take it for the next entry and miss y.wav.
        v3 = joined({v3, relativePath("S", name), ByteVector(28, 0xEE)});
    }
    const std::vector<KontaktSamplePath> listed = readKontaktFileList(75, v3);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, "S/x.wav");
    EXPECT_EQ(listed[1].path, "S/y.wav");

    ByteVector v4;
    appendU16(v4, 4);
    EXPECT_EQ(formatMessageOf([&] { readKontaktFileList(75, v4); }), kontaktUnknownListText);
    ByteVector tooMany;
    appendU16(tooMany, 3);
    appendU32(tooMany, 4'000'001);
    EXPECT_EQ(formatMessageOf([&] { readKontaktFileList(75, tooMany); }), kontaktDamagedText);
}

TEST(KontaktPreset, PathEntrySegments)
{
    // Segment types decide how a text joins the path. A type 0 segment gives "C:" from "C" but
    // only the leading slash when empty. Types 3 and 6 together add a single "..". Type 8 names
    // the archive: it sets the flag, is left out of the path and leaves the rest relative.
    const struct {
        std::vector<PathSegment> segments;
        const char* path;
        bool absolute;
        bool inArchive;
    } cases[] = {
        {{{0, "C"}, {2, "Samples"}, {4, "a.wav"}}, "C:/Samples/a.wav", true, false},
        {{{0, ""}, {2, "home"}, {9, "b.aif"}}, "/home/b.aif", true, false},
        {{{1, "D:"}, {3, ""}, {6, ""}, {4, "c.ncw"}}, "D:/../c.ncw", true, false},
        {{{8, "Library.nkx"}, {2, "Samples"}, {4, "d.wav"}}, "Samples/d.wav", false, true},
    };
    for (const auto& c : cases) {
        const ByteVector bytes = pathEntry(c.segments);
        KontaktReader reader(bytes);
        const KontaktSamplePath path = readKontaktPathEntry(reader);
        EXPECT_EQ(path.path, c.path);
        EXPECT_EQ(path.absolute, c.absolute) << c.path;
        EXPECT_EQ(path.inLibraryArchive, c.inArchive) << c.path;
    }
    ByteVector typeFive;
    appendU32(typeFive, 1);
    typeFive.push_back(5);
    KontaktReader reader(typeFive);
    EXPECT_EQ(formatMessageOf([&] { readKontaktPathEntry(reader); }), kontaktDamagedText);
    ByteVector tooManySegments;
    appendU32(tooManySegments, 4097);
    KontaktReader many(tooManySegments);
    EXPECT_EQ(formatMessageOf([&] { readKontaktPathEntry(many); }), kontaktDamagedText);
}

TEST(KontaktPreset, EncodedSamplePaths)
{
    // After "@", d takes a three-digit length and that many characters: d007Samples. F skips 11
    // characters before the file name and f skips 6. b adds "..", and %0041 is the character with
    // hexadecimal code 41, "A". An m part drops the folders before it and marks the archive.
    // Lengths count characters, not bytes: "ëa" is 2 although it takes three bytes in UTF-8. Text
    // without "@" only has its backslashes turned.
    const struct {
        const char* text;
        const char* path;
        bool absolute;
        bool inArchive;
    } cases[] = {
        {"@d007SamplesF01234567890a%0041.wav", "Samples/aA.wav", false, false},
        {"@d007Samplesm003Libd003Subf012345x.wav", "Sub/x.wav", false, true},
        {"@v009Macintoshd005Drumsf012345kick.aif", "/Macintosh/Drums/kick.aif", true, false},
        {"@v002C:bd004SampF01234567890y.ncw", "C:/../Samp/y.ncw", true, false},
        {"Samples\\piano\\c4.wav", "Samples/piano/c4.wav", false, false},
        {"c:\\x.wav", "c:/x.wav", true, false},
        {"/abs/x.wav", "/abs/x.wav", true, false},
        {"@d002ëaF01234567890z.wav", "ëa/z.wav", false, false},
    };
    for (const auto& c : cases) {
        const KontaktSamplePath path = decodeKontaktSamplePath(c.text);
        EXPECT_EQ(path.path, c.path) << c.text;
        EXPECT_EQ(path.absolute, c.absolute) << c.text;
        EXPECT_EQ(path.inLibraryArchive, c.inArchive) << c.text;
    }
    // In order: too few digits, a letter among the digits, a length of 9 with eight characters
    // left, an unknown part X, no file name at the end, and fewer characters after F than it must
    // skip.
    for (const char* bad :
         {"@d00", "@d0x7Samples", "@d009SamplesF", "@d007SamplesX0123456789", "@d007Samples", "@F0123"}) {
        EXPECT_EQ(formatMessageOf([&] { decodeKontaktSamplePath(bad); }), kontaktBadPathText) << bad;
    }
}

// Puts the envelope into parameter slot 0 of an otherwise plain group and reads it back through
// the group reader, so the slot handling is tested along with the module.
KontaktGroup groupWithEnvelope(std::string_view name, const EnvelopeFields& fields)
{
    const ByteVector bytes =
        structure(90, groupPrivateData({}), joined({parameterSlots(0, envelopeModule(name, fields))}));
    KontaktReader reader(bytes);
    return readKontaktGroup(readKontaktStruct(reader));
}

TEST(KontaktPreset, GroupEnvelopesFromTheirModules)
{
    // The fields are attack, decay, hold, release and sustain. Times are stored in milliseconds
    // and read as seconds, so 200 becomes 0.2.
    const KontaktGroup ahdsr = groupWithEnvelope("ENV_AHDSR", {10, 200, 30, 400, 0.5F});
    ASSERT_TRUE(ahdsr.attack.has_value());
    EXPECT_NEAR(*ahdsr.attack, 0.010, 1e-6);
    EXPECT_NEAR(*ahdsr.decay, 0.200, 1e-6);
    EXPECT_NEAR(*ahdsr.hold, 0.030, 1e-6);
    EXPECT_NEAR(*ahdsr.release, 0.400, 1e-6);
    EXPECT_NEAR(*ahdsr.sustain, 0.5, 1e-6);

    // An AHD envelope has no sustain, so the level becomes 0 and the decay of 200 ms replaces the
    // stored release of 400 ms.
    const KontaktGroup ahd = groupWithEnvelope("ENV_AHD", {10, 200, 30, 400, 0.5F});
    ASSERT_TRUE(ahd.sustain.has_value());
    EXPECT_EQ(*ahd.sustain, 0.0);
    EXPECT_NEAR(*ahd.release, 0.200, 1e-6);
    // With an empty name the flag decides, and the module is read as an AHD envelope.
    const KontaktGroup flagged = groupWithEnvelope("", {10, 200, 30, 400, 0.5F, true});
    ASSERT_TRUE(flagged.sustain.has_value());
    EXPECT_EQ(*flagged.sustain, 0.0);

    // One time out of range, here a hold of 700 seconds, discards the whole envelope: even the
    // valid attack is not set.
    EXPECT_FALSE(groupWithEnvelope("ENV_AHDSR", {10, 200, 700000, 400, 0.5F}).attack.has_value());
    EXPECT_FALSE(groupWithEnvelope("LFO_SINE", {10, 200, 30, 400, 0.5F}).attack.has_value());
    // A sustain above full level is limited to 1.0 instead of discarding the envelope.
    const KontaktGroup loud = groupWithEnvelope("ENV_AHDSR", {10, 200, 30, 400, 3.0F});
    ASSERT_TRUE(loud.sustain.has_value());
    EXPECT_EQ(*loud.sustain, 1.0);

    // A module without the "volume" target is some other envelope.
    ByteVector module = envelopeModule("ENV_AHDSR", {10, 200, 30, 400, 0.5F});
    // The sum is 19, an offset inside the target name. It depends on the layout that
    // envelopeModule writes and must follow any change there.
    module[4 + 1 + 2 + 4 + 4 + 4] = 'x';
    KontaktGroup other;
    readGroupEnvelope(other, 0, module);
    EXPECT_FALSE(other.attack.has_value());
    // The module is intact this time; the slot number 5 alone keeps it from being used, and the
    // group from the previous call is still empty.
    readGroupEnvelope(other, 5, envelopeModule("ENV_AHDSR", {10, 200, 30, 400, 0.5F}));
    EXPECT_FALSE(other.attack.has_value());
}

TEST(KontaktPreset, ProgramsWithGroupsZonesAndNestedContainers)
{
    GroupFields legato{"Legato"};
    legato.releaseTrigger = true;
    legato.soloed = true;
    // Two criteria of type 1 name the keys 24 and 26, and the first one wins. The criterion of
    // type 3 gives the round robin position 2.
    const ByteVector group0 = structure(90, groupPrivateData(legato),
                                        joined({startCriteria({{1, 24, 0}, {3, 0, 2}, {1, 26, 0}}), chunk(59, {1})}));
    // A single criterion of type 5 marks the group as started by the sequencer only.
    const ByteVector group1 = structure(90, groupPrivateData({"Staccato"}), startCriteria({{5, 0, 0}}));
    ZoneFields low;
    low.lowKey = 40;
    // The key is above the range and must be read as 127.
    low.highKey = 200;
    low.rootKey = 48;
    // A cut from the end is expected back as a negative sample end, -100, as the length of the
    // sample is not known here.
    low.cutFromEnd = 100;
    ZoneFields high;
    high.fileIndex = 1;
    high.sampleStart = 12;
    ZoneFields missing;
    // The file list below has the indexes 0 and 1, so this zone has no sample and is left out:
    // three zones are written and two are read.
    missing.fileIndex = 2;
    // The number beside each zone is its group. The private data is written for the same version
    // as its structure, because the layout depends on it; the two must be changed together.
    const ByteVector program = programChunk("Piano", {group0, group1},
                                            {{0, structure(150, zonePrivateData(low, 150), loopChunk(1, 100, 50))},
                                             {1, structure(154, zonePrivateData(high, 154), loopChunk(0, 100, 50))},
                                             {1, structure(154, zonePrivateData(missing, 154), {})}});
    const ByteVector nestedProgram = programChunk("Inner", {}, {});
    // The inner program sits two containers deep, in chunk 41 inside chunk 3, so it is found only
    // if the search descends.
    const ByteVector bank = chunk(3, structure(1, {}, chunk(41, structure(1, {}, nestedProgram))));
    // The second chunk 3 holds just two bytes and cannot be a full container. It and the spare
    // tail must be passed over without losing the programs already read.
    const ByteVector preset = joined({fileList61({relativePath("Samples", "a.wav"), relativePath("Samples", "b.ncw")}),
                                      program, bank, chunk(3, {1, 0}), ByteVector{0, 0}});

    const KontaktPreset read = readKontaktPreset(preset);
    ASSERT_EQ(read.files.size(), 2u);
    ASSERT_EQ(read.programs.size(), 2u);
    const KontaktProgram& piano = read.programs[0];
    EXPECT_EQ(piano.name, "Piano");
    EXPECT_EQ(piano.volume, 1.0);
    EXPECT_EQ(piano.pan, -0.25);
    EXPECT_EQ(piano.tune, 2.0);
    EXPECT_TRUE(piano.soloEnabled);
    ASSERT_EQ(piano.groups.size(), 2u);
    const KontaktGroup& first = piano.groups.at(0);
    EXPECT_EQ(first.name, "Legato");
    EXPECT_TRUE(first.releaseTrigger);
    EXPECT_TRUE(first.soloed);
    EXPECT_EQ(first.keyswitch, 24);
    EXPECT_EQ(first.roundRobinPosition, 2);
    EXPECT_TRUE(piano.groups.at(1).sequencerOnly);
    ASSERT_EQ(piano.zones.size(), 2u);
    EXPECT_EQ(piano.zones[0].groupIndex, 0);
    EXPECT_EQ(piano.zones[0].highKey, 127);
    EXPECT_EQ(piano.zones[0].rootKey, 48);
    EXPECT_EQ(piano.zones[0].sampleEnd, -100);
    EXPECT_EQ(piano.zones[0].samplePath, "Samples/a.wav");
    // The loop is stored as start 100 and length 50 and read as start and end, 100 and 150. The
    // second zone's loop has mode 0 and so is not taken.
    EXPECT_EQ(piano.zones[0].loop, std::make_pair(std::int64_t{100}, std::int64_t{150}));
    EXPECT_EQ(piano.zones[1].groupIndex, 1);
    EXPECT_EQ(piano.zones[1].sampleStart, 12);
    EXPECT_EQ(piano.zones[1].samplePath, "Samples/b.ncw");
    EXPECT_FALSE(piano.zones[1].loop.has_value());
    EXPECT_EQ(read.programs[1].name, "Inner");
}

TEST(KontaktPreset, RefusesNewerZonesAndPresetsWithoutPrograms)
{
    // Zone version 157 is refused, while 150 and 154 are read in the test above. The message
    // differs from the one for damage, since the bytes may be sound.
    const ByteVector tooNew = programChunk("P", {}, {{0, structure(157, zonePrivateData({}, 157), {})}});
    EXPECT_EQ(formatMessageOf([&] { readKontaktPreset(tooNew); }), kontaktTooNewText);
    // Too new inside a nested container is still refused.
    EXPECT_EQ(formatMessageOf([&] { readKontaktPreset(chunk(3, structure(1, {}, tooNew))); }), kontaktTooNewText);
    EXPECT_EQ(formatMessageOf([&] { readKontaktPreset(chunk(7, {1, 2, 3})); }), kontaktNoInstrumentText);
    // Containers deeper than four levels are not searched.
    ByteVector deep = programChunk("Deep", {}, {});
    // Five containers are wrapped around a valid program, one more than the search enters, so the
    // result is the same as for a preset without any program.
    for (int level = 0; level < 5; ++level) {
        deep = chunk(3, structure(1, {}, deep));
    }
    EXPECT_EQ(formatMessageOf([&] { readKontaktPreset(deep); }), kontaktNoInstrumentText);
}

TEST(KontaktPreset, EveryCutAndFlipOfAPresetIsReadOrRefused)
{
    const ByteVector preset =
        joined({fileList61({relativePath("Samples", "a.wav")}),
                programChunk("Piano", {structure(90, groupPrivateData({"G"}), startCriteria({{1, 24, 0}}))},
                             {{0, structure(154, zonePrivateData({}, 154), loopChunk(1, 1, 2))}})});
    // Confirms that the undamaged preset is readable; otherwise the loops below could pass on
    // refusals alone.
    ASSERT_EQ(readKontaktPreset(preset).programs.size(), 1u);
    // Only the reader's own error may come out: no other exception, no read outside the bytes.
    const auto readOrRefuse = [](const ByteVector& bytes) {
        // Only the format exception is caught, so any other exception leaves the lambda and fails
        // the test. Damage that is not noticed is acceptable as long as the keys of the zones stay
        // within their limits.
        try {
            for (const KontaktProgram& program : readKontaktPreset(bytes).programs) {
                for (const KontaktZone& zone : program.zones) {
                    EXPECT_TRUE(zone.lowKey >= 0 && zone.highKey <= 127 && zone.rootKey <= 127);
                }
            }
        }
        catch (const formats::KorgFormatException& error) {
            EXPECT_FALSE(error.message().empty());
        }
    };
    // Runs from the empty preset to one that lacks just its last byte.
    for (std::size_t cut = 0; cut < preset.size(); ++cut) {
        readOrRefuse(ByteVector(preset.begin(), preset.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (std::size_t at = 0; at < preset.size(); ++at) {
        ByteVector flipped = preset;
        // Inverts all eight bits of one byte in a fresh copy, so lengths, counts, versions and ids
        // are each damaged alone.
        flipped[at] ^= 0xFF;
        readOrRefuse(flipped);
    }
}

} // namespace
} // namespace brovane::sampler
