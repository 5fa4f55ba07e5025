/*
 * Builds whole sets in memory as trees of paths and bytes, with a known answer to which styles,
 * pads and keyboard sets use which sound. usageSetFiles makes a small set, fullUsageSet fills many
 * banks to 48 slots, and usageSetWithStraySamples adds a PCM bank to the small set. The links are
 * by value, a sound address in a style or pad and a sample id in a kit, so both ends of a link
 * must change together.
 */
#include "testing/sound_usage_fixtures.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/style_fixtures.h"

namespace brovane::testing {

namespace {

using formats::SoundAddress;

// The sounds are written twice, in the style's own list and in the tracks of its one element, so
// both name the same eight. The pattern plays keys 36 and 38 but not 42, which also has a layer in
// the kit of usageSetFiles.
StyleFixture usageStyle(const std::string& name, std::array<SoundAddress, 8> sounds)
{
    StyleFixture style;
    style.name = name;
    style.trackSounds = sounds;
    style.patterns = {{0x0200,
                       1536,
                       {styleNoteOn(0, 36, 100), styleNoteOff(96, 36), styleNoteOn(192, 38, 90), styleNoteOff(288, 38)},
                       {0, 0}}};
    FixtureElement element;
    element.chordVariations = {{1536, {{1, 0, 1, 0, std::nullopt}}}};
    for (std::size_t t = 0; t < 8; ++t)
        element.tracks[t].sound = sounds[t];
    style.elements[0] = element;
    return style;
}

std::array<SoundAddress, 8> tracks(SoundAddress drum, SoundAddress second)
{
    return {drum, second, kUsageFactory, kUsageFactory, kUsageFactory, kUsageFactory, kUsageFactory, kUsageFactory};
}

} // namespace

// Lays out 7 leading bytes, 128 key entries of 20 bytes, a 3-byte closing entry and 128 layer
// records of 20 bytes, 5130 bytes in all. Map keys outside 0 to 127 are ignored, since only that
// range is looked up.
Bytes drumKitKeyData(const std::map<int, Id8>& layers)
{
    constexpr std::size_t start = 7;
    constexpr std::size_t stride = 20;
    constexpr std::size_t layerSize = 20;
    Bytes data(start + 128 * stride + 3, 0xEE);
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t at = start + stride * k;
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), stride, std::uint8_t{0x40});
        // Each key has one layer, so the index of its first layer, high byte first, equals the
        // key: key 38 points at record 38.
        data[at + 1] = static_cast<std::uint8_t>(k >> 8);
        data[at + 2] = static_cast<std::uint8_t>(k);
        data[at + 3] = 1;
    }
    const std::size_t end = start + 128 * stride;
    data[end + 1] = 0x80;
    data[end + 2] = 128;
    for (int key = 0; key < 128; ++key) {
        Bytes record(layerSize, 0);
        // The id takes the last 8 bytes, offsets 12 to 19. A key not in the map still gets a
        // record, or the indexes in the key table would no longer match.
        if (const auto found = layers.find(key); found != layers.end())
            std::copy(found->second.begin(), found->second.end(), record.end() - 8);
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

FixtureResources usageResources()
{
    FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa4X);
    // Appended, so the samples already there keep their positions; usageSetFiles picks from this
    // list by index.
    resources.drumSamples.push_back({"Snare", fixtureId(0x05, 0x31, 0x102), 1, -1});
    resources.drumSamples.push_back({"Hat", fixtureId(0x05, 0x31, 0x103), 3, -1});
    return resources;
}

FileTree usageSetFiles(const UsageSetOptions& options)
{
    const FixtureResources resources = usageResources();
    const Id8 pianoMs = resources.multisamples[0].id;
    const Id8 padMs = resources.multisamples[1].id;
    ResourceSetSpec spec;
    spec.resources = resources;
    // Piano and Lead share one multisample, so it has two users; Spare has no multisample at all.
    spec.sounds = {{"Piano", 9, 0, {pianoMs}}, {"Pad", 9, 1, {padMs}}, {"Lead", 9, 2, {pianoMs}}, {"Spare", 9, 3, {}}};
    FileTree files = resourceSetFiles(spec);

    KorfBankBuilder kits(KorfBankBuilder::Form::Long);
    // Drum sample 1 is left out, so no key of this kit plays it.
    const Bytes kitData = drumKitKeyData(
        {{36, resources.drumSamples[0].id}, {38, resources.drumSamples[2].id}, {42, resources.drumSamples[3].id}});
    kits.add(KorfRecordFields{"Kit", 4, 11, 0, 0x10, 0}, 0x1005, kitData, true);
    files["SOUND/USERDK01.PCG"] = kits.build();

    std::vector<StyleFixture> styles = {usageStyle("Alpha", tracks(kUsageKit, kUsagePiano)),
                                        usageStyle("Beta", tracks(kUsageFactory, kUsageLead)),
                                        usageStyle("Gamma", tracks(kUsageFactory, kUsagePad))};
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        bank.add({styles[i].name, 2, 17, slot, 6, 0}, 0x0600, styles[i].dataPayload());
        bank.add({styles[i].name, 7, 17, slot, 9, 1}, 0x0901, styles[i].settingsPayload());
    }
    if (options.unreadableStyle) {
        // Takes the slot after the three styles. Its data is three bytes long, while its settings
        // are Alpha's, so just the data half is broken.
        bank.add({"Broken", 2, 17, 3, 6, 0}, 0x0600, Bytes{1, 2, 3});
        bank.add({"Broken", 7, 17, 3, 9, 1}, 0x0901, styles[0].settingsPayload());
    }
    files["STYLE/USER01.STY"] = bank.build();

    FixturePad hit;
    hit.name = "Hit";
    hit.sound = kUsagePiano;
    files["PAD/USER01.PAD"] = pa4xPadBank({hit});

    const SoundAddress otherUpper = options.kitOnKeyboardSet ? kUsageKit : kUsageFactory;
    files["KEYBOARDSET/USER01.PRF"] =
        pa4xKeyboardSetBank({{"Live", 0, {kUsageLead, kUsageLead, kUsageFactory, kUsageFactory}},
                             {"Other", 1, {otherUpper, kUsageFactory, kUsageFactory, kUsageFactory}}});
    return files;
}

FileTree fullUsageSet(int styleBanks, int callers, SoundAddress sound)
{
    FileTree files;
    int made = 0;
    for (int b = 1; b <= styleBanks; ++b) {
        KorfBankBuilder bank(KorfBankBuilder::Form::Long);
        for (int slot = 0; slot < 48; ++slot, ++made) {
            const std::string name = "Style " + std::to_string(made + 1);
            // made runs on across banks, so callers counts styles over the whole set: with two
            // banks, 50 gives the sound to all 48 of bank 1 and the first 2 of bank 2.
            const StyleFixture style = usageStyle(name, tracks(kUsageFactory, made < callers ? sound : kUsageFactory));
            const auto s = static_cast<std::uint8_t>(slot);
            bank.add({name, 2, 17, s, 6, 0}, 0x0600, style.dataPayload());
            bank.add({name, 7, 17, s, 9, 1}, 0x0901, style.settingsPayload());
        }
        files["STYLE/USER" + std::string(b < 10 ? "0" : "") + std::to_string(b) + ".STY"] = bank.build();
    }
    for (int b = 1; b <= 10; ++b) {
        std::vector<FixturePad> pads;
        // Slots 0, 8, 16, 24, 32 and 40 use the sound whatever callers is: 60 pads over the ten
        // banks, and by the same rule 72 keyboard sets below.
        for (int slot = 0; slot < 48; ++slot)
            pads.push_back({"Pad " + std::to_string(slot + 1), static_cast<std::uint8_t>(slot),
                            slot % 8 == 0 ? sound : kUsageFactory});
        files["PAD/USER" + std::string(b < 10 ? "0" : "") + std::to_string(b) + ".PAD"] = pa4xPadBank(pads);
    }
    for (int b = 1; b <= 12; ++b) {
        std::vector<FixtureKeyboardSet> sets;
        for (int slot = 0; slot < 48; ++slot) {
            const SoundAddress upper = slot % 8 == 0 ? sound : kUsageFactory;
            sets.push_back({"Set " + std::to_string(slot + 1),
                            static_cast<std::uint8_t>(slot),
                            {upper, kUsageFactory, kUsageFactory, kUsageFactory}});
        }
        files["KEYBOARDSET/USER" + std::string(b < 10 ? "0" : "") + std::to_string(b) + ".PRF"] =
            pa4xKeyboardSetBank(sets, static_cast<std::uint8_t>(10 + b));
    }
    return files;
}

FileTree usageSetWithStraySamples(const UsageSetOptions& options)
{
    FileTree files = usageSetFiles(options);
    FixtureResources stray = usageResources();
    stray.samples.resize(2);
    // These two get ids and a bank of their own. The files made above are not rebuilt from stray,
    // so they gain no reference to the new ids. Banks count from 0 here, so bank 2 goes into
    // RAM03.
    for (std::uint32_t i = 0; i < 2; ++i) {
        stray.samples[i].name = "Stray " + std::to_string(i + 1);
        stray.samples[i].id = fixtureId(0x77, 0x10, 40 + i);
        stray.samples[i].pcmBank = 2;
        stray.samples[i].slot = static_cast<std::uint8_t>(i);
    }
    files["PCM/RAM03.PCM"] = pcmBank(stray, 2).bytes;
    return files;
}

} // namespace brovane::testing
