/*
 * Holds the fixed tables of effects and master bus presets and finds a row in them by name.
 * Effects rows go through a small builder, because a synced delay must leave its time out, while
 * bus rows are written directly as partial maps. The tables are built on first use and then stay
 * for the life of the program, so references and pointers to their rows can be kept.
 */
#include "app/synth_model/factory_mixer_presets.h"

#include "app/synth_model/named_rows.h"

#include <algorithm>
#include <optional>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;

// Builds one row's partial map in a fixed key order, which the ordered map keeps. An empty `delay`
// means that the key is left out altogether, not stored as null or 0.
FactoryEffectsPreset effectsPreset(std::string name, std::uint32_t colour, const char* rtype, double room, double damp,
                                   double pre, std::optional<double> delay, double fb, bool ping, const char* sync)
{
    Json values = {{"rtype", rtype}, {"room", room}, {"damp", damp}, {"pre", pre}};
    // "Sallë dasme" stores a delay of 375.0 with its sync "off", while "Jehonë 1/8 ping-pong" has
    // no such key and carries only its sync "1/8".
    if (delay)
        values["delay"] = *delay;
    values["fb"] = fb;
    values["ping"] = ping;
    values["sync"] = sync;
    return {std::move(name), colour, std::move(values)};
}

} // namespace

// The static table is built once, on the first call, and later calls return the same rows.
const std::vector<FactoryEffectsPreset>& factoryEffectsPresets()
{
    // Stands in the delay column of the rows whose sync names a note length; the other rows give a
    // time and "off".
    constexpr auto synced = std::nullopt;
    // Performances refer to these rows by name, and a name that is not found there counts as an
    // empty preset without any error, so renaming a row means changing its users as well. Colours
    // are not unique: "Sallë dasme" and "Solo ballkanik (Hall + 1/8.)" share one, so only the name
    // identifies a row.
    static const std::vector<FactoryEffectsPreset> table = {
        effectsPreset("Sallë dasme", 0xFFB300, "hall", 0.88, 0.35, 25.0, 375.0, 0.3, true, "off"),
        effectsPreset("Katedrale", 0x5E35B1, "hall", 0.97, 0.2, 60.0, 500.0, 0.25, false, "off"),
        effectsPreset("Pllakë vokale", 0xD81B60, "plate", 0.8, 0.45, 15.0, 250.0, 0.25, false, "off"),
        effectsPreset("Dhomë e vogël", 0x43A047, "room", 0.6, 0.5, 0.0, 120.0, 0.15, false, "off"),
        effectsPreset("Studio e thatë", 0x9E9E9E, "room", 0.5, 0.7, 0.0, 90.0, 0.1, false, "off"),
        effectsPreset("Jehonë 1/8 ping-pong", 0x00ACC1, "hall", 0.8, 0.3, 10.0, synced, 0.4, true, "1/8"),
        effectsPreset("Jehonë 1/4 e gjatë", 0x1E88E5, "plate", 0.82, 0.35, 20.0, synced, 0.55, true, "1/4"),
        effectsPreset("Slapback (Rock)", 0xE53935, "room", 0.55, 0.5, 0.0, 110.0, 0.1, false, "off"),
        effectsPreset("Ambient pafund", 0x26A69A, "hall", 0.98, 0.15, 80.0, synced, 0.7, true, "1/8."),
        effectsPreset("Dasmë në natyrë", 0x66BB6A, "room", 0.5, 0.6, 5.0, 300.0, 0.2, false, "off"),
        effectsPreset("Solo ballkanik (Hall + 1/8.)", 0xFFB300, "hall", 0.86, 0.3, 30.0, synced, 0.32, true, "1/8."),
        effectsPreset("Taksim në xhami (e gjatë)", 0x8D6E63, "hall", 0.96, 0.4, 45.0, 450.0, 0.2, false, "off"),
        effectsPreset("Pllakë e ndritshme", 0xE1BEE7, "plate", 0.88, 0.15, 10.0, 200.0, 0.2, true, "off"),
        effectsPreset("Jehonë treshe 1/4T", 0x29B6F6, "plate", 0.75, 0.35, 10.0, synced, 0.45, true, "1/4T"),
    };
    return table;
}

// Like the effects table, this is built once and handed out by reference; performances name these
// rows too, so the same care applies when renaming one.
const std::vector<FactoryBusPreset>& factoryBusPresets()
{
    // The first row spells out Json::object() because empty braces would make a null value instead
    // of an empty map. In the other rows the braces become a map because every element is a pair
    // that starts with a text. A row gives only the keys it sets: "Sallë dasme (i fortë)" has lowG
    // 3.0 but no lowF, so that one takes its default.
    static const std::vector<FactoryBusPreset> table = {
        {"Pa përpunim", Json::object()},
        {"Live: limiter i sigurt", {{"limOn", true}, {"ceiling", -1.0}, {"limRel", 60.0}}},
        {"Solo i ngrohtë",
         {{"eqOn", true},
          {"lowG", 2.0},
          {"lmF", 350.0},
          {"lmG", 1.5},
          {"hmF", 3200.0},
          {"hmG", -1.5},
          {"compOn", true},
          {"thr", -20.0},
          {"ratio", 2.5},
          {"limOn", true}}},
        {"Shkëlqim (Exciter)",
         {{"excOn", true}, {"excAmt", 0.45}, {"excF", 3500.0}, {"eqOn", true}, {"highG", 2.0}, {"limOn", true}}},
        {"Sallë dasme (i fortë)",
         {{"eqOn", true},
          {"lowG", 3.0},
          {"hmG", 1.5},
          {"compOn", true},
          {"thr", -16.0},
          {"ratio", 4.0},
          {"make", 3.0},
          {"width", 1.2},
          {"limOn", true},
          {"ceiling", -0.5}}},
        {"Studio (i pastër, i gjerë)",
         {{"eqOn", true},
          {"lmF", 300.0},
          {"lmG", -2.0},
          {"highG", 1.5},
          {"compOn", true},
          {"thr", -22.0},
          {"ratio", 2.0},
          {"width", 1.35},
          {"limOn", true}}},
        {"Lo-Fi (radio)",
         {{"eqOn", true},
          {"lowF", 300.0},
          {"lowG", -12.0},
          {"highF", 3500.0},
          {"highG", -12.0},
          {"hmF", 1500.0},
          {"hmG", 4.0},
          {"width", 0.4}}},
        {"Dasmë ballkanike (punch)",
         {{"eqOn", true},
          {"lowG", 3.5},
          {"lmF", 300.0},
          {"lmG", -1.5},
          {"hmF", 2500.0},
          {"hmG", 2.0},
          {"highG", 2.5},
          {"compOn", true},
          {"thr", -18.0},
          {"ratio", 3.5},
          {"make", 2.5},
          {"excOn", true},
          {"excAmt", 0.3},
          {"excF", 4000.0},
          {"limOn", true},
          {"ceiling", -0.5}}},
        {"Solo etno (i qartë)",
         {{"eqOn", true},
          {"lowF", 120.0},
          {"lowG", -2.0},
          {"hmF", 1800.0},
          {"hmG", 2.5},
          {"highG", 1.5},
          {"compOn", true},
          {"thr", -20.0},
          {"ratio", 2.5},
          {"limOn", true}}},
        {"Tallava (bas + shkëlqim)",
         {{"eqOn", true},
          {"lowG", 4.5},
          {"lmF", 400.0},
          {"lmG", -2.5},
          {"highG", 3.0},
          {"compOn", true},
          {"thr", -16.0},
          {"ratio", 4.0},
          {"make", 3.0},
          {"excOn", true},
          {"excAmt", 0.4},
          {"excF", 3500.0},
          {"width", 1.25},
          {"limOn", true},
          {"ceiling", -0.3}}},
        {"Sallë e madhe (i butë)",
         {{"eqOn", true},
          {"lowG", 1.0},
          {"hmG", -1.0},
          {"compOn", true},
          {"thr", -24.0},
          {"ratio", 2.0},
          {"width", 1.4},
          {"limOn", true},
          {"ceiling", -1.0}}},
        {"Kafene akustike",
         {{"eqOn", true},
          {"lowG", -1.5},
          {"lmF", 250.0},
          {"lmG", 1.5},
          {"highG", -1.0},
          {"compOn", true},
          {"thr", -22.0},
          {"ratio", 2.0},
          {"width", 0.9},
          {"limOn", true}}},
        {"Regjistrim studio (-1 dB)",
         {{"eqOn", true},
          {"lmF", 280.0},
          {"lmG", -1.5},
          {"highG", 1.0},
          {"compOn", true},
          {"thr", -20.0},
          {"ratio", 2.0},
          {"width", 1.2},
          {"limOn", true},
          {"ceiling", -1.0}}},
    };
    return table;
}

// The pointer leads into the static table, so the caller must not free it and may keep it.
const FactoryEffectsPreset* findFactoryEffectsPreset(const std::string& name)
{
    return findNamedRow(factoryEffectsPresets(), name);
}

// The same lookup and lifetime as for the effects presets, in the bus table.
const FactoryBusPreset* findFactoryBusPreset(const std::string& name)
{
    return findNamedRow(factoryBusPresets(), name);
}

} // namespace brovane::synth_model
