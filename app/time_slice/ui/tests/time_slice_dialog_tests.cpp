// The Time Slice maker driven through its controls' keys, with the file picker answered from a script, files read
// through the inline task runner, and screenshots of its named states.
#include "app/time_slice/ui/time_slice_dialog.h"
#include "app/time_slice/ui/waveform_painter.h"

#include "app/formats/pcg_sounds.h"
#include "app/viewers/wav_preview.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/time_slice_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::style_ops {
namespace {

namespace bt = brovane::testing;

// A drum-like loop: decaying noise bursts every `beat` frames, stereo, 44100 Hz.
LoopAudio drumLoop(double seconds, std::size_t beat = 11025)
{
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    LoopAudio loop{{std::vector<std::int16_t>(frames), std::vector<std::int16_t>(frames)}, 44100};
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double hit = std::exp(-static_cast<double>(i % beat) / 1500.0);
        const double value = (static_cast<double>(noise >> 16) / 32768.0 - 1.0) * hit * 20000.0;
        loop.channels[0][i] = static_cast<std::int16_t>(value);
        loop.channels[1][i] = static_cast<std::int16_t>(value * 0.8);
    }
    return loop;
}

struct DialogFixture {
    explicit DialogFixture(bool withTemplates = true)
    {
        if (withTemplates) {
            bt::ResourceSetSpec spec;
            bt::addTimeSliceTemplate(spec, {bt::ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Loop Mono", 0x70});
            bt::addTimeSliceTemplate(spec, {bt::ResourceLayout::Pa4X, true, 49, 4, 9, 1, "Loop Stereo", 0x50});
            bt::writeTree(setFolder.path(), bt::resourceSetFiles(spec));
            templates = findTimeSliceTemplates(*merge::readResourceIndexOfFolder(setFolder.path()));
        }
        dialog = std::make_unique<TimeSliceDialog>(
            context.context, "Var1", [this](const std::string& title) { return context.fileDialogs.pickFile(title); },
            templates, 4.0);
        dialog->show();
    }
    template <class T = QWidget> T* find(const char* name)
    {
        auto* widget = dialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool visible(const char* name) { return find(name) && find(name)->isVisible(); }
    QString text(const char* name)
    {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    void click(const char* name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name;
        // Near the left edge: a check box or radio button answers on its mark and text only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(10, button->width() / 2), button->height() / 2));
    }
    std::string writeWav(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = context.folder / name;
        bt::writeTree(context.folder.path(), {{name, bytes}});
        return path.string();
    }
    void load(const std::string& path)
    {
        context.fileDialogs.answerNext(path);
        click("tsOpen");
    }
    void type(const char* field, const QString& text)
    {
        auto* edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        else {
            QTest::keyClicks(edit, text);
        }
    }
    void clickWave(int x)
    {
        auto* wave = find("tsWave");
        ASSERT_NE(wave, nullptr);
        QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(x, 60));
    }
    void shoot(const std::string& state) { EXPECT_TRUE(bt::saveScreenshot(*dialog, "timeslice", state)); }

    bt::PageContextFixture context;
    bt::ScratchFolder setFolder;
    std::vector<TimeSliceTemplate> templates;
    std::unique_ptr<TimeSliceDialog> dialog;
};

TEST(TimeSliceDialog, EmptyDialogAsksForTheLoopAndChangesNothingWhenThePickerIsCancelled)
{
    DialogFixture f;
    EXPECT_EQ(f.dialog->windowTitle(), "Time Slice · Var1");
    EXPECT_FALSE(f.visible("tsNoTemplates"));
    EXPECT_EQ(f.text("tsFile"), "Asnjë skedar");
    EXPECT_FALSE(f.visible("tsLoop"));
    EXPECT_FALSE(f.visible("tsPlay"));
    EXPECT_FALSE(f.visible("tsError"));
    EXPECT_FALSE(f.find<QAbstractButton>("tsCreate")->isEnabled());
    f.shoot("empty");
    f.context.fileDialogs.answerNext(std::nullopt);
    f.click("tsOpen");
    ASSERT_EQ(f.context.fileDialogs.requests().size(), 1u);
    EXPECT_EQ(f.context.fileDialogs.requests()[0].title, "Zgjidh loop-in WAV");
    EXPECT_FALSE(f.visible("tsLoop"));
    EXPECT_FALSE(f.visible("tsError"));
}

TEST(TimeSliceDialog, ALoadedLoopShowsItsWaveCutsKeysTempoAndProposals)
{
    DialogFixture f;
    f.load(f.writeWav("Café Loop – 120bpm.wav", writeLoopWav(drumLoop(2.0))));
    ASSERT_TRUE(f.visible("tsLoop"));
    EXPECT_EQ(f.text("tsFile"), "Café Loop – 120bpm.wav");
    EXPECT_TRUE(f.visible("tsPlay"));
    EXPECT_TRUE(f.visible("tsStop"));
    EXPECT_EQ(f.find<QLineEdit>("tsName")->text(), "Caf Loop  1");
    EXPECT_EQ(f.find<QLineEdit>("tsBars")->text(), "1") << "2 s in 4/4: one bar at 120 BPM";
    // Hits every quarter second: 8 slices from key 49.
    EXPECT_EQ(f.text("tsInfo"), "Pjesë: 8 · tastet 49–56 · tempo e loop-it: 120 BPM");
    EXPECT_EQ(f.find<QCheckBox>("tsSetTempo")->text(), "Vendos tempon e stilit sipas loop-it (120 BPM)");
    EXPECT_TRUE(f.find<QCheckBox>("tsSetTempo")->isChecked());
    auto* templates = f.find<QComboBox>("tsTemplate");
    ASSERT_EQ(templates->count(), 2);
    EXPECT_EQ(templates->itemText(0), "Shablloni: Loop Mono (mono)");
    EXPECT_EQ(templates->itemText(1), "Shablloni: Loop Stereo (stereo)");
    EXPECT_TRUE(f.find<QAbstractButton>("tsPerc")->isChecked());
    EXPECT_TRUE(f.find<QAbstractButton>("tsCreate")->isEnabled());
    f.shoot("loop");

    // A 4-second loop: 2 bars at 120 BPM win over 1 bar at 60 and 4 bars at 240.
    f.load(f.writeWav("long.wav", writeLoopWav(drumLoop(4.0))));
    EXPECT_EQ(f.find<QLineEdit>("tsBars")->text(), "2");
    EXPECT_TRUE(f.text("tsInfo").endsWith("tempo e loop-it: 120 BPM"));
}

TEST(TimeSliceDialog, ALoadedLoopReadsWholeInEnglish)
{
    DialogFixture f;
    f.context.translator.setLanguage("en");
    f.load(f.writeWav("Break.wav", writeLoopWav(drumLoop(2.0))));
    ASSERT_TRUE(f.visible("tsLoop"));
    EXPECT_EQ(f.text("tsInfo"), "Slices: 8 · keys 49–56 · loop tempo: 120 BPM");
    EXPECT_EQ(f.find<QCheckBox>("tsSetTempo")->text(), "Set the style's tempo from the loop (120 BPM)");
    EXPECT_EQ(f.find<QComboBox>("tsTemplate")->itemText(1), "Template: Loop Stereo (stereo)");
    EXPECT_EQ(f.find<QAbstractButton>("tsPlay")->toolTip(), "Play the loop");
    const std::vector<std::string> albanian = bt::albanianTextsShown(*f.dialog);
    EXPECT_TRUE(albanian.empty()) << albanian.front();
    EXPECT_EQ(f.text("tsBarsLabel"), "Bars");
    EXPECT_EQ(f.text("tsHint"), "Click on the wave to add or remove a cut.");
    f.shoot("loop-en");
}

TEST(TimeSliceDialog, ClicksOnTheWaveAddAndRemoveCutsAndTheSliderDetectsAgain)
{
    DialogFixture f;
    f.load(f.writeWav("loop.wav", writeLoopWav(drumLoop(2.0))));
    const auto points = f.dialog->state().points;
    ASSERT_EQ(points.size(), 8u);
    const int width = f.find("tsWave")->width();
    const auto xOf = [&](std::int64_t frame) { return static_cast<int>(std::lround(frame * width / 88200.0)); };
    f.clickWave(xOf(points[3]) + 2); // within 6 pixels: removed
    EXPECT_EQ(f.dialog->state().points.size(), 7u);
    EXPECT_TRUE(f.text("tsInfo").startsWith("Pjesë: 7 · tastet 49–55"));
    f.clickWave(3); // near frame 0, which stays: a new cut instead
    f.clickWave(xOf(points[5] + 5512));
    EXPECT_EQ(f.dialog->state().points.size(), 9u);
    EXPECT_EQ(f.dialog->state().points.front(), 0);
    EXPECT_TRUE(f.text("tsInfo").startsWith("Pjesë: 9 · tastet 49–57"));
    f.shoot("points-edited");

    // The least sensitive end finds the hits again, the clicked cuts gone.
    f.find<QSlider>("tsSensitivity")->setValue(0);
    EXPECT_DOUBLE_EQ(f.dialog->state().sensitivity, 0.0);
    EXPECT_EQ(f.dialog->state().points, detectSlicePoints(*f.dialog->state().loop, 0.0));
}

TEST(TimeSliceDialog, AFileThatFailsKeepsThePreviousLoopAndSaysWhy)
{
    DialogFixture f;
    const std::string good = f.writeWav("good.wav", writeLoopWav(drumLoop(2.0)));
    f.load(good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const std::vector<std::uint8_t> noFrames = writeLoopWav(LoopAudio{{{}}, 44100});
    for (const Case& c :
         {Case{"not a WAV", bt::bytesOf("just text, no RIFF"), "WAV-i nuk lexohet: Skedari nuk është WAV"},
          Case{"no whole frame", noFrames, "WAV-i nuk lexohet: WAV pa të dhëna"}}) {
        f.load(f.writeWav(std::string(c.name) + ".wav", c.bytes));
        EXPECT_TRUE(f.visible("tsError")) << c.name;
        EXPECT_EQ(f.text("tsError"), QString::fromUtf8(c.error)) << c.name;
        EXPECT_TRUE(f.visible("tsLoop")) << c.name;
        EXPECT_EQ(f.dialog->state().wavPath, good) << c.name;
    }
    f.shoot("wav-error");
    f.load((f.context.folder / "missing.wav").string());
    EXPECT_TRUE(f.text("tsError").startsWith("WAV-i nuk lexohet: "));
    f.load(good);
    EXPECT_FALSE(f.visible("tsError")) << "a good file clears the error";
}

TEST(TimeSliceDialog, AFileThatFailsSaysWhyWholeInEnglish)
{
    DialogFixture f;
    f.context.translator.setLanguage("en");
    for (const auto& [bytes, error] :
         {std::pair{bt::bytesOf("just text, no RIFF"), "The WAV cannot be read: The file is not a WAV"},
          std::pair{writeLoopWav(LoopAudio{{{}}, 44100}), "The WAV cannot be read: WAV without data"}}) {
        f.load(f.writeWav("bad.wav", bytes));
        EXPECT_EQ(f.text("tsError"), QString::fromUtf8(error));
        // The log's form stays in the program's own words.
        EXPECT_TRUE(f.dialog->state().error->starts_with("WAV-i nuk lexohet: "));
    }
    f.shoot("wav-error-en");
}

TEST(TimeSliceDialog, BarsNameKindTemplateAndTempoReachTheRequest)
{
    DialogFixture f;
    f.load(f.writeWav("Break Beat.wav", writeLoopWav(drumLoop(2.0))));
    struct Bars {
        const char* typed;
        int bars;
    };
    for (const Bars& b : {Bars{"0", 1}, Bars{"99", 64}, Bars{"3", 3}, Bars{"ab", 3}}) {
        f.type("tsBars", b.typed);
        EXPECT_EQ(f.dialog->state().bars, b.bars) << b.typed;
    }
    EXPECT_TRUE(f.text("tsInfo").endsWith("tempo e loop-it: 360 BPM"));

    f.type("tsName", "   ");
    EXPECT_FALSE(f.find<QAbstractButton>("tsCreate")->isEnabled());
    f.shoot("name-blank");
    f.type("tsName", "  Funky Break  ");
    f.click("tsDrum");
    f.find<QComboBox>("tsTemplate")->setCurrentIndex(1);
    f.click("tsSetTempo");
    f.click("tsCreate");
    EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
    const auto& request = f.dialog->request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "Funky Break");
    EXPECT_EQ(request->kind, 0);
    EXPECT_EQ(request->bars, 3);
    EXPECT_FALSE(request->setStyleTempo);
    EXPECT_EQ(request->loopTempo, 360);
    EXPECT_EQ(request->templateAddress, *formats::userSoundAddress(f.templates[1].sound));
    EXPECT_EQ(request->sliced.starts, normalizeSlicePoints(f.dialog->state().points, 88200));
    EXPECT_EQ(request->wavPath, (f.context.folder / "Break Beat.wav").string());
}

TEST(TimeSliceDialog, WithoutTemplatesItSaysSoAndNeverCreates)
{
    DialogFixture f(false);
    EXPECT_TRUE(f.visible("tsNoTemplates"));
    EXPECT_TRUE(f.text("tsNoTemplates").startsWith("Ky SET s'ka asnjë Time Slice real"));
    f.load(f.writeWav("loop.wav", writeLoopWav(drumLoop(2.0))));
    EXPECT_FALSE(f.visible("tsTemplate"));
    EXPECT_FALSE(f.find<QAbstractButton>("tsCreate")->isEnabled());
    f.shoot("no-templates");
}

TEST(TimeSliceDialog, PlayAndStopTheLoop)
{
    DialogFixture f;
    f.load(f.writeWav("loop.wav", writeLoopWav(drumLoop(2.0))));
    f.click("tsPlay");
    EXPECT_TRUE(viewers::wavPreviewPlaying());
    EXPECT_FALSE(f.visible("tsError"));
    f.click("tsStop");
    EXPECT_FALSE(viewers::wavPreviewPlaying());

    // Closing the dialog while the loop plays stops it too.
    f.click("tsPlay");
    ASSERT_TRUE(viewers::wavPreviewPlaying());
    f.click("tsCancel");
    EXPECT_FALSE(viewers::wavPreviewPlaying());
}

TEST(TimeSliceDialog, ShownModallyItReturnsTheRequestOrNothing)
{
    bt::PageContextFixture context;
    bt::ScratchFolder set;
    bt::ResourceSetSpec spec;
    bt::addTimeSliceTemplate(spec, {bt::ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Loop Mono", 0x70});
    bt::writeTree(set.path(), bt::resourceSetFiles(spec));
    const auto templates = findTimeSliceTemplates(*merge::readResourceIndexOfFolder(set.path()));
    bt::writeTree(context.folder.path(), {{"loop.wav", writeLoopWav(drumLoop(2.0))}});
    const auto openFile = [&](const std::string&) -> std::optional<std::string> {
        return (context.folder / "loop.wav").string();
    };
    for (const char* button : {"tsCancel", "tsOpen"}) {
        QTimer::singleShot(0, [button] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(button), Qt::LeftButton);
            if (std::string(button) == "tsOpen") {
                QTest::mouseClick(dialog->findChild<QAbstractButton*>("tsCreate"), Qt::LeftButton);
            }
        });
        const auto request = showTimeSliceDialog(context.context, "Fill1", openFile, templates, 3.0);
        EXPECT_EQ(request.has_value(), std::string(button) == "tsOpen") << button;
        if (request) {
            EXPECT_EQ(request->name, "loop");
            EXPECT_EQ(request->loopTempo, 90) << "2 s of 3/4: one bar, three quarters";
        }
    }
}

TEST(WaveformPainter, ColumnsTakeThePeakOfTheirFramesAndMarkersTheAmber)
{
    const std::vector<std::int16_t> mono{0, 100, -32768, 5, 7, -9, 300};
    // 7 frames on 3 columns: [0, 3), [2, 5), [4, 7).
    EXPECT_EQ(waveformPeaks(mono, 3), (std::vector<int>{32768, 32768, 300}));
    EXPECT_EQ(waveformPeaks(mono, 7), (std::vector<int>{0, 100, 32768, 5, 7, 9, 300}));
    EXPECT_EQ(waveformPeaks({}, 4), (std::vector<int>{0, 0, 0, 0}));

    QImage image(70, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const std::vector<std::int16_t> loud(700, 16384);
    const std::vector<std::int64_t> points{0, 350};
    {
        QPainter painter(&image);
        WaveformPainter(loud, points, Qt::blue).paint(painter, 70, 40);
    }
    EXPECT_EQ(image.pixelColor(35, 0), kSliceMarkerColour) << "a marker reaches the top";
    EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::white)) << "half-scale peaks leave the top empty";
    EXPECT_NE(image.pixelColor(20, 15), QColor(Qt::white)) << "and fill around the middle";
}

TEST(WaveformPainter, RepaintsForAnotherLoopOrAnotherListOfCuts)
{
    const std::vector<std::int16_t> loop(700, 100);
    const std::vector<std::int16_t> sameValues(700, 100);
    const std::vector<std::int64_t> cuts{0, 350};
    const std::vector<std::int64_t> otherCuts{0, 350};
    const WaveformPainter shown(loop, cuts, Qt::blue);
    EXPECT_FALSE(WaveformPainter(loop, cuts, Qt::red).shouldRepaint(shown));
    EXPECT_TRUE(WaveformPainter(sameValues, cuts, Qt::blue).shouldRepaint(shown));
    EXPECT_TRUE(WaveformPainter(loop, otherCuts, Qt::blue).shouldRepaint(shown));
    EXPECT_TRUE(WaveformPainter(std::span(loop).first(350), cuts, Qt::blue).shouldRepaint(shown));
}

} // namespace
} // namespace brovane::style_ops
