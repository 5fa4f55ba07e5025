#include "testing/pa4x_set_fixture.h"

namespace brovane::testing {

namespace {

constexpr std::uint8_t kStyleKind = 2;
constexpr std::uint8_t kStyleSettingsKind = 7;
constexpr std::uint8_t kUserStyleBank = 17;

} // namespace

Pa4xSetBuilder& Pa4xSetBuilder::styleBank(const std::string& fileName, const std::vector<FixtureStyle>& styles,
                                          KorfBankBuilder::Form form)
{
    KorfBankBuilder bank(form);
    for (const FixtureStyle& style : styles) {
        bank.add({style.name, kStyleKind, kUserStyleBank, style.slot}, 0x0600,
                 patternedPayload(style.dataSize, m_seed++), style.compressed);
        bank.add({style.name, kStyleSettingsKind, kUserStyleBank, style.slot}, 0x0900,
                 patternedPayload(style.settingsSize, m_seed++));
    }
    m_files["STYLE/" + fileName] = bank.build();
    return *this;
}

Pa4xSetBuilder& Pa4xSetBuilder::damagedBank(const std::string& fileName)
{
    Bytes bytes =
        KorfBankBuilder().add({"Broken", kStyleKind, kUserStyleBank, 0}, 0x0600, patternedPayload(300, 7)).build();
    bytes.resize(bytes.size() - 40); // the last chunk now runs past the end of the file
    m_files["STYLE/" + fileName] = std::move(bytes);
    return *this;
}

Pa4xSetBuilder& Pa4xSetBuilder::file(const std::string& relativePath, Bytes bytes)
{
    m_files[relativePath] = std::move(bytes);
    return *this;
}

Pa4xSetBuilder smallPa4xSet()
{
    Pa4xSetBuilder set;
    set.styleBank("USER01.STY", {{"Pop 8 Beat", 0}, {"Ballad", 1, 5000, 300, true}, {"Twist", 5}})
        .styleBank("USER02.STY", {{"Waltz", 47}})
        .damagedBank("USER03.STY")
        .file("SOUND/USER01.PCG", KorfBankBuilder().add({"Piano", 4, 0, 0}, 0x1000, patternedPayload(900, 3)).build())
        .file("PAD/USER01.PAD", patternedPayload(128, 4))
        .file("GLOBAL.SET", bytesOf("not a container"))
        .file("empty.txt", {});
    return set;
}

} // namespace brovane::testing
