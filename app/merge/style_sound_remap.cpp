/*
 * Turns the Sound placements of a resource plan into an address map, then applies that map to one
 * style at a time. A style's data and settings payloads are taken out into local buffers,
 * rewritten there, decoded again and compared with the addresses expected, and only then put into
 * a copy of the item, so a failure leaves the caller's style untouched.
 */
#include "app/merge/style_sound_remap.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <set>
#include <string>

namespace brovane::merge {

using formats::ByteVector;
using formats::KorfEntry;
using formats::KorfItem;
using formats::KorgFormatException;
using formats::SoundAddress;
using formats::SoundFieldForm;

SoundRemap soundRemapOf(const ResourcePlan& plan)
{
    SoundRemap map;
    for (const SoundCopyItem& item : plan.sounds) {
        const auto from = formats::userSoundAddress(item.sound->bank(), item.sound->slot());
        const auto to = formats::userSoundAddress(item.bank, item.slot);
        // Unmoved Sounds are left out, so a plan that moves nothing gives an empty map and
        // remapStyleSounds returns before decoding anything.
        if (from && to && *from != *to)
            map[*from] = *to;
    }
    return map;
}

RemappedStyle remapStyleSounds(const KorfItem& style, const SoundRemap& map)
{
    if (map.empty())
        return {style, 0};
    const KorfEntry* dataEntry = formats::styleDataEntry(style);
    const KorfEntry* settingsEntry = formats::styleSettingsEntry(style);
    if (dataEntry == nullptr || settingsEntry == nullptr)
        throw KorgFormatException("Stili s'ka hyrjen e të dhënave ose të cilësimeve", {"style item entries", {}, {}});
    ByteVector data = formats::chunkPayload(*dataEntry);
    ByteVector settings = formats::chunkPayload(*settingsEntry);
    // Decoded before the rewrite, because the buffers are changed in place and the old addresses
    // could not be read afterwards.
    const formats::SetStyle before = formats::decodeSetStyleChecked(data, settings);

    int count = formats::remapSoundFields(data, settingsSoundRefOffsets(data), SoundFieldForm::packed, map);
    count += formats::remapSoundFields(settings, soundRefOffsets(settings), SoundFieldForm::settings, map);
    if (count == 0)
        return {style, 0};

    // Proof by parsing again: the style must call exactly the old addresses with the mapped ones replaced.
    const formats::SetStyle after = formats::decodeSetStyleChecked(data, settings);
    // Each old address is looked up once and chains are not followed: with A -> B and B -> C, a
    // style calling A and B must end up calling B and C.
    std::set<SoundAddress> expected;
    for (const SoundAddress& address : before.soundAddresses()) {
        const auto found = map.find(address);
        expected.insert(found == map.end() ? address : found->second);
    }
    if (after.soundAddresses() != expected)
        throw KorgFormatException(std::string(kRemapChangedOtherReferences), {"style Sound fields", {}, {}});

    KorfItem remapped = style;
    for (KorfEntry& entry : remapped.entries) {
        // The entry pointers lead into `style`, not into its copy, so entries are matched by their
        // index in the two vectors.
        if (&entry - remapped.entries.data() == dataEntry - style.entries.data())
            entry = dataEntry->withPayload(data);
        else if (&entry - remapped.entries.data() == settingsEntry - style.entries.data())
            entry = settingsEntry->withPayload(settings);
    }
    return {std::move(remapped), count};
}

} // namespace brovane::merge
