// The USER resource check over resource sets written byte by byte: the faults in their order and texts, and the
// samples nothing refers to.
#include "app/analysis/user_resource_check.h"

#include "app/shell/translate.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::vector<std::string> textsOf(const std::vector<RawIntegrityIssue>& issues)
{
    std::vector<std::string> texts;
    for (const RawIntegrityIssue& issue : issues)
        texts.push_back(issue.textForm());
    return texts;
}

bt::ResourceSetSpec soundSet()
{
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const auto& r = spec.resources;
    spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}}, {"Pad", 9, 1, {r.multisamples[1].id}}};
    return spec;
}

TEST(UserResourceCheck, ASoundSetPassesAndWithoutMultisampleFileEverySampleIsUnused)
{
    bt::ScratchFolder scratch;
    const bt::ResourceSetSpec spec = soundSet();
    bt::writeTree(scratch / "A.SET", bt::resourceSetFiles(spec));
    EXPECT_EQ(textsOf(checkUserResources(scratch / "A.SET")), std::vector<std::string>{});
    // Every sample has its row in RAM.KMP, which refers to it.
    EXPECT_TRUE(analysis::unusedSamples(*merge::readResourceIndexOfFolder(scratch / "A.SET")).empty());

    fs::remove(scratch / "A.SET" / "MULTISMP" / "RAM.KMP");
    std::vector<std::string> unused;
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(scratch / "A.SET");
    for (const formats::PcmSampleRef* sample : analysis::unusedSamples(*index))
        unused.push_back(sample->name);
    EXPECT_EQ(unused.size(), spec.resources.samples.size());
}

TEST(UserResourceCheck, FaultsInTheirOrderAndWords)
{
    bt::ScratchFolder scratch;
    bt::ResourceSetSpec spec = soundSet();
    const auto& r = spec.resources;
    // Three Sounds at one place, one calling a multisample the set lacks.
    spec.sounds = {{"One", 9, 0, {r.multisamples[0].id}},
                   {"Two", 9, 0, {r.multisamples[0].id}},
                   {"Three", 9, 0, {bt::fixtureId(0x05, 0x31, 0x998), bt::fixtureId(0x05, 0x31, 0x999)}}};
    bt::writeTree(scratch / "A.SET", bt::resourceSetFiles(spec));
    // The samples of RAM01.PCM gone: the zones that play them point nowhere.
    fs::remove(scratch / "A.SET" / "PCM" / "RAM01.PCM");
    const std::vector<std::string> texts = textsOf(checkUserResources(scratch / "A.SET"));
    ASSERT_GE(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_TRUE(texts[0].starts_with("[error] KMP: ")) << texts[0];
    EXPECT_NE(texts[0].find(" zona tregojnë PCM që mungon ose në vend tjetër (p.sh. "), std::string::npos);
    EXPECT_NE(texts[0].find(" → RAM01/"), std::string::npos) << texts[0];
    const std::vector<std::string> sounds(texts.end() - 3, texts.end());
    EXPECT_EQ(sounds, (std::vector<std::string>{"[error] Sound \"Three\": 2 multisamples mungojnë",
                                                "[error] Sound \"Two\": slot i dyfishuar me \"One\"",
                                                "[error] Sound \"Three\": slot i dyfishuar me \"Two\""}));
}

TEST(UserResourceCheck, ASampleFileNamedForAnotherBankAndAnUnreadableFolder)
{
    bt::ScratchFolder scratch;
    const bt::ResourceSetSpec spec = soundSet();
    bt::writeTree(scratch / "A.SET", bt::resourceSetFiles(spec));
    fs::rename(scratch / "A.SET" / "PCM" / "RAM01.PCM", scratch / "A.SET" / "PCM" / "ram03.pcm");
    std::vector<std::string> bankTexts;
    for (const std::string& text : textsOf(checkUserResources(scratch / "A.SET")))
        if (text.find(" ka bankën ") != std::string::npos)
            bankTexts.push_back(text);
    ASSERT_FALSE(bankTexts.empty());
    for (const std::string& text : bankTexts)
        EXPECT_TRUE(text.ends_with(" ka bankën 0 në hyrje, skedari pret 2")) << text;

    std::ofstream(scratch / "B.SET") << "a file where a folder should be";
    const auto unreadable = checkUserResources(scratch / "B.SET");
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, "burimet USER");
    EXPECT_TRUE(unreadable[0].text.starts_with("nuk lexohen: ")) << unreadable[0].text;
}

// A multisample whose zone is rooted away from its sample (a key-map fault in the Pa4X layout) is named by one whole
// message in the language chosen when the check runs; the index's note that it was left out stands under the file's
// path, and resources that do not read at all under the check's own name in that language.
TEST(UserResourceCheck, KeyMapFaultsAndUnreadResourcesInTheChosenLanguage)
{
    struct Language {
        ~Language() { shell::setCurrentLanguage("sq"); }
    } restore;
    bt::ScratchFolder scratch;
    bt::ResourceSetSpec spec = soundSet();
    spec.resources.multisamples[0].zones[1].rootKey = 69;
    bt::writeTree(scratch / "A.SET", bt::resourceSetFiles(spec));
    std::ofstream(scratch / "B.SET") << "a file where a folder should be";
    const struct {
        const char* language;
        const char* text;
        const char* resources;
    } cases[] = {
        {"sq", "Piano: zona 1 ka notën bazë 69, sampleri 57", "burimet USER"},
        {"en", "Piano: zone 1 has root key 69, its sample 57", "the USER resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        shell::setCurrentLanguage(c.language);
        std::vector<std::string> keyMap;
        std::vector<std::string> otherPaths;
        for (const RawIntegrityIssue& issue : checkUserResources(scratch / "A.SET"))
            (issue.path == "KMP" ? keyMap : otherPaths).push_back(issue.path == "KMP" ? issue.text : issue.path);
        EXPECT_EQ(keyMap, std::vector<std::string>{c.text});
        // The Sound that plays the multisample left out misses it.
        EXPECT_EQ(otherPaths, (std::vector<std::string>{"MULTISMP/RAM.KMP", "Sound \"Piano\""}));
        const std::vector<RawIntegrityIssue> unreadable = checkUserResources(scratch / "B.SET");
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].path, c.resources);
    }
}

} // namespace
} // namespace brovane::analysis
