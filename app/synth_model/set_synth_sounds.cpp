/*
 * Gathers what the synth's sound browser can play into one flat list of SynthSound values. Set
 * sounds get closures over a SetSoundSource, bank presets get closures over their SoundFontBank,
 * so a caller plays either kind without knowing where it came from. The closures share ownership
 * of what they read, which keeps it alive while a listed sound exists. A separate change-only flag
 * tells listeners when library loading starts or ends.
 */
#include "app/synth_model/set_synth_sounds.h"

#include "app/shell/text_helpers.h"
#include "app/synth_engine/zone_list.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/sound_font_bank.h"

#include <algorithm>
#include <cctype>

namespace brovane::synth_model {

namespace {

} // namespace

std::vector<LabelledIndex> openSetResourceIndexes()
{
    static const char* const labels[] = {"SET (Pa4X)", "KST (Pa5X)"};
    const auto indexes = currentSoundIndexes();
    std::vector<LabelledIndex> open;
    // Labels go by position, so a null or empty first index still leaves the second one labelled
    // "KST (Pa5X)". The bound of 2 keeps i inside labels.
    for (std::size_t i = 0; i < indexes.size() && i < 2; ++i)
        if (indexes[i] && !indexes[i]->sounds.empty())
            open.emplace_back(labels[i], indexes[i]);
    return open;
}

synth_engine::SynthSound makeSetSynthSound(const std::string& label, const merge::ResourceIndexPtr& index,
                                           const formats::SoundEntry& sound, const formats::SoundAddress& address)
{
    auto source = std::make_shared<const synth_engine::SetSoundSource>(index);
    synth_engine::SynthSound s;
    s.library = label;
    s.name = sound.name();
    // The shift binds before the or, giving one number from both bank bytes: msb 121 and lsb 3
    // make 121 * 128 + 3 = 15491.
    s.programCode = address.msb << 7 | address.lsb;
    s.program = address.program;
    s.fromSet = true;
    s.isDrum = sound.isDrumKit();
    s.isKorgFactory = false;
    s.soundEntry = sound;
    s.resourceIndex = index;
    // Copied out so that the closure holds a plain bool and not a reference to s, which is a
    // local.
    const bool drum = s.isDrum;
    s.zoneSource = [source, address, drum](int key, int velocity) {
        return source->zonesFor(address.msb, address.lsb, address.program, key, velocity, drum);
    };
    // The note path reaches the Sound by its slot, found here once.
    const std::size_t slot = source->slotAt(address.msb, address.lsb, address.program);
    s.zoneAppender = [source, slot](int key, int velocity, synth_engine::ZoneList& out) {
        source->appendSlotZones(slot, key, velocity, out);
    };
    s.prepareZones = [source, address] { source->prepareZones(address.msb, address.lsb, address.program); };
    s.programChosen = [source, slot] { source->slotChosen(slot); };
    s.zonesPending = [source, slot](int key) { return source->slotKeyPending(slot, key); };
    return s;
}

std::vector<synth_engine::SynthSound> setAndBankSynthSounds(const std::vector<LabelledIndex>& extra)
{
    std::vector<LabelledIndex> pairs = extra;
    for (auto& open : openSetResourceIndexes())
        pairs.push_back(std::move(open));
    std::vector<synth_engine::SynthSound> sounds;
    for (const auto& [label, index] : pairs) {
        // A caller may pass a null index in extra; it adds no sounds.
        if (!index)
            continue;
        std::vector<std::pair<formats::SoundAddress, const formats::SoundEntry*>> entries(
            index->userSoundsByAddress().begin(), index->userSoundsByAddress().end());
        // Being stable, the sort leaves names that differ only in case in the order the index gave
        // them.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return shell::lowerAscii(a.second->name()) < shell::lowerAscii(b.second->name());
        });
        for (const auto& [address, sound] : entries)
            sounds.push_back(makeSetSynthSound(label, index, *sound, address));
    }
    for (const auto& source : loadedLibraryBanks()) {
        const auto bank = std::dynamic_pointer_cast<const SoundFontBank>(source);
        if (!bank)
            continue;
        // The preset is looked up when a note asks for it; a bank read from disk has read every preset's zones as
        // the library loaded.
        for (LibraryPreset& preset : bank->libraryPresetList()) {
            synth_engine::SynthSound s;
            s.library = bank->name();
            s.name = std::move(preset.name);
            s.programCode = preset.bank;
            s.program = preset.program;
            // Bank and program are captured by value because the preset list ends with this loop.
            // This path returns zones already worked out for the key and velocity, while the
            // appender below hands out the bank's shared ready zones as they are.
            s.zoneSource = [bank, code = preset.bank, program = preset.program](int key, int velocity) {
                return bank->zonesOfPreset(bank->presetAt(code, program), key, velocity);
            };
            s.zoneAppender = [bank, code = preset.bank, program = preset.program](int key, int velocity,
                                                                                  synth_engine::ZoneList& out) {
                bank->appendZonesOfPreset(bank->presetAt(code, program), key, velocity, out);
            };
            sounds.push_back(std::move(s));
        }
    }
    return sounds;
}

void LoadingFlag::set(bool loading)
{
    if (loading == value_)
        return;
    // Stored before the listeners run, so one that calls value() reads the new state.
    value_ = loading;
    // A listener may remove itself (or others) while the flag tells them.
    const auto current = m_listeners;
    // Walking the copy also keeps a listener's function alive while it removes itself. One added
    // during the round first hears the next change.
    for (const auto& [id, listener] : current)
        if (m_listeners.contains(id))
            listener(loading);
}

int LoadingFlag::addListener(Listener listener)
{
    // Ids only rise and are not reused: after 1 and 2 are given out and 1 is removed, the next is
    // 3. The map's key order is therefore the order of adding.
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void LoadingFlag::removeListener(int id)
{
    // An id that is unknown or already removed changes nothing.
    m_listeners.erase(id);
}

LoadingFlag& synthLibraryLoading()
{
    static LoadingFlag flag;
    return flag;
}

} // namespace brovane::synth_model
