#include "app/chord_pads/writing_settings.h"

#include "app/chord_pads/pads_panel.h"
#include "app/chord_pads/pattern_editor_state.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace brovane::chord_pads {

namespace {

bool isSeparator(char c)
{
    return c == '+' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<long long> readInteger(std::string_view piece)
{
    bool negative = false;
    if (!piece.empty() && (piece.front() == '-' || piece.front() == '+')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    int base = 10;
    if (piece.size() > 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
        base = 16;
        piece.remove_prefix(2);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, base);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

std::string meterText(const ChordPattern& pattern)
{
    if (!pattern.meter)
        return {};
    return std::to_string(pattern.meter->first) + "/" + std::to_string(pattern.meter->second);
}

std::string joinWithPlus(const std::vector<int>& numbers)
{
    std::vector<std::string> parts;
    for (int number : numbers)
        parts.push_back(std::to_string(number));
    return shell::joined(parts, "+");
}

std::optional<std::vector<int>> parseAccentGroups(std::string_view text, int beatsPerBar)
{
    std::vector<int> groups;
    long long sum = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        const auto value = readInteger(text.substr(at, end - at));
        // Past the beats of any bar a group can only be wrong; this also keeps the sum from overflowing.
        if (!value || *value < 1 || *value > beatsPerBar)
            return std::nullopt;
        groups.push_back(static_cast<int>(*value));
        sum += *value;
        at = end;
    }
    if (groups.empty() || sum != beatsPerBar)
        return std::nullopt;
    return groups;
}

std::string signedText(int value)
{
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

void ChordPadsPanelState::choosePlayer(PadPlayer chosen)
{
    player = chosen;
    lastVoicing.reset();
    const PatGroup group = currentPattern().group;
    if (chosen == PadPlayer::guitar && group != PatGroup::guitar)
        patternId = "strumPop";
    else if (chosen == PadPlayer::synth && group == PatGroup::guitar)
        patternId = "stabOff";
    notify();
}

std::vector<std::pair<std::string, std::string>> ChordPadsPanelState::patternChoices() const
{
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&out](const std::string& id, std::string label) {
        const auto known = std::ranges::find(out, id, &std::pair<std::string, std::string>::first);
        if (known != out.end())
            known->second = std::move(label);
        else
            out.emplace_back(id, std::move(label));
    };
    auto addPattern = [&add](const ChordPattern& pattern) {
        std::string label = shell::translate(pattern.name);
        if (pattern.meter)
            label += " \u00B7 " + meterText(pattern);
        add(pattern.id, std::move(label));
    };
    const std::array<std::tuple<PatGroup, const char*, const char*>, 3> groups{
        {{PatGroup::guitar, "hdr:guitar", "\u2014 Kitar\u00EB \u2014"},
         {PatGroup::synth, "hdr:synth", "\u2014 Synth \u2014"},
         {PatGroup::piano, "hdr:piano", "\u2014 Piano \u2014"}}};
    for (const auto& [group, key, label] : groups) {
        add(key, shell::translate(label));
        for (const ChordPattern& pattern : builtInChordPatterns())
            if (pattern.group == group)
                addPattern(pattern);
    }
    if (!userPatterns.empty()) {
        add("hdr:user", shell::translate("\u2014 T\u00EB miat \u2014"));
        for (const ChordPattern& pattern : userPatterns)
            addPattern(pattern);
    }
    return out;
}

std::vector<std::pair<int, std::string>> ChordPadsPanelState::patternGridChoices() const
{
    auto label = [this](int ticks) {
        return m_host.noteLengthLabel ? m_host.noteLengthLabel(ticks) : std::to_string(ticks);
    };
    const int own = currentPattern().step;
    const int grid =
        m_host.gridTicks >= 24 && m_host.gridTicks <= 768 ? m_host.gridTicks : std::max(m_host.beatTicks / 2, 1);
    return {{-1, own >= 1 ? shell::translate("Si pattern-i ({g})", {{"g", label(own)}})
                          : shell::translate("Si pattern-i (grila e editorit)")},
            {0, shell::translate("Si MIDI Editor ({g})", {{"g", label(grid)}})},
            {384, "1/4"},
            {192, "1/8"},
            {96, "1/16"},
            {128, shell::translate("1/8 Triplet")}};
}

std::optional<PadMessage> ChordPadsPanelState::meterWarning() const
{
    const ChordPattern pattern = currentPattern();
    const auto meter = currentMeter();
    if (!pattern.meter || *pattern.meter == meter)
        return std::nullopt;
    return PadMessage{
        "P\u00EBr {m}; k\u00EBtu {t}",
        {{"m", meterText(pattern)}, {"t", std::to_string(meter.first) + "/" + std::to_string(meter.second)}}};
}

std::string ChordPadsPanelState::groupsHint() const
{
    StrumFeel plain = feel;
    plain.groups.reset();
    const auto [beats, unit] = currentMeter();
    return joinWithPlus(accentGroupsFor(currentPattern(), plain, beats, unit));
}

void ChordPadsPanelState::setGroupsText(const std::string& text)
{
    groupsField = text;
    feel.groups = parseAccentGroups(text, currentMeter().first);
}

void ChordPadsPanelState::resetFeel()
{
    feel = StrumFeel{.accent = 40};
    groupsField.clear();
    notify();
}

void ChordPadsPanelState::undoLastWrite()
{
    const bool undone = m_host.undoLastWrite && m_host.undoLastWrite();
    message = PadMessage{undone ? "Shkrimi i fundit u kthye." : "S'ka gj\u00EB p\u00EBr t\u00EB kthyer.", {}};
    notify();
}

void ChordPadsPanelState::editPattern(bool newPattern)
{
    if (!showPatternEditor)
        return;
    ChordPattern pattern = currentPattern();
    if (newPattern) {
        pattern = ChordPattern{};
        pattern.id = "u:new";
        pattern.name = shell::translate("Pattern-i im");
        pattern.steps = player == PadPlayer::guitar ? "D-DU-UDU" : "C-c-C-c-";
        pattern.group = player == PadPlayer::guitar  ? PatGroup::guitar
                        : player == PadPlayer::piano ? PatGroup::piano
                                                     : PatGroup::synth;
        pattern.step = 192;
        pattern.isUser = true;
    }
    const auto alive = std::weak_ptr<bool>(alive_);
    const auto saved = showPatternEditor(pattern, [this, alive](const ChordPattern& edited) {
        if (!alive.expired())
            listenPattern(edited);
    });
    if (!saved || alive.expired() || !open_)
        return;
    const auto failure = saveUserPattern(*saved);
    userPatterns = loadUserChordPatterns();
    if (failure) {
        reportFailure(failure);
    }
    else {
        patternId = saved->id;
        mode = PadMode::pattern;
        message = PadMessage{"Pattern-i \"{n}\" u ruajt te \"T\u00EB miat\".", {{"n", saved->name}}};
    }
    notify();
}

void ChordPadsPanelState::listenPattern(const ChordPattern& pattern)
{
    const auto& pad = pads[static_cast<std::size_t>(selectedPad)];
    if (!pad || !m_host.previewNotes)
        return;
    const auto rendered = renderChordSequence(renderSettings(pattern), {*pad}, 0, m_host.barTicks, lastVoicing);
    m_host.previewNotes(rendered.notes);
}

} // namespace brovane::chord_pads
