#include "testing/pa4x_keyboard_set_fixtures.h"

namespace brovane::testing {

namespace {

Bytes trackSettings(std::uint16_t id, int track, const formats::SoundAddress& sound)
{
    Bytes body(24, 0);
    body[3] = static_cast<std::uint8_t>(track);
    body[12] = static_cast<std::uint8_t>(sound.msb);
    body[13] = static_cast<std::uint8_t>(sound.lsb);
    body[14] = 0x55; // the byte between LSB and program is not part of the call
    body[15] = static_cast<std::uint8_t>(sound.program);
    body[16] = 100;
    return chunk(id, 1, 8, body);
}

Bytes markerPayload(const FixtureKeyboardSet& set)
{
    Bytes body(4, 0x10);
    for (const formats::SoundAddress& sound : set.parts) {
        const bool user = sound.msb == 120 || sound.msb == 121;
        body.push_back(0x7F);
        body.push_back(user ? 0x00 : 0x15);
        body.push_back(user ? 0x7F : 0x6C);
        body.push_back(static_cast<std::uint8_t>(sound.msb));
        body.push_back(static_cast<std::uint8_t>(sound.lsb));
        body.push_back(0x55);
        body.push_back(static_cast<std::uint8_t>(sound.program));
        body.push_back(0x01);
    }
    body.resize(body.size() + 4, 0);
    return chunk(0x0100, 0, 8, body);
}

} // namespace

Bytes pa4xKeyboardSetPayload(const FixtureKeyboardSet& set)
{
    if (set.form == KeyboardSetForm::markers)
        return markerPayload(set);
    const std::uint16_t trackId = set.form == KeyboardSetForm::chunks ? 0x0901 : 0x0900;
    Bytes styleTracks;
    for (int track = 0; track < 8; ++track) {
        const Bytes settings = trackSettings(trackId, track, {0, 0, 0});
        styleTracks.insert(styleTracks.end(), settings.begin(), settings.end());
    }
    // Index 4 (a keyboard set), the name in 33 bytes, a closing word.
    Bytes nameBody(4 + 33 + 4, 0);
    nameBody[3] = 4;
    for (std::size_t i = 0; i < set.name.size() && i < 32; ++i)
        nameBody[4 + i] = static_cast<std::uint8_t>(set.name[i]);
    Bytes keyboard = chunk(0x0F00, 0, 8, nameBody);
    for (std::size_t i = 0; i < set.parts.size(); ++i) {
        const Bytes settings = trackSettings(trackId, static_cast<int>(i), set.parts[i]);
        keyboard.insert(keyboard.end(), settings.begin(), settings.end());
    }
    const Bytes performance = concat(
        {chunk(0x0200, 0, 0, chunk(0x0501, 0, 0, styleTracks)), chunk(0x0300, 0, 0, chunk(0x0A01, 0, 0, keyboard))});
    return chunk(0x0000, 0, 0, chunk(0x0100, 0, 0, performance));
}

formats::SetFileRef korfFileRef(const std::string& path)
{
    formats::SetFileRef ref;
    ref.relativePath = path;
    ref.folder = path.substr(0, path.find('/'));
    ref.isKorf = true;
    return ref;
}

Bytes pa4xKeyboardSetBank(const std::vector<FixtureKeyboardSet>& sets, std::uint8_t bank)
{
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    for (const FixtureKeyboardSet& set : sets)
        builder.add({set.name, 1, bank, set.slot}, 0x0901, pa4xKeyboardSetPayload(set), set.compressed);
    return builder.build();
}

} // namespace brovane::testing
