/*
 * Turns the synth's current scale into a list of scales and a drawable one-octave keyboard, and
 * passes taps and cent edits on to the tuning object. It stores no scale data: keys() lays out the
 * octave from the current cents, keyAt() finds a key in that layout, and tapKey() acts according
 * to the edit mode. In cent mode a tap selects a key, which the edited-offset methods then read
 * and change.
 */
#include "app/synth_panels/microtuning_state.h"

#include "app/synth_model/maqam_scales.h"

#include <algorithm>

namespace brovane::synth_panels {

namespace {

// The place in this array is the key's position from the left, used to lay the white keys out.
constexpr int whiteKeys[] = {0, 2, 4, 5, 7, 9, 11};
// Each black key with the white key to its left.
constexpr std::pair<int, int> blackKeys[] = {{1, 0}, {3, 1}, {6, 3}, {8, 4}, {10, 5}};

std::string signedCents(int cents)
{
    return (cents > 0 ? "+" : "") + std::to_string(cents);
}

} // namespace

std::string centsValueText(int cents)
{
    return signedCents(cents) + " c";
}

std::vector<ScaleEntry> MicrotuningState::scaleEntries() const
{
    std::vector<ScaleEntry> entries;
    for (const auto& preset : synth_model::maqamPresets())
        entries.push_back({std::string(preset.name), std::string(preset.name)});
    // The star is part of the label alone; the value stays the bare name, which chosenScaleEntry()
    // compares.
    for (const auto& name : m_tuning.ownScaleNames())
        entries.push_back({"★ " + name, name});
    return entries;
}

std::optional<std::size_t> MicrotuningState::chosenScaleEntry() const
{
    const auto entries = scaleEntries();
    // The first match wins, so a built-in scale comes before an own scale of the same name.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == play().scaleName)
            return i;
    return std::nullopt;
}

std::vector<MicroKey> MicrotuningState::keys(double width) const
{
    const auto& p = play();
    const double white = width / 7;
    // Outside cent mode this is empty, and an empty optional equals no pitch class, so no key gets
    // the edit frame.
    const auto selected = centMode() ? p.microtuneNote : std::nullopt;
    const auto make = [&](int pc, bool black, double left, double keyWidth, double height) {
        MicroKey key;
        key.pitchClass = pc;
        key.black = black;
        key.left = left;
        key.width = keyWidth;
        key.height = height;
        key.offset = p.scaleCents[static_cast<std::size_t>(pc)];
        const bool marked = key.offset != 0;
        // An offset key turns amber whether black or white, so its name below is written in black.
        key.face = marked ? microAmber : black ? "#000000" : "#FFFFFF";
        const bool edited = selected == pc;
        key.frame = edited ? microCyan : "#202020";
        key.frameWidth = edited ? 2.5 : 0.5;
        key.offsetText = marked ? signedCents(key.offset) : std::string();
        key.name = synth_window::pitchClassNames()[static_cast<std::size_t>(pc)];
        key.nameColour = black && !marked ? "#FFFFFF" : "#000000";
        return key;
    };
    std::vector<MicroKey> out;
    for (int i = 0; i < 7; ++i)
        out.push_back(make(whiteKeys[i], false, i * white, white - 2, 68));
    for (const auto& [pc, left] : blackKeys)
        out.push_back(make(pc, true, (left + 1) * white - 0.32 * white, 0.64 * white, 42));
    return out;
}

std::optional<int> MicrotuningState::keyAt(const std::vector<MicroKey>& keys, double x, double y)
{
    // The black keys lie over the white ones: the last drawn is found first.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        if (x >= key->left && x < key->left + key->width && y >= 0 && y < key->height)
            return key->pitchClass;
    return std::nullopt;
}

void MicrotuningState::tapKey(int pitchClass)
{
    if (centMode())
        m_tuning.selectMicroKey(pitchClass);
    else
        m_tuning.cycleQuarterTone(pitchClass);
}

std::optional<int> MicrotuningState::editedKey() const
{
    return centMode() ? play().microtuneNote : std::nullopt;
}

int MicrotuningState::editedOffset() const
{
    const auto key = editedKey();
    // Zero stands both for an untouched key and for no key chosen; ask editedKey() to tell them
    // apart.
    return key ? play().scaleCents[static_cast<std::size_t>(*key)] : 0;
}

void MicrotuningState::setEditedOffset(int cents)
{
    if (const auto key = editedKey())
        m_tuning.setScaleOffset(*key, cents);
}

void MicrotuningState::stepEditedOffset(int delta)
{
    // The step adds to the current offset: 10 with a delta of 23 asks for 33. With no key chosen
    // the setter drops the call.
    setEditedOffset(editedOffset() + delta);
}

std::string MicrotuningState::helpText() const
{
    return centMode() ? tr("Zgjidh notën dhe vendos sa cent e do (nga −100 deri +100, me hap 1 cent ose 1 koma). "
                           "Ndryshimi dëgjohet menjëherë, edhe te nota që po bie. Me 💾 e ruan shkallën me emër.")
                      : tr("Kliko një notë për ta ulur ose ngritur një çerek-ton (−50 / +50 cent), si te Quarter "
                           "Tone i organos.");
}

} // namespace brovane::synth_panels
