// The ZIP reader and the two archive imports over it: what is extracted and where, the archives it refuses, the
// zip bomb stopped with the disk and memory bounded, the multisample description mapped onto zones, and the
// libraries' presets numbered in sorted order; the import's temporary folder never outlives it.
#include "app/sampler/import/decent_sampler_reader.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/import/zip_reader.h"
#include "app/shell/translate.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/resource.h>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using namespace brovane::testing;
using test::formatMessageOf;

// The samples are a ramp that restarts every 100 frames, rising from -5000 in steps of 100 to
// 4900, so the length is the only thing that tells one tone from another. A window of 1800 or 500
// frames therefore says which file it came from.
ByteVector toneWav(int frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        values[static_cast<std::size_t>(i)] = (i % 100) * 100 - 5000;
    }
    return wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", le16Bytes(values))});
}

// Fills the three fields an ordinary entry needs and leaves the rest of the spec at its defaults.
// Tests that want a damaged or dishonest entry change the returned spec before handing it to
// zipArchive.
ZipEntrySpec entry(std::string name, ByteVector data, bool deflate = true)
{
    ZipEntrySpec e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
}

// The system's temporary folder moved into a scratch folder of this test for as long as it runs, so the import
// folders left in it are this test's alone, whatever other tests run at the same time.
class TemporaryFolderOfTheTest {
  public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    TemporaryFolderOfTheTest()
    {
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    // The body runs before the members are destroyed, so TMPDIR stops naming m_folder while that
    // object still exists. Instances that overlap must end in the reverse order of their making,
    // as scopes do, or an earlier value would be put back too late.
    ~TemporaryFolderOfTheTest()
    {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        }
        else {
            ::unsetenv("TMPDIR");
        }
    }
    // A copy would put the variable back a second time, at a moment unrelated to the scope that
    // changed it.
    TemporaryFolderOfTheTest(const TemporaryFolderOfTheTest&) = delete;
    TemporaryFolderOfTheTest& operator=(const TemporaryFolderOfTheTest&) = delete;

    // Whatever the imports left behind.
    std::vector<std::string> leftovers() const { return entryNames(m_folder.path()); }

  private:
    ScratchFolder m_folder;
    // Empty when TMPDIR was not set at all, which differs from set to an empty text: the first is
    // undone with unsetenv, the second with setenv.
    std::optional<std::string> m_old;
};

// Names that would leave the folder are passed over without an exception, and the entries after
// them are still written. A backslash counts as a separator, so "sub\deep/x.bin" lands in
// sub/deep, and the second "top.txt" replaces the first.
TEST(ZipReader, FilesAreWrittenBelowTheFolderAndNamesThatLeaveItAreNot)
{
    const ScratchFolder folder;
    // The target lies one level below the scratch folder, so an entry that climbed out with "../"
    // would land in a place the test can list.
    const fs::path out = folder / "out";
    fs::create_directories(out);
    formats::writeFileBytes(
        folder / "a.zip",
        zipArchive({{entry("top.txt", bytesOf("stored"), false), entry("sub\\deep/x.bin", ByteVector(5000, 7)),
                     entry("folder/", {}), entry("../escape.wav", bytesOf("no")), entry("/abs.wav", bytesOf("no")),
                     entry("C:/drive.wav", bytesOf("no")), entry("a/../../up.wav", bytesOf("no")),
                     entry("top.txt", bytesOf("again"), false)},
                    "a comment"}));
    extractZipArchive(folder / "a.zip", out);
    const FileTree tree = readTree(out);
    // The whole tree is compared, not just the expected files, so "C:/drive.wav" would show up
    // here if it were written as a folder named "C:".
    EXPECT_EQ(tree, (FileTree{{"sub/deep/x.bin", ByteVector(5000, 7)}, {"top.txt", bytesOf("again")}}));
    EXPECT_FALSE(fs::exists(folder / "escape.wav"));
    EXPECT_FALSE(fs::exists("/abs.wav"));
    // This also covers "a/../../up.wav", which enters a folder first and then climbs two levels:
    // from out it would end as up.wav beside the archive.
    EXPECT_EQ(entryNames(folder.path()), (std::vector<std::string>{"a.zip", "out"}));
}

// The comment's length is a 16-bit field, so 65535 is the most it can say. With the record's own
// 22 bytes, the search has to reach back 65557 bytes from the end of the file, and no farther.
TEST(ZipReader, TheEndRecordIsFoundBehindTheLongestComment)
{
    const ScratchFolder folder;
    fs::create_directories(folder / "out");
    ByteVector longest = zipArchive({{entry("x.txt", bytesOf("x"))}, std::string(65535, 'c')});
    formats::writeFileBytes(folder / "longest.zip", longest);
    extractZipArchive(folder / "longest.zip", folder / "out");
    EXPECT_TRUE(fs::exists(folder / "out/x.txt"));
    // One byte more after the comment puts the record out of reach.
    longest.push_back('c');
    formats::writeFileBytes(folder / "farther.zip", longest);
    EXPECT_EQ(formatMessageOf([&] { extractZipArchive(folder / "farther.zip", folder / "out"); }),
              "Skedari nuk është arkiv ZIP ose është i dëmtuar");
}

// Each spec below is a sound entry with one field spoiled, so the message can be traced to that
// field alone.
TEST(ZipReader, RefusedArchivesSayWhy)
{
    ZipEntrySpec encrypted = entry("e.wav", bytesOf("x"));
    // Bit 0 of an entry's flags marks it as encrypted.
    encrypted.flags = 1;
    ZipEntrySpec shrunk = entry("m.wav", bytesOf("x"), false);
    // The reader puts the method's number into its message, which is why the expected text below
    // contains 12.
    shrunk.method = 12;
    ZipEntrySpec large = entry("l.wav", bytesOf("x"));
    // All ones in a 32-bit size field is the ZIP64 sign that the real size is stored elsewhere. It
    // has to be recognised before it is taken for a length.
    large.compressedSize = 0xFFFFFFFFu;
    ZipEntrySpec badStream = entry("d.wav", bytesOf("x"));
    // Deflate reads bits from the low end: the first 1 marks the last block, and the next two, 11,
    // name a block type that the format reserves. The stream is thus invalid from its first byte.
    badStream.compressedOverride = ByteVector{0xFF, 0xFF, 0xFF, 0xFF};
    ZipEntrySpec cutStream = entry("c.wav", ByteVector(10000, 3));
    cutStream.compressedOverride = rawDeflate(ByteVector(10000, 3));
    // The half that is left is valid as far as it goes but never reaches its end, while the entry
    // still stands for 10000 bytes. The reader must treat running out of input as damage, not as a
    // short file.
    cutStream.compressedOverride->resize(cutStream.compressedOverride->size() / 2);
    ZipEntrySpec pastEnd = entry("p.wav", bytesOf("x"), false);
    // One stored byte is said to be 1000, far more than the whole archive holds, so the range has
    // to be checked against the file's size before it is read.
    pastEnd.compressedSize = 1000;
    ByteVector wrongLocal = zipArchive({{entry("w.wav", bytesOf("x"))}});
    // The archive opens with the first entry's local header, so this breaks that header's
    // signature and leaves the directory at the end intact.
    wrongLocal[0] = 'Q';
    const struct {
        const char* what;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"empty file", {}, "Skedari nuk është arkiv ZIP ose është i dëmtuar"},
        {"no end record", ByteVector(100, 0), "Skedari nuk është arkiv ZIP ose është i dëmtuar"},
        {"ZIP64 entry count", zipArchive({{}, "", 0xFFFF}), "ZIP64 nuk mbështetet"},
        {"ZIP64 entry size", zipArchive({{large}}), "ZIP64 nuk mbështetet"},
        {"more entries than the directory holds", zipArchive({{entry("a", {})}, "", 2}), "Arkivi ZIP është i dëmtuar"},
        {"encrypted", zipArchive({{encrypted}}), "ZIP me fjalëkalim nuk mbështetet"},
        {"method 12", zipArchive({{shrunk}}), "Ngjeshja ZIP 12 nuk mbështetet"},
        {"damaged deflate", zipArchive({{badStream}}), "Arkivi ZIP është i dëmtuar"},
        {"deflate cut short", zipArchive({{cutStream}}), "Arkivi ZIP është i dëmtuar"},
        {"data past the end", zipArchive({{pastEnd}}), "Arkivi ZIP është i dëmtuar"},
        {"wrong local header", wrongLocal, "Arkivi ZIP është i dëmtuar"},
    };
    // Every case gets a fresh scratch folder, so files a refused archive may have written before
    // it failed cannot affect the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder folder;
        fs::create_directories(folder / "out");
        formats::writeFileBytes(folder / "z.zip", c.bytes);
        EXPECT_EQ(formatMessageOf([&] { extractZipArchive(folder / "z.zip", folder / "out"); }), c.message);
    }
}

// The declared size caps what is unpacked from a stream, and the sum of the declared sizes is held
// against the limit for the whole archive. The first guards against entries that lie, the second
// against entries that are honest but too many or too large.
TEST(ZipReader, ABombIsStoppedAtItsDeclaredSizeAndTheWholeAtTheLimit)
{
    const ScratchFolder folder;
    fs::create_directories(folder / "out");
    // 2 GiB of zeros in about 2 MB, declared as 1 MiB.
    ZipEntrySpec bomb = entry("bomb.wav", {});
    // The argument counts mebibytes of zeros: 2048 of them make the 2 GiB.
    bomb.compressedOverride = rawDeflateOfZeros(2048);
    bomb.declaredSize = 1 << 20;
    formats::writeFileBytes(folder / "bomb.multisample",
                            zipArchive({{entry("multisample.xml", bytesOf("<multisample/>")), bomb}}));
    EXPECT_LT(fs::file_size(folder / "bomb.multisample"), 4u << 20);
    EXPECT_EQ(formatMessageOf([&] { extractZipArchive(folder / "bomb.multisample", folder / "out"); }),
              "Arkivi ZIP është i dëmtuar");
    // file_size throws when the file does not exist, so this line also shows that the extraction
    // leaves its partial file behind. Removing it falls to the caller, which the import below does
    // along with its temporary folder.
    EXPECT_LE(fs::file_size(folder / "out/bomb.wav"), 1u << 20);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    {
        const TemporaryFolderOfTheTest temporary;
        EXPECT_EQ(formatMessageOf([&] { importMultisampleArchive(folder / "bomb.multisample", std::nullopt); }),
                  "Arkivi ZIP është i dëmtuar");
        EXPECT_TRUE(temporary.leftovers().empty());
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the process's highest use so far and never falls, so the difference is how far
    // the import pushed that peak up. The bound of 64 MiB would be broken by holding the 2 GiB in
    // memory.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // kilobytes: far below the entry's size

    // The same stream, honest about its size, is whole.
    ZipEntrySpec honestZeros = entry("zeros.bin", {});
    honestZeros.compressedOverride = rawDeflateOfZeros(3);
    honestZeros.declaredSize = 3 << 20;
    formats::writeFileBytes(folder / "zeros.zip", zipArchive({{honestZeros}}));
    extractZipArchive(folder / "zeros.zip", folder / "out");
    EXPECT_EQ(readTree(folder / "out").at("zeros.bin"), ByteVector(3 << 20, 0));

    // Entries honest about their sizes that pass the extraction's limit together are refused before either is
    // written.
    formats::writeFileBytes(folder / "honest.zip",
                            zipArchive({{entry("a", ByteVector(3000, 1)), entry("b", ByteVector(3000, 2))}}));
    // The first entry's 3000 bytes would fit under 5000, yet it is not written either: the total
    // of 6000 is compared before the first file is opened. The message counts in whole mebibytes
    // rounded up, so 6000 and 5000 bytes both read as 1.
    EXPECT_EQ(formatMessageOf([&] { extractZipArchive(folder / "honest.zip", folder / "out", ZipLimits{5000}); }),
              shell::translate(zipTooLargeText, {{"s", "1"}, {"m", "1"}}));
    EXPECT_FALSE(fs::exists(folder / "out/a"));
    // The limit itself is still allowed: 3000 + 3000 is exactly 6000.
    extractZipArchive(folder / "honest.zip", folder / "out", ZipLimits{6000});
    EXPECT_EQ(fs::file_size(folder / "out/b"), 3000u);
}

// Bytes the process has handed to write() so far (its own count in /proc), to see what an import put on the disk.
std::uint64_t bytesWrittenSoFar()
{
    // Each line of this file is a name with its colon, then a number, so reading word by word
    // yields pairs and the name is compared colon included. The count covers the whole process and
    // only grows; callers subtract two readings. If the file or the name is absent, the result is
    // 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return 0;
}

// An archive of a few megabytes whose entry declares 4 GiB of zeros, more than any sample an instrument reads: the
// refusal says why in the user's words before anything is unpacked, and the temporary folder goes with it.
TEST(ZipReader, AnEntryDeclaringMoreThanAnInstrumentCanUseIsRefusedBeforeUnpacking)
{
    const ScratchFolder folder;
    ZipEntrySpec bomb = entry("Samples/zeros.wav", {});
    bomb.compressedOverride = rawDeflateOfZeros(4095);
    // This is 4095 MiB, the same as the stream really unpacks to, so the entry is honest. It also
    // stays below 0xFFFFFFFF, which would be refused as ZIP64 before the size limit had its say.
    bomb.declaredSize = 0xFFF00000u;
    formats::writeFileBytes(folder / "bomb.multisample",
                            zipArchive({{entry("multisample.xml", bytesOf("<multisample/>")), bomb}}));
    EXPECT_LT(fs::file_size(folder / "bomb.multisample"), 8u << 20);
    const TemporaryFolderOfTheTest temporary;
    // Read after the archive has been written, so the fixture's own few megabytes are not counted
    // against the import.
    const std::uint64_t before = bytesWrittenSoFar();
    EXPECT_EQ(formatMessageOf([&] { importMultisampleArchive(folder / "bomb.multisample", 48000); }),
              shell::translate(zipEntryTooLargeText, {{"n", "Samples/zeros.wav"}, {"s", "4095"}, {"m", "2048"}}));
    EXPECT_LT(bytesWrittenSoFar() - before, std::uint64_t{64} << 20);
    EXPECT_TRUE(temporary.leftovers().empty());

    // Many entries of a size each, together past what an extraction may write.
    std::vector<ZipEntrySpec> entries = {entry("multisample.xml", bytesOf("<multisample/>"))};
    // Each entry's 1536 MiB passes the 2048 MiB allowed for one entry, and two together, 3072,
    // would pass the 4096 for the whole. The third brings the sum to 4608 MiB, and the few bytes
    // of the description round it up to the 4609 in the message.
    for (int i = 0; i < 3; ++i) {
        ZipEntrySpec big = entry("big" + std::to_string(i) + ".wav", {});
        big.compressedOverride = rawDeflateOfZeros(1536);
        big.declaredSize = 1536u << 20;
        entries.push_back(big);
    }
    formats::writeFileBytes(folder / "wide.multisample", zipArchive({entries}));
    const std::uint64_t again = bytesWrittenSoFar();
    EXPECT_EQ(formatMessageOf([&] { importMultisampleArchive(folder / "wide.multisample", 48000); }),
              shell::translate(zipTooLargeText, {{"s", "4609"}, {"m", "4096"}}));
    EXPECT_LT(bytesWrittenSoFar() - again, std::uint64_t{64} << 20);
    EXPECT_TRUE(temporary.leftovers().empty());
}

// Tens of thousands of empty entries unpack as that many empty files and are refused for what they lack, with
// nothing left behind.
TEST(ZipReader, AnArchiveOfManyEmptyEntriesIsReadToTheEnd)
{
    const ScratchFolder folder;
    std::vector<ZipEntrySpec> entries;
    // 65,000 stays under 65,535, the entry count that stands for ZIP64. Even numbers are deflated
    // and odd ones stored, so both ways of holding nothing are read.
    for (int i = 0; i < 65'000; ++i) {
        entries.push_back(entry("e" + std::to_string(i) + ".wav", {}, i % 2 == 0));
    }
    formats::writeFileBytes(folder / "empty.zip", zipArchive({entries}));
    fs::create_directories(folder / "out");
    extractZipArchive(folder / "empty.zip", folder / "out");
    std::size_t files = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(folder / "out")) {
        // Only regular files of zero length count, so an entry that was skipped, became a folder
        // or received stray bytes would make the total fall short.
        files += file.is_regular_file() && file.file_size() == 0 ? 1 : 0;
    }
    EXPECT_EQ(files, 65'000u);
    // The ending of the name decides how an import reads the file, so the same bytes are offered
    // again as a multisample.
    fs::copy_file(folder / "empty.zip", folder / "empty.multisample");
    const TemporaryFolderOfTheTest temporary;
    EXPECT_EQ(formatMessageOf([&] { importMultisampleArchive(folder / "empty.multisample", 48000); }),
              noMultisampleXmlText);
    EXPECT_TRUE(temporary.leftovers().empty());
}

// A multisample archive of one tone and the given description.
void writeMultisample(const fs::path& path, const std::string& description, int frames = 2000)
{
    // The tone's entry is named with a backslash while the descriptions ask for
    // "Samples/tone.wav", so the sample is found only if both are brought to the same separator.
    // other.wav is 500 frames long, whatever the caller chooses for the tone.
    formats::writeFileBytes(
        path, zipArchive({{entry("multisample.xml", bytesOf(description)), entry("Samples\\tone.wav", toneWav(frames)),
                           entry("other.wav", toneWav(500))}}));
}

// The description holds six samples: two name no file and are passed over, and one of the two
// round-robin alternatives is dropped, which leaves three zones.
TEST(MultisampleArchive, SamplesBecomeZonesOfOneProgram)
{
    const ScratchFolder folder;
    writeMultisample(folder / "Strings.multisample",
                     "<?xml version=\"1.0\"?><multisample name=\"Warm Strings\"><group name=\"g\">"
                     "<sample file=\"Samples/tone.wav\" sample-start=\"200\" tune=\"0.25\" gain=\"-6\">"
                     "<key low=\"C3\" high=\"B3\" root=\"F#3\" tune=\"-0.5\"/><velocity low=\"0\" high=\"90\"/>"
                     "<loop mode=\"sustain\" start=\"1000\"/></sample>"
                     "<sample file=\"other.wav\" gain=\"3\" zone-logic=\"round-robin\"><key low=\"60\" high=\"60\"/>"
                     "</sample>"
                     "<sample file=\"Samples/tone.wav\" zone-logic=\"round-robin\"><key low=\"60\" high=\"60\"/>"
                     "</sample>"
                     "<sample file=\"other.wav\"><key low=\"60\" high=\"60\"/></sample>"
                     "<sample file=\"\"/><sample/></group></multisample>");
    const TemporaryFolderOfTheTest temporary;
    const ImportedInstrument read = readMultisampleArchive(folder / "Strings.multisample");
    // The name comes from the description; the file itself is called Strings.
    EXPECT_EQ(read.name, "Warm Strings");
    ASSERT_EQ(read.presets.size(), 1u);
    const SoundFontPresetSpec& program = read.presets[0];
    EXPECT_EQ(std::tuple(program.name, program.bank, program.program), std::tuple("Warm Strings", 0, 0));
    // The second round-robin sample on 60/1..127 is left out; one without zone logic on the same ranges is kept.
    ASSERT_EQ(program.zones.size(), 3u);
    const SoundFontZoneSpec& tone = program.zones[0];
    // With C4 as 60, C3 is 48, B3 is 59 and F#3 is 54.
    EXPECT_EQ(std::tuple(tone.keyLow, tone.keyHigh, tone.rootKey), std::tuple(48, 59, 54));
    EXPECT_EQ(std::tuple(tone.velocityLow, tone.velocityHigh), std::tuple(0, 90));
    // The tunings of the sample and its key add up in semitones: 0.25 - 0.5 = -0.25, or -25 cents.
    // The gain of -6 dB is 60 centibels, written as 60 / 0.4 = 150 because players apply only 0.4
    // of the value.
    EXPECT_EQ(std::tuple(tone.tuneCents, tone.attenuationCb, tone.loopOn), std::tuple(-25, 150, true)); // 6 dB
    const auto t = static_cast<std::size_t>(tone.sampleIndex);
    // The window starts at sample-start, which leaves 2000 - 200 = 1800 frames.
    EXPECT_EQ(read.pool.window(t).size(), 1800u);
    // Loop points count from the window's start, so 1000 becomes 800. The description gives no
    // loop end, and the loop then runs to the end of the window.
    EXPECT_EQ(read.pool.loops[t], (std::pair{800, 1800}));
    const SoundFontZoneSpec& robin = program.zones[1];
    // The gain of +3 dB becomes an attenuation of 0, so a boost is not carried over. Without a
    // velocity element the range starts at 1.
    EXPECT_EQ(std::tuple(robin.keyLow, robin.velocityLow, robin.rootKey, robin.attenuationCb, robin.loopOn),
              std::tuple(60, 1, 60, 0, false));
    EXPECT_EQ(program.zones[2].sampleIndex, robin.sampleIndex); // one pool entry per file and window
    // The two are tone.wav from frame 200 and the whole of other.wav. The dropped round-robin
    // sample asked for all of tone.wav, and no window was kept for it.
    EXPECT_EQ(read.pool.windowCount(), 2u);

    const ImportResult result = importInstrumentFile(folder / "Strings.multisample", std::nullopt);
    EXPECT_EQ(result.second.sampleCount, 2);
    // The instrument read above is still alive here, so it does not keep the unpacked folder on
    // the disk.
    EXPECT_TRUE(temporary.leftovers().empty());
}

// The cases also settle two rules on names: "MultiSample.XML" is accepted as the description
// whatever its case, while the root element "Multisample" is not. The description must also lie at
// the top of the archive.
TEST(MultisampleArchive, BadArchivesFailInTheUsersWordsAndLeaveNoFolder)
{
    const ScratchFolder folder;
    const TemporaryFolderOfTheTest temporary;
    // The tone is always present, so a case about the description does not fail for lack of a
    // sample. It also means that "../tone.wav" must be refused even though a file of that name
    // lies in the archive itself.
    const auto one = [](const std::string& name, const std::string& text) {
        return zipArchive({{entry(name, bytesOf(text)), entry("tone.wav", toneWav(100))}});
    };
    const struct {
        const char* what;
        ByteVector archive;
        std::string message;
        std::string english = {}; // the refusal as an English screen shows it, for a text without values
    } cases[] = {
        {"no description", zipArchive({{entry("tone.wav", toneWav(100))}}),
         "Arkivi .multisample nuk ka multisample.xml", "The .multisample archive has no multisample.xml"},
        {"description in a folder", one("sub/multisample.xml", "<multisample/>"),
         "Arkivi .multisample nuk ka multisample.xml", "The .multisample archive has no multisample.xml"},
        {"another root", one("MultiSample.XML", "<Multisample/>"), "multisample.xml nuk është Bitwig Multisample",
         "multisample.xml is not a Bitwig Multisample"},
        {"empty description", one("multisample.xml", "  "), "XML bosh"},
        {"damaged description", one("multisample.xml", "<multisample><!--"), "XML i dëmtuar"},
        {"no sample", one("multisample.xml", "<multisample><sample file=\"\"/></multisample>"),
         "Bitwig Multisample pa samples", "A Bitwig Multisample without samples"},
        {"missing sample", one("multisample.xml", "<multisample><sample file=\"gone.wav\"/></multisample>"),
         test::notInFolderMessage("gone.wav", "archive")},
        {"sample above the archive",
         one("multisample.xml", "<multisample><sample file=\"../tone.wav\"/></multisample>"),
         "Mungon sample-i: tone.wav"},
        {"absolute sample", one("multisample.xml", "<multisample><sample file=\"/etc/passwd.wav\"/></multisample>"),
         "Mungon sample-i: passwd.wav"},
        {"not an archive", bytesOf("<multisample/>"), "Skedari nuk është arkiv ZIP ose është i dëmtuar"},
    };
    // A real file beside the archive, which "../" would reach.
    formats::writeFileBytes(folder / "tone.wav", toneWav(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        formats::writeFileBytes(folder / "bad.multisample", c.archive);
        const std::string message =
            formatMessageOf([&] { importInstrumentFile(folder / "bad.multisample", std::nullopt); });
        EXPECT_EQ(message, c.message);
        if (!c.english.empty()) {
            EXPECT_EQ(shell::translateTo("en", message), c.english);
        }
        EXPECT_TRUE(temporary.leftovers().empty());
    }
    // bad.multisample still holds the last case's bytes, the ones that are no archive, hence the
    // message expected here. The failed import must not leave an instrument file in the library.
    const fs::path library = folder / "library";
    EXPECT_EQ(formatMessageOf([&] { importLibraryFile(library, folder / "bad.multisample", std::nullopt); }),
              "Skedari nuk është arkiv ZIP ose është i dëmtuar");
    EXPECT_FALSE(fs::exists(library / "bad.sf2"));
}

// A library archive: presets at the given paths with the given bodies, and one tone at samples/t.wav.
ByteVector libraryArchive(const std::vector<std::pair<std::string, std::string>>& presets)
{
    // Each body is wrapped in a single group, so callers write only the sample elements. Their
    // paths are relative to the preset's own folder: one in presets/ reaches the tone through
    // "../samples/t.wav", one at the top through "samples/t.wav".
    ZipSpec spec;
    for (const auto& [path, body] : presets) {
        spec.entries.push_back(
            entry(path, bytesOf("<DecentSampler><groups><group>" + body + "</group></groups></DecentSampler>")));
    }
    spec.entries.push_back(entry("samples/t.wav", toneWav(300)));
    return zipArchive(spec);
}

// The presets are stored as b, A, "0 empty", so the order of the result comes from sorting. "0
// empty" sorts first, but its only sample has seqPosition 2 and gives no zone; it is left out and
// uses up no number, so A gets program 0.
TEST(DecentSamplerLibrary, PresetsBecomeProgramsInSortedOrder)
{
    const ScratchFolder folder;
    const TemporaryFolderOfTheTest temporary;
    const std::string sample = "<sample path=\"../samples/t.wav\"/>";
    formats::writeFileBytes(
        folder / "Lib.dslibrary",
        libraryArchive({{"presets/b.dspreset", sample},
                        {"presets/A.dspreset", sample},
                        {"presets/0 empty.dspreset", "<sample path=\"../samples/t.wav\" seqPosition=\"2\"/>"},
                        {"presets/notes.txt", ""}}));
    const ImportedInstrument read = readDecentSamplerLibrary(folder / "Lib.dslibrary");
    EXPECT_EQ(read.name, "Lib");
    ASSERT_EQ(read.presets.size(), 2u);
    EXPECT_EQ(std::tuple(read.presets[0].name, read.presets[0].bank, read.presets[0].program), std::tuple("A", 0, 0));
    EXPECT_EQ(std::tuple(read.presets[1].name, read.presets[1].bank, read.presets[1].program), std::tuple("b", 0, 1));
    EXPECT_EQ(read.pool.size(), 1u); // the shared sample decoded once

    std::vector<std::pair<std::string, std::string>> many;
    // A bank holds 128 programs, so 130 presets are enough to cross into the next: index 127 is
    // the last of bank 0, 128 is bank 1 program 0 and 129 is bank 1 program 1.
    for (int i = 0; i < 130; ++i) {
        char name[32];
        // The zeros in front make the order of the names that of the numbers; without them p10
        // would sort before p2.
        std::snprintf(name, sizeof name, "p%03d.dspreset", i);
        many.emplace_back(name, "<sample path=\"samples/t.wav\"/>");
    }
    formats::writeFileBytes(folder / "Many.dslibrary", libraryArchive(many));
    const ImportedInstrument large = readDecentSamplerLibrary(folder / "Many.dslibrary");
    ASSERT_EQ(large.presets.size(), 130u);
    EXPECT_EQ(std::tuple(large.presets[127].bank, large.presets[127].program), std::tuple(0, 127));
    EXPECT_EQ(std::tuple(large.presets[128].bank, large.presets[128].program), std::tuple(1, 0));
    EXPECT_EQ(std::tuple(large.presets[129].name, large.presets[129].bank, large.presets[129].program),
              std::tuple("p129", 1, 1));
    // All 130 presets name the same file, and the written instrument still holds it once.
    EXPECT_EQ(importInstrumentFile(folder / "Many.dslibrary", 48000).second.sampleCount, 1);
    EXPECT_TRUE(temporary.leftovers().empty());
}

// A library fails for want of zones only when none of its presets has one; a single preset without
// zones among others is merely left out, as the test above shows.
TEST(DecentSamplerLibrary, BadLibrariesFailInTheUsersWordsAndLeaveNoFolder)
{
    const ScratchFolder folder;
    const TemporaryFolderOfTheTest temporary;
    // A real file beside the archive, so the refusal of "../outside.wav" does not rest on there
    // being no such file next to the library.
    formats::writeFileBytes(folder / "outside.wav", toneWav(100));
    const struct {
        const char* what;
        ByteVector archive;
        const char* message;
        const char* english = nullptr; // the refusal as an English screen shows it, for a text without values
    } cases[] = {
        {"no preset", zipArchive({{entry("samples/t.wav", toneWav(10))}}), "Arkivi .dslibrary nuk ka asnjë .dspreset",
         "The .dslibrary archive holds no .dspreset"},
        {"no zone", libraryArchive({{"a.dspreset", ""}}), "Decent Sampler pa samples",
         "A Decent Sampler preset without samples"},
        {"sample outside the archive", libraryArchive({{"a.dspreset", "<sample path=\"../outside.wav\"/>"}}),
         "Mungon sample-i: outside.wav"},
        {"another root", zipArchive({{entry("a.dspreset", bytesOf("<multisample/>"))}}),
         "Skedari nuk është Decent Sampler (.dspreset)", "The file is not a Decent Sampler preset (.dspreset)"},
        {"encrypted",
         [] {
             // The flag has to be set on a finished spec, so the archive is built in a function
             // called on the spot.
             ZipEntrySpec e = entry("a.dspreset", bytesOf("<DecentSampler/>"));
             e.flags = 1;
             return zipArchive({{e}});
         }(),
         "ZIP me fjalëkalim nuk mbështetet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        formats::writeFileBytes(folder / "bad.dslibrary", c.archive);
        const std::string message =
            formatMessageOf([&] { importInstrumentFile(folder / "bad.dslibrary", std::nullopt); });
        EXPECT_EQ(message, c.message);
        // Cases that give no English text leave the pointer null and are checked in the original
        // wording only.
        if (c.english != nullptr) {
            EXPECT_EQ(shell::translateTo("en", message), c.english);
        }
        // Checked after every case, since the temporary folder is shared by the whole loop and a
        // leftover would otherwise not show which archive caused it.
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

} // namespace
} // namespace brovane::sampler
