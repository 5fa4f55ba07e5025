// Copies across the two keyboard models on the Merge pages: the two conversion jobs on generated sets and templates,
// the page action around them, its temporary folders and the journalled placement of a Pa4X-page copy.
#include "app/convert/kst_samples_to_pa4x.h"
#include "app/convert/style_pads.h"
#include "app/merge/edit_op.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/merge/set_digest.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/copy_preview.h"
#include "app/merge_screens/cross_copy.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/kst_test_set.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/pa5x_whole_set_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

// The page converts in the test's folder and keeps the conversion notes it would show.
struct Page : test::MergePageFixture {
    explicit Page(MergePageKind kind, bool journal = false) : MergePageFixture(kind, journal)
    {
        page->crossSource().setWorkPlace(context.folder.path());
        page->services().notesDialog = [this](const std::vector<std::string>& lines) { notes.push_back(lines); };
    }
    std::vector<fs::path> crossFoldersOnDisk() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(context.folder.path()))
            if (entry.path().filename().string().starts_with(kCrossFolderPrefix))
                found.push_back(entry.path());
        return found;
    }

    // One inner list for each time the dialog would have opened: the outer size counts the
    // showings, and notes[0] holds the lines of the first one.
    std::vector<std::vector<std::string>> notes;
};

// Puts every line on its own row, the last one included, so the result serves both as a failure
// message and as one text to search for a note.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A Pa4X set to take from and a Pa5X template set to pour into, side by side in a scratch folder.
struct Pa4xSource {
    // Declared first because the three paths below are built from it, and members are initialised
    // in the order of declaration.
    bt::ScratchFolder folder;
    fs::path set = folder.path() / "Live.SET";
    fs::path templateKst = folder.path() / "Template.KST";
    fs::path work = folder.path() / "work";
    // Until this body runs the members are just paths. It writes both sets and makes the empty
    // work folder that the conversion jobs are handed for their output.
    Pa4xSource()
    {
        bt::writePa4xConversionSet(set);
        bt::writePa5xTemplateSet(templateKst);
        fs::create_directory(work);
    }
};

// Builds one chosen element. Slots count from 0, while the reports print them from 1. A style is
// found by its bank and slot; pads and keyboard sets also give the bank's path within the set, and
// a Sound adds its bank and slot pair.
ConversionItem item(K kind, const std::string& group, int slot, const std::string& name,
                    std::optional<std::string> file = std::nullopt,
                    std::optional<std::pair<int, int>> sound = std::nullopt)
{
    return {kind, group, slot, name, std::move(file), sound};
}

// The same pad reaches the job by two ways, called by the style and chosen directly, and has to
// come out once.
TEST(CrossCopyJobs, Pa4xStyleAndItsCalledPadConvertOnceIntoAKstOfTheirOwn)
{
    Pa4xSource s;
    // Jazz calls USER06.PAD slots 3 and 7 (7 is empty); slot 3 is chosen directly too.
    const CrossConversionResult result =
        pa4xToKstConversionJob(s.set,
                               {item(K::style, "USER01.STY", 0, "Jazz"),
                                item(K::pad, "USER06.PAD", bt::kCalledPadSlot, "Brass Hit", "PAD/USER06.PAD")},
                               s.templateKst, s.work);
    // The output takes the stem of the source set: Live.SET becomes "Live PA4X.KST" inside the
    // work folder.
    EXPECT_EQ(result.outputPath, s.work / "Live PA4X.KST");
    EXPECT_TRUE(fs::is_directory(result.outputPath / "STYLE"));
    EXPECT_FALSE(fs::exists(s.work / kPartsSetName)) << "the parts set is removed again";
    // Fatal checks, because the lines below read element 0 of both lists. One converted pad also
    // shows that the two ways to slot 3 were merged.
    ASSERT_EQ(result.report.convertedStyles.size(), 1u) << joinedLines(result.report.notConverted);
    ASSERT_EQ(result.report.convertedPads.size(), 1u) << joinedLines(result.report.convertedPads);
    // Slot 3 is printed as 4. The space after the number is part of the check, so that a line for
    // USER06/40 could not pass for it.
    EXPECT_TRUE(result.report.convertedPads[0].starts_with("USER06/4 ")) << result.report.convertedPads[0];
    // The style and the directly chosen pad are what came out.
    EXPECT_EQ(result.convertedNames.size(), 2u);
    // A report line ends in the output's name after an arrow. That name must be the very one in
    // convertedNames, since it ties a chosen element to the file it became.
    EXPECT_TRUE(result.convertedNames.contains(*textAfterArrow(result.report.convertedStyles[0])));
    EXPECT_TRUE(result.convertedNames.contains(*textAfterArrow(result.report.convertedPads[0])));
    // The names are paths relative to the output folder, so each can be looked up there as a file.
    for (const std::string& name : result.convertedNames)
        EXPECT_TRUE(fs::is_regular_file(result.outputPath / name)) << name;
    // The style's call to the empty slot 7 ends as a note about USER06/8, and the style itself is
    // still converted.
    EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), "Pad-i USER06/8 nuk u gjet te seti."),
              result.notes.end())
        << joinedLines(result.notes);
}

// A Sound is followed by its bank and slot in the output, a keyboard set by its file name, so the
// two are checked in different ways.
TEST(CrossCopyJobs, ChosenSoundsAndKeyboardSetsAreFoundInTheOutput)
{
    Pa4xSource s;
    const formats::SetDocument source = formats::readSetDocument(s.set);
    const merge::ResourceIndexPtr index = merge::resourceIndexOfDocument(source);
    // front() on an empty list is undefined, so the fixture must be shown to hold a Sound before
    // one is taken.
    ASSERT_TRUE(index && !index->sounds.empty());
    const formats::SoundEntry& sound = index->sounds.front();
    const CrossConversionResult result =
        pa4xToKstConversionJob(s.set,
                               {item(K::sound, "USER01.PCG", sound.slot(), sound.name(), "SOUND/USER01.PCG",
                                     std::pair{sound.bank(), sound.slot()}),
                                item(K::keyboardSet, "USER01.PRF", 1, "Strings", "KEYBOARDSET/USER01.PRF")},
                               s.templateKst, s.work);
    // soundKeys holds the bank and slot of the Sound in the converted set, which need not be those
    // it had in the source.
    ASSERT_EQ(result.soundKeys.size(), 1u) << joinedLines(result.notes);
    // The output is indexed afresh from disk, so the key is tested against what was written and
    // not against what the job says of itself.
    const merge::ResourceIndexPtr output = merge::readResourceIndexOfFolder(result.outputPath);
    const auto found = std::find_if(output->sounds.begin(), output->sounds.end(), [&](const formats::SoundEntry& e) {
        return std::pair{e.bank(), e.slot()} == *result.soundKeys.begin();
    });
    ASSERT_NE(found, output->sounds.end());
    EXPECT_EQ(found->name(), sound.name());
    // Only the chosen keyboard set is a converted name, though its whole bank went through.
    ASSERT_EQ(result.report.convertedKeyboardSets.size(), 2u) << joinedLines(result.report.notConverted);
    // The report lists two keyboard sets because the bank went through whole, but convertedNames
    // must keep to what was chosen; otherwise the page would queue an element nobody asked for.
    ASSERT_EQ(result.convertedNames.size(), 1u);
    const std::string chosen = *result.convertedNames.begin();
    // Slot 1 is printed as 2, so the line must start with "USER01/2 " and end with the chosen
    // name. The two together prove that the name belongs to the chosen slot and not to its
    // neighbour in the bank.
    EXPECT_NE(
        std::find_if(result.report.convertedKeyboardSets.begin(), result.report.convertedKeyboardSets.end(),
                     [&](const std::string& line) { return line.starts_with("USER01/2 ") && line.ends_with(chosen); }),
        result.report.convertedKeyboardSets.end());
}

// The three refusals are told apart by exception type as well as text: a missing KST template is a
// runtime_error, the other two are logic_errors. Neither type derives from the other, so an
// exception of the wrong kind escapes the catch and fails the test.
TEST(CrossCopyJobs, MissingTemplatesAndChoicesAreErrorsBeforeAnythingIsWritten)
{
    Pa4xSource s;
    const fs::path emptyKst = s.folder.path() / "Empty.KST";
    // The STYLE folder exists but is empty, so it is the lack of a style that stops the job and
    // not the lack of a folder.
    fs::create_directories(emptyKst / "STYLE");
    try {
        pa4xToKstConversionJob(s.set, {item(K::style, "USER01.STY", 0, "Jazz")}, emptyKst, s.work);
        FAIL() << "no template style";
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "KST-ja shabllon s'ka asnjë stil Pa5X.");
    }
    // Neither the intermediate parts set nor the output may be left behind by a refused job.
    EXPECT_FALSE(fs::exists(s.work / kPartsSetName));
    EXPECT_FALSE(fs::exists(s.work / "Live PA4X.KST"));

    const fs::path kst = s.folder.path() / "B.KST";
    bt::KstTestSet().typicalStyle("Rock").withoutSoundBanks().write(kst);
    try {
        // The KST itself holds a style, Rock, but the chosen path matches none of its files. The
        // template set is sound here, which leaves the choice as the one thing wrong.
        kstToPa4xConversionJob(kst, {"STYLE/User 01/007 Nope.stg"}, s.set, s.work);
        FAIL() << "no chosen style";
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Asnjë stil i zgjedhur nuk u gjet te KST-ja.");
    }
    const fs::path noStyles = s.folder.path() / "NoStyles.SET";
    fs::create_directories(noStyles / "STYLE");
    try {
        // Now the choice is a style the KST does hold, and the template set is the one with an
        // empty STYLE folder.
        kstToPa4xConversionJob(kst, {"STYLE/User 01/000 Rock.stg"}, noStyles, s.work);
        FAIL() << "no template style";
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Seti Pa4X në të djathtë s'ka asnjë stil që të shërbejë si shabllon.");
    }
    // Covers both refused jobs above, since both would have written to this name: the stem of
    // B.KST with the Pa4X ending.
    EXPECT_FALSE(fs::exists(s.work / "B PA5X.SET"));
}

// The same five lists are joined in two different orders, one for each function. Every list holds
// one distinct word, so any swap shows.
TEST(CrossCopyJobs, ProblemAndNoteLinesKeepTheirOrder)
{
    CrossConversionResult result;
    // An empty result still gives the problem lines one line, a placeholder, while the note lines
    // stay empty. The 0 is the number of USER pad links removed, and at 0 the sentence about them
    // is left out.
    EXPECT_EQ(conversionProblemLines(result), std::vector<std::string>{"pa shënime"});
    EXPECT_TRUE(conversionNoteLines(result, 0).empty());
    result.report.notConverted = {"failed"};
    result.notes = {"note"};
    result.report.closingNotes = {"closing"};
    result.report.details = {"detail"};
    result.report.problems = {"problem"};
    EXPECT_EQ(conversionProblemLines(result),
              (std::vector<std::string>{"failed", "note", "closing", "detail", "problem"}));
    // Here problems come before details, and the sentence with the number of removed links stands
    // between the details and the closing notes.
    EXPECT_EQ(conversionNoteLines(result, 2),
              (std::vector<std::string>{"failed", "note", "problem", "detail",
                                        "2 lidhje me Pads USER u hoqën nga stilet: Pads e stilit nuk kalojnë te Merge "
                                        "PA4X.",
                                        "closing"}));
    // The flag picks the direction: true names a KST made from a Pa4X set, false a SET made from a
    // KST. The extension is dropped first, and a colon in the name becomes an underscore.
    EXPECT_EQ(crossOutputName("/x/My Set.SET", true), "My Set PA4X.KST");
    EXPECT_EQ(crossOutputName("/x/a:b.KST", false), "a_b PA5X.SET");
}

// The conversion's line of stereo samples made mono gives way, where it stands, to the number a copy took of them.
TEST(CrossCopyJobs, TheStereoLineCountsWhatTheCopyTook)
{
    CrossConversionResult result;
    result.report.stereoSampleIds = {"01", "02", "03"};
    result.report.details = {"before", convert::stereoMadeMonoLine(3), "after"};
    struct Case {
        std::optional<std::size_t> copied;
        std::vector<std::string> details;
    };
    for (const Case& c : {Case{std::nullopt, {"before", convert::stereoMadeMonoLine(3), "after"}},
                          Case{0, {"before", "after"}}, Case{2, {"before", convert::stereoMadeMonoLine(2), "after"}}}) {
        EXPECT_EQ(conversionNoteLines(result, 0, c.copied), c.details) << c.copied.value_or(99);
    }
    EXPECT_EQ(convert::stereoMadeMonoLine(2),
              "2 samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample.");
    // Without stereo samples an equal line of another origin stays.
    result.report.stereoSampleIds.clear();
    EXPECT_EQ(conversionNoteLines(result, 0, 0),
              (std::vector<std::string>{"before", convert::stereoMadeMonoLine(3), "after"}));
}

// The count is of links taken out, so a second run on the same document must give 0.
TEST(CrossCopyJobs, UserPadLinksAreStrippedAndCounted)
{
    Pa4xSource s;
    formats::SetDocument set = formats::readSetDocument(s.set);
    // The two styles of USER01.STY call two USER pads each, Swing one.
    EXPECT_EQ(stripUserPadLinks(set), 5);
    // Every bank in this set had at least one USER link, so each must be marked changed. The
    // references are then read again from the styles themselves, not inferred from the count.
    for (const formats::StyleBank& bank : set.banks) {
        EXPECT_TRUE(bank.changed) << bank.key;
        for (const formats::KorfItem& style : bank.file.items)
            for (const convert::StylePadRef& ref : convert::stylePadRefs(style))
                EXPECT_FALSE(ref.isUserBank()) << bank.key << "/" << style.slot();
    }
    EXPECT_EQ(stripUserPadLinks(set), 0);
}

TEST(CrossCopyPage, KindsThatDoNotCrossAndAMissingTemplateSayWhy)
{
    Page pa5x(MergePageKind::pa5x);
    Pa4xSource s;
    pa5x.open(true, s.set);
    ASSERT_TRUE(pa5x.page->crossSource().path());
    const ElementListItem anyRow = pa5x.row(true, K::style, "USER01.STY", "Jazz");
    pa5x.page->newRightSet(false);
    pa5x.page->copies().copyEntries(K::songBook, {anyRow});
    EXPECT_EQ(pa5x.page->status(),
              "SONGBOOK nuk konvertohet te Merge. Nga Pa4X kalojnë stilet, Sounds, Pads dhe Keyboard Sets.");
    // A new KST on the right lives only in the page, and no KST was read before: nothing to pour into.
    pa5x.page->copies().copyEntries(K::style, {anyRow});
    EXPECT_EQ(pa5x.page->status(), "Për konvertimin duhet një KST shabllon: hap në të djathtë një KST, ose hap një "
                                   "herë majtas një KST të Pa5X.");
    EXPECT_TRUE(pa5x.page->crossSource().conversionFolders().empty());

    Page pa4x(MergePageKind::pa4x);
    const fs::path kst = s.folder.path() / "B.KST";
    bt::KstTestSet().typicalStyle("Rock").withoutSoundBanks().write(kst);
    pa4x.open(true, kst);
    ASSERT_TRUE(pa4x.page->crossSource().path());
    const ElementListItem rock = pa4x.rows(true, K::style, "User 01").front();
    pa4x.page->newRightSet(false);
    pa4x.page->copies().copyEntries(K::pad, {rock});
    EXPECT_EQ(pa4x.page->status(), "Nga Pa5X te Pa4X, Merge kalon vetëm stilet me Sounds dhe samples që përdorin. Për "
                                   "PAD përdor Konvertuesin.");
    // SET A exists only in memory and SET B was never opened.
    pa4x.page->copies().copyEntries(K::style, {rock});
    EXPECT_EQ(pa4x.page->status(), "Për konvertimin duhet një set Pa4X me të paktën një stil, që shërben si "
                                   "shabllon: hap djathtas një set Pa4X me stile, ose zgjidh shabllonin Pa4X te "
                                   "Konvertuesi.");
    EXPECT_TRUE(pa4x.page->crossSource().conversionFolders().empty());
}

TEST(CrossCopyPage, Pa5xPageQueuesConvertedElementsFromFoldersThatGoWithThePage)
{
    Pa4xSource s;
    std::vector<fs::path> made;
    {
        Page p(MergePageKind::pa5x);
        p.open(false, s.templateKst);
        p.open(true, s.set);
        const ElementListItem jazz = p.row(true, K::style, "USER01.STY", "Jazz");
        p.page->copies().copyEntries(K::style, {jazz}, std::string("User 01"), 4);
        ASSERT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u) << p.page->status().value_or("");
        const PendingElementCopy& copy = p.page->pendingEdits().pending().pendingCopies[0];
        EXPECT_EQ(copy.slot, 4);
        EXPECT_EQ(copy.targetFolder, "User 01");
        EXPECT_EQ(copy.sourceFolder.filename(), "Live PA4X.KST");
        // Jazz and the USER pad it calls were converted; only the style was chosen.
        EXPECT_EQ(p.page->status(), "1 elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As. Konvertuar "
                                    "nga Pa4X: 2 elementë; 0 s'kaluan.");
        EXPECT_TRUE(p.page->ksts().sourceIndexes().contains(copy.sourceFolder.string()));
        EXPECT_TRUE(p.page->panes().pane(true).selection.empty());
        ASSERT_EQ(p.notes.size(), 1u);
        EXPECT_NE(joinedLines(p.notes[0]).find("Pad-i USER06/8 nuk u gjet te seti."), std::string::npos);

        // A second copy converts into a folder of its own; the template is never one of them.
        const ElementListItem swing = p.row(true, K::style, "FAVORITE02.STY", "Swing");
        p.page->copies().copyEntries(K::style, {swing});
        ASSERT_EQ(p.page->crossSource().conversionFolders().size(), 2u);
        EXPECT_NE(p.page->crossSource().conversionFolders()[0], p.page->crossSource().conversionFolders()[1]);
        EXPECT_EQ(p.page->copies().findKstTemplateFolder(), s.templateKst);
        made = p.crossFoldersOnDisk();
        EXPECT_EQ(made.size(), 2u);
        for (const fs::path& folder : made)
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
        // A link inside is taken away, never followed.
        fs::create_directory_symlink(s.folder.path(), made[0] / "link");
    }
    for (const fs::path& folder : made)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(fs::is_directory(s.set / "STYLE"));
}

TEST(CrossCopyPage, TheTemplateKstIsNeverATemporaryConversionOutput)
{
    Pa4xSource s;
    Page p(MergePageKind::pa5x);
    // The template comes from a KST read once on the left; the right-hand KST exists only in the page.
    p.open(true, s.templateKst);
    p.open(true, s.set);
    p.page->newRightSet(false);
    EXPECT_EQ(p.page->copies().findKstTemplateFolder(), s.templateKst);
    p.page->copies().copyEntries(K::style, {p.row(true, K::style, "USER01.STY", "Jazz")});
    ASSERT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u) << p.page->status().value_or("");
    const fs::path output = p.page->pendingEdits().pending().pendingCopies[0].sourceFolder;
    ASSERT_TRUE(p.page->ksts().sourceIndexes().contains(output.string()));
    ASSERT_TRUE(fs::is_directory(output / "STYLE"));
    // With the template gone, the converted KST (which has styles) is still no template.
    fs::remove_all(s.templateKst / "STYLE");
    EXPECT_EQ(p.page->copies().findKstTemplateFolder(), std::nullopt);
}

TEST(CrossCopyPage, Pa4xPageStylesLoseTheirUserPadLinksAndTheNotesSayHowMany)
{
    Page p(MergePageKind::pa4x);
    // Without Sound banks of its own, so that the Sounds the styles call find their banks free.
    const fs::path setA = p.context.folder / "A.SET";
    bt::writePa4xConversionSet(setA);
    fs::remove_all(setA / "SOUND");
    const fs::path kst = p.context.folder / "Whole.KST";
    bt::writeWholePa5xSet(kst);
    p.open(false, setA);
    p.open(true, kst);
    // Ballad and Swing carry their pads inside; the conversion links them to USER pads, which do not come along.
    p.page->copies().copyEntries(K::style, p.rows(true, K::style, "Favorite 02"), std::string("USER02.STY"), 0);
    const formats::StyleBank* bank = merge::findBank(*p.workspace.setA().document, "USER02.STY");
    ASSERT_NE(bank, nullptr) << p.page->status().value_or("");
    ASSERT_EQ(bank->file.items.size(), 2u);
    for (const formats::KorfItem& style : bank->file.items)
        for (const convert::StylePadRef& ref : convert::stylePadRefs(style))
            EXPECT_FALSE(ref.isUserBank()) << style.slot();
    ASSERT_EQ(p.notes.size(), 1u);
    const std::string notes = joinedLines(p.notes[0]);
    const auto line = std::find_if(p.notes[0].begin(), p.notes[0].end(), [](const std::string& l) {
        return l.ends_with(" lidhje me Pads USER u hoqën nga stilet: Pads e stilit nuk kalojnë te Merge PA4X.");
    });
    ASSERT_NE(line, p.notes[0].end()) << notes;
    EXPECT_NE(line->front(), '0') << notes;
}

// The notes and the status speak of one copy: the stereo samples the notes say were made mono are among the
// samples the status counts, and a copy that takes no sample (SET A has them all from the first copy) says nothing
// of stereo samples, however many the conversion behind it made mono.
TEST(CrossCopyPage, Pa4xPageNotesCountTheStereoSamplesTheCopyTook)
{
    Page p(MergePageKind::pa4x);
    // SET A of keyboard-written banks: a style bank and the samples of another set, none of which the KST holds.
    const fs::path corpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";
    const fs::path setA = p.context.folder / "A.SET";
    fs::create_directories(setA);
    fs::copy(corpus / "styles/pa600/simple_maqsum.SET/STYLE", setA / "STYLE", fs::copy_options::recursive);
    fs::copy(corpus / "samples/pa1000/uncompressed.SET/PCM", setA / "PCM", fs::copy_options::recursive);
    fs::copy(corpus / "samples/pa1000/uncompressed.SET/MULTISMP", setA / "MULTISMP", fs::copy_options::recursive);
    const fs::path kst = p.context.folder / "Whole.KST";
    bt::writeWholePa5xSet(kst);
    p.open(false, setA);
    p.open(true, kst);
    const auto copiedSamples = [&] {
        const std::string status = p.page->status().value_or("");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(status, found, std::regex(R"(, (\d+) samples\.)"))) << status;
        return found.empty() ? -1 : std::stoi(found[1]);
    };
    // The stereo samples the last notes say were made mono; 0 without such a line.
    const auto madeMono = [&] {
        EXPECT_FALSE(p.notes.empty());
        int count = 0;
        for (const std::string& line : p.notes.empty() ? std::vector<std::string>{} : p.notes.back())
            if (line.ends_with(" samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample."))
                count += std::stoi(line);
        return count;
    };

    struct Copy {
        const char* group; // of styles, copied whole
        const char* targetBank;
        int samples;  // the status's count
        int madeMono; // the notes' count
    };
    // The pads inside the Favorite 02 styles play "Piano" with the stereo "Kick": the conversion makes it mono, but
    // the pads stay behind, and so do their samples; the other styles play no sample of SET A's to be.
    for (const Copy& c : {Copy{"Favorite 02", "USER02.STY", 0, 0}, Copy{"User 01", "USER03.STY", 0, 0}}) {
        SCOPED_TRACE(c.group);
        p.page->copies().copyEntries(K::style, p.rows(true, K::style, c.group), std::string(c.targetBank), 0);
        ASSERT_NE(merge::findBank(*p.workspace.setA().document, c.targetBank), nullptr)
            << p.page->status().value_or("");
        EXPECT_EQ(copiedSamples(), c.samples) << p.page->status().value_or("");
        EXPECT_EQ(madeMono(), c.madeMono) << joinedLines(p.notes.back());
        EXPECT_LE(madeMono(), copiedSamples());
    }
}

TEST(CrossCopyPage, NothingConvertedSaysWhyAndQueuesNothing)
{
    Pa4xSource s;
    Page p(MergePageKind::pa5x);
    p.open(false, s.templateKst);
    p.open(true, s.set);
    // A pad slot the bank does not hold: the job runs, but nothing that was chosen comes out.
    ElementListItem missing = p.rows(true, K::pad, "USER06.PAD").front();
    missing.slot = 40;
    missing.name = "Nowhere";
    p.page->copies().copyEntries(K::pad, {missing});
    EXPECT_TRUE(p.page->pendingEdits().pending().pendingCopies.empty());
    const std::string status = p.page->status().value_or("");
    EXPECT_TRUE(status.starts_with("Asgjë s'u konvertua: Pad-i USER06/41 nuk u gjet te seti.")) << status;
    EXPECT_FALSE(p.page->pendingEdits().canUndo());
    EXPECT_EQ(p.notes.size(), 1u);
}

TEST(CrossCopyPage, Pa4xPageCopyIsOneJournalledPlacementThatReplaysWithoutTheConvertedSet)
{
    Page p(MergePageKind::pa4x, true);
    const fs::path setA = p.context.folder / "A.SET";
    bt::writePa4xConversionSet(setA);
    const fs::path kst = p.context.folder / "B.KST";
    bt::KstTestSet().typicalStyle("Rock").typicalStyle("Pop", 1).write(kst);
    const fs::path setB = p.context.folder / "B.SET";
    bt::writePa4xConversionSet(setB);
    p.open(false, setA);
    p.open(true, setB);
    p.open(true, kst);
    ASSERT_TRUE(p.page->crossSource().path());
    const auto setBBefore = p.workspace.setB().document;
    ASSERT_NE(setBBefore, nullptr);
    const std::int64_t before = p.workspace.digestOfA();

    // A copy that fails on the way changes nothing and puts SET B back.
    p.page->services().stylePreview =
        [](const std::vector<merge::StyleCopyRequest>&) -> std::optional<std::vector<merge::StyleCopyRequest>> {
        throw std::runtime_error("boom");
    };
    p.page->copies().copyEntries(K::style, p.rows(true, K::style, "User 01"), std::string("USER01.STY"), 10);
    EXPECT_EQ(p.page->status(), "Gabim: boom");
    EXPECT_EQ(p.workspace.setB().document, setBBefore);
    EXPECT_EQ(p.workspace.revision(), 0);

    // Cancel on the preview copies nothing and tells nothing of the conversion it turned down.
    const std::size_t notesBefore = p.notes.size();
    p.page->services().stylePreview =
        [](const std::vector<merge::StyleCopyRequest>&) -> std::optional<std::vector<merge::StyleCopyRequest>> {
        return std::nullopt;
    };
    p.page->copies().copyEntries(K::style, p.rows(true, K::style, "User 01"), std::string("USER01.STY"), 10);
    EXPECT_EQ(p.page->status().value_or("").find("Konvertuar nga"), std::string::npos) << *p.page->status();
    EXPECT_EQ(p.notes.size(), notesBefore);
    EXPECT_EQ(p.workspace.revision(), 0);
    EXPECT_EQ(p.workspace.setB().document, setBBefore);
    p.page->services().stylePreview = {};

    p.page->copies().copyEntries(K::style, p.rows(true, K::style, "User 01"), std::string("USER01.STY"), 10);
    const std::string status = p.page->status().value_or("");
    EXPECT_TRUE(status.starts_with("Stile të kopjuara: 2.")) << status;
    EXPECT_TRUE(status.ends_with(" Konvertuar nga Pa5X: 2 elementë; 0 s'kaluan.")) << status;
    EXPECT_EQ(p.workspace.setB().document, setBBefore);
    const formats::StyleBank* bank = merge::findBank(*p.workspace.setA().document, "USER01.STY");
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(bank->file.itemAtSlot(10), nullptr);
    ASSERT_NE(bank->file.itemAtSlot(11), nullptr);
    EXPECT_EQ(formats::korfEntryName(bank->file.itemAtSlot(10)->entries.front()), "Rock");
    EXPECT_EQ(formats::korfEntryName(bank->file.itemAtSlot(11)->entries.front()), "Pop");
    ASSERT_EQ(p.workspace.undoJournal()->undoStack().size(), 1u);
    EXPECT_EQ(p.workspace.undoJournal()->undoStack().back().label.text(), "Kopjim 2 stilesh nga Pa5X");

    const auto journal = merge::readSessionFile(p.context.folder / "data" / "sesioni.json");
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->ops.size(), 3u); // openA, openB, the copy
    const merge::EditOp& op = journal->ops.back();
    ASSERT_EQ(op["op"], "crossCopy");
    EXPECT_EQ(merge::editOpDigest(op), p.workspace.digestOfA());
    EXPECT_NE(merge::editOpDigest(op), before);

    // The converted set is gone; SET A as it was before, with the journal run again, is the set the copy made.
    for (const fs::path& folder : p.page->crossSource().conversionFolders())
        fs::remove_all(folder);
    merge::MergeWorkspace again(p.context.folder / "again.json", true);
    const std::string replayed = again.replaySession(journal->ops, {});
    EXPECT_EQ(replayed, "U rikthyen 3 hapa të sesionit të fundit");
    EXPECT_EQ(again.digestOfA(), *merge::editOpDigest(op));

    // One undo takes the whole copy back.
    ASSERT_TRUE(p.workspace.undo());
    EXPECT_EQ(p.workspace.digestOfA(), before);
}

// The figures the copy preview shows: the "missing in A" of its resource lines and the "new to A" of its style rows.
struct PreviewFigures {
    // Summed over every row whose title gives such a figure, while newPerStyle keeps one figure
    // for each style row that has one.
    int missing = 0;
    std::vector<int> newPerStyle;
};

// Reads the figures out of the texts on display, so they are the numbers a user would see. A title
// with "3 mungojnë te A" adds 3 to missing. If the wording changes, nothing matches: missing stays
// 0 and newPerStyle stays empty.
PreviewFigures previewFigures(const CopyPreviewDialogState& state)
{
    PreviewFigures figures;
    static const std::regex missing(R"((\d+) mungojnë te A)");
    static const std::regex fresh(R"(të rinj për A: (\d+))");
    std::smatch match;
    for (const CopyPreviewSection& section : state.sections())
        for (const CopyPreviewRow& row : section.rows) {
            if (std::regex_search(row.title, match, missing))
                figures.missing += std::stoi(match[1].str());
            if (std::regex_search(row.subtitle, match, fresh))
                figures.newPerStyle.push_back(std::stoi(match[1].str()));
        }
    return figures;
}

TEST(CrossCopyPage, ThePreviewsFiguresAreThoseOfTheCopyItApplies)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> writeSource; // SET B (or the Pa5X set converted to stand in for it)
        const char* group;
    };
    const std::vector<Case> cases = {
        {"Pa4X to Pa4X",
         [](const fs::path& folder) {
             bt::writeCopyPair(folder / "Unused.SET", folder / "B.SET");
             return folder / "B.SET";
         },
         "USER01.STY"},
        {"Pa5X to Pa4X",
         [](const fs::path& folder) {
             bt::KstTestSet().typicalStyle("Rock").typicalStyle("Pop", 1).write(folder / "B.KST");
             return folder / "B.KST";
         },
         "User 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(MergePageKind::pa4x);
        const fs::path setA = p.context.folder / "A.SET";
        bt::writePa4xConversionSet(setA);
        p.open(false, setA);
        if (std::string(c.name).starts_with("Pa5X")) {
            const fs::path setB = p.context.folder / "Template.SET";
            bt::writePa4xConversionSet(setB);
            p.open(true, setB);
        }
        p.open(true, c.writeSource(p.context.folder.path()));
        std::optional<PreviewFigures> figures;
        p.page->services().stylePreview = [&](const std::vector<merge::StyleCopyRequest>& requests)
            -> std::optional<std::vector<merge::StyleCopyRequest>> {
            figures = previewFigures(CopyPreviewDialogState(p.workspace, requests));
            return requests;
        };
        p.page->copies().copyEntries(K::style, p.rows(true, K::style, c.group), std::string("USER01.STY"), 20);
        ASSERT_TRUE(figures);
        const std::string status = p.page->status().value_or("");
        std::smatch match;
        const std::regex applied(R"(Kaluan edhe: (\d+) Sounds/Drum Kits)");
        ASSERT_TRUE(std::regex_search(status, match, applied)) << status;
        const int copiedSounds = std::stoi(match[1].str());
        EXPECT_EQ(figures->missing, copiedSounds) << status;
        ASSERT_FALSE(figures->newPerStyle.empty());
        for (const int fresh : figures->newPerStyle)
            EXPECT_LE(fresh, copiedSounds);
        if (copiedSounds > 0) {
            EXPECT_GT(*std::max_element(figures->newPerStyle.begin(), figures->newPerStyle.end()), 0)
                << "a style that brings Sounds says so";
        }
    }
}

TEST(CrossCopyPage, TheDetailedViewNeverShowsAnotherSetBThanThePage)
{
    const auto detailedEnabled = [](const MergeScreenState& page) {
        for (const ControlState& control : page.titleBarControls())
            if (control.key == "detailedMerge")
                return control.enabled();
        throw std::logic_error("no detailed view control");
    };
    Page p(MergePageKind::pa4x);
    const fs::path setA = p.context.folder / "A.SET";
    const fs::path setB = p.context.folder / "B.SET";
    const fs::path kst = p.context.folder / "B.KST";
    bt::writePa4xConversionSet(setA);
    bt::writePa4xConversionSet(setB);
    bt::KstTestSet().typicalStyle("Rock").write(kst);
    p.open(false, setA);
    p.open(true, setB);
    EXPECT_TRUE(detailedEnabled(*p.page));
    // A Pa4X set, then a Pa5X source: the page shows the Pa5X set, the workspace still holds the Pa4X one.
    p.open(true, kst);
    ASSERT_TRUE(p.page->crossSource().path());
    EXPECT_FALSE(detailedEnabled(*p.page));
    p.open(true, setB);
    EXPECT_FALSE(p.page->crossSource().path());
    EXPECT_TRUE(detailedEnabled(*p.page));
}

} // namespace
} // namespace brovane::merge_screens
