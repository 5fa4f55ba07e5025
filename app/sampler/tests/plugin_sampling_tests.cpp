/*
 * Checks how articulation lines become MIDI events, how the sampling dialog's fields become
 * settings, and how the sampler page carries out a run. In the runs a fake instrument takes the
 * place of the plug-in host: the page gets its settings from the dialog callback, asks the host
 * for each render, and turns the sound into zones on the page or into files handed to the library
 * callback. Settings, queued answers and hooks have to be in place before samplePlugin is called,
 * and the run is over when it returns. Status texts are compared as untranslated templates, with
 * their values apart.
 */
#include "app/sampler/plugin_sampling.h"
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;

TEST(PluginSampling, ArticulationLinesParseOrFailAsALine)
{
    struct Case {
        const char* line;
        // Chooses the octave numbering. With it middle C, note 60, is C3, so D0 is 12 * (0 + 2) +
        // 2 = 26; without it middle C is C4, so D1 is 12 * (1 + 1) + 2 = 26.
        bool kontakt;
        bool parses;
        // Empty fields mean that the line sets nothing of that kind. A name alone still parses
        // with all of them empty, while a line without a name is refused, and so is a number
        // outside 0 to 127: Cb-1 would be note -1. A controller given no value is sent at 127.
        std::optional<int> note, cc, value, program;
    } const cases[] = {
        {"Staccato = D0", true, true, 26, {}, {}, {}},
        {"Legato = CC32:20", true, true, {}, 32, 20, {}},
        {"Pizzicato = E0 + CC1:0", true, true, 28, 1, 0, {}},
        {"Sustain = C4", false, true, 60, {}, {}, {}},
        {"Hit = C#3", true, true, 61, {}, {}, {}},
        {"Hit = Db3", true, true, 61, {}, {}, {}},
        {"Mix = cc 1 + pc 5 + 40", false, true, 40, 1, 127, 5},
        {"Vol = CC7=64", false, true, {}, 7, 64, {}},
        {"Two = C1, D1", false, true, 26, {}, {}, {}}, // a later note replaces the earlier
        {"Sustain", false, true, {}, {}, {}, {}},
        {"Sustain =", false, true, {}, {}, {}, {}},
        {"= C3", false, false, {}, {}, {}, {}},
        {"Low = Cb-1", false, false, {}, {}, {}, {}},
        {"Big = cc128", false, false, {}, {}, {}, {}},
        {"Big = cc 12 : 300", false, false, {}, {}, {}, {}},
        {"High = 128", false, false, {}, {}, {}, {}},
        {"Odd = H2", false, false, {}, {}, {}, {}},
        {"Odd = c4", false, true, 60, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<Articulation> a = parseArticulationLine(c.line, c.kontakt);
        ASSERT_EQ(a.has_value(), c.parses) << c.line;
        // A line that had to be refused has no fields to compare.
        if (!a) {
            continue;
        }
        EXPECT_EQ(a->note, c.note) << c.line;
        EXPECT_EQ(a->ccNumber, c.cc) << c.line;
        EXPECT_EQ(a->ccValue, c.value) << c.line;
        EXPECT_EQ(a->program, c.program) << c.line;
    }
}

TEST(PluginSampling, ArticulationsListTheirLinesAndSendProgramControllerThenKeyswitch)
{
    // Empty lines and lines of spaces are passed over without being reported. The broken line is
    // listed without its trailing space, and a bare name counts as an articulation.
    const ParsedArticulations parsed =
        parseArticulations("Sustain = C0\n\n  \nbroken line = ?? \nMix = 24 + CC1:64 + PC5\nPlain\n", false);
    ASSERT_EQ(parsed.articulations.size(), 3u);
    EXPECT_EQ(parsed.unparsed, std::vector<std::string>{"broken line = ??"});
    const Articulation& mix = parsed.articulations[1];
    EXPECT_EQ(mix.name, "Mix");
    EXPECT_EQ(mix.summary(), "C1 + CC1:64 + PC5");
    // Events are groups of three numbers, a status and two data bytes. A program change has one
    // data byte, so its group is filled up with 0. The keyswitch is sent last, as a note-on at
    // velocity 100 followed by its note-off, after the program and controller are set.
    EXPECT_EQ(mix.events(), (std::vector<int>{0xC0, 5, 0, 0xB0, 1, 64, 0x90, 24, 100, 0x80, 24, 0}));
    EXPECT_EQ(parsed.articulations[2].summary(), "");
    EXPECT_TRUE(parsed.articulations[2].events().empty());
    const std::optional<Articulation> bare = parseArticulationLine("Mod = CC1", false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->events(), (std::vector<int>{0xB0, 1, 127}));
}

// Makes a host that knows names and programs by slot and gives nothing for slots not listed. The
// maps are captured by copy, so the host outlives the arguments. It has no render function;
// PluginPage adds one.
PluginHost namedHost(std::map<int, std::string> plugins, std::map<int, std::string> programs = {})
{
    PluginHost host;
    host.available = [] { return true; };
    host.slotName = [plugins](int slot) -> std::optional<std::string> {
        if (const auto it = plugins.find(slot); it != plugins.end()) {
            return it->second;
        }
        return std::nullopt;
    };
    host.programName = [programs](int slot) -> std::optional<std::string> {
        if (const auto it = programs.find(slot); it != programs.end()) {
            return it->second;
        }
        return std::nullopt;
    };
    return host;
}

TEST(PluginSampling, ChoosingAPluginSuggestsItsProgramAndItsNoteNaming)
{
    const PluginHost host = namedHost({{3, "Kontakt 7"}, {16, "FM8"}}, {{16, "E.Piano Tines"}});
    PluginSamplingState state = PluginSamplingState::opened(host);
    EXPECT_EQ(state.slot, 16); // the last loaded
    EXPECT_EQ(state.nameText, "E.Piano Tines");
    EXPECT_FALSE(state.kontaktNames);
    state.selectPlugin(3, host);
    EXPECT_TRUE(state.kontaktNames);
    EXPECT_EQ(state.nameText, "Kontakt 7"); // the suggestion follows, from the plug-in name without a program
    // Once the name has been typed over, choosing another plug-in must leave it alone, while the
    // note naming still follows the plug-in.
    state.nameText = "My strings";
    state.selectPlugin(16, host);
    EXPECT_EQ(state.nameText, "My strings");
    EXPECT_FALSE(state.kontaktNames);

    const PluginSamplingState none = PluginSamplingState::opened(namedHost({}));
    EXPECT_FALSE(none.slot);
    EXPECT_FALSE(none.canStart());
}

TEST(PluginSampling, TheEstimateAndTheStartFollowTheFields)
{
    const PluginHost host = namedHost({{16, "FM8"}});
    PluginSamplingState state = PluginSamplingState::opened(host);
    state.nameText = "  ";
    state.articulationsText = "Sustain = C0\nStaccato = D0\nLegato = CC32:20";
    // 126 notes over three articulations are 42 each from the fields as opened, and 126 seconds
    // make one second a note.
    EXPECT_EQ(state.estimatedNotes(), 126);
    EXPECT_EQ(state.estimatedSeconds(), 126);
    std::optional<PluginSamplingSettings> settings = state.settings(host);
    ASSERT_TRUE(settings);
    // The name field holds just spaces, so the settings fall back on the plug-in's name.
    EXPECT_EQ(settings->name, "FM8");
    EXPECT_EQ(settings->articulations.size(), 3u);

    state.velocitiesText = "100, 50;50 x 200";
    ASSERT_TRUE(state.settings(host));
    // Commas, semicolons and spaces all separate velocities. The x and the 200, which is past 127,
    // are dropped, while the order and the repeated 50 are kept.
    EXPECT_EQ(state.settings(host)->velocities, (std::vector<int>{100, 50, 50}));
    // One line that does not parse is enough to block the start, even beside three good ones.
    state.articulationsText += "\nBad = ZZ";
    EXPECT_FALSE(state.canStart());
    // The bad line is cleared first, so that the velocities alone can be the cause. Neither 0 nor
    // 300 is a usable velocity, which leaves an empty list.
    state.articulationsText.clear();
    state.velocitiesText = "0, 300";
    EXPECT_FALSE(state.canStart());
    state.velocitiesText = "64";
    state.loading = true;
    EXPECT_FALSE(state.canStart());

    // The ends of the range cannot cross: after the high note has come to rest at 36, a low note
    // of 90 is held there too.
    state.setHighNote(20);
    EXPECT_EQ(state.highNote, 36);
    state.setLowNote(90);
    EXPECT_EQ(state.lowNote, 36);
}

// A stand-in instrument: a sine at the note's pitch while the note is held, silent once released. Articulations
// whose keyswitch is listed in `silentKeys` give silence; every render is logged.
struct FakeInstrument {
    struct Render {
        int note, velocity, hold, total;
        std::vector<int> events;
    };
    std::vector<Render> renders;
    std::vector<int> silentKeys;
    // Called after the render is logged and before any sound is made, so a hook can count the
    // current render, ask for a stop or throw.
    std::function<void(const Render&)> during;
    bool refuse = false;

    std::optional<std::vector<float>> render(int, int note, int velocity, int hold, int total,
                                             const std::vector<int>& events)
    {
        renders.push_back({note, velocity, hold, total, events});
        if (during) {
            during(renders.back());
        }
        if (refuse) {
            return std::nullopt;
        }
        // Interleaved stereo, two floats a frame, silent from the start. The tone is written over
        // the held frames alone, so the rest is the released tail; the hold must not be longer
        // than the total.
        std::vector<float> out(2 * static_cast<std::size_t>(total), 0.0f);
        // The keyswitch ends the list with six numbers, note-on and note-off, so its key is the
        // fifth from the end: 26 in {0x90, 26, 100, 0x80, 26, 0}. Testing the size first keeps the
        // unsigned subtraction from wrapping on a short list.
        const bool silent = events.size() >= 6 && std::find(silentKeys.begin(), silentKeys.end(),
                                                            events[events.size() - 5]) != silentKeys.end();
        for (int i = 0; i < hold && !silent; ++i) {
            // The level grows with velocity, from about 0.2 at 50 to 0.5 at 127.
            const float v =
                static_cast<float>(0.5 * velocity / 127.0 * std::sin(2 * std::numbers::pi * noteHz(note) * i / 48000));
            out[2 * static_cast<std::size_t>(i)] = v;
            out[2 * static_cast<std::size_t>(i) + 1] = v;
        }
        return out;
    }
};

struct PluginPage {
    PluginPage()
        : context{fx.fileDialogs, fx.interaction, fx.tasks, fx.uiThread,
                  fx.settings,    fx.translator,  {},       [](const std::string&) {}},
          state(context, inputs())
    {
    }
    SamplerDialogInputs inputs()
    {
        SamplerDialogInputs in;
        in.preview.isRunning = [] { return false; };
        in.libraryFolder = fx.folder / "library";
        in.addLibraryFile = [this](const std::filesystem::path& path) { added.push_back(path); };
        PluginHost host = namedHost({{16, "FM8"}});
        // The callbacks reach the members through this page when they are called, so a test can
        // change the instrument or the settings after construction. For the same reason the page
        // must stay where it was built.
        host.render = [this](int slot, int note, int velocity, int hold, int total, const std::vector<int>& events) {
            return instrument.render(slot, note, velocity, hold, total, events);
        };
        in.pluginHost = host;
        in.pluginSamplingDialog = [this](const PluginHost&) { return settings; };
        return in;
    }
    std::vector<std::string> statusSources() const
    {
        std::vector<std::string> out;
        for (const StatusPart& part : state.status()) {
            out.push_back(part.text);
        }
        return out;
    }

    // The order of the members matters: the context is built from the fixture, and the state from
    // the context and from inputs that point to the members above. Declared last, the state is
    // destroyed before what it uses.
    bt::PageContextFixture fx;
    FakeInstrument instrument;
    std::optional<PluginSamplingSettings> settings;
    std::vector<std::filesystem::path> added;
    shell::PageContext context;
    SamplerScreenState state;
};

// Notes 48, 54 and 60 at two velocities give six renders an articulation. At 48000 frames a second
// the hold is 14400 frames and the tail 4800. The velocities are listed from high to low so that a
// test can see them being sorted.
PluginSamplingSettings smallRun(std::vector<Articulation> articulations = {})
{
    PluginSamplingSettings s;
    s.slot = 16;
    s.lowNote = 48;
    s.highNote = 60;
    s.step = 6;
    s.velocities = {100, 50};
    s.holdSeconds = 0.3;
    s.tailSeconds = 0.1;
    s.name = "Tines";
    s.articulations = std::move(articulations);
    return s;
}

TEST(PluginSamplingRun, WithoutArticulationsEveryNoteAndLayerGoesToThePage)
{
    PluginPage p;
    p.settings = smallRun();
    // The page's progress: 0 of 6 before the first note, then one more with each note, gone at the end.
    std::vector<std::pair<int, int>> progress;
    const shell::Subscription watching = p.state.changes().subscribe([&](SamplerScreenState::Change) {
        // Changes also arrive when the count has not moved or no run is under way, so a pair is
        // recorded when it differs from the last one.
        if (const auto notes = p.state.sampledNotes(); notes && (progress.empty() || progress.back() != *notes)) {
            progress.push_back(*notes);
        }
    });
    p.state.samplePlugin();
    EXPECT_FALSE(p.state.busy());
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_FALSE(p.state.sampledNotes());
    ASSERT_EQ(p.instrument.renders.size(), 6u);
    for (const auto& r : p.instrument.renders) {
        EXPECT_TRUE(r.events.empty());
        EXPECT_EQ(r.hold, 14400);
        EXPECT_EQ(r.total, 14400 + 4800);
    }
    EXPECT_EQ(p.instrument.renders[0].velocity, 50); // layers ascending within a note
    EXPECT_EQ(p.instrument.renders[1].velocity, 100);
    const auto& zones = p.state.multisample().zones;
    ASSERT_EQ(zones.size(), 6u);
    // Grouping by root and sorting the ranges keeps the check independent of the order of the
    // zones on the page.
    std::map<int, std::vector<std::pair<int, int>>> layers;
    for (const SamplerZone& z : zones) {
        layers[z.rootKey].emplace_back(z.lowVelocity, z.highVelocity);
    }
    EXPECT_EQ(layers.size(), 3u);
    for (auto& [root, ranges] : layers) {
        std::sort(ranges.begin(), ranges.end());
        // A layer reaches up to the velocity it was sampled at, and the loudest is extended to
        // 127: 50 covers 0-50 and 100 covers 51-127.
        EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 50}, {51, 127}})) << root;
    }
    EXPECT_EQ(p.state.nameField(), "Tines");
    EXPECT_EQ(p.state.selected(), 0u);
    ASSERT_FALSE(p.state.status().empty());
    EXPECT_EQ(p.state.status()[0].text, "U kampionuan {n} nota nga \"{p}\". Dëgjoji, pastaj ruaje te biblioteka.");
    EXPECT_EQ(p.state.status()[0].params.at(0).second, "6");
    EXPECT_TRUE(p.added.empty());
}

TEST(PluginSamplingRun, ALaterArticulationIsSavedApartOnlyWhenThePageHasZones)
{
    // Both lines parse, so the results can be dereferenced at once. In this naming the keyswitches
    // are C0 = 24 and D0 = 26.
    const auto two = [] {
        return smallRun({*parseArticulationLine("Sustain = C0", true), *parseArticulationLine("Staccato = D0", true)});
    };
    {
        PluginPage p;
        p.settings = two();
        p.state.setEnvelope(0.05, 0.2, 0.7, 1.1);
        p.state.samplePlugin();
        ASSERT_EQ(p.instrument.renders.size(), 12u);
        // An articulation is finished before the next begins, so render 6 is the first of the
        // second one and carries its keyswitch.
        EXPECT_EQ(p.instrument.renders[6].events, (std::vector<int>{0x90, 26, 100, 0x80, 26, 0}));
        EXPECT_EQ(p.state.multisample().zones.size(), 6u);
        EXPECT_EQ(p.state.nameField(), "Tines Sustain");
        ASSERT_EQ(p.added.size(), 1u);
        EXPECT_EQ(p.added[0].filename(), "Vex Sampler - Tines Staccato.sf2");
        EXPECT_TRUE(std::filesystem::exists(p.added[0]));
        EXPECT_EQ(p.statusSources().back(), "U ruajtën vetë te biblioteka: {s}.");
        EXPECT_EQ(p.state.status().back().params.at(0).second, "Tines Staccato");
        EXPECT_EQ(p.state.status()[0].params.at(0).second, "12"); // the saved zones count too
    }
    {
        // A silent first articulation leaves the empty page to the second, and is named.
        PluginPage p;
        p.settings = two();
        // 24 is the keyswitch of the first articulation, Sustain.
        p.instrument.silentKeys = {24};
        p.state.samplePlugin();
        EXPECT_EQ(p.state.multisample().zones.size(), 6u);
        EXPECT_EQ(p.state.nameField(), "Tines Staccato");
        EXPECT_TRUE(p.added.empty());
        EXPECT_EQ(p.statusSources().back(), "Pa zë (kontrollo keyswitch-in): {s}.");
        EXPECT_EQ(p.state.status().back().params.at(0).second, "Tines Sustain");
    }
    {
        // A page with zones asks first; added beside them, the first articulation joins them (its ranges covering
        // the old zone's, which the status says) and every later one is saved.
        PluginPage p;
        p.state.update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(sineFrames(440, 4800))); });
        p.state.setNameField("Kept");
        p.settings = two();
        // The answer is queued beforehand, because the question is asked and answered inside
        // samplePlugin.
        p.fx.interaction.answerNext("add");
        p.state.samplePlugin();
        EXPECT_EQ(p.fx.interaction.askedKeys(), (std::vector<std::string>{"samplerReplaceOrAdd"}));
        // The old zone and the six of the first articulation. Adding also keeps the name the page
        // had.
        EXPECT_EQ(p.state.multisample().zones.size(), 7u);
        EXPECT_EQ(p.state.nameField(), "Kept");
        ASSERT_EQ(p.added.size(), 1u);
        const auto sources = p.statusSources();
        // The warning is looked for by its beginning and anywhere in the status, so neither its
        // place nor the rest of its text is fixed here.
        EXPECT_NE(std::find_if(sources.begin(), sources.end(),
                               [](const std::string& t) { return t.starts_with("Kujdes: {o} zona të reja"); }),
                  sources.end());
    }
    {
        // Replaced: only the first articulation's zones are left on the page.
        PluginPage p;
        p.state.update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(sineFrames(440, 4800))); });
        p.settings = two();
        p.fx.interaction.answerNext("replace");
        p.state.samplePlugin();
        EXPECT_EQ(p.state.multisample().zones.size(), 6u);
        EXPECT_EQ(p.state.nameField(), "Tines Sustain");
    }
}

TEST(PluginSamplingRun, StopEndsWithTheArticulationUnderWay)
{
    PluginPage p;
    p.settings = smallRun({{"A", 24, {}, {}, {}}, {"B", 26, {}, {}, {}}, {"C", 28, {}, {}, {}}});
    p.state.update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(sineFrames(440, 4800))); });
    p.fx.interaction.answerNext("add");
    p.instrument.during = [&p](const FakeInstrument::Render& r) {
        // Render 8 is the second of B, as A took the first six and the log already holds the
        // current one. At index 1 of the events stands the keyswitch, 26 for B.
        if (r.events.size() >= 2 && r.events[1] == 26 && p.instrument.renders.size() == 8) {
            p.state.requestStop();
        }
    };
    p.state.samplePlugin();
    EXPECT_EQ(p.instrument.renders.size(), 8u); // six of A, two of B, none of C
    // The two renders B had before the stop are still saved, not thrown away. A is on the page
    // beside the old zone, which makes seven zones.
    ASSERT_EQ(p.added.size(), 1u);
    EXPECT_EQ(p.added[0].filename(), "Vex Sampler - Tines B.sf2");
    EXPECT_EQ(p.state.multisample().zones.size(), 7u);
    // The articulation that was never begun must not be named, not even among the silent ones.
    for (const StatusPart& part : p.state.status()) {
        for (const auto& param : part.params) {
            EXPECT_EQ(param.second.find("Tines C"), std::string::npos);
        }
    }
    EXPECT_FALSE(p.state.busy());
}

TEST(PluginSamplingRun, RefusedRendersAndAMissingEngineEndWithTheirTexts)
{
    PluginPage p;
    p.settings = smallRun();
    p.instrument.refuse = true;
    p.state.samplePlugin();
    // A refused render does not end the run: all six are still tried, and the message comes once,
    // at the end.
    EXPECT_EQ(p.instrument.renders.size(), 6u);
    EXPECT_TRUE(p.state.multisample().zones.empty());
    EXPECT_EQ(
        p.statusSources(),
        std::vector<std::string>{"Plugin-i nuk nxori zë. Kontrollo që preset-i tingëllon kur luan te editori i tij."});
    EXPECT_FALSE(p.state.busy());

    PluginPage q;
    q.settings = smallRun();
    // An exception from the host must not leave samplePlugin. It becomes the error status, and the
    // page is free for another run.
    q.instrument.during = [](const FakeInstrument::Render&) { throw std::runtime_error("host gone"); };
    q.state.samplePlugin();
    EXPECT_EQ(q.statusSources(), std::vector<std::string>{"Gabim: {e}"});
    EXPECT_FALSE(q.state.busy());

    bt::PageContextFixture fx;
    SamplerDialogInputs in;
    PluginHost host;
    // Without an engine the check comes before the dialog, so the dialog callback must not be
    // reached and the status is the single text that names what is needed.
    host.available = [] { return false; };
    in.pluginHost = host;
    bool asked = false;
    in.pluginSamplingDialog = [&asked](const PluginHost&) {
        asked = true;
        return std::optional<PluginSamplingSettings>();
    };
    SamplerScreenState state(fx.context, in);
    state.samplePlugin();
    EXPECT_FALSE(asked);
    ASSERT_EQ(state.status().size(), 1u);
    EXPECT_EQ(state.status()[0].text, "Kampionimi i plugin-it kërkon motorin VST të Brovane-ut (brovane_vst.dll).");
}

} // namespace
} // namespace brovane::sampler
