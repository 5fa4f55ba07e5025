/*
 * Turns a preset name into a voice settings object and words the state of the second portamento
 * for display. The rows hold functions, not settings: makeTable() lists them, voiceGlidePresets()
 * keeps the one table, and voiceGlidePreset() finds a row in it and runs its function. The callers
 * therefore share the constant table but no settings object, and can edit what they get.
 */
#include "app/synth_model/voice_glide_presets.h"

#include "app/shell/translator.h"
#include "app/synth_model/named_rows.h"

namespace brovane::synth_model {

namespace {

using Voice = synth_engine::VoiceGlideSettings;

// A row's lambda captures nothing, which lets it convert to the plain function pointer the row
// stores. Its initialiser names just the fields the preset sets; the others keep the defaults of
// VoiceGlideSettings. Designated initialisers have to follow the order in which the struct
// declares its fields, so a field added to a row must go in its place. The names are string
// literals because the rows keep views of them, and they are also the lookup keys: a renamed row
// is no longer found under its old name.
std::vector<VoiceGlidePreset> makeTable()
{
    return {
        {"Poly", [] { return Voice{}; }},
        {"Poly + Glide", [] { return Voice{.glide = 30}; }},
        {"Mono", [] { return Voice{.mono = true}; }},
        {"Solo Legato", [] { return Voice{.mono = true, .legato = true, .glide = 34}; }},
        {"Ney / Kaval", [] { return Voice{.mono = true, .legato = true, .glide = 26, .byVel = true}; }},
        {"Klarinet", [] { return Voice{.mono = true, .legato = true, .glide = 18}; }},
        {"Zurna / Mizmar", [] { return Voice{.mono = true, .legato = true, .glide = 22, .curve = "lin"}; }},
        {"Saz / Baglama slide", [] { return Voice{.mono = true, .glide = 40, .constRate = true, .always = true}; }},
        {"Violinë", [] { return Voice{.mono = true, .legato = true, .glide = 30, .curve = "lin", .byVel = true}; }},
        {"Synth Lead", [] { return Voice{.mono = true, .legato = true, .priority = "last", .glide = 45}; }},
        {"Bas Mono (i ulëti)", [] { return Voice{.mono = true, .priority = "low", .glide = 20}; }},
        {"Lead (i larti)", [] { return Voice{.mono = true, .legato = true, .priority = "high", .glide = 30}; }},
        {"Ney: frymë e butë (S)",
         [] {
             // Rows with a scoop set scoop and scoopT as a pair.
             return Voice{
                 .mono = true, .legato = true, .glide = 30, .curve = "s", .byVel = true, .scoop = 40, .scoopT = 90};
         }},
        {"Kaval: rrëshqitje e vonuar",
         [] { return Voice{.mono = true, .legato = true, .glide = 38, .curve = "late", .gDelay = 20}; }},
        {"Klarinet: glissando kromatik",
         [] {
             // The rows with the "steps" curve also set constRate and step.
             return Voice{.mono = true, .legato = true, .glide = 52, .curve = "steps", .constRate = true, .step = 100};
         }},
        {"Klarinet: glissando çerek-tone",
         [] {
             // Differs from the chromatic row above in glide, 56 for 52, and in step, 50 for 100.
             return Voice{.mono = true, .legato = true, .glide = 56, .curve = "steps", .constRate = true, .step = 50};
         }},
        {"Klarinet: scoop nga poshtë",
         [] { return Voice{.mono = true, .legato = true, .glide = 20, .scoop = 100, .scoopT = 70}; }},
        {"Zurna: scoop + slide",
         [] { return Voice{.mono = true, .legato = true, .glide = 24, .curve = "lin", .scoop = 150, .scoopT = 60}; }},
        {"Gajde / Gaida: e shpejtë", [] { return Voice{.mono = true, .legato = true, .glide = 10, .curve = "in"}; }},
        {"Fyell: ornament i lehtë",
         [] { return Voice{.mono = true, .legato = true, .glide = 16, .over = 20, .scoop = 30, .scoopT = 40}; }},
        {"Duduk: e trishtë",
         [] {
             // Tension takes either sign: -30 here, 40 in the quick saz slide.
             return Voice{.mono = true,
                          .legato = true,
                          .glide = 44,
                          .curve = "s",
                          .byVel = true,
                          .tension = -30,
                          .scoop = 60,
                          .scoopT = 140};
         }},
        {"Violinë orientale: overshoot",
         [] { return Voice{.mono = true, .legato = true, .glide = 34, .curve = "over", .byVel = true}; }},
        {"Kanun / Qanun: shkallë",
         [] { return Voice{.glide = 48, .curve = "steps", .constRate = true, .always = true, .step = 100}; }},
        {"Saz: slide i shpejtë",
         [] { return Voice{.mono = true, .glide = 26, .curve = "in", .always = true, .tension = 40}; }},
        {"Sax oriental: fall + scoop",
         [] {
             return Voice{
                 .mono = true, .legato = true, .glide = 28, .curve = "s", .over = 15, .scoop = 120, .scoopT = 110};
         }},
        {"Taqsim: i lirë",
         [] {
             // The one row that sets both constRate and byVel.
             return Voice{.mono = true,
                          .legato = true,
                          .glide = 40,
                          .curve = "s",
                          .constRate = true,
                          .byVel = true,
                          .scoop = 50,
                          .scoopT = 100};
         }},
        {"Synth Lead: overshoot",
         [] { return Voice{.mono = true, .legato = true, .glide = 42, .curve = "over", .over = 30}; }},
        {"Synth Lead: vonesë + S",
         [] { return Voice{.mono = true, .legato = true, .glide = 50, .curve = "s", .gDelay = 30}; }},
        {"Sax: kalim i zgjuar",
         [] { return Voice{.mono = true, .legato = true, .glide = 30, .curve = "s", .smart = true}; }},
        {"Sax: dy glide sipas forcës",
         [] {
             // The second portamento serves velocities 90 to 127: a note of velocity 100 uses it,
             // one of 89 stays with the first. A v2hi left at 0 would switch it off, whatever the
             // other fields say.
             return Voice{.mono = true,
                          .legato = true,
                          .glide = 34,
                          .curve = "s",
                          .glide2 = 12,
                          .dp2 = 35,
                          .v2lo = 90,
                          .v2hi = 127,
                          .smart = true};
         }},
        {"Klarinet: kalim i zgjuar",
         [] {
             // The window starts higher than in the sax row, so velocity 95 still takes the first
             // portamento here. No curve is named, so the default one stays.
             return Voice{.mono = true,
                          .legato = true,
                          .glide = 22,
                          .glide2 = 8,
                          .dp2 = 30,
                          .v2lo = 100,
                          .v2hi = 127,
                          .smart = true};
         }},
        {"Violinë: kalim i zgjuar",
         [] { return Voice{.mono = true, .legato = true, .glide = 32, .curve = "lin", .byVel = true, .smart = true}; }},
    };
}

} // namespace

const std::vector<VoiceGlidePreset>& voiceGlidePresets()
{
    // Built on the first call, and just once even when threads race for it. The table then stays
    // in place, so references to its rows hold until the program ends.
    static const std::vector<VoiceGlidePreset> table = makeTable();
    return table;
}

std::optional<synth_engine::VoiceGlideSettings> voiceGlidePreset(std::string_view name)
{
    const VoiceGlidePreset* found = findNamedRow(voiceGlidePresets(), name);
    // An unknown name gives no value rather than default settings, which could not be told from
    // "Poly", the row that sets nothing.
    if (found == nullptr) {
        return std::nullopt;
    }
    return found->build();
}

// The upper velocity alone decides: with v2lo 90 and v2hi 0 the text says off, with 90 and 127 it
// names both bounds.
std::string portamento2Summary(const synth_engine::VoiceGlideSettings& settings, const shell::Translator& tr)
{
    if (settings.v2hi == 0) {
        return tr("Portamento 2 është e fikur: çdo notë përdor portamenton 1. Ngri \"Velocity deri\" për ta ndezur.");
    }
    return tr("Velocity {a} deri {b}: punon portamento 2. Çdo forcë tjetër: portamento 1.",
              {{"a", std::to_string(settings.v2lo)}, {"b", std::to_string(settings.v2hi)}});
}

} // namespace brovane::synth_model
