// The copy of a Pa4X SET with its samples compressed or made linear: the multisample rows follow their samples, a
// bank that does not convert is copied as it was, and the refusals write nothing.
#include "app/merge_screens/set_sample_copy.h"

#include "app/formats/kmp_file.h"
#include "app/merge/resource_index.h"

#include "app/formats/set_document.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"
#include "app/shell/user_error.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// A set with one compressed and three linear samples in two banks, a style bank and an empty sub-folder.
fs::path writeSet(const fs::path& folder)
{
    const bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::writeTree(folder, bt::resourceSetFiles({r, {{"Piano", 9, 0, {r.multisamples[0].id}}}}));
    bt::writeTree(folder, {{"STYLE/USER01.STY", bt::bytesOf("style bytes")}});
    fs::create_directories(folder / "EMPTY");
    return folder;
}

// Sample id -> (compressed in its bank, marked compressed in its multisample row).
std::map<std::string, std::pair<bool, bool>> sampleForms(const fs::path& folder)
{
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(folder);
    std::map<std::string, std::pair<bool, bool>> forms;
    for (const formats::PcmSampleRef& sample : index->samples)
        forms[sample.idHex()].first = !sample.is16Bit();
    const formats::KmpFile& kmp = *index->kmpFile;
    for (const formats::ByteVector& row : kmp.sampleRows)
        forms[formats::kmpSampleRowIdHex(*kmp.layout, row)].second = (row[kmp.layout->sampleFormatOffset] & 0x02) != 0;
    return forms;
}

TEST(SetSampleCopy, ACompressedCopyReopensWithRowsMatchingItsSamples)
{
    bt::ScratchFolder scratch;
    const fs::path source = writeSet(scratch.path() / "A.SET");
    const bt::FileTree before = bt::readTree(source);
    std::vector<std::pair<std::string, double>> steps;
    const formats::SampleConversionTally tally =
        copySetConvertingSamples(source, scratch.path() / "A COMP.SET", true,
                                 [&](const std::string& text, double fraction) { steps.emplace_back(text, fraction); });

    EXPECT_EQ(tally.samplesSeen, 4);
    EXPECT_EQ(tally.samplesChanged + tally.keptLinear + tally.samplesUntouched, 4);
    EXPECT_GE(tally.samplesChanged, 1);
    EXPECT_TRUE(tally.copiedUnchanged.empty());
    EXPECT_GE(tally.zonesUpdated, 1);
    for (const auto& [id, form] : sampleForms(scratch.path() / "A COMP.SET"))
        EXPECT_EQ(form.first, form.second) << id;
    EXPECT_EQ(bt::readTree(scratch.path() / "A COMP.SET").at("STYLE/USER01.STY"), bt::bytesOf("style bytes"));
    EXPECT_FALSE(fs::exists(scratch.path() / "A COMP.SET/EMPTY"));
    EXPECT_EQ(bt::readTree(source), before);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().second, 0.0);
    EXPECT_EQ(steps.back(), (std::pair<std::string, double>{"", 1.0}));

    // Made linear again: every sample reads as 16-bit and every row says so.
    const formats::SampleConversionTally back =
        copySetConvertingSamples(scratch.path() / "A COMP.SET", scratch.path() / "A LINEAR.SET", false);
    EXPECT_EQ(back.samplesChanged, tally.samplesChanged + 1); // the one compressed from the start too
    for (const auto& [id, form] : sampleForms(scratch.path() / "A LINEAR.SET"))
        EXPECT_EQ(form, (std::pair<bool, bool>{false, false})) << id;
    // Decompressing a linear set changes nothing.
    const formats::SampleConversionTally again =
        copySetConvertingSamples(scratch.path() / "A LINEAR.SET", scratch.path() / "A LINEAR 2.SET", false);
    EXPECT_EQ(again.samplesChanged, 0);
    EXPECT_EQ(again.samplesUntouched, 4);
    EXPECT_EQ(bt::readTree(scratch.path() / "A LINEAR 2.SET"), bt::readTree(scratch.path() / "A LINEAR.SET"));
}

TEST(SetSampleCopy, ABankThatDoesNotConvertIsCopiedAsItWasAndListed)
{
    bt::ScratchFolder scratch;
    const fs::path source = writeSet(scratch.path() / "A.SET");
    bt::writeTree(source, {{"PCM/RAM09.PCM", bt::bytesOf("not a bank")}, {"OTHER/RAM01.PCM", bt::bytesOf("x")}});
    const formats::SampleConversionTally tally = copySetConvertingSamples(source, scratch.path() / "B.SET", true);
    ASSERT_EQ(tally.copiedUnchanged.size(), 1u);
    EXPECT_TRUE(tally.copiedUnchanged[0].starts_with("PCM/RAM09.PCM: ")) << tally.copiedUnchanged[0];
    const bt::FileTree copy = bt::readTree(scratch.path() / "B.SET");
    EXPECT_EQ(copy.at("PCM/RAM09.PCM"), bt::bytesOf("not a bank"));
    EXPECT_EQ(copy.at("OTHER/RAM01.PCM"), bt::bytesOf("x")); // outside the top PCM folder: no bank
    std::uint64_t banks = 0;
    for (const auto& [path, bytes] : bt::readTree(source))
        if (path.starts_with("PCM/"))
            banks += bytes.size();
    EXPECT_EQ(tally.bytesIn, banks);
}

TEST(SetSampleCopy, RefusalsAndNames)
{
    bt::ScratchFolder scratch;
    const fs::path source = writeSet(scratch.path() / "A.SET");
    EXPECT_THROW(copySetConvertingSamples(source, scratch.path() / "X/../A.SET", true), shell::UserError);
    fs::create_directories(scratch.path() / "Full.SET/x");
    try {
        copySetConvertingSamples(source, scratch.path() / "Full.SET", true);
        FAIL() << "a folder with content was taken";
    }
    catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Dosja \"" + (scratch.path() / "Full.SET").string() + "\" ekziston dhe s'është bosh.");
    }
    EXPECT_EQ(bt::entryNames(scratch.path() / "Full.SET"), std::vector<std::string>{"x"});

    fs::create_directories(scratch.path() / "A COMP.SET");
    fs::create_directories(scratch.path() / "a comp 2.set");
    EXPECT_EQ(sampleCopyFolderPath(scratch.path(), "A", true), scratch.path() / "A COMP 3.SET");
    EXPECT_EQ(sampleCopyFolderPath(scratch.path(), "A", false), scratch.path() / "A LINEAR.SET");
}

TEST(SetSampleCopy, ThePageRefusesSetAWithUnsavedChangesBeforeAskingForAFolder)
{
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    bt::writeCopyPair(context.folder / "A.SET", context.folder / "B.SET");
    test::openSetAOf(workspace, context.folder / "A.SET");
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context);

    // "Anulo" ends the action.
    context.interaction.answerNext("cancel");
    page->samples().convertSamplesOfSetA();
    EXPECT_FALSE(page->status());

    workspace.removeStyle("USER01.STY", 0);
    context.interaction.answerNext("samplesCompress");
    page->samples().convertSamplesOfSetA(); // the scripted pickers fail the test if a folder is asked for
    EXPECT_EQ(page->status(), formats::sampleConversionUnsavedText());
    for (const std::string& name : bt::entryNames(context.folder.path()))
        EXPECT_EQ(name.find("COMP"), std::string::npos) << name;
}

// The keyboard-written Pa600 set keeps its multisamples in 99-byte rows, which hold no predictor pair: its samples
// are not compressed, by the copy or by the page, and nothing is written; making them linear stays possible.
TEST(SetSampleCopy, APa600SetIsNotCompressedAndStillDecompresses)
{
    const fs::path pa600 = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "samples" / "pa600" / "allvaluesset.SET";
    if (!fs::is_directory(pa600))
        GTEST_SKIP() << "no keyboard-written sets at " << pa600;
    bt::PageContextFixture context;
    const fs::path source = context.folder / "A.SET";
    fs::copy(pa600, source, fs::copy_options::recursive);
    const bt::FileTree before = bt::readTree(source);
    try {
        copySetConvertingSamples(source, context.folder / "A COMP.SET", true);
        FAIL() << "the Pa600 set was compressed";
    }
    catch (const shell::UserError& error) {
        EXPECT_EQ(std::string(error.what()), kShortRowsNotCompressedText);
    }
    EXPECT_FALSE(fs::exists(context.folder / "A COMP.SET"));

    const formats::SampleConversionTally linear =
        copySetConvertingSamples(source, context.folder / "A LINEAR.SET", false);
    EXPECT_TRUE(linear.copiedUnchanged.empty());
    EXPECT_EQ(linear.samplesSeen, 3);
    EXPECT_EQ(bt::readTree(context.folder / "A LINEAR.SET"), before); // its samples are linear already
    fs::remove_all(context.folder / "A LINEAR.SET");

    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    test::openSetAOf(workspace, source);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context);
    context.interaction.answerNext("samplesCompress");
    page->samples().convertSamplesOfSetA(); // the scripted pickers fail the test if a folder is asked for
    EXPECT_EQ(page->status(), kShortRowsNotCompressedText);
    for (const std::string& name : bt::entryNames(context.folder.path()))
        EXPECT_EQ(name.find("COMP"), std::string::npos) << name;
    EXPECT_EQ(bt::readTree(source), before);
}

} // namespace
} // namespace brovane::merge_screens
