/*
 * Runs Pa4X sets through the Pa5X set conversion in scratch folders and compares both the report
 * texts and the files that land in the target. Conversion writes a source set and a template set
 * to disk, picks the template style, runs the writer and keeps its report next to the paths, so a
 * test states its variation as two specs and then reads the outcome. The KstSetWriterTest cases
 * share one conversion, so none of them may change its target folder. The remaining cases build
 * their own, or call the writers, the folder index and the template scoring directly on hand-made
 * trees.
 */
#include "app/convert/kst_set_writer.h"

#include "app/convert/kst_archive_writer.h"
#include "app/convert/kst_resources_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/pad_conversion.h"
#include "app/convert/pcm_body_conversion.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_document.h"
#include "app/formats/predictive8.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_index.h"
#include "app/shell/translate.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
using formats::SharedBytes;

// Takes the lines by value and sorts that copy, so the report stays as the writer filled it. Used
// where a test fixes which lines appear but leaves their order open.
std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Whole-line match, not a substring search: a line that merely begins with the expected text does
// not count.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One conversion of a source set on a template set, in a scratch folder of its own.
struct Conversion {
    // Must stay the first member: the three paths below are initialised from it in declaration
    // order, and it is destroyed after them.
    testing::ScratchFolder scratch;
    fs::path source = scratch / "Source.SET";
    fs::path templateSet = scratch / "Template.KST";
    fs::path target = scratch / "Source.KST";
    // Empty until the constructor body has written both sets and run the conversion.
    SetConversionReport report;

    // The defaults give a full source set on a complete template with both part templates. A test
    // overrides one spec field by name, or passes false to run without the pad and keyboard set
    // archives.
    explicit Conversion(const testing::Pa4xConversionSetSpec& set = {},
                        const testing::Pa5xTemplateSetSpec& templates = {}, bool partTemplates = true)
    {
        testing::writePa4xConversionSet(source, set);
        testing::writePa5xTemplateSet(templateSet, templates);
        // Has to follow the two writes above, because run() reads the source and looks for the
        // template style on disk.
        report = run(partTemplates);
    }

    // Returns the report instead of storing it and is const, so a test can run the same paths a
    // second time and still compare against the first report. The default argument supplies both
    // part templates whatever the constructor was given.
    SetConversionReport run(bool partTemplates = true) const
    {
        // The template set must hold a .stg file: style.value() below throws
        // std::bad_optional_access when the pick comes back empty.
        const std::optional<fs::path> style = pickTemplateStg(templateSet);
        // Pad and keyboard set templates are switched together, and std::nullopt is how the writer
        // learns that there is none.
        const std::optional<SharedBytes> pad =
            partTemplates ? std::optional(SharedBytes(testing::templatePadArchive())) : std::nullopt;
        const std::optional<SharedBytes> keyboardSet =
            partTemplates ? std::optional(SharedBytes(testing::templateKeyboardSetArchive())) : std::nullopt;
        return writeKstSetFromPa4x(formats::readSetDocument(source), formats::readFileBytes(style.value()), target,
                                   keyboardSet, templateSet, pad);
    }
};

// Holds one conversion for its tests, since writing and converting a full set for each of them
// would repeat the same work. The tests take it by const reference, and whatever one of them did
// to the files would show in the others.
class KstSetWriterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_conversion = std::make_unique<Conversion>(); }
    // Destroys the conversion at the end of the suite, not during static destruction after main.
    static void TearDownTestSuite() { s_conversion.reset(); }
    static std::unique_ptr<Conversion> s_conversion;
};
std::unique_ptr<Conversion> KstSetWriterTest::s_conversion;

TEST_F(KstSetWriterTest, EveryItemIsWrittenWhereTheLayoutSaysAndReadsBack)
{
    const Conversion& c = *s_conversion;
    const SetConversionReport& report = c.report;
    // Labels count slots from 1 while style file names count from 0, so USER01/6 becomes 005. The
    // slash in "A/B" cannot stand in a file name and turns into an underscore, but the label keeps
    // the original name.
    EXPECT_EQ(sorted(report.convertedStyles), (std::vector<std::string>{
                                                  "FAVORITE02/1 \"Swing\" → STYLE/Favorite 02/000 Swing.stg",
                                                  "USER01/1 \"Jazz\" → STYLE/User 01/000 Jazz.stg",
                                                  "USER01/6 \"A/B\" → STYLE/User 01/005 A_B.stg",
                                              }));
    // Pad files carry no slot number, so the second "Intro" of USER01 would land on the first
    // one's path. It gets " 2" appended, while both labels still say "Intro".
    EXPECT_EQ(sorted(report.convertedPads), (std::vector<std::string>{
                                                "USER01/1 \"Intro\" → PAD/User 01/Intro.pdc",
                                                "USER01/2 \"Intro\" → PAD/User 01/Intro 2.pdc",
                                                "USER06/1 \"Other\" → PAD/User 06/Other.pdc",
                                                "USER06/4 \"Brass Hit\" → PAD/User 06/Brass Hit.pdc",
                                            }));
    // Compared without sorting, so the order of the keyboard set lines is part of the expectation
    // here.
    EXPECT_EQ(report.convertedKeyboardSets, (std::vector<std::string>{
                                                "USER01/1 \"Piano\" → KEYBOARDSET/User 01/1 Piano.ksc",
                                                "USER01/2 \"Strings\" → KEYBOARDSET/User 01/2 Strings.ksc",
                                            }));
    // The bank that is no Korg container is left out without a line; nothing failed.
    EXPECT_EQ(report.notConverted, std::vector<std::string>{});
    // The template is complete: only the closing remark.
    EXPECT_EQ(report.closingNotes, std::vector<std::string>{std::string(kKstSetClosingText)});
    // Jazz also calls an empty pad slot: a loss named under its label.
    ASSERT_FALSE(report.details.empty());
    // rfind with position 0 can match at the start of the line and nowhere else, which makes it a
    // prefix test. The wording of the loss after the label is left open.
    EXPECT_TRUE(std::any_of(report.details.begin(), report.details.end(),
                            [](const std::string& line) { return line.rfind("USER01/1 \"Jazz\": ", 0) == 0; }));

    // The project's own reader takes the new set: every style with its elements, every pad and keyboard set.
    const formats::KstDocument document = formats::readKstDocument(c.target);
    ASSERT_EQ(document.styles.size(), 3u);
    for (const formats::KstStyle& style : document.styles) {
        EXPECT_FALSE(style.error) << style.fileName << ": " << style.error.value_or("");
        // 15 is the full number of elements a template style holds; fewer would mean that elements
        // were lost on the way into the archive.
        EXPECT_EQ(style.elements.size(), 15u) << style.fileName;
        // Every style carries the pad it calls from USER06.PAD slot 3.
        const auto pads = scenePadNames(formats::readFileBytes(c.target / style.fileName).view());
        // Slot 3 counts from 0 and is therefore the pad reported above as USER06/4 "Brass Hit".
        EXPECT_EQ(pads[0], std::optional<std::string>("Brass Hit")) << style.fileName;
    }
    EXPECT_EQ(document.padFiles.size(), 4u);
    EXPECT_EQ(document.keyboardSetFiles.size(), 2u);
    for (const auto& files : {document.padFiles, document.keyboardSetFiles})
        for (const formats::KstFileRef& file : files)
            EXPECT_FALSE(file.error) << file.relativePath;
}

TEST_F(KstSetWriterTest, SoundsMultisamplesAndSamplesArriveInThePa5xForms)
{
    const Conversion& c = *s_conversion;
    // The same folder reader is used on both sides, so the comparison covers what a merge would
    // find in the source and in the target.
    const merge::ResourceIndexPtr before = merge::readResourceIndexOfFolder(c.source);
    const merge::ResourceIndexPtr after = merge::readResourceIndexOfFolder(c.target);
    ASSERT_TRUE(after->kmpFile);
    // Compares addresses, not contents: the index has to point at the very layout object that
    // pa5xKmpLayout() returns.
    EXPECT_EQ(after->kmpFile->layout, &formats::pa5xKmpLayout());
    // Flattens an index to one list of lines, kind after kind, so a single comparison catches a
    // lost, extra, renamed or reordered item. Multisamples and samples go by id because zones and
    // rows refer to ids. It dereferences kmpFile, so both sets need a multisample file.
    const auto names = [](const merge::ResourceIndex& index) {
        std::vector<std::string> out;
        for (const auto& sound : index.sounds)
            out.push_back(sound.name());
        for (const auto& multisample : index.kmpFile->multisamples)
            out.push_back("multisample " + formats::hexOfBytes(multisample.idBytes()));
        for (const auto& drumSample : index.kmpFile->drumSamples)
            out.push_back("drum sample " + drumSample.name());
        for (const auto& [id, sample] : index.samplesById)
            out.push_back("sample " + id);
        return out;
    };
    EXPECT_EQ(names(*after), names(*before));
    // The predictive sample arrives linear, and its row says so.
    for (const auto& row : after->kmpFile->sampleRows)
        EXPECT_EQ(row[after->kmpFile->layout->sampleFormatOffset] & 0x02, 0)
            << formats::kmpSampleRowIdHex(*after->kmpFile->layout, row);
    // The four counts come from different folders of the set: sounds from SOUND, multisamples and
    // drum samples from MULTISMP, samples from PCM.
    EXPECT_EQ(c.report.summaryLines,
              std::vector<std::string>{"Sounds dhe Drum Kits: 4, multisamples: 2, drum samples: 2, samples: 4"});
    // The Sound of a kind no Pa5X set showed travels with a warning; 0x1008 is known.
    EXPECT_TRUE(contains(c.report.details, "\"Odd\": lloji 4105 s'është parë në asnjë KST; provoje në Pa5X"));
    // Searches for the name anywhere in a line, so any remark at all about the sound "Fine" fails
    // the test.
    EXPECT_FALSE(std::any_of(c.report.details.begin(), c.report.details.end(),
                             [](const std::string& line) { return line.find("Fine") != std::string::npos; }));
    // The sound bank passes through byte for byte; the layouts differ for multisamples and
    // samples.
    EXPECT_EQ(formats::readFileBytes(c.target / "SOUND/USER01.PCG").toVector(),
              formats::readFileBytes(c.source / "SOUND/USER01.PCG").toVector());

    // Each sample taken back to the Pa4X form: 16-bit ones exactly as they were, the predictive one as its audio
    // decoded with its row's pair.
    const testing::FixtureResources resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    for (const char* bank : {"PCM/RAM01.PCM", "PCM/RAM02.PCM"}) {
        const auto written = formats::readKorfListing(formats::readFileBytes(c.target / bank)).entries;
        const auto original = formats::readKorfListing(formats::readFileBytes(c.source / bank)).entries;
        // The loop pairs entries by index, so a different count would read past the end of the
        // shorter list.
        ASSERT_EQ(written.size(), original.size()) << bank;
        for (std::size_t i = 0; i < written.size(); ++i) {
            // The entry name links a stored chunk to the fixture sample it was built from, which
            // tells whether that sample was predictive.
            const std::string name = formats::korfEntryName(original[i]);
            const auto sample = std::find_if(resources.samples.begin(), resources.samples.end(),
                                             [&](const auto& s) { return s.name == name; });
            ASSERT_NE(sample, resources.samples.end());
            const formats::ByteVector back = pa5xPcmSampleToPa4x(formats::storedChunkBody(written[i]).view());
            const formats::ByteVector source = formats::storedChunkBody(original[i]).toVector();
            if (!sample->compressed) {
                // A 16-bit sample must survive the way there and back without a changed byte,
                // header included.
                EXPECT_EQ(back, source) << name;
                continue;
            }
            const std::vector<std::int16_t> audio = formats::decodePredictive8(
                sample->codes, sample->frames(), formats::predictorForRow(sample->c1, sample->c2));
            // The Pa4X form is a 66-byte header followed by two bytes per frame, so 100 frames
            // make 266 bytes.
            ASSERT_EQ(back.size(), 66 + 2 * audio.size()) << name;
            for (std::size_t f = 0; f < audio.size(); ++f)
                EXPECT_EQ(static_cast<std::int16_t>(back[66 + 2 * f] << 8 | back[67 + 2 * f]), audio[f])
                    << name << " frame " << f;
        }
    }
}

TEST_F(KstSetWriterTest, ASecondRunIntoTheSameTargetIsRefusedBeforeWriting)
{
    const Conversion& c = *s_conversion;
    // Snapshot of the target before the second run. Equality at the end shows that the refusal
    // left it untouched, which the other tests of the shared conversion also rely on.
    const testing::FileTree before = testing::readTree(c.target);
    try {
        c.run();
        // Reached when run() returns normally. An exception of another type passes the handler
        // below and fails the test as well.
        ADD_FAILURE() << "the second run wrote";
    }
    catch (const formats::SetFileError& error) {
        EXPECT_EQ(std::string(error.what()), kTargetFolderExistsText);
        EXPECT_EQ(error.path(), c.target);
    }
    EXPECT_EQ(testing::readTree(c.target), before);
}

TEST(KstSetWriter, ASetWithoutStylesOnAnIncompleteTemplate)
{
    testing::Pa5xTemplateSetSpec templates;
    // Needs "Fill4" among the default scenes: erase() on the end iterator that a failed find
    // returns would be undefined behaviour.
    templates.style.scenes.erase(std::find(templates.style.scenes.begin(), templates.style.scenes.end(), "Fill4"));
    // Returning true leaves the clip out of the archive. Var1 stays as a scene but lacks two of
    // its tracks, in contrast to Fill4, which is gone as a whole.
    templates.style.leaveOut = [](const std::string& scene, const std::string& clip) {
        return scene == "Var1" && (clip == "Perc.pdc" || clip == "Acc5.pdc");
    };
    const Conversion c({.styleBanks = false}, templates);
    EXPECT_TRUE(c.report.convertedStyles.empty());
    EXPECT_EQ(c.report.convertedPads.size(), 4u);
    EXPECT_EQ(c.report.convertedKeyboardSets.size(), 2u);
    // The resources still run and give their one summary line although no style was converted.
    EXPECT_EQ(c.report.summaryLines.size(), 1u);
    // A missing scene is listed by its name and an incomplete one with its missing tracks in
    // parentheses. The template is judged even though this set has no style to put on it, and the
    // closing remark stays last.
    EXPECT_EQ(c.report.closingNotes,
              (std::vector<std::string>{
                  shell::fillPlaceholders(kMissingTemplatePartsText, {{"p", "Var1 (PERC ACC5), Fill4"}}),
                  std::string(kKstSetClosingText)}));
    // The paragraph is one text with the parts as its value, so an English report reads it whole.
    EXPECT_EQ(shell::translateTo("en", kMissingTemplatePartsText, {{"p", "Var1 (PERC ACC5), Fill4"}}),
              "The Pa5X template style does not have all the elements and tracks (missing: Var1 (PERC ACC5), "
              "Fill4). What the template lacks does not reach the Pa5X. Choose as template a Pa5X set with a style "
              "that has all 15 elements and 8 tracks.");
}

TEST(KstSetWriter, WithoutPartTemplatesOnlyTheNoticesSpeakForPadsAndKeyboardSets)
{
    const Conversion c({}, {}, false);
    EXPECT_TRUE(c.report.convertedPads.empty());
    EXPECT_TRUE(c.report.convertedKeyboardSets.empty());
    EXPECT_FALSE(fs::exists(c.target / "PAD"));
    // The notices come in a fixed order: pads, keyboard sets, then the closing remark. Missing
    // templates are a note to the user, not an entry in notConverted.
    EXPECT_EQ(c.report.closingNotes,
              (std::vector<std::string>{std::string(kNoPadTemplateText), std::string(kNoKeyboardSetTemplateText),
                                        std::string(kKstSetClosingText)}));
    // The styles still get their pads: cut out of the template style.
    EXPECT_EQ(c.report.convertedStyles.size(), 3u);
    const auto pads = scenePadNames(formats::readFileBytes(c.target / "STYLE/User 01/000 Jazz.stg").view());
    EXPECT_EQ(pads[0], std::optional<std::string>("Brass Hit"));
}

TEST(KstSetWriter, AFailingBankIsOneLineAndTheOthersGoOn)
{
    // A multisample file already in the Pa5X layout fails alone.
    const Conversion pa5xKmp({.pa5xMultisamples = true});
    // The line names the bank's relative path, then the exception type, then its message. A layout
    // that is already Pa5X is refused, not copied through.
    EXPECT_EQ(pa5xKmp.report.notConverted,
              std::vector<std::string>{"MULTISMP/RAM.KMP: KorgFormatException: KMP-ja nuk është Pa4X"});
    // No empty folder is left behind for the bank that failed, while the two other resource
    // folders are written.
    EXPECT_FALSE(fs::exists(pa5xKmp.target / "MULTISMP"));
    EXPECT_TRUE(fs::exists(pa5xKmp.target / "PCM/RAM01.PCM"));
    EXPECT_TRUE(fs::exists(pa5xKmp.target / "SOUND/USER01.PCG"));
    // Multisamples and drum samples both live in the multisample file, so both drop to 0 together.
    EXPECT_EQ(pa5xKmp.report.summaryLines,
              std::vector<std::string>{"Sounds dhe Drum Kits: 4, multisamples: 0, drum samples: 0, samples: 4"});

    // Without the sample bank the multisamples play, their zones are counted after the conversion.
    const Conversion withoutSamples({.firstSampleBank = false});
    // Leaving out a sample bank is no error of any bank. The loss shows as three zones whose
    // sample is not there once the conversion is done.
    EXPECT_EQ(withoutSamples.report.notConverted, std::vector<std::string>{"3 zona pa sample pas konvertimit"});
}

TEST(KstSetWriter, ATemplateWithoutSampleBanksStopsTheResourcesWithOneNotice)
{
    const Conversion c({}, {.samples = false});
    EXPECT_TRUE(contains(c.report.closingNotes, std::string(kNoResourceTemplateText)));
    EXPECT_EQ(c.report.closingNotes.back(), kKstSetClosingText);
    // Stopping the resources leaves no summary at all, not a line of zeros. The styles do not
    // depend on them and all three still arrive.
    EXPECT_TRUE(c.report.summaryLines.empty());
    for (const char* folder : {"SOUND", "MULTISMP", "PCM"})
        EXPECT_FALSE(fs::exists(c.target / folder)) << folder;
    EXPECT_EQ(c.report.convertedStyles.size(), 3u);
}

TEST(KstSetWriter, UnsafeBankAndEntryNamesLandUnderTheTargetWithOurNames)
{
    const Conversion c({.unsafeNames = true});
    EXPECT_EQ(c.report.notConverted, std::vector<std::string>{});
    // A bank called ".." used as a folder name would climb out of STYLE, so it becomes "Bank 01".
    // The style name CON can stay because the number in front makes the file name "001 CON", which
    // is no longer the reserved Windows device name.
    for (const std::string line :
         {"../1 \"a/b\" → STYLE/Bank 01/000 a_b.stg", "../2 \"CON\" → STYLE/Bank 01/001 CON.stg"})
        EXPECT_TRUE(contains(c.report.convertedStyles, line)) << line;
    // Pads have no number prefix, so an empty name, dots and CON are replaced by "Pad" and the
    // slot number from the label: CON/2 gives "Pad 2". A name with just a slash is still usable
    // after the underscore replaces it.
    for (const std::string line : {"../1 \"\" → PAD/Bank 01/Pad 1.pdc", "../2 \"..\" → PAD/Bank 01/Pad 2.pdc",
                                   "CON/1 \".\" → PAD/Bank 02/Pad 1.pdc", "CON/2 \"CON\" → PAD/Bank 02/Pad 2.pdc",
                                   "CON/3 \"a/b\" → PAD/Bank 02/a_b.pdc"})
        EXPECT_TRUE(contains(c.report.convertedPads, line)) << line;
    // Nothing landed beside the target.
    EXPECT_EQ(testing::entryNames(c.scratch.path()),
              (std::vector<std::string>{"Source.KST", "Source.SET", "Template.KST"}));
    // Nine is the five pads above plus four more, the number an ordinary source set gives.
    EXPECT_EQ(formats::readKstDocument(c.target).padFiles.size(), 9u);
}

TEST(KstSetWriter, AStyleWhoseFileExistsFailsAlone)
{
    const Conversion c({.repeatedBankFolder = true});
    // The clash costs one style from the repeated folder; the usual three are still written.
    EXPECT_EQ(c.report.convertedStyles.size(), 3u);
    ASSERT_EQ(c.report.notConverted.size(), 1u);
    const std::string& line = c.report.notConverted[0];
    // Just the tail is compared, which leaves the bank in the label open. The message carries the
    // full path of the file that was already there.
    EXPECT_TRUE(line.ends_with("/1 \"Jazz\": Emri përsëritet: " + (c.target / "STYLE/User 01/000 Jazz.stg").string()))
        << line;
}

TEST(KstSetWriter, ATemplateStyleThatDoesNotParseStopsTheRunBeforeWriting)
{
    testing::ScratchFolder scratch;
    testing::writePa4xConversionSet(scratch / "S.SET");
    formats::ByteVector cut = testing::pa5xTemplateArchive();
    // Half an archive still begins like a real one but breaks off inside, so the failure comes
    // from parsing and not from a missing file.
    cut.resize(cut.size() / 2);
    // With no pad or keyboard set template and a template set path that does not exist, the style
    // archive is the input under test. The check has to happen before the target folder is
    // created.
    EXPECT_THROW(writeKstSetFromPa4x(formats::readSetDocument(scratch / "S.SET"), SharedBytes(cut), scratch / "S.KST",
                                     std::nullopt, scratch / "none", std::nullopt),
                 formats::KorgFormatException);
    EXPECT_FALSE(fs::exists(scratch / "S.KST"));
}

TEST(KstResourcesWriter, ABankThatFailsIsOneLineAndTheOthersGoOn)
{
    testing::ScratchFolder scratch;
    const testing::FixtureResources resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    // Two multisample files in one bank, differing in one number of their records. The writer
    // expects a single entry and reports the count it found.
    testing::Bytes twoEntries = testing::KorfBankBuilder(testing::KorfBankBuilder::Form::Long)
                                    .add({"RAM", 5, 1, 0, 0, 0}, 0x1105, testing::kmpPayload(resources))
                                    .add({"RAM", 5, 1, 1, 0, 0}, 0x1105, testing::kmpPayload(resources))
                                    .build();
    // One bank of each outcome: a sound bank that works, a multisample bank with too many entries,
    // a sample bank that is plain text and a sample bank that works.
    testing::writeTree(scratch / "S.SET", {{"SOUND/USER01.PCG", testing::pcgBank({{"Keep", 9, 0, {}}})},
                                           {"MULTISMP/RAM.KMP", twoEntries},
                                           {"PCM/RAM01.PCM", testing::bytesOf("not a bank")},
                                           {"PCM/RAM02.PCM", testing::pcmBank(resources, 1).bytes}});
    testing::writePa5xTemplateSet(scratch / "T.KST");
    SetConversionReport report;
    // Adds to the report passed in instead of returning one, so the set writer can collect styles
    // and resources in the same report.
    writeSoundsAndSamplesToKst(formats::readSetDocument(scratch / "S.SET"), scratch / "T.KST", scratch / "N.KST",
                               report);
    ASSERT_EQ(report.notConverted.size(), 2u);
    // Sample banks are handled before the multisample file, which fixes the order of the two
    // lines.
    EXPECT_TRUE(report.notConverted[0].starts_with("PCM/RAM01.PCM: KorgFormatException: ")) << report.notConverted[0];
    EXPECT_EQ(report.notConverted[1], "MULTISMP/RAM.KMP: " + std::string(kKmpEntryCountText) + "2");
    // The counts cover what got through: one sound from USER01.PCG and the two samples of
    // RAM02.PCM.
    EXPECT_EQ(report.summaryLines,
              std::vector<std::string>{"Sounds dhe Drum Kits: 1, multisamples: 0, drum samples: 0, samples: 2"});

    // A set that lives only in memory has nothing on disk to carry.
    SetConversionReport none;
    // A document made in memory has no folder to read banks from. The call returns without a line
    // in the report and without creating the target.
    writeSoundsAndSamplesToKst(formats::newEmptySetDocument(), scratch / "T.KST", scratch / "M.KST", none);
    EXPECT_EQ(none, SetConversionReport{});
    EXPECT_FALSE(fs::exists(scratch / "M.KST"));
}

TEST(KstResourcesWriter, TheFolderIndexFindsLowerCaseBanksAndFollowsNoLink)
{
    testing::ScratchFolder scratch;
    const testing::FixtureResources resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    // A valid sample bank outside the set folder. It would be counted if the index went through
    // the link below, so a count of 0 proves that it did not.
    testing::writeTree(scratch / "Banks", {{"RAM01.PCM", testing::pcmBank(resources, 0).bytes}});
    testing::writeTree(scratch / "Set", {{"sound/user01.pcg", testing::pcgBank({{"Lower", 9, 0, {}}})}});
    // This overload throws when the platform refuses to create the link, so the test fails there
    // instead of passing without having tested anything.
    fs::create_directory_symlink(scratch / "Banks", scratch / "Set" / "PCM");
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(scratch / "Set");
    ASSERT_EQ(index->soundCount(), 1u);
    EXPECT_EQ(index->sounds[0].name(), "Lower");
    EXPECT_EQ(index->sampleCount(), 0u);
}

// Covers how a template style is rated, how its gaps are named and how the best file of a folder
// is chosen by that rating.
TEST(KstTemplateStyle, ScoresMissingPartsAndTheChoiceOfTemplate)
{
    testing::Pa5xTemplateSpec withoutFill4;
    withoutFill4.scenes.erase(std::find(withoutFill4.scenes.begin(), withoutFill4.scenes.end(), "Fill4"));
    testing::Pa5xTemplateSpec thinVar1;
    thinVar1.leaveOut = [](const std::string& scene, const std::string& clip) {
        return scene == "Var1" && (clip == "Perc.pdc" || clip == "Acc5.pdc");
    };
    const SharedBytes full(testing::pa5xTemplateArchive());
    EXPECT_EQ(pa5xTemplateScore(full), kFullTemplateScore);
    EXPECT_EQ(missingTemplateParts(full), std::vector<std::string>{});
    // The scores fit one point per element plus one for each of its 8 tracks: 14 × 9 = 126 without
    // Fill4, and 15 × 9 - 2 = 133 with two tracks missing from Var1.
    EXPECT_EQ(pa5xTemplateScore(SharedBytes(testing::pa5xTemplateArchive(withoutFill4))), 126);
    EXPECT_EQ(missingTemplateParts(SharedBytes(testing::pa5xTemplateArchive(withoutFill4))),
              std::vector<std::string>{"Fill4"});
    EXPECT_EQ(pa5xTemplateScore(SharedBytes(testing::pa5xTemplateArchive(thinVar1))), 133);
    EXPECT_EQ(missingTemplateParts(SharedBytes(testing::pa5xTemplateArchive(thinVar1))),
              std::vector<std::string>{"Var1 (PERC ACC5)"});
    // Bytes that are no archive score 0 instead of throwing, so one bad file cannot stop the
    // search through a folder.
    EXPECT_EQ(pa5xTemplateScore(SharedBytes(formats::ByteVector{1, 2, 3})), 0);

    testing::ScratchFolder scratch;
    // The partial style comes first by path but scores lower. The two full ones tie, and the
    // extension is written in both cases to show that letter case does not matter.
    testing::writeTree(scratch / "Mixed", {{"a/partial.stg", testing::pa5xTemplateArchive(withoutFill4)},
                                           {"b/full.STG", testing::pa5xTemplateArchive()},
                                           {"c/full.stg", testing::pa5xTemplateArchive()},
                                           {"c/notes.txt", testing::bytesOf("x")}});
    EXPECT_EQ(pickTemplateStg(scratch / "Mixed"), scratch / "Mixed" / "b/full.STG");
    testing::writeTree(scratch / "Broken", {{"y.stg", testing::bytesOf("no")}, {"x.stg", testing::bytesOf("no")}});
    // A file that scores 0 is still picked when nothing better exists, and x wins over y by path
    // although y was written first.
    EXPECT_EQ(pickTemplateStg(scratch / "Broken"), scratch / "Broken" / "x.stg");
    testing::writeTree(scratch / "None", {{"a.sty", testing::bytesOf("no")}});
    // Without any .stg file there is no pick at all, which callers must tell apart from a poor
    // one.
    EXPECT_EQ(pickTemplateStg(scratch / "None"), std::nullopt);
}

} // namespace
} // namespace brovane::convert
