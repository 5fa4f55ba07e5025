#include "testing/merge_copy_fixtures.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/style_fixtures.h"

#include "app/formats/bank_tables.h"

namespace brovane::testing {

namespace {

StyleFixture copyStyle(const std::string& name, int tempo, std::array<SoundAddress, 8> sounds)
{
    StyleFixture style;
    style.name = name;
    style.tempo = tempo;
    style.trackSounds = sounds;
    style.patterns = {{0x0200, 1536, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)}, {0, 0}}};
    FixtureElement element;
    element.chordVariations = {{1536, {{1, 0, 1, 0, std::nullopt}}}};
    for (int t = 0; t < 8; ++t)
        element.tracks[static_cast<std::size_t>(t)].sound = sounds[static_cast<std::size_t>(t)];
    style.elements[0] = element;
    return style;
}

// A long bank of the styles, as the keyboard writes its style banks.
Bytes styleBank(const std::vector<StyleFixture>& styles)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        bank.add({styles[i].name, 2, 17, slot, 6, 0}, 0x0600, styles[i].dataPayload());
        bank.add({styles[i].name, 7, 17, slot, 9, 1}, 0x0901, styles[i].settingsPayload());
    }
    return bank.build();
}

} // namespace

void writeCopyPair(const std::filesystem::path& setA, const std::filesystem::path& setB, const CopyPairOptions& options)
{
    const FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa4X);
    const SoundAddress piano{121, 64, 0};
    const SoundAddress pad{121, 64, 1};
    const SoundAddress factory{121, 0, 5};

    std::vector<StyleFixture> stylesB;
    for (int i = 0; i < options.styles; ++i)
        stylesB.push_back(copyStyle("Copy " + std::to_string(i + 1), 80 + i,
                                    {piano, pad, factory, factory, factory, factory, factory, factory}));
    ResourceSetSpec specB;
    specB.resources = resources;
    specB.sounds = {{"Piano", 9, 0, {resources.multisamples[0].id}}, {"Pad", 9, 1, {resources.multisamples[1].id}}};
    FileTree filesB = resourceSetFiles(specB);
    filesB["STYLE/USER01.STY"] = styleBank(stylesB);
    if (options.opaqueStylesInB > 0) {
        std::vector<FixtureStyle> opaque;
        for (int slot = 0; slot < options.opaqueStylesInB; ++slot)
            opaque.push_back({mergeFixtureStyleName(1, slot), static_cast<std::uint8_t>(slot)});
        Pa4xSetBuilder bank;
        bank.styleBank("USER02.STY", opaque);
        for (const auto& [path, bytes] : bank.files())
            filesB[path] = bytes;
    }
    writeTree(setB, filesB);

    FileTree filesA;
    filesA["STYLE/USER01.STY"] =
        styleBank({copyStyle("Own", 120, {piano, factory, factory, factory, factory, factory, factory, factory})});
    if (options.resourcesInA) {
        ResourceSetSpec specA;
        specA.sounds = {{"Mine", 9, 0, {}}};
        for (const auto& [path, bytes] : resourceSetFiles(specA))
            filesA[path] = bytes;
    }
    if (options.damagedBankInA)
        filesA["STYLE/USER02.STY"] = Bytes{'K', 'O', 'R', 'F', 0, 0, 0, 1};
    writeTree(setA, filesA);
}

void writeStyleBankCallingUserSounds(const std::filesystem::path& file, int count)
{
    const auto& banks = formats::pa4xUserBanks();
    std::vector<StyleFixture> styles;
    for (int i = 0; i < count; ++i) {
        const auto& bank = banks[static_cast<std::size_t>(i / 64)];
        const SoundAddress sound{bank.msb, bank.lsb, i % 64};
        const SoundAddress factory{121, 0, 5};
        styles.push_back(copyStyle("Style " + std::to_string(i + 1), 80 + i % 100,
                                   {sound, factory, factory, factory, factory, factory, factory, factory}));
    }
    writeTree(file.parent_path(), {{file.filename().string(), styleBank(styles)}});
}

} // namespace brovane::testing
