/*
 * Supplies names for the keys of a drum track from two sources: a fixed table of General MIDI
 * percussion names, and the samples of a user drum kit found by its sound address. The kit lookup
 * goes through the resource indexes in their given order, and the first one holding a user drum
 * kit at the address settles the result. The two functions do not call each other, so combining
 * them is up to the caller.
 */
#include "app/midi_editor/drum_names.h"

#include "app/formats/sound_layout.h"
#include "app/shell/text_helpers.h"

namespace brovane::midi_editor {

// Built once at the first call and shared by reference afterwards. It covers keys 35 to 81, so
// look keys up with find and expect misses.
const std::map<int, std::string>& gmDrumNames()
{
    static const std::map<int, std::string> names = {
        {35, "Kick 2"},         {36, "Kick"},          {37, "Side Stick"},     {38, "Snare"},
        {39, "Clap"},           {40, "Snare 2"},       {41, "Low Floor Tom"},  {42, "Hi-Hat Closed"},
        {43, "High Floor Tom"}, {44, "Hi-Hat Pedal"},  {45, "Low Tom"},        {46, "Hi-Hat Open"},
        {47, "Low-Mid Tom"},    {48, "Hi-Mid Tom"},    {49, "Crash"},          {50, "High Tom"},
        {51, "Ride"},           {52, "China"},         {53, "Ride Bell"},      {54, "Tambourine"},
        {55, "Splash"},         {56, "Cowbell"},       {57, "Crash 2"},        {58, "Vibraslap"},
        {59, "Ride 2"},         {60, "Bongo Hi"},      {61, "Bongo Low"},      {62, "Conga Mute"},
        {63, "Conga Open"},     {64, "Conga Low"},     {65, "Timbale Hi"},     {66, "Timbale Low"},
        {67, "Agogo Hi"},       {68, "Agogo Low"},     {69, "Cabasa"},         {70, "Maracas"},
        {71, "Whistle Short"},  {72, "Whistle Long"},  {73, "Guiro Short"},    {74, "Guiro Long"},
        {75, "Claves"},         {76, "Wood Block Hi"}, {77, "Wood Block Low"}, {78, "Cuica Mute"},
        {79, "Cuica Open"},     {80, "Triangle Mute"}, {81, "Triangle Open"}};
    return names;
}

std::optional<DrumKitNames> drumKitKeyNames(const std::vector<merge::ResourceIndexPtr>& indexes,
                                            const std::optional<formats::SoundAddress>& address)
{
    if (!address)
        return std::nullopt;
    for (const merge::ResourceIndexPtr& index : indexes) {
        if (!index)
            continue;
        const auto& sounds = index->userSoundsByAddress();
        const auto found = sounds.find(*address);
        // An ordinary sound at this address does not end the search; a later index may still hold
        // a kit.
        if (found == sounds.end() || !found->second->isUserDrumKit())
            continue;
        const formats::SoundEntry& kit = *found->second;
        DrumKitNames names{{}, kit.name()};
        const std::optional<formats::DrumKitLayout> layout = formats::findDrumKitLayout(kit.data);
        // A kit whose layout is not found still returns its name with no keys, unlike nullopt,
        // which means no kit.
        if (!layout)
            return names;
        for (std::size_t key = 0; key < layout->keys.size() && key < 128; ++key)
            for (const formats::DrumLayer& layer : layout->keys[key]) {
                // The first layer whose sample has a non-blank name names the key; a key without
                // one gets no entry.
                if (!layer.sampleId)
                    continue;
                const formats::KmpDrumSample* sample = index->drumSampleById(*layer.sampleId);
                const std::string name = sample ? shell::trimmed(sample->name()) : "";
                if (!name.empty()) {
                    names.keys[static_cast<int>(key)] = name;
                    break;
                }
            }
        return names;
    }
    return std::nullopt;
}

} // namespace brovane::midi_editor
