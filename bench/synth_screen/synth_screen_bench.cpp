// Run by hand: ratios of DragVolume / RepaintSliderOnly (at most 3), DragMasterVolume / RepaintMasterSliderOnly (at
// most 3), NoteOnThroughWindow / RepaintKeyboardOnly (at most 2) and BuildRoutingTable / CopyRoutingTable (at most
// 8), all in one run on the same page; and for the sound library LoadTimGM6mb / ReadTimGM6mb (at most 1.5) and
// LinkTimGM6mb / ReadTimGM6mbHead (at most 4); TurnLivePage / RepaintLiveTilesOnly (at most 2) and
// DragLiveVolume / RepaintLiveVolumeOnly (at most 3).
#include "app/devices/tests/audio_fakes.h"
#include "app/shell/safe_write.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/ui/live_page.h"
#include "app/synth_screen/ui/synth_keyboard.h"
#include "app/synth_screen/ui/synth_page.h"
#include "platform/file_mapping.h"
#include "testing/qt/offscreen_application.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using namespace brovane;

// One offscreen page for every benchmark, with the synth on over a wave output that keeps what it is given.
struct Bench {
    Bench() : home(fx.context)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        synth_screen::registerSynthPage(home, [] {
            synth_screen::SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        home.findChild<QAbstractButton*>("page:synth")->click();
        QApplication::processEvents();
        page = dynamic_cast<synth_screen::SynthPage*>(home.pageWidget("synth"));
        page->state().window().setEngineOn(true);
        auto sound = std::make_shared<synth_engine::SynthSound>();
        sound->name = "Sine";
        page->state().partActions().setPartSound(0, sound);
        QApplication::processEvents();
        slider = home.findChild<QSlider*>("synthPartVol0");
        slider->setSliderDown(true);
        master = home.findChild<QSlider*>("synthMasterPot");
        master->setSliderDown(true);
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    synth_screen::SynthPage* page = nullptr;
    QSlider* slider = nullptr;
    QSlider* master = nullptr;
};

Bench& bench()
{
    testing::offscreenApplication();
    static Bench b;
    return b;
}

// A slider dragged through its range (state, engine, the repaint of `shown`: the slider or the card it sits in), or
// repainted alone.
void drag(benchmark::State& state, QSlider* slider, QWidget* shown = nullptr)
{
    int value = 0;
    for (auto _ : state) {
        slider->setValue(value = (value + 1) % (slider->maximum() + 1));
        (shown ? shown : slider)->repaint();
        QApplication::processEvents();
    }
}

void repaint(benchmark::State& state, QWidget* widget)
{
    for (auto _ : state) {
        widget->repaint();
        QApplication::processEvents();
    }
}

void DragVolume(benchmark::State& state)
{
    drag(state, bench().slider);
    benchmark::DoNotOptimize(bench().page->state().window().engine()->parts[0].volume);
}
BENCHMARK(DragVolume);

void RepaintSliderOnly(benchmark::State& state)
{
    repaint(state, bench().slider);
}
BENCHMARK(RepaintSliderOnly);

// The master volume: the window's state, the renderer's level and the slider's repaint.
void DragMasterVolume(benchmark::State& state)
{
    drag(state, bench().master);
    benchmark::DoNotOptimize(bench().page->state().window().engine()->masterVolume);
}
BENCHMARK(DragMasterVolume);

void RepaintMasterSliderOnly(benchmark::State& state)
{
    repaint(state, bench().master);
}
BENCHMARK(RepaintMasterSliderOnly);

void NoteOnThroughWindow(benchmark::State& state)
{
    Bench& b = bench();
    auto& s = b.page->state();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        s.handleMidiInput({on ? 0x90 : 0x80, 60, on ? 100 : 0});
        b.page->keyboard()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(NoteOnThroughWindow);

void RepaintKeyboardOnly(benchmark::State& state)
{
    repaint(state, bench().page->keyboard());
}
BENCHMARK(RepaintKeyboardOnly);

// Thirteen parts in use with split and velocity curves: the table the outside engine gets, built and compared with
// the bytes sent last, as every push does.
void BuildRoutingTable(benchmark::State& state)
{
    Bench& b = bench();
    auto& s = b.page->state();
    auto& play = s.window().play();
    static const char* curves[] = {"soft", "normal", "hard"};
    for (int p = 0; p < synth_screen::partCount; ++p) {
        auto& part = play.parts[static_cast<std::size_t>(p)];
        part.sound = synth_model::PartSound{"GM.sf2:" + std::to_string(p)};
        part.on = true;
        part.velCurve = curves[p % 3];
        part.oct = p % 3 - 1;
    }
    s.keyboard().setUppersInUse(12);
    s.keyboard().setLowerSwitch(true);
    s.keyboard().setSplit(true);
    const auto* first = s.buildRoutingTable();
    if (first == nullptr) {
        state.SkipWithError("no table");
        return;
    }
    const std::vector<std::uint8_t> sent = *first;
    for (auto _ : state) {
        const auto* table = s.buildRoutingTable();
        benchmark::DoNotOptimize(table != nullptr && *table == sent);
    }
}
BENCHMARK(BuildRoutingTable);

void CopyRoutingTable(benchmark::State& state)
{
    const std::vector<std::uint8_t> prepared(6563, 7);
    std::vector<std::uint8_t> target(6563);
    for (auto _ : state) {
        std::copy(prepared.begin(), prepared.end(), target.begin());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyRoutingTable);

// The sound library: TimGM6mb read and parsed as a library load's worker does, against reading the file alone; and
// linked for playing from the disk (mapped, parsed over the mapping), against reading its first 64 KiB.
const char* const timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void LoadTimGM6mb(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(synth_model::parseLibraryFile(timGm));
}
BENCHMARK(LoadTimGM6mb)->Unit(benchmark::kMillisecond);

void ReadTimGM6mb(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(shell::readWholeFile(timGm));
}
BENCHMARK(ReadTimGM6mb)->Unit(benchmark::kMillisecond);

void LinkTimGM6mb(benchmark::State& state)
{
    for (auto _ : state) {
        const auto mapping = platform::mapFileForReading(timGm);
        benchmark::DoNotOptimize(synth_model::parseSoundFont("TimGM6mb.sf2", mapping->bytes(), mapping));
    }
}
BENCHMARK(LinkTimGM6mb)->Unit(benchmark::kMicrosecond);

void ReadTimGM6mbHead(benchmark::State& state)
{
    std::vector<char> head(65536);
    for (auto _ : state) {
        std::ifstream in(timGm, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        benchmark::DoNotOptimize(head.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ReadTimGM6mbHead)->Unit(benchmark::kMicrosecond);

} // namespace

// The live page at 32 tiles a page: turning between two full pages (the page chip, the tile area's render, the
// tiles' repaint) against repainting the same 32 tiles without rebuilding them. At most 2.
synth_screen::LiveTileArea& livePageOf64()
{
    static synth_screen::LiveTileArea* area = [] {
        Bench& b = bench();
        auto& s = b.page->state();
        // A held slider keeps the page from rebuilding; these run after the drags.
        b.slider->setSliderDown(false);
        b.master->setSliderDown(false);
        shell::Json all = shell::Json::object();
        shell::Json items = shell::Json::array();
        for (int i = 0; i < 64; ++i) {
            const std::string name = "Song " + std::to_string(100 + i);
            all[name] = shell::Json::parse(R"({"pv": 2, "parts": [{"name": "Sine", "on": true}]})");
            items.push_back("p:" + name);
        }
        b.fx.settings.set("synthPresets", all);
        b.fx.settings.set(
            "synthLive",
            shell::Json{{"folders", shell::Json::array({shell::Json{{"name", "Dasma"}, {"items", items}}})},
                        {"per", 32}});
        s.liveGrid().setLiveFolder("Dasma");
        if (!s.liveMode())
            s.toggleLiveMode();
        QApplication::processEvents();
        auto* tiles = b.page->livePage()->tileArea();
        return tiles;
    }();
    return *area;
}

// The page chips 1-32 and 33-64, clicked in turn.
void TurnLivePage(benchmark::State& state)
{
    auto& area = livePageOf64();
    QAbstractButton* chips[] = {bench().home.findChild<QAbstractButton*>("livePage0"),
                                bench().home.findChild<QAbstractButton*>("livePage1")};
    if (!chips[0] || !chips[1]) {
        state.SkipWithError("no page chips");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        chips[turn ^= 1]->click();
        area.repaint();
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(area.renders());
}
BENCHMARK(TurnLivePage);

void RepaintLiveTilesOnly(benchmark::State& state)
{
    auto& area = livePageOf64();
    for (auto _ : state) {
        area.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(RepaintLiveTilesOnly);

// The live page's "Performanca" card, scrolled into view in its side column, its slider held.
QWidget* liveVolumeCard()
{
    static QWidget* card = []() -> QWidget* {
        livePageOf64();
        auto& home = bench().home;
        auto* side = home.findChild<QScrollArea*>("liveSide");
        auto* found = home.findChild<QWidget*>("liveVolumeCard");
        if (!side || !found)
            return nullptr;
        // Once the page has its layout: the column's height is known only then.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        side->ensureWidgetVisible(found, 0, 0);
        QApplication::processEvents();
        if (!found->isVisible() || found->visibleRegion().boundingRect() != found->rect())
            return nullptr;
        found->findChild<QSlider*>("liveVolume")->setSliderDown(true);
        return found;
    }();
    return card;
}

// The card's slider dragged: the window's level, the renderer's level, the card's repaint (its slider and
// percentage); the title bar's master slider follows, unrepainted here, as it would be in its own paint.
void DragLiveVolume(benchmark::State& state)
{
    QWidget* card = liveVolumeCard();
    if (!card) {
        state.SkipWithError("the live volume card is not on show");
        return;
    }
    drag(state, card->findChild<QSlider*>("liveVolume"), card);
    benchmark::DoNotOptimize(bench().page->state().window().engine()->masterVolume);
}
BENCHMARK(DragLiveVolume);

void RepaintLiveVolumeOnly(benchmark::State& state)
{
    QWidget* card = liveVolumeCard();
    if (!card) {
        state.SkipWithError("the live volume card is not on show");
        return;
    }
    repaint(state, card);
}
BENCHMARK(RepaintLiveVolumeOnly);
