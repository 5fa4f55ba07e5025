#include "app/merge_screens/resource_dialogs.h"

#include "app/formats/hashing.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brovane::merge_screens {

namespace {

constexpr int kGap = 8;

std::optional<int> integerOf(const std::string& text)
{
    const std::string t = shell::trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || error != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

std::string megabytes(std::int64_t bytes)
{
    return formats::formatMegabytes(static_cast<std::uint64_t>(std::max<std::int64_t>(0, bytes)));
}

} // namespace

std::vector<PurgeLine> resourceDeleteLines(const merge::ResourceDeletePlan& plan, const shell::Translator& tr)
{
    std::vector<PurgeLine> lines;
    lines.push_back({tr("Elementë që fshihen: {n}", {{"n", std::to_string(plan.elements.size())}}), "", true});
    for (const std::string& element : plan.elements)
        lines.push_back({"  " + element});
    lines.push_back(
        {tr("Sounds / Drum Kits që s'i përdor më asnjë element: {n}", {{"n", std::to_string(plan.sounds.size())}}),
         "purgeSounds", true, false, kGap});
    for (const merge::SoundEntry& sound : plan.sounds)
        lines.push_back({"  " + sound.name()});
    lines.push_back({tr("Multisamples: {m} · Drum samples: {d} · Samples: {p} ({b})",
                        {{"m", std::to_string(plan.multisamples.size())},
                         {"d", std::to_string(plan.drumSamples.size())},
                         {"p", std::to_string(plan.samples.size())},
                         {"b", megabytes(plan.sampleBytes())}}),
                     "purgeRes", false, false, kGap});
    lines.push_back({tr("Hapësira që lirohet: {b}", {{"b", megabytes(plan.bytesFreed())}}), "purgeBytes", true});
    if (!plan.keptSounds.empty()) {
        lines.push_back(
            {tr("Mbeten {n} Sounds sepse përdoren ende diku tjetër:", {{"n", std::to_string(plan.keptSounds.size())}}),
             "purgeKept", true, false, kGap});
        for (const auto& [sound, users] : plan.keptSounds) {
            std::string line = "  " + sound.name() + " — " + (users.empty() ? tr("përdorimi s'u verifikua") : users[0]);
            if (users.size() > 1)
                line += " (+" + std::to_string(users.size() - 1) + ")";
            lines.push_back({line});
        }
    }
    if (!plan.keptNotes.empty()) {
        lines.push_back({tr("Nuk fshihen sepse përdoren ende:"), "purgeNotes", false, true, kGap});
        for (const std::string& note : plan.keptNotes)
            lines.push_back({"  " + note, "", false, true});
    }
    if (!plan.unreadable.empty())
        lines.push_back({tr("Kujdes: {n} elementë s'u lexuan plotësisht, ndaj Sounds që mund t'i përdorin nuk fshihen.",
                            {{"n", std::to_string(plan.unreadable.size())}}),
                         "purgeUnreadable", false, true, kGap});
    return lines;
}

std::string dottedAddress(const formats::SoundAddress& address)
{
    return std::to_string(address.msb) + "." + std::to_string(address.lsb) + "." + std::to_string(address.program);
}

SoundReplaceState::SoundReplaceState(SoundReplaceDialogConfig config) : m_config(std::move(config))
{
    for (const auto& use : m_config.useCounts)
        m_used.push_back(use.first);
    std::stable_sort(m_used.begin(), m_used.end(), [this](const auto& a, const auto& b) {
        return m_config.useCounts.at(a) > m_config.useCounts.at(b);
    });
    if (m_config.initialSound && m_config.useCounts.contains(*m_config.initialSound))
        m_from = m_config.initialSound;
    else if (!m_used.empty())
        m_from = m_used.front();
    m_kinds = merge::allSoundPlaceKinds();
    replan();
}

void SoundReplaceState::replan()
{
    m_plan.reset();
    if (m_from && m_to && m_config.planner)
        m_plan = m_config.planner(*m_from, *m_to, std::set<merge::SoundPlaceKind>(m_kinds.begin(), m_kinds.end()));
}

void SoundReplaceState::setFrom(const formats::SoundAddress& address)
{
    m_from = address;
    replan();
}

void SoundReplaceState::setSearch(std::string text)
{
    m_search = std::move(text);
}

std::vector<const SoundChoice*> SoundReplaceState::visibleChoices() const
{
    std::vector<const SoundChoice*> rows;
    const std::string wanted = shell::lowerAscii(m_search);
    for (const SoundChoice& choice : m_config.choices) {
        if (rows.size() >= kMostChoiceRows)
            break;
        if (m_search.empty() || shell::lowerAscii(choice.label).find(wanted) != std::string::npos ||
            dottedAddress(choice.address).find(m_search) != std::string::npos)
            rows.push_back(&choice);
    }
    return rows;
}

void SoundReplaceState::pickChoice(const formats::SoundAddress& address)
{
    m_to = address;
    m_numbers[0] = std::to_string(address.msb);
    m_numbers[1] = std::to_string(address.lsb);
    m_numbers[2] = std::to_string(address.program);
    replan();
}

void SoundReplaceState::setNumber(NumberField field, std::string text)
{
    m_numbers[static_cast<std::size_t>(field)] = std::move(text);
    const auto msb = integerOf(m_numbers[0]);
    const auto lsb = integerOf(m_numbers[1]);
    const auto pc = integerOf(m_numbers[2]);
    if (msb && lsb && pc)
        m_to = formats::SoundAddress{*msb, *lsb, *pc};
    else
        m_to.reset();
    replan();
}

void SoundReplaceState::setKind(merge::SoundPlaceKind kind, bool on)
{
    const auto found = std::find(m_kinds.begin(), m_kinds.end(), kind);
    if (on && found == m_kinds.end())
        m_kinds.push_back(kind);
    else if (!on && found != m_kinds.end())
        m_kinds.erase(found);
    replan();
}

std::string SoundReplaceState::usedSoundText(const formats::SoundAddress& address,
                                             const shell::Translator& translator) const
{
    const auto count = m_config.useCounts.find(address);
    const std::string label = m_config.soundLabel ? m_config.soundLabel(address) : std::string();
    return dottedAddress(address) + "  " + label + "  ·  " +
           translator("{n} vende", {{"n", std::to_string(count == m_config.useCounts.end() ? 0 : count->second)}});
}

std::string SoundReplaceState::summary(const shell::Translator& translator) const
{
    if (!m_plan)
        return translator("Zgjidh Sound-in dhe zëvendësuesin për të parë listën.");
    int styles = 0;
    int keyboardSets = 0;
    int pads = 0;
    for (const merge::SoundPlace& place : m_plan->places)
        ++(place.kind == merge::SoundPlaceKind::style         ? styles
           : place.kind == merge::SoundPlaceKind::keyboardSet ? keyboardSets
                                                              : pads);
    const auto named = [this](const formats::SoundAddress& address) {
        const std::string label = m_config.soundLabel ? m_config.soundLabel(address) : std::string();
        return dottedAddress(address) + " " + label;
    };
    return translator("{n} vende: {a} → {b} ({s} në stile, {k} te Keyboard Sets, {p} te Pads)",
                      {{"n", std::to_string(m_plan->places.size())},
                       {"a", named(m_plan->from)},
                       {"b", named(m_plan->to)},
                       {"s", std::to_string(styles)},
                       {"k", std::to_string(keyboardSets)},
                       {"p", std::to_string(pads)}});
}

bool SoundReplaceState::canApply() const
{
    return !m_config.readOnlyNote && m_plan && m_plan->problems.empty() && m_plan->applicable &&
           !m_plan->places.empty();
}

SoundReplaceRequest SoundReplaceState::request() const
{
    if (!m_plan)
        return {};
    return {m_plan->from, m_plan->to, m_kinds};
}

} // namespace brovane::merge_screens
