// The Korg file viewer reached from the home screen's page bar: a keyboard-written bank listed a line per chunk, a
// file with no chunk structure and a damaged bank told so, a file too large or unreadable refused with a message;
// in Albanian and in English, grabbed to screenshots.
#include "app/analysis/korf_file_view.h"
#include "app/merge_screens/ui/korf_file_viewer.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/home_screen.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Shown {
    bool dialog = false;
    QString title;
    QString text;
    std::optional<QString> legend;     // the label above the text, when there is one
    std::vector<std::string> albanian; // texts of the dialog that look Albanian
};

struct KorfViewerRoad {
    explicit KorfViewerRoad(const std::string& language)
    {
        f.translator.setLanguage(language);
        addKorfFileViewer(home, &home);
        home.resize(1000, 600);
        home.show();
    }

    // Presses the page bar's viewer button with `file` picked; the report dialog, when one opens, is read, grabbed
    // as `shot` and closed.
    Shown view(const fs::path& file, const std::string& shot)
    {
        Shown shown;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            shown.dialog = true;
            EXPECT_EQ(dialog->objectName(), "textReportDialog");
            shown.title = dialog->windowTitle();
            if (auto* area = dialog->findChild<QPlainTextEdit*>("reportText"))
                shown.text = area->toPlainText();
            if (auto* legend = dialog->findChild<QLabel*>("reportLegend"))
                shown.legend = legend->text();
            shown.albanian = testing::albanianTextsShown(*dialog);
            const auto image = testing::saveScreenshot(*dialog, "korf-viewer", shot + "-" + f.translator.language());
            EXPECT_TRUE(image && testing::distinctColours(*image) > 2);
            dialog->accept();
        });
        f.fileDialogs.answerNext(file.string());
        auto* button = home.findChild<QToolButton*>(korfViewerKey);
        EXPECT_NE(button, nullptr);
        if (button != nullptr)
            button->click();
        return shown;
    }

    testing::PageContextFixture f;
    shell::HomeScreen home{f.context};
};

class KorfViewerInBothLanguages : public ::testing::TestWithParam<std::string> {};

TEST_P(KorfViewerInBothLanguages, AKeyboardWrittenBankIsListedAChunkPerLineThatTileTheFile)
{
    KorfViewerRoad road(GetParam());
    auto* button = road.home.findChild<QToolButton*>(korfViewerKey);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), road.f.translator(korfViewerTitle));

    for (const auto& [bank, shot] :
         {std::pair{corpus / "styles/pa600/simple_maqsum.SET/STYLE/FAVORITE01.STY", "style-bank"},
          std::pair{corpus / "sounds/pa600/dk_with9samples.SET/PCM/RAM01.PCM", "sample-bank"}}) {
        SCOPED_TRACE(bank.string());
        const Shown shown = road.view(bank, shot);
        ASSERT_TRUE(shown.dialog);
        EXPECT_TRUE(shown.albanian.empty() || GetParam() == "sq") << shown.albanian.front();
        EXPECT_EQ(shown.title.toStdString(),
                  road.f.translator(korfViewerReportTitle, {{"f", bank.filename().string()}}));
        // The columns are explained above the list, in the chosen language.
        ASSERT_TRUE(shown.legend);
        EXPECT_EQ(shown.legend->toStdString(), road.f.translator(analysis::korfColumnsLegendText));
        if (GetParam() == "en") {
            EXPECT_FALSE(testing::looksAlbanian(*shown.legend)) << shown.legend->toStdString();
        }
        // The chunks of a level follow one another from the first byte of their run to its last: the file for
        // the top level, a chunk's body for the chunks inside it (offsets within the file), a decoded body for the
        // chunks of an OC31 block (offsets within the decoded bytes).
        static const QRegularExpression lineForm(
            R"(^( *)@([0-9A-F]{8})  ([0-9A-F]{4})  v\d+ f[0-9A-F]{2}  (\d+) B(  OC31 → (\d+)B, checksum OK|  .+)?$)");
        struct Run {
            std::uint64_t next;
            std::uint64_t end;
        };
        std::vector<Run> runs{{0, fs::file_size(bank)}};
        std::optional<Run> lastBody;
        int deepest = 0;
        int nested = 0;
        for (const QString& line : shown.text.split('\n', Qt::SkipEmptyParts)) {
            const auto match = lineForm.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            const auto depth = static_cast<std::size_t>(match.captured(1).size() / 2);
            ASSERT_LE(depth, runs.size()) << line.toStdString();
            if (depth == runs.size()) {
                ASSERT_TRUE(lastBody) << line.toStdString();
                runs.push_back(*lastBody);
                ++nested;
            }
            for (std::size_t closed = runs.size(); closed > depth + 1; --closed) {
                EXPECT_EQ(runs.back().next, runs.back().end) << "a run ends before " << line.toStdString();
                runs.pop_back();
            }
            deepest = std::max(deepest, static_cast<int>(depth));
            const std::uint64_t offset = match.captured(2).toULongLong(nullptr, 16);
            const std::uint64_t size = match.captured(4).toULongLong();
            EXPECT_EQ(offset, runs.back().next) << line.toStdString();
            runs.back().next = offset + 8 + size;
            EXPECT_LE(runs.back().next, runs.back().end) << line.toStdString();
            lastBody = match.captured(6).isEmpty() ? Run{offset + 8, offset + 8 + size}
                                                   : Run{0, match.captured(6).toULongLong()};
        }
        for (; runs.size() > 1; runs.pop_back())
            EXPECT_EQ(runs.back().next, runs.back().end);
        EXPECT_EQ(runs.front().next, fs::file_size(bank));
        EXPECT_GT(nested, 1) << "the walk goes into the bodies made of chunks";
        EXPECT_LE(deepest, analysis::korfViewerDepth);
    }
    EXPECT_TRUE(road.f.interaction.told().empty());
}

TEST_P(KorfViewerInBothLanguages, AFileWithoutStructureOrCutShortIsToldAndLeftAsItWas)
{
    KorfViewerRoad road(GetParam());
    // Names in ASCII: the English dialog's title shows them.
    const fs::path text = road.f.folder.path() / "notes.STY";
    std::ofstream(text, std::ios::binary) << "Këto janë shënime, jo një bankë Korg.\n";
    std::string noise(1100, '\0');
    std::uint32_t seed = 7;
    for (char& byte : noise) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    const fs::path random = road.f.folder.path() / "NOISE.STY";
    std::ofstream(random, std::ios::binary) << noise;
    const fs::path empty = road.f.folder.path() / "EMPTY.PCM";
    std::ofstream{empty};
    // Copies of keyboard-written banks cut short: in the last chunk, in a compressed body, in the sample data.
    const auto cutCopy = [&](const fs::path& bank, std::size_t keep, const std::string& name) {
        const fs::path cut = road.f.folder.path() / name;
        std::ofstream(cut, std::ios::binary) << fileBytes(bank).substr(0, keep);
        return cut;
    };
    const fs::path emptyStyle = corpus / "styles/pa600/empty.SET/STYLE/FAVORITE01.STY";
    const fs::path style = corpus / "styles/pa600/simple_maqsum.SET/STYLE/FAVORITE01.STY";
    const fs::path samples = corpus / "sounds/pa600/dk_with9samples.SET/PCM/RAM01.PCM";

    struct Case {
        fs::path file;
        std::string shot;
        std::optional<std::uintmax_t> announced; // none: no known structure
    };
    const Case cases[] = {
        {text, "no-structure", std::nullopt},
        {random, "random-bytes", std::nullopt},
        {empty, "empty", std::nullopt},
        {cutCopy(emptyStyle, fs::file_size(emptyStyle) - 3, "CUT.STY"), "cut-short", fs::file_size(emptyStyle)},
        {cutCopy(style, 600, "HALF.STY"), "cut-short-compressed", fs::file_size(style)},
        {cutCopy(samples, fs::file_size(samples) - 20, "CUT.PCM"), "cut-short-samples", fs::file_size(samples)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const std::string before = fileBytes(c.file);
        const Shown shown = road.view(c.file, c.shot);
        ASSERT_TRUE(shown.dialog);
        EXPECT_EQ(shown.text.toStdString(),
                  c.announced ? road.f.translator(analysis::korfFileCutShortText, {{"n", std::to_string(before.size())},
                                                                                   {"m", std::to_string(*c.announced)}})
                              : road.f.translator(analysis::noKorfStructureText));
        EXPECT_FALSE(shown.legend) << "no columns to explain";
        EXPECT_TRUE(shown.albanian.empty() || GetParam() == "sq") << shown.albanian.front();
        if (GetParam() == "en") {
            EXPECT_FALSE(testing::looksAlbanian(shown.text)) << shown.text.toStdString();
        }
        EXPECT_EQ(fileBytes(c.file), before);
    }
    EXPECT_TRUE(road.f.interaction.told().empty());
}

TEST_P(KorfViewerInBothLanguages, ADamagedCompressedBodyIsNamedOnItsLineAndALongListEndsWithItsCut)
{
    KorfViewerRoad road(GetParam());
    // The style bank's compressed body with one byte changed near its end: the chunks still tile the file.
    std::string bytes = fileBytes(corpus / "styles/pa600/simple_maqsum.SET/STYLE/FAVORITE01.STY");
    const std::size_t body = bytes.find("OC31");
    ASSERT_NE(body, std::string::npos);
    const std::size_t bodySize =
        static_cast<unsigned char>(bytes[body - 4]) << 24 | static_cast<unsigned char>(bytes[body - 3]) << 16 |
        static_cast<unsigned char>(bytes[body - 2]) << 8 | static_cast<unsigned char>(bytes[body - 1]);
    bytes[body + bodySize - 6] = static_cast<char>(bytes[body + bodySize - 6] ^ 0x5A);
    const fs::path damaged = road.f.folder.path() / "OC31.STY";
    std::ofstream(damaged, std::ios::binary) << bytes;
    Shown shown = road.view(damaged, "damaged-compressed-body");
    ASSERT_TRUE(shown.dialog);
    const QString fault = QString::fromStdString(road.f.translator("OC31 GABIM: {e}", {{"e", ""}}));
    const QStringList faults = shown.text.split('\n').filter(fault);
    ASSERT_EQ(faults.size(), 1) << shown.text.toStdString();
    EXPECT_TRUE(faults.front().startsWith("  @")) << "the compressed chunk's own line";
    const Shown intact = road.view(corpus / "styles/pa600/simple_maqsum.SET/STYLE/FAVORITE01.STY", "intact");
    EXPECT_EQ(shown.text.count("checksum OK"), intact.text.count("checksum OK") - 1)
        << "the other compressed bodies still decode";
    if (GetParam() == "en") {
        EXPECT_FALSE(testing::looksAlbanian(shown.text)) << shown.text.toStdString();
    }

    // More chunks than the list holds: empty chunks one after another.
    const fs::path many = road.f.folder.path() / "MANY.PCM";
    const std::string emptyChunk("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
    std::ofstream out(many, std::ios::binary);
    for (std::size_t i = 0; i <= analysis::korfChunkDumpLineCap; ++i)
        out << emptyChunk;
    out.close();
    shown = road.view(many, "cut");
    ASSERT_TRUE(shown.dialog);
    const QStringList lines = shown.text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), analysis::korfChunkDumpLineCap + 1);
    EXPECT_EQ(lines.back().toStdString(),
              road.f.translator(analysis::korfListCutText, {{"n", std::to_string(analysis::korfChunkDumpLineCap)}}));
}

TEST_P(KorfViewerInBothLanguages, AFileTooLargeMissingOrNoFileIsRefusedWithAMessage)
{
    KorfViewerRoad road(GetParam());
    // Sparse: its size is over the limit, and nothing of it is read.
    const fs::path huge = road.f.folder.path() / "too-large.PCM";
    std::ofstream{huge};
    fs::resize_file(huge, analysis::korfViewerByteLimit + 1);
    const fs::path missing = road.f.folder.path() / "missing.STY";
    const fs::path folder = road.f.folder.path() / "dosje.SET";
    fs::create_directory(folder);

    struct Case {
        fs::path file;
        shell::MessageKind kind;
        std::string text;
    };
    for (const Case& c : {Case{huge, shell::MessageKind::warning, analysis::korfFileTooLargeText},
                          Case{missing, shell::MessageKind::error, "Gabim: {e}"},
                          Case{folder, shell::MessageKind::warning, analysis::korfFileNotRegularText}}) {
        SCOPED_TRACE(c.file.string());
        const std::size_t told = road.f.interaction.told().size();
        EXPECT_FALSE(road.view(c.file, "refused").dialog);
        ASSERT_EQ(road.f.interaction.told().size(), told + 1);
        const shell::Message& message = road.f.interaction.told().back();
        EXPECT_EQ(message.key, "korfViewerProblem");
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.text, c.text);
        const std::string shownText = road.f.translator(message.text, message.params);
        if (GetParam() == "en") {
            EXPECT_FALSE(testing::looksAlbanian(QString::fromStdString(shownText))) << shownText;
        }
        if (c.file == huge) {
            EXPECT_NE(shownText.find(shell::formatMemorySize(analysis::korfViewerByteLimit)), std::string::npos);
        }
        if (c.file == missing) {
            EXPECT_NE(shownText.find(c.file.filename().string()), std::string::npos) << shownText;
        }
    }
    EXPECT_EQ(fs::file_size(huge), analysis::korfViewerByteLimit + 1);

    // A cancelled picker does nothing.
    road.f.fileDialogs.answerNext(std::nullopt);
    road.home.findChild<QToolButton*>(korfViewerKey)->click();
    EXPECT_EQ(road.f.interaction.told().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Languages, KorfViewerInBothLanguages, ::testing::Values("sq", "en"));

} // namespace
} // namespace brovane::merge_screens
