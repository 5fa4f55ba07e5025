// The integrity report: the classification of raw issues, the judgement of style names, the sort and the summary.
#include "app/analysis/integrity_report.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/shell/translate.h"

#include "testing/korf_builder.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::analysis {
namespace {

using testing::KorfBankBuilder;

TEST(IntegrityFinding, TheFirstMatchingWordClassifiesTheRawIssue)
{
    struct Case {
        RawIntegrityIssue issue;
        Severity severity;
        std::string title;
        std::string hintStart;
    };
    const std::vector<Case> cases = {
        {{IssueLevel::error, "A.STY", "checksum i pasaktë te 1 hyrje: X; OC31"},
         Severity::error,
         "Hyrje me kontroll të pasaktë: A.STY",
         "Ky skedar mund"},
        {{IssueLevel::error, "B.PCG", "OC31 GABIM: OC31 truncated"},
         Severity::error,
         "Të dhëna të dëmtuara: B.PCG",
         "Stili ose skedari"},
        {{IssueLevel::error, "U/2 \"S\"", "slot i dyfishuar"},
         Severity::error,
         "Dy elemente në të njëjtin vend: U/2 \"S\"",
         "Hiq ose"},
        {{IssueLevel::warning, "KMP", "2 samples mungojnë"},
         Severity::warning,
         "Burime që mungojnë: KMP",
         "Disa tinguj"},
        {{IssueLevel::info, "Set", "Lidhja u anashkalua; lidhje simbolike"},
         Severity::warning,
         "Lidhje e anashkaluar: Set",
         "Dosja përmban"},
        {{IssueLevel::info, "P/X.PAD", "directory jo 0501; checksum-i"},
         Severity::info,
         "Hyrje me kontroll të pasaktë: P/X.PAD",
         "Ky skedar"},
        {{IssueLevel::info, "P/Y.PAD", "diçka tjetër"}, Severity::info, "P/Y.PAD", "diçka tjetër"},
        {{IssueLevel::error, "Z.STY", "Not a KORF bank"}, Severity::error, "Problem në Z.STY", "Skedari s'lexohet"},
        // Sorted by the source text: a name that holds one of the words does not move the finding, the message of
        // a file passed over does.
        {{IssueLevel::error, "Sound \"Mungon\"", "slot i dyfishuar me {o}", {{"o", "\"checksum\""}}, {}},
         Severity::error,
         "Dy elemente në të njëjtin vend: Sound \"Mungon\"",
         "Hiq ose"},
        {{IssueLevel::error, "Set", "{f}: lidhje simbolike, u anashkalua", {{"f", "PAD/checksum.PAD"}}, {}},
         Severity::warning,
         "Lidhje e anashkaluar: Set",
         "Dosja përmban"},
        {{IssueLevel::error, "PCM/RAM01.PCM", "{e}; u anashkalua", {{"e", "OC31 checksum mismatch"}}, {}},
         Severity::error,
         "Hyrje me kontroll të pasaktë: PCM/RAM01.PCM",
         "Ky skedar"},
        {{IssueLevel::error,
          "MULTISMP/RAM.KMP",
          "multisample {list}; u anashkalua",
          {},
          {{"{m}: mungon", {{"m", "X"}}}}},
         Severity::error,
         "Problem në MULTISMP/RAM.KMP",
         "Skedari s'lexohet"},
    };
    for (const Case& c : cases) {
        const IntegrityFinding finding = IntegrityFinding::fromRawIssue(c.issue);
        EXPECT_EQ(finding.severity, c.severity) << c.issue.textForm();
        EXPECT_EQ(finding.filledTitle(), c.title);
        EXPECT_EQ(finding.hint.rfind(c.hintStart, 0), 0u) << finding.hint;
        EXPECT_EQ(finding.detail, c.issue.textForm());
    }
}

// A finding translates as the page shows it: the fault's text whole, and a path that is the check's own name for what
// it looked at; the detail the logs keep stays in Albanian.
TEST(IntegrityFinding, TitleAndDetailReadInTheLanguageShown)
{
    const auto in = [](const char* language) {
        return [language](std::string_view text, const shell::TextParams& params) {
            return shell::translateTo(language, text, params);
        };
    };
    const IntegrityFinding named = IntegrityFinding::fromRawIssue(
        {IssueLevel::error, "burimet USER", "nuk lexohen: {e}", {{"e", "No such folder"}}, {}, true});
    EXPECT_EQ(named.translatedTitle(in("sq")), "Problem në burimet USER");
    EXPECT_EQ(named.translatedTitle(in("en")), "A problem in the USER resources");
    EXPECT_EQ(named.translatedDetail(in("en")), "[error] the USER resources: cannot be read: No such folder");
    EXPECT_EQ(named.detail, "[error] burimet USER: nuk lexohen: No such folder");
    // A file's path stays as it is, whatever words it holds.
    const IntegrityFinding file = IntegrityFinding::fromRawIssue({IssueLevel::error,
                                                                  "burimet USER/X.PCM",
                                                                  "sample {s}: gjatësia e të dhënave s'përputhet",
                                                                  {{"s", "\"A\""}},
                                                                  {}});
    EXPECT_EQ(file.translatedTitle(in("en")), "A problem in burimet USER/X.PCM");
    EXPECT_EQ(file.translatedDetail(in("en")),
              "[error] burimet USER/X.PCM: sample \"A\": the length of its data does not match");
}

formats::SetDocument documentWithStyles(const std::vector<std::pair<std::string, std::uint8_t>>& user01,
                                        const std::vector<std::pair<std::string, std::uint8_t>>& user02 = {})
{
    const auto bank = [](const std::string& key, const std::vector<std::pair<std::string, std::uint8_t>>& styles) {
        KorfBankBuilder builder;
        for (const auto& [name, slot] : styles)
            builder.addRaw(testing::longRecord({name, 2, 17, slot}), testing::chunk(0x0600, 0, 0x18, {1, 2, 3, 4}));
        return formats::StyleBank{key, formats::readKorfContainer(formats::SharedBytes(builder.build()))};
    };
    std::vector<formats::StyleBank> banks{bank("USER01.STY", user01)};
    if (!user02.empty())
        banks.push_back(bank("user02.sty", user02));
    return formats::SetDocument(std::nullopt, "Provë", "STYLE", std::move(banks), {}, {});
}

std::vector<std::string> titles(const IntegrityReport& report)
{
    std::vector<std::string> out;
    for (const IntegrityFinding& finding : report.findings)
        out.push_back(finding.filledTitle());
    return out;
}

TEST(IntegrityReport, StyleNamesAreJudgedByLengthCharactersAndRepetition)
{
    struct Case {
        std::string name;
        bool warned;
    };
    const std::vector<Case> cases = {
        {std::string(16, 'a'), false},
        {std::string(17, 'b'), false},
        {std::string(28, 'c'), false},
        {"   ", true},
        {"Këngë", true},
        {std::string("Tab\tName"), true},
    };
    for (const Case& c : cases) {
        const IntegrityReport report = integrityReportOf(documentWithStyles({{c.name, 0}}), {});
        const bool warned = report.countBySeverity(Severity::warning) == 1;
        EXPECT_EQ(warned, c.warned) << '"' << c.name << '"' << ::testing::PrintToString(titles(report));
        if (c.warned) {
            EXPECT_EQ(report.findings.front().filledTitle(),
                      "Emër me shenja të pazakonta: \"" + c.name + "\" (USER01/1)");
        }
    }

    const IntegrityReport repeated =
        integrityReportOf(documentWithStyles({{"Pop", 0}, {"Rock", 3}}, {{" pop", 1}, {"POP", 6}}), {});
    EXPECT_EQ(repeated.styleCount, 4);
    EXPECT_EQ(titles(repeated), (std::vector<std::string>{"I njëjti emër në 3 vende: USER01/1, USER02/2, USER02/7",
                                                          "Kontrollet strukturore kaluan"}));
}

TEST(IntegrityReport, FindingsAreSortedWorstFirstAndSummedUp)
{
    const RawIntegrityIssue info{IssueLevel::info, "P/X.PAD", "shënim"};
    const RawIntegrityIssue error1{IssueLevel::error, "A.STY", "struktura KORF e prishur"};
    const RawIntegrityIssue error2{IssueLevel::error, "B.STY", "OC31 GABIM: OC31 truncated"};
    struct Case {
        formats::SetDocument document;
        std::vector<RawIntegrityIssue> issues;
        std::vector<std::string> titles;
        SummaryText summary;
    };
    const std::vector<Case> cases = {
        {documentWithStyles({{"Pop", 0}}),
         {},
         {"Kontrollet strukturore kaluan"},
         {"Struktura e SET-it është në rregull", {}}},
        {formats::SetDocument(std::nullopt, "Bosh", "STYLE", {}, {}, {}),
         {info},
         {"SET-i s'ka asnjë stil", "P/X.PAD", "Kontrollet strukturore kaluan"},
         {"Struktura në rregull, me {n} {n|paralajmërim|paralajmërime}", {{"n", "1"}}}},
        {documentWithStyles({{"Pop", 0}, {"pop", 1}}),
         {info, error1, error2},
         {"Problem në A.STY", "Të dhëna të dëmtuara: B.STY", "I njëjti emër në 2 vende: USER01/1, USER01/2", "P/X.PAD"},
         {"{n} {n|problem duhet zgjidhur|probleme duhen zgjidhur} para ngarkimit në tastierë", {{"n", "2"}}}},
    };
    for (const Case& c : cases) {
        const IntegrityReport report = integrityReportOf(c.document, c.issues);
        EXPECT_EQ(titles(report), c.titles);
        EXPECT_EQ(report.summary(), c.summary);
    }
}

// The summary's count reads by number in both languages: one problem, two problems; one warning, two warnings.
TEST(IntegrityReport, TheSummaryReadsByCountInBothLanguages)
{
    const auto issues = [](IssueLevel level, int n) {
        std::vector<RawIntegrityIssue> out;
        for (int i = 0; i < n; ++i)
            out.push_back({level, "P/X" + std::to_string(i) + ".PAD", "shënim"});
        return out;
    };
    const struct {
        IssueLevel level;
        int count;
        const char* albanian;
        const char* english;
    } cases[] = {
        {IssueLevel::error, 1, "1 problem duhet zgjidhur para ngarkimit në tastierë",
         "1 problem must be fixed before loading on the keyboard"},
        {IssueLevel::error, 2, "2 probleme duhen zgjidhur para ngarkimit në tastierë",
         "2 problems must be fixed before loading on the keyboard"},
        {IssueLevel::warning, 1, "Struktura në rregull, me 1 paralajmërim", "Structure in order, with 1 warning"},
        {IssueLevel::warning, 2, "Struktura në rregull, me 2 paralajmërime", "Structure in order, with 2 warnings"},
    };
    for (const auto& c : cases) {
        const auto [source, values] =
            integrityReportOf(documentWithStyles({{"Pop", 0}}), issues(c.level, c.count)).summary();
        const shell::TextParams params(values.begin(), values.end());
        EXPECT_EQ(shell::translateTo("sq", source, params), c.albanian) << c.count;
        EXPECT_EQ(shell::translateTo("en", source, params), c.english) << c.count;
    }
}

TEST(IntegrityReport, TheDirectAndTheBackgroundFormAgree)
{
    const formats::SetDocument document = documentWithStyles({{"Pop", 0}, {"Pop", 1}});
    const IntegrityReport direct = checkSetIntegrity(document, false).get();
    const IntegrityReport background = checkSetIntegrity(document).get();
    EXPECT_EQ(titles(direct), titles(background));
    EXPECT_EQ(direct.styleCount, 2);
    // The opaque styles do not decode: each is an error of the structure check.
    EXPECT_EQ(direct.countBySeverity(Severity::error), 2);
}

TEST(IntegrityReport, WithAnIndexTheUserSoundsAndSamplesAreJudged)
{
    namespace bt = brovane::testing;
    bt::ScratchFolder scratch;
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const auto& r = spec.resources;
    spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}},
                   {"Pad", 9, 1, {r.multisamples[1].id}},
                   {"Spare", 9, 5, {r.multisamples[1].id}}};
    bt::writeTree(scratch / "A.SET", bt::resourceSetFiles(spec));
    // Styles calling USER01 slots 1 to 3: the third has no Sound; "Spare" is called by none.
    bt::writeStyleBankCallingUserSounds(scratch / "A.SET" / "STYLE" / "USER01.STY", 3);
    std::filesystem::remove(scratch / "A.SET" / "MULTISMP" / "RAM.KMP"); // every sample unused then
    const formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(scratch / "A.SET");

    const IntegrityReport report = integrityReportOf(document, {}, index);
    EXPECT_EQ(report.soundCount, 3);
    EXPECT_EQ(report.sampleCount, 4);
    std::vector<std::string> userTitles;
    for (const IntegrityFinding& finding : report.findings)
        if (finding.filledTitle().find("USER") != std::string::npos ||
            finding.filledTitle().find("samples") != std::string::npos)
            userTitles.push_back(finding.filledTitle() + (finding.detail.empty() ? "" : " | " + finding.detail));
    ASSERT_EQ(userTitles.size(), 3u);
    EXPECT_EQ(userTitles[0], "1 referenca tingujsh USER pa Sound në këtë SET | 121,64,2");
    // Counts by their plural form in both languages.
    EXPECT_EQ(userTitles[1], "1 Sound USER s'përdoret nga asnjë stil i këtij SET-i");
    EXPECT_TRUE(userTitles[2].starts_with("4 samples s'përdoren nga asnjë multisample (0.0 MB)")) << userTitles[2];
    std::vector<std::string> english;
    for (const IntegrityFinding& finding : report.findings)
        if (finding.severity == Severity::info)
            english.push_back(shell::translateTo(
                "en", finding.title, shell::TextParams(finding.titleParams.begin(), finding.titleParams.end())));
    EXPECT_EQ(english, (std::vector<std::string>{"1 USER Sound is used by no style of this SET",
                                                 "4 samples are used by no multisample (0.0 MB)"}));

    // Without an index: none of them, nothing counted.
    const IntegrityReport plain = integrityReportOf(document, {});
    EXPECT_EQ(plain.soundCount, 0);
    for (const IntegrityFinding& finding : plain.findings)
        EXPECT_EQ(finding.filledTitle().find("USER"), std::string::npos) << finding.filledTitle();
}

} // namespace
} // namespace brovane::analysis
