#include "app/viewers/sound_map.h"

#include "app/synth_model/library_banks.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

using namespace std::chrono_literals;
namespace bt = brovane::testing;

// A library bank that lists its presets, as the loaded SF2 banks do.
class ListedBank final : public synth_engine::SoundSource, public synth_model::LibraryPresetList {
  public:
    explicit ListedBank(std::vector<LibraryPreset> presets) : m_presets(std::move(presets)) {}
    std::string name() const override { return "bank"; }
    std::vector<LibraryPreset> libraryPresetList() const override { return m_presets; }

  private:
    std::vector<LibraryPreset> m_presets;
};

class SilentBank final : public synth_engine::SoundSource {
  public:
    std::string name() const override { return "silent"; }
};

const formats::FactorySound& factory(const std::string& name)
{
    for (const formats::FactorySound& sound : formats::factorySoundList("Pa4X"))
        if (sound.name == name)
            return sound;
    throw std::logic_error("no factory sound " + name);
}

TEST(SoundMap, PresetsLabelsOverridesAndTheirStoredForm)
{
    synth_model::setLoadedLibraryBanks(
        {std::make_shared<ListedBank>(std::vector<LibraryPreset>{{0, 0, "Piano A"}, {5, 12, "Pad Five"}}),
         std::make_shared<SilentBank>(),
         std::make_shared<ListedBank>(std::vector<LibraryPreset>{{128, 40, "Brushes"}, {15552, 3, "Set Sound"}})});
    const std::vector<LibraryPreset> presets = libraryPresets();
    synth_model::setLoadedLibraryBanks({});
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[2].name, "Brushes");

    bt::ScratchFolder folder;
    shell::AppSettings settings{folder.path() / "cilesimet.json"};
    bt::ManualUiThread ui;
    SoundMapState state(settings, ui, presets, [] { return nullptr; });
    const formats::FactorySound& piano = factory("Acoustic Grand Piano");
    const formats::FactorySound& room = factory("Room Kit");
    EXPECT_EQ(state.presetLabel(piano), "Piano A");
    // A kit without its own preset plays the library's first kit; a melodic sound without one shows "—".
    EXPECT_EQ(state.presetLabel(room), "Brushes");
    EXPECT_EQ(state.presetLabel(factory("Bright Acoustic Piano")), "—");
    EXPECT_EQ(state.candidates(room).size(), 1u);
    EXPECT_EQ(state.candidates(piano).size(), 3u);

    // A library bank above 127 is stored as its real bank select bytes and found again by its number.
    EXPECT_EQ(soundMapValueOf(presets[3]), "121.64.3");
    EXPECT_EQ(soundMapValueOf(presets[2]), "120.0.40");
    EXPECT_EQ(soundMapValueOf(presets[1]), "0.5.12");
    std::vector<devices::MidiMessage> sent;
    SoundMapState playing(settings, ui, presets, [&] { return std::make_unique<bt::ListMidiPort>(sent); });
    playing.choosePreset(piano, presets[3]);
    EXPECT_EQ(settings.get("soundMap"), (shell::Json{{"121.0.0", "121.64.3"}}));
    EXPECT_EQ(playing.presetLabel(piano), "Set Sound");
    EXPECT_TRUE(playing.hasOverride(piano));
    EXPECT_EQ(shell::AppSettings::load(folder.path() / "cilesimet.json").get("soundMap"),
              (shell::Json{{"121.0.0", "121.64.3"}}));
    // The choice was previewed with the keyboard's own address, and the note ends after 600 ms.
    EXPECT_EQ(sent, (std::vector<devices::MidiMessage>{{0xB0, 0, 121}, {0xB0, 32, 0}, {0xC0, 0}, {0x90, 60, 110}}));
    ui.advance(599ms);
    EXPECT_EQ(sent.size(), 4u);
    ui.advance(1ms);
    EXPECT_EQ(sent.back(), (devices::MidiMessage{0x80, 60, 64}));
    playing.restore(piano);
    EXPECT_FALSE(playing.hasOverride(piano));
    EXPECT_EQ(playing.presetLabel(piano), "Piano A");

    // The saved file holds each change.
    EXPECT_EQ(shell::AppSettings::load(folder.path() / "cilesimet.json").get("soundMap"), shell::Json::object());
}

TEST(SoundMap, RowsFollowTheSideAndQueryAndDrumKeysRedirect)
{
    bt::ScratchFolder folder;
    shell::AppSettings settings{folder.path() / "cilesimet.json"};
    bt::ManualUiThread ui;
    SoundMapState state(settings, ui, {}, [] { return nullptr; });
    for (const formats::FactorySound* row : state.rows())
        EXPECT_FALSE(isDrumSound(*row)) << row->name;
    state.setDrumMode(true);
    ASSERT_FALSE(state.rows().empty());
    for (const formats::FactorySound* row : state.rows())
        EXPECT_TRUE(isDrumSound(*row)) << row->name;
    state.setDrumMode(false);
    state.setQuery("PIANO");
    ASSERT_FALSE(state.rows().empty());
    for (const formats::FactorySound* row : state.rows())
        EXPECT_NE(row->name.find("Piano"), std::string::npos) << row->name;
    state.setQuery("no such sound");
    EXPECT_TRUE(state.rows().empty());

    EXPECT_EQ(state.drumKeyTarget(38), 38);
    state.chooseDrumKey(38, 40);
    EXPECT_EQ(state.drumKeyTarget(38), 40);
    EXPECT_EQ(settings.get("drumKeyMap"), (shell::Json{{"38", 40}}));
    state.chooseDrumKey(38, 38);
    EXPECT_EQ(state.drumKeyTarget(38), 38);
    EXPECT_EQ(settings.get("drumKeyMap"), shell::Json::object());
}

TEST(SoundMap, ClosingBeforeTheNoteOffReleasesTheOutputInstead)
{
    bt::ScratchFolder folder;
    shell::AppSettings settings{folder.path() / "cilesimet.json"};
    bt::ManualUiThread ui;
    std::vector<devices::MidiMessage> sent;
    std::vector<bool> held;
    SoundMapState state(settings, ui, {}, [&] { return std::make_unique<bt::LeaseListMidiPort>(sent, held); });
    state.preview(factory("Room Kit"));
    state.preview(factory("Room Kit"));
    EXPECT_EQ(held, std::vector<bool>{true}); // one lease for every preview
    EXPECT_EQ(sent[3], (devices::MidiMessage{0x90, 36, 110}));
    ui.advance(300ms);
    state.close();
    EXPECT_EQ(held, std::vector<bool>{false});
    const std::size_t before = sent.size();
    ui.advance(1s);
    EXPECT_EQ(sent.size(), before);

    SoundMapState failing(settings, ui, {}, []() -> std::unique_ptr<devices::MidiOutPort> {
        throw std::runtime_error("Asnjë dalje MIDI në këtë kompjuter.");
    });
    EXPECT_THROW(failing.preview(factory("Room Kit")), std::runtime_error);
    EXPECT_FALSE(failing.holdsOutput());
}

} // namespace
} // namespace brovane::viewers
