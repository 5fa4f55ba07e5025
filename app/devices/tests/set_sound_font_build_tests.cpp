// "Ndërto bibliotekën nga seti" on the page's state: what it needs, the bank an open KST alone gives, and its report.
#include "app/devices/audio_midi_settings.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/synth_engine/synth_engine_services.h"
#include "platform/temporary_folders.h"

#include "app/merge/set_sound_index.h"
#include "app/synth_model/published_sets.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::devices {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

class SetSoundFontBuild : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    platform::OwnTemporaryFolder folder{"brovane-setbuild-", fs::temp_directory_path()};
    void SetUp() override { ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1); }
    void TearDown() override
    {
        synth_engine::installSynthEngineServices({});
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(nullptr);
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
    }
    // Only a Pa5X KST open: the first and only set of the build.
    static void openKstOnly(merge::ResourceIndexPtr kst)
    {
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(kst);
        auto services = synth_model::publishedSetServices();
        services.gmProgramForSoundName = {};
        synth_engine::installSynthEngineServices(std::move(services));
    }
};

TEST_F(SetSoundFontBuild, NeedsAnOpenSetAndBuildsAnOpenKstAloneIntoBrovaneSet)
{
    AudioMidiSettingsState state(page.context, devices());
    state.buildSetSoundFont();
    ASSERT_TRUE(state.status());
    EXPECT_EQ(showText(*state.status(), page.translator), "Hap fillimisht një set me Sounds USER.");

    const bt::SetFixture kst{
        bt::sampleFixtureResources(bt::ResourceLayout::Pa4X),
        {{"Piano", 9, 0, {bt::fixtureId(0x05, 0x31, 0x200)}}, {"Lost", 9, 1, {bt::fixtureId(0x05, 0x31, 0x2ff)}}}};
    openKstOnly(kst.build());
    state.buildSetSoundFont();
    EXPECT_FALSE(state.buildingLibrary());
    EXPECT_TRUE(fs::exists(folder.path() / "Brovane Set.sf2"));
    EXPECT_EQ(showText(*state.status(), page.translator),
              "Biblioteka u ndërtua: 1 tinguj, 2 samples. 1 tinguj u lanë jashtë sepse samples janë me kodekun e "
              "Korg.");
}

} // namespace
} // namespace brovane::devices
