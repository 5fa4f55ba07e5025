#include "testing/numbered_bank_fixtures.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"

#include "testing/style_fixtures.h"

#include <algorithm>
#include <cstdio>

namespace brovane::testing {

formats::KorfItem withBankNumber(const formats::KorfItem& style, int number)
{
    formats::KorfItem numbered = style;
    for (formats::KorfEntry& entry : numbered.entries)
        entry.record = formats::SharedBytes(
            formats::patchKorfRecord(entry.record.view(), static_cast<std::uint8_t>(number), std::nullopt));
    return numbered;
}

formats::KorfItem smallCompactStyle(const std::string& name, int index)
{
    StyleFixture fixture;
    fixture.name = name;
    fixture.tempo = 80 + index;
    const int key = 40 + index;
    fixture.patterns = {{0x0200, 1536, {styleNoteOn(0, key, 100), styleNoteOff(192, key)}}};
    FixtureElement element;
    element.chordVariations = {{1536, {{1, 2, 1}}}};
    fixture.elements[0] = element;
    return fixture.item(0);
}

formats::SetDocument numberedStyleSet(const std::vector<NumberedBank>& banks, bool compact,
                                      const BankStyleMaker& makeStyle)
{
    std::vector<formats::StyleBank> made;
    int index = 0;
    for (const NumberedBank& bank : banks) {
        formats::KorfContainer container = formats::emptyKorfContainer();
        formats::setKorfDirectoryForm(container, compact);
        const std::string stem = bank.file.substr(0, bank.file.find('.'));
        container.items.push_back(withBankNumber(makeStyle(stem, index++), bank.number));
        made.push_back(formats::StyleBank{bank.file, std::move(container), true});
    }
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return formats::SetDocument(std::nullopt, "Numbered", "STYLE", std::move(made), {}, {});
}

formats::SetDocument pa700LikeSet()
{
    std::vector<NumberedBank> banks;
    for (int n = 1; n <= 12; ++n) {
        char file[16];
        std::snprintf(file, sizeof file, "USER%02d.STY", n);
        banks.push_back({file, 16 + n});
    }
    return numberedStyleSet(banks);
}

} // namespace brovane::testing
