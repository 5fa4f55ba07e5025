#include "testing/pa4x_set_check_fixtures.h"

#include "app/formats/style_content.h"
#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/style_fixtures.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::testing {

namespace {

FixtureRef ref(std::uint8_t track, int pattern)
{
    return {1, track, pattern, 0, std::nullopt};
}

// The first place of the bytes in the payload; the fixture builds them there exactly once.
std::size_t find(const ByteVector& payload, const ByteVector& bytes)
{
    const auto at = std::search(payload.begin(), payload.end(), bytes.begin(), bytes.end());
    if (at == payload.end())
        throw std::logic_error("fixture bytes not found");
    return static_cast<std::size_t>(at - payload.begin());
}

} // namespace

formats::KorfItem checkStyle(StyleFault fault, const std::string& name)
{
    StyleFixture f;
    f.name = name;
    FixturePattern drum;
    drum.events = {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)};
    FixturePattern bass = drum;
    bass.id = 0x0300;
    f.patterns = {drum, bass, FixturePattern{}};
    FixtureChordVariation first;
    first.refs = {ref(0, 1), ref(2, 2)};
    if (fault == StyleFault::patternsOutOfOrder)
        first.refs = {ref(0, 2), ref(2, 1)};
    if (fault == StyleFault::tracksOutOfOrder)
        first.refs = {ref(2, 1), ref(0, 2)};
    f.elements[0].chordVariations = {first};
    FixtureChordVariation second;
    second.refs = {ref(0, 1), ref(2, 2)};
    f.elements[2].chordVariations = {second};
    FixtureChordVariation silent;
    silent.refs = {ref(0, 3)};
    f.elements[3].chordVariations = {silent};

    ByteVector data = f.dataPayload();
    const auto mask = formats::elementMaskOffset(data);
    if (!mask)
        throw std::logic_error("fixture style without element mask");
    // Element 3 plays nothing: its bit is clear in every form, and the check must not name it.
    std::uint16_t bits = static_cast<std::uint16_t>(formats::readBe16(data.data() + *mask) & ~(1u << 3));
    if (fault == StyleFault::unmarkedElement)
        bits = static_cast<std::uint16_t>(bits & ~(1u << 2));
    formats::writeBe16(data.data() + *mask, bits);
    if (fault == StyleFault::missingStartCommand) {
        // The start command of the second reference of element 2 becomes a command of another kind.
        const std::size_t element2 = find(data, {0x09, 0x7E, 0x00, 0x04, 0x03, 0x01, 0x00, 0x00});
        const std::size_t next = find(ByteVector(data.begin() + static_cast<std::ptrdiff_t>(element2) + 1, data.end()),
                                      {0x09, 0x7E, 0x00, 0x04, 0x03, 0x01, 0x00, 0x00});
        data[element2 + 1 + next + 4] = 0x05;
    }
    return styleItem(name, data, f.settingsPayload());
}

formats::ByteVector checkBank(const std::vector<CheckRecord>& records, std::uint16_t chunkId, std::uint8_t kind)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    for (const CheckRecord& r : records)
        bank.add({r.name, kind, static_cast<std::uint8_t>(r.bank), static_cast<std::uint8_t>(r.slot)}, chunkId,
                 Bytes(16, 0x11));
    return bank.build();
}

formats::ByteVector checkStyleBank(const std::vector<std::pair<formats::KorfItem, int>>& styles)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Compact);
    for (const auto& [style, slot] : styles)
        for (const formats::KorfEntry& entry : style.entries) {
            Bytes record = entry.record.toVector();
            record[20] = static_cast<std::uint8_t>(slot);
            bank.addRaw(record, entry.chunk.toVector());
        }
    return bank.build();
}

formats::ByteVector checkSampleBank(const std::vector<CheckRecord>& records)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    std::uint32_t n = 0;
    for (const CheckRecord& r : records) {
        FixtureSample sample;
        sample.name = r.name;
        sample.id = fixtureId(1, 2, n++);
        sample.audio = {1, 2, 3, 4};
        bank.add({r.name, 6, static_cast<std::uint8_t>(r.bank), static_cast<std::uint8_t>(r.slot)}, 0x0600,
                 pcmSampleBody(ResourceLayout::Pa4X, sample));
    }
    return bank.build();
}

FileTree faultyPa4xSet()
{
    FileTree files;
    files["STYLE/USER01.STY"] = checkStyleBank({{checkStyle(StyleFault::none, "Clean"), 0},
                                                {checkStyle(StyleFault::unmarkedElement, "Unmarked"), 1},
                                                {checkStyle(StyleFault::patternsOutOfOrder, "Order"), 2},
                                                {checkStyle(StyleFault::missingStartCommand, "Start"), 3},
                                                {checkStyle(StyleFault::tracksOutOfOrder, "Tracks"), 47},
                                                {checkStyle(StyleFault::none, "Slot49"), 48}});
    files["STYLE/user02.sty"] = {1, 2, 3, 4};
    files["STYLE/notes.txt"] = {1, 2, 3};
    files["keyboardset/USER01.PRF"] =
        checkBank({{"Mixed A", 17, 0}, {"Mixed B", 18, 1}, {"Mixed C", 17, 2}}, 0x0900, 3);
    files["PAD/USER01.PAD"] = checkBank({{"Pad One", 20, 0}}, 0x0100, 8);
    files["PAD/USER03.PAD"] = checkBank({{"Pad Three", 20, 0}}, 0x0100, 8);
    files["PAD/user02.pad"] = checkBank({{"A pad named too long", 20, 47}}, 0x0100, 8);
    files["Sound/USER01.PCG"] = checkBank({{"Sound", 9, 127}, {"Sound Past", 9, 128}}, 0x1000, 4);
    files["PCM/RAM07.PCM"] =
        checkSampleBank({{"Kept", 6, 151}, {"Too Far", 6, 152}, {"Sample with a long name", 6, 3}});
    files["PCM/RAM100.PCM"] = checkSampleBank({{"Hundred", 99, 0}});
    files["PCM/RAM.pcm"] = checkSampleBank({{"Nameless", 0, 0}});
    return files;
}

} // namespace brovane::testing
