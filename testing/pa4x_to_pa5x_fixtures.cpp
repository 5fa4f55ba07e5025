#include "testing/pa4x_to_pa5x_fixtures.h"

#include "app/formats/kst_archive.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <algorithm>

namespace brovane::testing {

namespace {

using formats::KstNode;

Bytes styleBank(const std::vector<std::pair<std::string, std::uint8_t>>& styles, std::uint8_t bank,
                const std::vector<ByteVector>& padRecords)
{
    const StyleFixture fixture = conversionStyleFixture();
    const ByteVector settings = withSettingsRecords(fixture.settingsPayload(), padRecords);
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    for (const auto& [name, slot] : styles) {
        builder.add({name, 2, bank, slot, 6, 0}, 0x0600, fixture.dataPayload());
        builder.add({name, 7, bank, slot, 9, 1}, 0x0901, settings);
    }
    return builder.build();
}

Bytes soundBank()
{
    const FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa4X);
    const std::vector<FixtureSound> sounds = {{"Piano", 9, 0, {resources.multisamples[0].id}},
                                              {"Pad", 9, 1, {resources.multisamples[1].id}},
                                              {"Odd", 9, 2, {}},
                                              {"Fine", 9, 3, {}}};
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    const std::uint16_t chunkIds[] = {0x1005, 0x1005, 0x1009, 0x1008};
    for (std::size_t i = 0; i < sounds.size(); ++i)
        builder.add({sounds[i].name, 4, 9, sounds[i].slot, 0x10, 0}, chunkIds[i], soundData(sounds[i]), true);
    return builder.build();
}

FixturePad pad(const std::string& name, std::uint8_t slot, int key)
{
    FixturePad p;
    p.name = name;
    p.slot = slot;
    p.sound = formats::SoundAddress{121, 64, slot};
    p.patterns = {{{0, key, 100, 96}, {192, key + 4, 90, 96}}};
    return p;
}

FixtureKeyboardSet keyboardSet(const std::string& name, std::uint8_t slot)
{
    FixtureKeyboardSet set;
    set.name = name;
    set.slot = slot;
    set.parts = {{121, 64, slot}, {121, 0, 1}, {121, 0, 2}, {120, 0, 3}};
    return set;
}

} // namespace

void writePa4xConversionSet(const std::filesystem::path& folder, const Pa4xConversionSetSpec& spec)
{
    FileTree files;
    const ByteVector calledPad = padAssignmentRecord(kCalledPadBank, kCalledPadSlot, 100, 64);
    if (spec.styleBanks) {
        files["STYLE/USER01.STY"] =
            styleBank({{"Jazz", 0}, {"A/B", 5}}, 17, {calledPad, padAssignmentRecord(kCalledPadBank, 7, 90, 64)});
        files["STYLE/FAVORITE02.STY"] = styleBank({{"Swing", 0}}, 21, {calledPad});
    }
    files["PAD/USER06.PAD"] = pa4xPadBank({pad("Other", 0, 40), pad("Brass Hit", kCalledPadSlot, 60)}, 25);
    files["PAD/USER01.PAD"] = pa4xPadBank({pad("Intro", 0, 50), pad("Intro", 1, 52)}, 20);
    files["PAD/USER03.PAD"] = bytesOf("no bank here, only text");
    files["KEYBOARDSET/USER01.PRF"] = pa4xKeyboardSetBank({keyboardSet("Piano", 0), keyboardSet("Strings", 1)});
    files["SOUND/USER01.PCG"] = soundBank();

    FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa4X);
    files["MULTISMP/RAM.KMP"] =
        kmpContainer(spec.pa5xMultisamples ? sampleFixtureResources(ResourceLayout::Pa5X) : resources);
    if (spec.firstSampleBank)
        files["PCM/RAM01.PCM"] = pcmBank(resources, 0).bytes;
    files["PCM/RAM02.PCM"] = pcmBank(resources, 1).bytes;

    if (spec.repeatedBankFolder)
        files["STYLE/User1.STY"] = styleBank({{"Jazz", 0}}, 17, {});
    if (spec.unsafeNames) {
        files["STYLE/...STY"] = styleBank({{"a/b", 0}, {"CON", 1}}, 18, {});
        files["PAD/...PAD"] = pa4xPadBank({pad("", 0, 60), pad("..", 1, 61)}, 21);
        files["PAD/CON.PAD"] = pa4xPadBank({pad(".", 0, 62), pad("CON", 1, 63), pad("a/b", 2, 64)}, 22);
    }
    writeTree(folder, files);
}

void writeLargePa4xSet(const std::filesystem::path& folder, const LargePa4xSetSpec& spec)
{
    FileTree files;
    const auto twoDigits = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    for (int b = 0; b < spec.styleBanks; ++b) {
        const bool favorite = b < 10;
        const int number = favorite ? b + 1 : b - 9;
        std::vector<std::pair<std::string, std::uint8_t>> styles;
        for (int s = 0; s < spec.stylesPerBank; ++s)
            styles.emplace_back("Style " + std::to_string(b) + "-" + std::to_string(s), static_cast<std::uint8_t>(s));
        const auto bank = static_cast<std::uint8_t>(favorite ? 19 + number : 16 + number);
        files["STYLE/" + std::string(favorite ? "FAVORITE" : "USER") + twoDigits(number) + ".STY"] =
            styleBank(styles, bank, {padAssignmentRecord(20 + b % std::max(spec.padBanks, 1), b % 24, 100, 64)});
    }
    for (int b = 0; b < spec.padBanks; ++b) {
        std::vector<FixturePad> pads;
        for (int p = 0; p < 24; ++p)
            pads.push_back(pad("Pad " + std::to_string(p), static_cast<std::uint8_t>(p), 40 + p));
        files["PAD/USER" + twoDigits(b + 1) + ".PAD"] = pa4xPadBank(pads, static_cast<std::uint8_t>(20 + b));
    }
    files["KEYBOARDSET/USER01.PRF"] = pa4xKeyboardSetBank({keyboardSet("Piano", 0), keyboardSet("Strings", 1)});
    files["SOUND/USER01.PCG"] = soundBank();

    FixtureResources resources;
    constexpr std::size_t kSampleBytes = 1u << 20;
    const std::size_t count = std::max<std::size_t>(spec.sampleBytes / kSampleBytes, 1);
    for (std::size_t i = 0; i < count; ++i) {
        FixtureSample sample;
        sample.name = "Sample " + std::to_string(i);
        sample.id = fixtureId(0x45, 0x2b, static_cast<std::uint32_t>(i + 1));
        sample.audio.resize(kSampleBytes / 2);
        for (std::size_t j = 0; j < sample.audio.size(); ++j)
            sample.audio[j] = static_cast<std::int16_t>((j * 7919 + i * 31) & 0xFFFF);
        sample.pcmBank = static_cast<std::uint8_t>(i / 48);
        sample.slot = static_cast<std::uint8_t>(i % 48);
        resources.samples.push_back(std::move(sample));
    }
    resources.multisamples = {{"Large", fixtureId(0x05, 0x31, 0x300), {{0, 127, 60}}}};
    files["MULTISMP/RAM.KMP"] = kmpContainer(resources);
    for (std::size_t bank = 0; bank * 48 < count; ++bank)
        files["PCM/RAM" + twoDigits(static_cast<int>(bank) + 1) + ".PCM"] =
            pcmBank(resources, static_cast<std::uint8_t>(bank)).bytes;
    writeTree(folder, files);
}

formats::ByteVector templatePadArchive()
{
    return kstPadArchive(kstClipMidi({{{0, 60, 100, 96}}}, 96));
}

formats::ByteVector templateKeyboardSetArchive()
{
    return KstNode::root(pa5xKeyboardSetNode("Grand").children, 0x0100).encode();
}

void writePa5xTemplateSet(const std::filesystem::path& folder, const Pa5xTemplateSetSpec& spec)
{
    FileTree files;
    files["STYLE/User 01/000 Template.stg"] = pa5xTemplateArchive(spec.style);
    files["PAD/User 01/Hit.pdc"] = templatePadArchive();
    files["KEYBOARDSET/User 01/1 Grand.ksc"] = templateKeyboardSetArchive();
    const FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa5X);
    if (spec.multisamples)
        files["MULTISMP/RAM.KMP"] = kmpContainer(resources);
    if (spec.samples)
        files["PCM/RAM01.PCM"] = pcmBank(resources, 0).bytes;
    writeTree(folder, files);
}

} // namespace brovane::testing
