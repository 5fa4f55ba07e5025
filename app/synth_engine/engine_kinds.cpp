#include "app/synth_engine/engine_kinds.h"

#include <utility>

namespace brovane::synth_engine {
namespace {

template <class Kind, std::size_t N>
Kind kindOf(const std::pair<std::string_view, Kind> (&table)[N], std::string_view text, Kind fallback)
{
    for (const auto& [name, kind] : table)
        if (text == name)
            return kind;
    return fallback;
}

} // namespace

ZoneRole zoneRoleOf(std::string_view role)
{
    static constexpr std::pair<std::string_view, ZoneRole> table[] = {{"main", ZoneRole::Main},
                                                                      {"bendUp", ZoneRole::BendUp},
                                                                      {"bendDown", ZoneRole::BendDown},
                                                                      {"attack", ZoneRole::Attack},
                                                                      {"release", ZoneRole::Release}};
    return kindOf(table, role, ZoneRole::Other);
}

BendMode bendModeOf(std::string_view mode)
{
    static constexpr std::pair<std::string_view, BendMode> table[] = {{"pitch", BendMode::Pitch},
                                                                      {"vibrato", BendMode::Vibrato},
                                                                      {"tremolo", BendMode::Tremolo},
                                                                      {"muted", BendMode::Muted},
                                                                      {"osc", BendMode::Osc}};
    return kindOf(table, mode, BendMode::Other);
}

LeverMode leverModeOf(std::string_view mode)
{
    static constexpr std::pair<std::string_view, LeverMode> table[] = {
        {"vibrato", LeverMode::Vibrato}, {"pitch", LeverMode::Pitch}, {"tremolo", LeverMode::Tremolo},
        {"filter", LeverMode::Filter},   {"muted", LeverMode::Muted}, {"growl", LeverMode::Growl}};
    return kindOf(table, mode, LeverMode::None);
}

ArpMode arpModeOf(std::string_view mode)
{
    static constexpr std::pair<std::string_view, ArpMode> table[] = {
        {"off", ArpMode::Off},       {"up", ArpMode::Up},       {"down", ArpMode::Down},  {"updown", ArpMode::UpDown},
        {"random", ArpMode::Random}, {"order", ArpMode::Order}, {"chord", ArpMode::Chord}};
    return kindOf(table, mode, ArpMode::Up);
}

GlideCurve glideCurveOf(std::string_view curve)
{
    static constexpr std::pair<std::string_view, GlideCurve> table[] = {
        {"exp", GlideCurve::Exp},   {"lin", GlideCurve::Lin},   {"s", GlideCurve::S},        {"in", GlideCurve::In},
        {"late", GlideCurve::Late}, {"over", GlideCurve::Over}, {"steps", GlideCurve::Steps}};
    return kindOf(table, curve, GlideCurve::Exp);
}

NotePriority notePriorityOf(std::string_view priority)
{
    static constexpr std::pair<std::string_view, NotePriority> table[] = {
        {"last", NotePriority::Last}, {"low", NotePriority::Low}, {"high", NotePriority::High}};
    return kindOf(table, priority, NotePriority::Last);
}

double arpRateBeats(std::string_view rate)
{
    static constexpr std::pair<std::string_view, double> table[] = {
        {"1/4", 1}, {"1/8", 0.5}, {"1/8T", 1.0 / 3}, {"1/16", 0.25}, {"1/16T", 1.0 / 6}, {"1/32", 0.125}};
    for (const auto& [name, beats] : table)
        if (rate == name)
            return beats;
    return 0.25;
}

} // namespace brovane::synth_engine
