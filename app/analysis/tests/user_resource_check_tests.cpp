// The USER resource check over resource sets written byte by byte: the faults in their order and texts, and the
// samples nothing refers to.
#include "app/analysis/user_resource_check.h"

#include "app/shell/translate.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

// Every fault of the USER resources is one whole message in each language: the check keeps its source text and
// values whatever language is chosen as it runs, the logs show it filled in Albanian, and a screen translates it
// whole.
TEST(UserResourceCheck, EveryFaultIsOneWholeMessageInBothLanguages)
{
    struct Language {
        ~Language() { shell::setCurrentLanguage("sq"); }
    } restore;
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.SET", bt::userResourceFaultSet());
    std::ofstream(scratch / "B.SET") << "a file where a folder should be";
    const auto in = [](const char* language) {
        return [language](std::string_view text, const shell::TextParams& params) {
            return shell::translateTo(language, text, params);
        };
    };
    const struct {
        const char* sq;
        const char* en;
    } rows[] = {
        {"[error] MULTISMP/RAM.KMP: multisample Piano: zona 1 ka notën bazë 69, sampleri 57; u anashkalua",
         "[error] MULTISMP/RAM.KMP: multisample Piano: zone 1 has root key 69, its sample 57; left out"},
        {"[error] SOUND/BROKEN.PCG: Not a KORF bank; u anashkalua",
         "[error] SOUND/BROKEN.PCG: Not a KORF bank; left out"},
        {"[error] KMP: Piano: zona 1 ka notën bazë 69, sampleri 57",
         "[error] KMP: Piano: zone 1 has root key 69, its sample 57"},
        // Piano's two zones and Pad's first play samples of the bank file that is gone.
        {"[error] KMP: 3 zona tregojnë PCM që mungon ose në vend tjetër (p.sh. Piano C4 → RAM01/0)",
         "[error] KMP: 3 zones point to a PCM that is missing or elsewhere (e.g. Piano C4 → RAM01/0)"},
        {"[error] Sound \"One\": 1 multisample mungon", "[error] Sound \"One\": 1 multisample is missing"},
        {"[error] Sound \"Two\": 1 multisample mungon", "[error] Sound \"Two\": 1 multisample is missing"},
        {"[error] Sound \"Three\": 2 multisamples mungojnë", "[error] Sound \"Three\": 2 multisamples are missing"},
        {"[error] Sound \"Two\": slot i dyfishuar me \"One\"", "[error] Sound \"Two\": the same slot as \"One\""},
        {"[error] Sound \"Three\": slot i dyfishuar me \"Two\"", "[error] Sound \"Three\": the same slot as \"Two\""},
        {"[error] PCM/RAM04.PCM: sample \"Kick\" ka bankën 1 në hyrje, skedari pret 3",
         "[error] PCM/RAM04.PCM: sample \"Kick\" has bank 1 in its entry, the file expects 3"},
        {"[error] PCM/RAM04.PCM: sample \"Unused\" ka bankën 1 në hyrje, skedari pret 3",
         "[error] PCM/RAM04.PCM: sample \"Unused\" has bank 1 in its entry, the file expects 3"},
        {"[error] PCM/RAM04.PCM: sample \"Unused\": gjatësia e të dhënave s'përputhet",
         "[error] PCM/RAM04.PCM: sample \"Unused\": the length of its data does not match"},
        {"[error] PCM/RAM04.PCM: sample \"Unused\" në të njëjtin vend me \"Kick\"",
         "[error] PCM/RAM04.PCM: sample \"Unused\" at the same place as \"Kick\""},
    };
    shell::setCurrentLanguage("en");
    const std::vector<RawIntegrityIssue> issues = checkUserResources(scratch / "A.SET");
    ASSERT_EQ(issues.size(), std::size(rows)) << ::testing::PrintToString(textsOf(issues));
    for (std::size_t i = 0; i < issues.size(); ++i) {
        SCOPED_TRACE(rows[i].sq);
        EXPECT_EQ(issues[i].textForm(), rows[i].sq);
        EXPECT_EQ(issues[i].textForm(in("sq")), rows[i].sq);
        EXPECT_EQ(issues[i].textForm(in("en")), rows[i].en);
    }

    // Resources that do not read at all stand under the check's own name, translated as the rest.
    const std::vector<RawIntegrityIssue> faults = checkUserResources(scratch / "B.SET");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults[0].textForm().starts_with("[error] burimet USER: nuk lexohen: ")) << faults[0].textForm();
    EXPECT_TRUE(faults[0].textForm(in("en")).starts_with("[error] the USER resources: cannot be read: "))
        << faults[0].textForm(in("en"));
}

} // namespace
} // namespace brovane::analysis
