#include "app/viewers/multisample_key_map.h"

#include "app/formats/hashing.h"
#include "app/formats/sample_readers.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

namespace brovane::viewers {

namespace {

constexpr std::array<std::uint32_t, 8> kZonePalette = {0x009688, 0xFFC107, 0x3F51B5, 0xE91E63,
                                                       0x8BC34A, 0xFF5722, 0x00BCD4, 0x9C27B0};

} // namespace

std::uint32_t zoneColour(int zone)
{
    return kZonePalette[static_cast<std::size_t>(zone) % kZonePalette.size()];
}

bool isBlackKey(int key)
{
    switch (key % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

MultisampleKeyMapModel multisampleKeyMapModel(const formats::Multisample& multisample,
                                              const merge::ResourceIndex& index, const TranslateText& translate)
{
    const formats::KmpLayout& layout = *multisample.layout;
    MultisampleKeyMapModel model;
    model.heading =
        multisample.name() + "  ·  " + translate("{z} zona", {{"z", std::to_string(multisample.zones.size())}});

    std::vector<std::string> names;
    for (std::size_t z = 0; z < multisample.zones.size(); ++z) {
        const formats::KmpZone& zone = multisample.zones[z];
        KeyMapZone row;
        row.colour = zoneColour(static_cast<int>(z));
        row.factory = formats::zoneIsFactory(zone);
        row.title = row.factory ? translate("Sample i fabrikës", {})
                                : formats::readName16(zone.sample, layout.sampleNameOffset);
        if (!row.factory && zone.sample.size() >= layout.sampleIdOffset + 8) {
            const auto id = formats::ByteView(zone.sample).subspan(layout.sampleIdOffset, 8);
            row.pcmMissing = index.sampleById(formats::hexOfBytes(id)) == nullptr;
        }
        const std::string hz = row.factory ? "-" : std::to_string(formats::kmpZoneSampleRate(zone));
        row.subtitle = translate("root {r} · deri në {t} · {hz} Hz{miss}",
                                 {{"r", shell::keyNoteName(zone.rootKey())},
                                  {"t", shell::keyNoteName(zone.topKey())},
                                  {"hz", hz},
                                  {"miss", row.pcmMissing ? translate(" · PCM mungon", {}) : std::string()}});
        names.push_back(row.title);
        model.zones.push_back(std::move(row));
    }

    const auto table = formats::multisampleKeyMap(multisample);
    for (int k = 0; k < 128; ++k) {
        KeyMapKey& key = model.keys[static_cast<std::size_t>(k)];
        key.zone = table[static_cast<std::size_t>(k)];
        // The reader refuses a table that names a zone past the multisample's; the check keeps a hand-made row safe.
        const bool zoned = key.zone != 255 && static_cast<std::size_t>(key.zone) < names.size();
        key.colour = zoned ? zoneColour(key.zone) : kNoZoneColour;
        key.tooltip = shell::keyNoteName(k) + ": " +
                      (zoned ? names[static_cast<std::size_t>(key.zone)] : translate("pa zonë", {}));
    }
    return model;
}

} // namespace brovane::viewers
