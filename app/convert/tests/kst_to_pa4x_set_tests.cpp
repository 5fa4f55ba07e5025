// A Pa5X set written as a new Pa4X set: where each style lands (bank, slot, bank number) with and without a
// placement, the notices of the run, an occupied target refused before anything is written, and no set folder or
// work folder left behind by a run that fails or has nothing to save.
#include "app/convert/kst_to_pa4x_set.h"

#include "app/convert/kst_styles_into_pa4x_set.h"
#include "app/convert/style_pads.h"
#include "app/convert/template_style.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_marks.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_template_sets.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/pa5x_style_pad_fixtures.h"
#include "testing/pa5x_whole_set_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

const formats::KorfItem& os3Template()
{
    static const formats::KorfItem style = bt::templateStyleOf(bt::conversionStyleFixture());
    return style;
}

// A style of one bar of drums: quick to convert when a test needs many.
formats::ByteVector smallStyle(const std::string& name)
{
    bt::KstStyleSpec spec;
    spec.name = name;
    spec.elements = {{"Var1", 4, 2, {{"Drum.pdc", bt::kstClipMidi({{{0, 36, 100, 96}}}), bt::kstClipDescription()}}}};
    return bt::kstStyleArchive(spec);
}

// The system temporary folder moved into a folder of the test's own while it lives, so that the work folders a
// run makes (and leaves, when it does) can be seen without other processes' folders.
class OwnTemporaryPlace {
  public:
    explicit OwnTemporaryPlace(const fs::path& place) : m_place(place)
    {
        fs::create_directories(place);
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", place.c_str(), 1);
    }
    ~OwnTemporaryPlace()
    {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::vector<std::string> leftovers() const { return bt::entryNames(m_place); }

  private:
    fs::path m_place;
    std::optional<std::string> m_old;
};

struct StoredStyle {
    std::string name;
    std::vector<int> bankBytes; // of every record
};

std::map<int, StoredStyle> stylesOf(const formats::SetDocument& set, const std::string& bankKey)
{
    std::map<int, StoredStyle> out;
    const formats::StyleBank* bank = merge::findBank(set, bankKey);
    if (bank == nullptr)
        return out;
    for (const formats::KorfItem& item : bank->file.items) {
        StoredStyle& style = out[item.slot()];
        style.name = formats::korfRecordName(item.entries.at(0).record);
        for (const formats::KorfEntry& entry : item.entries)
            style.bankBytes.push_back(formats::korfRecordBank(entry.record.view()));
    }
    return out;
}

TEST(KstStylesIntoPa4xSet, WithoutAPlacementFoldersNameTheBanksAndAFullBankRefusesTheRest)
{
    bt::ScratchFolder scratch;
    const fs::path kstFolder = scratch / "A.KST";
    const std::string longName = "A Very Long Ballad Name For The Keyboard";
    bt::FileTree files{{"Bare.stg", smallStyle("Bare")},
                       {"STYLE/Favorite 02/1 Ballad.stg", smallStyle(longName)},
                       {"STYLE/Broken/1 Broken.stg", bt::bytesOf("not an archive")}};
    // Written so that neither the listing nor the names give compareKstFilePaths' order: 2 comes before 10.
    for (int n = 48; n >= 1; --n)
        files["STYLE/User 01/" + std::to_string(n) + " S" + std::to_string(n) + ".stg"] =
            smallStyle("S" + std::to_string(n));
    bt::writeTree(kstFolder, files);
    const formats::KstDocument kst = formats::readKstDocument(kstFolder);

    formats::SetDocument output = formats::newEmptySetDocument();
    SetConversionReport report;
    const std::vector<ConvertedStyleRef> placed =
        writeKstStylesIntoPa4xSet(kst, os3Template(), std::nullopt, std::nullopt, output, report);

    // The bare file lies in the folder "User 01" and comes first; the numbered ones follow by number.
    const std::map<int, StoredStyle> user01 = stylesOf(output, "USER01.STY");
    ASSERT_EQ(user01.size(), 48u);
    EXPECT_EQ(user01.at(0).name, "Bare");
    for (int slot = 1; slot < 48; ++slot) {
        EXPECT_EQ(user01.at(slot).name, "S" + std::to_string(slot)) << slot;
        EXPECT_EQ(user01.at(slot).bankBytes, std::vector<int>(user01.at(slot).bankBytes.size(), 17)) << slot;
    }
    // A name longer than the keyboard shows is cut to its 16 characters, and the style converts.
    const std::map<int, StoredStyle> favorite = stylesOf(output, "FAVORITE02.STY");
    ASSERT_EQ(favorite.size(), 1u);
    EXPECT_EQ(favorite.at(0).name, "A Very Long Ball");
    ASSERT_FALSE(favorite.at(0).bankBytes.empty());
    EXPECT_EQ(favorite.at(0).bankBytes, std::vector<int>(favorite.at(0).bankBytes.size(), 21));

    ASSERT_EQ(report.notConverted.size(), 2u);
    EXPECT_EQ(report.notConverted[0].rfind("\"1 Broken\": ", 0), 0u) << report.notConverted[0];
    EXPECT_EQ(report.notConverted[1], "\"S48\": S'ka slot të lirë te USER01.STY");
    ASSERT_EQ(report.convertedStyles.size(), 49u);
    EXPECT_EQ(report.convertedStyles[0], "\"Bare\" → USER01.STY/1 \"Bare\"");
    EXPECT_EQ(report.convertedStyles[1], "\"" + longName + "\" → FAVORITE02.STY/1 \"A Very Long Ball\"");
    EXPECT_EQ(report.convertedStyles[2], "\"S1\" → USER01.STY/2 \"S1\"");
    EXPECT_TRUE(report.closingNotes.empty());
    ASSERT_EQ(placed.size(), 49u);
    EXPECT_EQ(placed[1].styleFile, "STYLE/Favorite 02/1 Ballad.stg");
    EXPECT_EQ(placed[1].bankKey, "FAVORITE02.STY");
    EXPECT_EQ(placed[1].slot, 0);
}

TEST(KstStylesIntoPa4xSet, AnOldTemplateDrawsTheNoticeAndTheRunGoesOn)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/User 01/1 Pop.stg", smallStyle("Pop")}});
    const formats::KstDocument kst = formats::readKstDocument(scratch / "A.KST");
    const formats::KorfItem old = bt::templateStyleOf(bt::conversionStyleFixture(), {1, true, 0x0902});
    ASSERT_EQ(templateStyleScore(old), 1);
    const std::string oldName = formats::korfRecordName(old.entries.at(0).record);

    struct Case {
        const formats::KorfItem* templateStyle;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {&os3Template(), {}},
        {&old,
         {"Shablloni \"" + oldName +
          "\" nuk është në formatin që shkruan Pa4X me OS 3. Për rezultat të sigurt zgjidh si shabllon një set të "
          "ruajtur nga vetë organoja."}},
    };
    for (const Case& c : cases) {
        formats::SetDocument output = formats::newEmptySetDocument();
        SetConversionReport report;
        writeKstStylesIntoPa4xSet(kst, *c.templateStyle, std::nullopt, std::nullopt, output, report);
        EXPECT_EQ(report.closingNotes, c.notes);
        EXPECT_EQ(report.convertedStyles, std::vector<std::string>{"\"Pop\" → USER01.STY/1 \"Pop\""});
        EXPECT_TRUE(report.notConverted.empty());
    }
}

// A Pa4X set to take containers from: long-record samples, a multisample file, pads and keyboard sets.
formats::SetDocument templateSetIn(const fs::path& folder)
{
    return bt::writePa4xTemplateSet(folder);
}

TEST(Pa4xSetFromKst, AnythingAtTheTargetIsRefusedBeforeAnythingIsWritten)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/User 01/1 Pop.stg", smallStyle("Pop")}});
    const formats::KstDocument kst = formats::readKstDocument(scratch / "A.KST");
    const formats::SetDocument templateSet = templateSetIn(scratch / "T.SET");
    const OwnTemporaryPlace temporary(scratch / "tmp");

    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> occupants{
        {"a set folder",
         [](const fs::path& p) {
             bt::writeTree(p, {{"STYLE/USER01.STY", bt::bytesOf("mine")}});
         }},
        {"a file",
         [](const fs::path& p) {
             bt::writeTree(p.parent_path(), {{p.filename(), bt::bytesOf("mine")}});
         }},
        {"a link to nowhere", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }},
    };
    for (const auto& [what, make] : occupants) {
        SCOPED_TRACE(what);
        const fs::path target = scratch / (what + ".SET");
        make(target);
        const std::optional<bt::FileTree> before =
            fs::is_directory(fs::symlink_status(target)) ? std::optional(bt::readTree(target)) : std::nullopt;
        try {
            convertKstToPa4xSet(kst, os3Template(), target, false, templateSet);
            ADD_FAILURE() << "no error";
        }
        catch (const formats::SetFileError& error) {
            EXPECT_EQ(std::string(error.what()), "Dosja ekziston tashmë");
            EXPECT_EQ(error.path(), target);
        }
        if (before) {
            EXPECT_EQ(bt::readTree(target), *before);
        }
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

TEST(Pa4xSetFromKst, StylesThatDoNotReadGiveTheirLinesAndAnEmptySet)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch / "A.KST", {{"STYLE/User 01/1 One.stg", bt::bytesOf("broken")},
                                      {"STYLE/User 02/1 Two.stg", bt::bytesOf("broken too")}});
    const formats::KstDocument kst = formats::readKstDocument(scratch / "A.KST");
    const formats::SetDocument templateSet = templateSetIn(scratch / "T.SET");
    const OwnTemporaryPlace temporary(scratch / "tmp");

    const SetConversionReport report = convertKstToPa4xSet(kst, os3Template(), scratch / "A.SET", false, templateSet);
    ASSERT_EQ(report.notConverted.size(), 2u);
    EXPECT_EQ(report.notConverted[0].rfind("\"1 One\": ", 0), 0u) << report.notConverted[0];
    EXPECT_EQ(report.notConverted[1].rfind("\"1 Two\": ", 0), 0u) << report.notConverted[1];
    EXPECT_TRUE(report.convertedStyles.empty());
    EXPECT_TRUE(report.convertedPads.empty());
    EXPECT_TRUE(report.convertedKeyboardSets.empty());
    EXPECT_TRUE(report.problems.empty());
    ASSERT_FALSE(report.closingNotes.empty());
    EXPECT_EQ(report.closingNotes.back(), kPa4xSetClosingText);
    // A set comes out of a set even when nothing passed: the empty one, that reads back whole.
    EXPECT_TRUE(fs::is_directory(scratch / "A.SET"));
    const formats::SetDocument written = formats::readSetDocument(scratch / "A.SET");
    EXPECT_TRUE(written.warnings.empty());
    EXPECT_EQ(written.banks.size(), 1u);
    EXPECT_TRUE(temporary.leftovers().empty());
}

TEST(Pa4xSetFromKst, WhatTheTemplateOrTheSourceCannotGiveIsOneLineAndTheSetIsStillSaved)
{
    const bt::FixtureResources pa5x = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    const bt::FixtureResources pa4x = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const bt::Bytes kmpPayload = bt::kmpPayload(pa5x);
    const bt::Bytes twoEntries = bt::KorfBankBuilder(bt::KorfBankBuilder::Form::Long)
                                     .add({"RAM", 5, 1, 0}, 0x1106, kmpPayload)
                                     .add({"RAM 2", 5, 1, 1}, 0x1106, kmpPayload)
                                     .build();
    const bt::Bytes compactPcm =
        bt::KorfBankBuilder(bt::KorfBankBuilder::Form::Compact)
            .add({"Short", 6, 0, 0}, 0x1200, bt::pcmSampleBody(bt::ResourceLayout::Pa4X, pa4x.samples[1]))
            .build();
    bt::FileTree withCompactPcm = bt::pa4xTemplateSetFiles({.resources = false});
    withCompactPcm["PCM/RAM01.PCM"] = compactPcm;
    struct Case {
        const char* name;
        bt::FileTree kstFiles;                     // beside one style
        std::optional<bt::FileTree> templateFiles; // none: a template set without a folder; empty: a whole set
        std::vector<std::string> SetConversionReport::*list;
        std::string line;
    };
    const Case cases[] = {
        {"a template set without a folder",
         {},
         std::nullopt,
         &SetConversionReport::closingNotes,
         "Sounds dhe samples s'u konvertuan: mungon SET-i shabllon."},
        {"a template without full-record samples",
         {},
         withCompactPcm,
         &SetConversionReport::closingNotes,
         "Sounds dhe samples s'u konvertuan: SET-i shabllon s'ka PCM në format të plotë."},
        {"a multisample file in the Pa4X layout",
         {{"MULTISMP/RAM.KMP", bt::kmpContainer(pa4x)}},
         bt::FileTree{},
         &SetConversionReport::notConverted,
         "MULTISMP/RAM.KMP: KMP-ja nuk është Pa5X"},
        {"a template without a pad bank",
         {{"PAD/User 01/Hit.pdc", bt::kstPadArchive(bt::kstClipMidi({{{0, 60, 100, 96}}}, 96))}},
         bt::pa4xTemplateSetFiles({.pads = bt::TemplatePadForm::none}),
         &SetConversionReport::closingNotes,
         "Pads s'u konvertuan: SET-i shabllon s'ka një bank PAD të lexueshëm (format 0501) për ta përdorur si "
         "strukturë."},
        {"a multisample bank of two entries",
         {{"MULTISMP/RAM.KMP", twoEntries}},
         bt::FileTree{},
         &SetConversionReport::notConverted,
         "MULTISMP/RAM.KMP: KMP-ja ka 2 hyrje në vend të një"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::ScratchFolder scratch;
        bt::FileTree kstFiles = c.kstFiles;
        kstFiles["STYLE/User 01/1 Pop.stg"] = smallStyle("Pop");
        bt::writeTree(scratch / "A.KST", kstFiles);
        formats::SetDocument templateSet = formats::newEmptySetDocument();
        if (c.templateFiles) {
            if (c.templateFiles->empty())
                bt::writePa4xTemplateSet(scratch / "T.SET");
            else
                bt::writeTree(scratch / "T.SET", *c.templateFiles);
            templateSet = formats::readSetDocument(scratch / "T.SET");
        }
        const SetConversionReport report = convertKstToPa4xSet(formats::readKstDocument(scratch / "A.KST"),
                                                               os3Template(), scratch / "A.SET", false, templateSet);
        const std::vector<std::string>& lines = report.*c.list;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1);
        // The report names a Pad bank only for pads it wrote.
        EXPECT_FALSE(std::any_of(report.details.begin(), report.details.end(),
                                 [](const std::string& line) { return line.starts_with("Banka e Pads: "); }))
            << "pads written: " << report.convertedPads.size();
        EXPECT_EQ(report.convertedStyles, std::vector<std::string>{"\"Pop\" → USER01.STY/1 \"Pop\""});
        EXPECT_EQ(formats::readSetDocument(scratch / "A.SET").styleCount(), 1);
    }
}

TEST(Pa4xSetFromKst, ARunThatFailsToStageItsSamplesOrToSaveLeavesNoSetAndNoWorkFolder)
{
    for (const bool staging : {true, false}) {
        SCOPED_TRACE(staging ? "the samples cannot be staged" : "the set cannot be saved");
        bt::ScratchFolder scratch;
        bt::writeWholePa5xSet(scratch / "A.KST");
        const formats::KstDocument kst = formats::readKstDocument(scratch / "A.KST");
        const formats::SetDocument templateSet = templateSetIn(scratch / "T.SET");
        const OwnTemporaryPlace temporary(scratch / "tmp");
        bt::writeTree(scratch.path(), {{"file", bt::bytesOf("x")}});
        if (staging) {
            // No work folder can be made for the sample banks, staged while the styles convert: the temporary
            // folder is a file.
            ::setenv("TMPDIR", (scratch / "file").c_str(), 1);
            EXPECT_THROW(writePa4xSetFromKst(kst, os3Template(), scratch / "A.SET", false, false, templateSet),
                         std::filesystem::filesystem_error);
        }
        else {
            // The target's parent is a file: the save cannot make its folder, after every bank was built.
            EXPECT_THROW(convertKstToPa4xSet(kst, os3Template(), scratch / "file" / "A.SET", false, templateSet),
                         std::exception);
        }
        EXPECT_EQ(bt::entryNames(scratch.path()), (std::vector<std::string>{"A.KST", "T.SET", "file", "tmp"}));
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

// The pad assignments of the first style of a bank as (bank, slot) pairs.
std::vector<std::pair<int, int>> padLinksOf(const formats::SetDocument& set, const std::string& bankKey, int slot)
{
    std::vector<std::pair<int, int>> links;
    const formats::StyleBank* bank = merge::findBank(set, bankKey);
    if (bank == nullptr || bank->file.itemAtSlot(slot) == nullptr)
        return links;
    for (const StylePadRef& ref : stylePadRefs(*bank->file.itemAtSlot(slot)))
        links.emplace_back(ref.bank, ref.slot);
    return links;
}

TEST(Pa4xSetFromKst, AWholeSetIsSavedWithItsBanksNumberedItsSoundsRepointedAndItsStylePadsLinked)
{
    bt::ScratchFolder scratch;
    const bt::WholePa5xSet source = bt::writeWholePa5xSet(scratch / "A.KST");
    const formats::KstDocument kst = formats::readKstDocument(scratch / "A.KST");
    const formats::SetDocument templateSet = templateSetIn(scratch / "T.SET");
    const OwnTemporaryPlace temporary(scratch / "tmp");
    // A template whose settings assign four pads, so that the style pads can be linked.
    const formats::KorfItem templateStyle = bt::pa4xStyleWithPadRecords(4);

    const fs::path target = scratch / "A.SET";
    const SetConversionReport report = convertKstToPa4xSet(kst, templateStyle, target, false, templateSet);
    // The fixture's keyboard set "Grand" holds no part MIDI: its parts keep the template's Sounds, two of them USER
    // Sounds the new set does not hold, and the read-back check says so.
    EXPECT_EQ(report.problems, std::vector<std::string>{"KEYBOARDSET/USER01.PRF/1 \"Grand\" thërret tinguj USER që "
                                                        "seti nuk i ka (USER01.PCG/4, USER01.PCG/5); organoja nuk i "
                                                        "gjen"});
    EXPECT_TRUE(report.notConverted.empty()) << report.notConverted.front();
    // The samples at bank 120 and at slot 200 move into the 99 banks; the stereo one is made mono.
    for (const char* line : {"2 samples u zhvendosën brenda 99 bankave të Pa4X.",
                             "1 samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample."})
        EXPECT_NE(std::find(report.details.begin(), report.details.end(), line), report.details.end()) << line;
    // The placement names the banks: "Favorite 02" and "User 01" own their standard names, "Latin" takes the first
    // one still free.
    EXPECT_EQ(report.convertedStyles, (std::vector<std::string>{
                                          "\"Ballad\" → FAVORITE02.STY/1 \"Ballad\"",
                                          "\"Swing\" → FAVORITE02.STY/2 \"Swing\"",
                                          "\"Salsa\" → FAVORITE01.STY/1 \"Salsa\"",
                                          "\"Pop\" → USER01.STY/1 \"Pop\"",
                                      }));
    // "Brass Hits", carried by two styles, is taken out once.
    EXPECT_EQ(report.convertedPads, (std::vector<std::string>{
                                        "\"Brass Hits\" → USER02.PAD/1 \"Brass Hits\"",
                                        "\"Strings Pad\" → USER02.PAD/2 \"Strings Pad\"",
                                        "\"Stab\" → USER02.PAD/3 \"Stab\"",
                                        "\"Hit\" → USER01.PAD/1 \"Hit\"",
                                    }));
    EXPECT_TRUE(std::any_of(report.details.begin(), report.details.end(),
                            [](const std::string& line) { return line.starts_with("Banka e Pads: "); }));
    EXPECT_EQ(report.convertedKeyboardSets, std::vector<std::string>{"\"1 Grand\" → USER01.PRF/1 \"Grand\""});
    ASSERT_FALSE(report.closingNotes.empty());
    EXPECT_EQ(report.closingNotes.back(), kPa4xSetClosingText);
    EXPECT_TRUE(temporary.leftovers().empty());

    const formats::SetDocument saved = formats::readSetDocument(target);
    for (const auto& [bank, number] :
         std::vector<std::pair<std::string, int>>{{"FAVORITE01.STY", 20}, {"FAVORITE02.STY", 21}, {"USER01.STY", 17}}) {
        SCOPED_TRACE(bank);
        const std::map<int, StoredStyle> styles = stylesOf(saved, bank);
        ASSERT_FALSE(styles.empty());
        for (const auto& [slot, style] : styles)
            EXPECT_EQ(style.bankBytes, std::vector<int>(style.bankBytes.size(), number)) << style.name;
    }
    // Each style's pads point at the pads of their names in USER02.PAD (bank 21); unnamed ones at no pad.
    const std::pair<int, int> none{kNoPadBank, kNoPadBank};
    EXPECT_EQ(padLinksOf(saved, "FAVORITE02.STY", 0), (std::vector<std::pair<int, int>>{{21, 0}, {21, 1}, none, none}));
    EXPECT_EQ(padLinksOf(saved, "FAVORITE02.STY", 1), (std::vector<std::pair<int, int>>{{21, 0}, {21, 2}, none, none}));
    EXPECT_EQ(padLinksOf(saved, "USER01.STY", 0), (std::vector<std::pair<int, int>>{none, none, none, none}));
    // USER07 has no Pa4X bank: its Sound went to the first free program of bank 9, and Salsa calls it there.
    merge::StyleMarks marks;
    const std::set<formats::SoundAddress> called = merge::styleSoundAddresses(saved, marks);
    EXPECT_FALSE(called.contains(source.movedSound));
    EXPECT_TRUE(called.contains(formats::SoundAddress{121, 64, 1}));
    const std::vector<std::string> files = [&] {
        std::vector<std::string> paths;
        for (const formats::SetFileRef& file : saved.files)
            paths.push_back(file.relativePath);
        return paths;
    }();
    for (const char* expected :
         {"SOUND/USER01.PCG", "MULTISMP/RAM.KMP", "PCM/RAM01.PCM", "PAD/USER02.PAD", "KEYBOARDSET/USER01.PRF"})
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;

    // With one bank only, the keyboard sets and the pads no style names stay behind.
    const SetConversionReport narrowed = convertKstToPa4xSet(kst, templateStyle, scratch / "B.SET", true, templateSet);
    EXPECT_EQ(narrowed.convertedStyles.size(), 4u);
    EXPECT_EQ(narrowed.convertedPads.size(), 3u);
    EXPECT_TRUE(narrowed.convertedKeyboardSets.empty());
    EXPECT_TRUE(temporary.leftovers().empty());
}

} // namespace
} // namespace brovane::convert
