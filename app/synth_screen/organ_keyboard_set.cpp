#include "app/synth_screen/organ_keyboard_set.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/performance_map.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_screen/part_actions.h"

#include <algorithm>

namespace brovane::synth_screen {

synth_engine::SynthSound organKeyboardSetSound(const shell::AppSettings& settings, const formats::SoundAddress& address,
                                               const merge::ResourceIndexPtr& index, const std::string& label)
{
    if (index) {
        const auto& user = index->userSoundsByAddress();
        if (const auto found = user.find(address); found != user.end())
            return synth_model::makeSetSynthSound(label, index, *found->second, address);
    }
    return synth_model::keyboardFactorySound(settings, address.msb, address.lsb, address.program);
}

std::vector<std::size_t> filterOrganKeyboardSets(const std::vector<synth_model::OrganKeyboardSet>& sets,
                                                 const std::string& search)
{
    const std::string query = shell::lowerAscii(shell::trimmed(search));
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (query.empty() || shell::lowerAscii(sets[i].name).find(query) != std::string::npos ||
            shell::lowerAscii(sets[i].label).find(query) != std::string::npos)
            shown.push_back(i);
    return shown;
}

void PartActions::pickOrganKeyboardSet()
{
    const std::vector<synth_model::OrganKeyboardSet> sets =
        m_services.organKeyboardSets ? m_services.organKeyboardSets() : std::vector<synth_model::OrganKeyboardSet>{};
    if (sets.empty()) {
        m_links.change(
            [&] { m_play.showStatus({"Hap një set Pa4X ose Pa5X te Merge; Keyboard Set-et e tij dalin këtu."}); });
        return;
    }
    if (!m_services.pickOrganKeyboardSet)
        return;
    if (const std::optional<synth_model::OrganKeyboardSet> picked = m_services.pickOrganKeyboardSet(sets))
        applyOrganKeyboardSet(*picked);
}

void PartActions::applyOrganKeyboardSet(const synth_model::OrganKeyboardSet& set)
{
    m_play.allNotesOff();
    // Upper 1, 2, 3 and the Lower take the set's four sounds; every other part is emptied.
    std::array<std::optional<formats::SoundAddress>, synth_window::partCount> slots{};
    for (std::size_t i = 0; i < 3; ++i)
        slots[i] = set.sounds[i];
    slots[synth_window::lowerPart] = set.sounds[3];
    m_links.change([&] {
        m_play.uppersInUse = std::max(m_play.uppersInUse, 3);
        int fromSet = 0;
        int factory = 0;
        for (int k = 0; k < synth_window::partCount; ++k) {
            synth_engine::SynthSoundPtr sound;
            if (const auto& address = slots[static_cast<std::size_t>(k)]) {
                sound = std::make_shared<const synth_engine::SynthSound>(
                    organKeyboardSetSound(m_context.settings, *address, set.index, set.label));
                ++(sound->fromSet ? fromSet : factory);
            }
            const bool got = sound != nullptr;
            setPartSound(k, std::move(sound));
            auto& part = m_play.parts[static_cast<std::size_t>(k)];
            part.on = got && (k == 0 || k == synth_window::lowerPart);
            part.oct = 0;
            part.vol = 110;
            part.pan = 64;
            m_links.sendToPort({0xB0 | synth_model::partChannel(k), 7, 110});
            m_links.sendToPort({0xB0 | synth_model::partChannel(k), 10, 64});
            m_links.pushPart(k);
        }
        m_play.splitOn = slots[synth_window::lowerPart].has_value();
        m_currentPart = 0;
        m_keyboardSetName = set.name;
        m_play.showStatus({"Keyboard Set \"{n}\": {u} tinguj USER me samples e setit, {f} tinguj fabrike me "
                           "bibliotekën më të afërt. Ndize Upper 2 dhe 3 kur i do.",
                           {{"n", set.name}, {"u", std::to_string(fromSet)}, {"f", std::to_string(factory)}}});
    });
}

} // namespace brovane::synth_screen
