#include "testing/pa4x_template_sets.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_template_fixtures.h"

namespace brovane::testing {

namespace {

constexpr std::uint8_t kPadKind = 9;
constexpr std::uint8_t kFirstUserPadBank = 20;
constexpr std::uint16_t kPadChunkId = 0x0C00;

} // namespace

Bytes templatePadBank(TemplatePadForm form, bool compressed)
{
    if (form == TemplatePadForm::none)
        return {};
    if (form == TemplatePadForm::compactOnly)
        return KorfBankBuilder(KorfBankBuilder::Form::Compact)
            .withoutIndex()
            .add({"Template Pad", kPadKind, kFirstUserPadBank, 0}, kPadChunkId, pa4xTemplatePad(), compressed)
            .build();
    TemplatePadSpec other;
    other.sound = {121, 65, 7};
    return KorfBankBuilder(KorfBankBuilder::Form::Long)
        .add({"Template Pad", kPadKind, kFirstUserPadBank, 0}, kPadChunkId, pa4xTemplatePad(), compressed)
        .add({"Other Pad", kPadKind, kFirstUserPadBank, 5}, kPadChunkId, pa4xTemplatePad(other), compressed)
        .build();
}

Bytes templateKeyboardSetBank(bool compressed)
{
    FixtureKeyboardSet set;
    set.name = "Template Set";
    set.parts = {{121, 64, 1}, {121, 64, 2}, {121, 64, 3}, {121, 64, 4}};
    set.compressed = compressed;
    return pa4xKeyboardSetBank({set});
}

FileTree pa4xTemplateSetFiles(const Pa4xTemplateSetSpec& spec)
{
    FileTree files;
    files["STYLE/USER01.STY"] = spec.styleBank ? *spec.styleBank : KorfBankBuilder().build();
    if (spec.pads != TemplatePadForm::none)
        files["PAD/USER01.PAD"] = templatePadBank(spec.pads, spec.compressed);
    if (spec.keyboardSets)
        files["KEYBOARDSET/USER01.PRF"] = templateKeyboardSetBank(spec.compressed);
    if (spec.resources) {
        const FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa4X);
        files["PCM/RAM01.PCM"] = pcmBank(resources, 0).bytes;
        files["MULTISMP/RAM.KMP"] = kmpContainer(resources);
    }
    return files;
}

formats::SetDocument writePa4xTemplateSet(const std::filesystem::path& folder, const Pa4xTemplateSetSpec& spec)
{
    writeTree(folder, pa4xTemplateSetFiles(spec));
    return formats::readSetDocument(folder);
}

} // namespace brovane::testing
