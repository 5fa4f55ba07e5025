/*
 * Writes a complete Pa5X set to disk and returns what a test needs to find in it. The plain folder
 * fixture lays down the pad and the keyboard set, then styles, samples and Sound banks are
 * gathered in one file tree and written over it. The cross-references come from shared values: the
 * moved Sound's address serves both Salsa's clip and USER07, and one sample fixture feeds the
 * multisample file, the sample banks and the "Piano" Sound.
 */
#include "testing/pa5x_whole_set_fixture.h"

#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa5x_sound_fixtures.h"
#include "testing/pa5x_style_pad_fixtures.h"
#include "testing/pa5x_user_sound_fixtures.h"
#include "testing/scratch_folder.h"

#include <stdexcept>

namespace brovane::testing {

formats::ByteVector kstStyleArchiveWithPads(const KstStyleSpec& spec, const std::vector<std::string>& padNames)
{
    std::vector<StylePadSpec> pads;
    for (std::size_t i = 0; i < padNames.size(); ++i) {
        // Keys follow the pad's place, so "Brass Hits", first in both styles, is the same clip at
        // key 60 in each. At division 96 its 192 ticks last two quarters.
        const int key = 60 + static_cast<int>(i);
        pads.push_back({padNames[i], true, formats::writeMidiFile(kstClipMidi({{{0, key, 100, 192}}}, 96))});
    }
    const formats::KstNode tree = kstStyleTree(spec);
    const formats::KstNode* outer = tree.child("Main.ssn");
    if (outer == nullptr)
        throw std::logic_error("style tree without Main.ssn");
    // The tree is const, so the scenes are copied, extended and put back through a replaced
    // branch. The insertion needs at least one scene.
    std::vector<formats::KstNode> scenes = outer->children;
    scenes.insert(scenes.end() - 1, kstPadScene(pads)); // before the session description
    return tree.withChildReplaced("Main.ssn", outer->withChildren(std::move(scenes))).encode();
}

WholePa5xSet writeWholePa5xSet(const std::filesystem::path& folder)
{
    WholePa5xSet set;
    KstFolderSpec parts;
    parts.pads = {"Hit"};
    parts.keyboardSets = {"Grand"};
    parts.soundBanks = false;
    // Must run before writeTree, as it expects a folder that does not exist yet. Its own sound
    // banks are off because this function supplies them.
    writeKstFolder(folder, parts);

    FileTree files;
    const auto style = [&](const std::string& path, const formats::ByteVector& bytes) {
        files[path] = bytes;
        set.styleFiles.push_back(path);
    };
    style("STYLE/Favorite 02/1 Ballad.stg",
          kstStyleArchiveWithPads(typicalKstStyle("Ballad", 1), {"Brass Hits", "Strings Pad"}));
    style("STYLE/Favorite 02/2 Swing.stg",
          kstStyleArchiveWithPads(typicalKstStyle("Swing", 2), {"Brass Hits", "Stab"}));
    style("STYLE/User 01/1 Pop.stg", kstStyleArchive(typicalKstStyle("Pop", 5)));
    KstStyleSpec salsa;
    salsa.name = "Salsa";
    salsa.elements = {
        {"Var1", 4, 2, {{"Bass.pdc", kstClipMidi({{{0, 40, 90, 192}}}, 384, set.movedSound), kstClipDescription()}}}};
    style("STYLE/Latin/1 Salsa.stg", kstStyleArchive(salsa));

    FixtureResources samples = sampleFixtureResources(ResourceLayout::Pa5X);
    // These changes must come before the containers below are built, since all of them read
    // `samples`.
    samples.samples[2].pcmBank = 120; // the stereo "Kick"
    samples.samples[3].pcmBank = 3;
    samples.samples[3].slot = 200;
    // A zone's first number is an index into samples.samples, here 2 and 3.
    samples.multisamples[1].zones = {{2, 80, 36}, {3, 127, 60}}; // "Pad" plays "Kick" and the sample at slot 200
    files["MULTISMP/RAM.KMP"] = kmpContainer(samples);
    files["PCM/RAM01.PCM"] = pcmBank(samples, 0).bytes;
    files["PCM/Far/FAR.PCM"] = pcmBank(samples, 120).bytes;
    // Bank numbers count from 0 and the RAM names from 1, so bank 3 is RAM04.
    files["PCM/RAM04.PCM"] = pcmBank(samples, 3).bytes;

    const auto bank = [&](const std::string& path, std::vector<FixtureUserSound> sounds) {
        files[path] = pa5xUserSoundBank(sounds);
    };
    // The Sound that plays the samples: both multisamples.
    const Bytes piano = soundData({"Piano", 9, 0, {samples.multisamples[0].id, samples.multisamples[1].id}});
    bank("SOUND/USER01.PCG", {{"Piano", 0, 0x1003, piano}, {"Pa5X Only", 5, 0x2000, pa5xSoundPayload({})}});
    bank("SOUND/Extra/user02.pcg", {{"Lower Case", 0}});
    bank("SOUND/USER03.PCG", {{"Three", 0}});
    bank("SOUND/USER04.PCG", {{"Four", 0}});
    bank("SOUND/Old/USER05.PCG", {{"Five Old", 1}});
    // Same file name and slot as the one in Old, so only the folder and the Sound's name tell them
    // apart.
    bank("SOUND/New/USER05.PCG", {{"Five New", 1}});
    bank("SOUND/USER06.PCG", {{"Six", 0}});
    bank("SOUND/USER07.PCG", {{set.movedSoundName, static_cast<std::uint8_t>(set.movedSound.program)}});
    bank("SOUND/USERDK01.PCG", {{"Kit", 0}});
    writeTree(folder, files);
    return set;
}

} // namespace brovane::testing
