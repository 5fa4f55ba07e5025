/*
 * Holds the recipes of the built-in synth tones and builds a patch from one on request. A table
 * row pairs a tone's name with a function that is handed a name and returns a finished patch, so
 * the table stores instructions and not patches. Inside a recipe the control flow is short: a
 * helper makes the starting options, other helpers or plain assignments add to them, and a last
 * call joins them with the first oscillator and the release. The table is made once, on first use,
 * and is read-only afterwards; lookups point into it, while a build gives the caller a patch of
 * its own.
 */
#include "app/synth_model/factory_tones.h"

#include "app/synth_model/named_rows.h"

#include <utility>

namespace brovane::synth_model {

namespace {

using Osc = SynthOscillator;
using Voice = synth_engine::VoiceGlideSettings;
using Options = SynthPatch::Options;

// The patch values every tone gives: filter, filter envelope amount and the amplitude envelope but its release.
Options filtered(const char* cat, double cutoff, double reso, double fenv, double a, double d, double s)
{
    // Starts from default Options, so whatever a recipe does not set later keeps its default,
    // `filterOn` included. The six numbers are all doubles in a fixed order, and swapping two
    // still compiles. Saw Lead passes 4200, 1.6, 1.2, 0.005, 0.5, 0.85: cutoff 4200, reso 1.6,
    // filter envelope amount 1.2, then the three amplitude envelope values. The release is not
    // among them; it goes to `tone` as its own argument.
    Options o;
    o.cat = cat;
    o.cutoff = cutoff;
    o.reso = reso;
    o.fenv = fenv;
    o.a = a;
    o.d = d;
    o.s = s;
    return o;
}

Options unfiltered(double a, double d, double s)
{
    // The counterpart of `filtered` for tones whose oscillators should sound as they are. It
    // leaves cat, cutoff, reso and fenv at their defaults, so a recipe that wants a category here
    // has to set `cat` itself.
    Options o;
    o.filterOn = false;
    o.a = a;
    o.d = d;
    o.s = s;
    return o;
}

// Takes the options by value and returns the changed copy, so it can wrap another helper's result
// in one expression. A call without a colour still writes 0.5 over whatever the options held:
// Mizmar Synth passes 0.08 alone and gets noise 0.08 with colour 0.5, while Ney Breath asks for
// 0.35.
Options withNoise(Options o, double noise, double colour = 0.5)
{
    o.noise = noise;
    o.noiseColour = colour;
    return o;
}

// The count is an int and the spread a double, so a fractional count would be cut to a whole
// number on the way in. Super Saw passes 7 and 18. Both are written together, so a recipe cannot
// raise the count and forget the spread.
Options withUnison(Options o, int unison, double spread)
{
    o.unison = unison;
    o.spread = spread;
    return o;
}

// Gives the filter its own four envelope values and sets `fown` with them. How far the envelope
// moves the filter is still the amount given to `filtered`. In CZ Brass that amount is 2.2, the
// filter runs on 0.08, 0.6, 0.5, 0.3 and the amplitude on 0.05, 0.4, 0.8, so the two can rise and
// fall at different speeds.
Options withFilterEnvelope(Options o, double fa, double fd, double fs, double fr)
{
    o.fown = true;
    o.fa = fa;
    o.fd = fd;
    o.fs = fs;
    o.fr = fr;
    return o;
}

// Mono and legato with the last note winning, as most solo tones play.
Voice solo(int glide, const char* curve)
{
    // Fields not named here, the note priority among them, keep their VoiceGlideSettings defaults.
    // Recipes that need more than a glide and a curve, such as `byVel`, `scoop` or `smart`, write
    // the whole Voice out instead. A change to this helper therefore reaches just the tones that
    // call it, not all the mono ones.
    return Voice{.mono = true, .legato = true, .glide = glide, .curve = curve};
}

// The last step of a recipe. The options are moved in, so everything must be set on them before
// this call; anything written to `o` afterwards would be lost. `r` is the one amplitude envelope
// value that `filtered` and `unfiltered` leave out.
SynthPatch tone(std::string name, Osc first, double r, Options o)
{
    return SynthPatch(std::move(name), std::move(first), r, std::move(o));
}

// A silent place holder for an oscillator slot: switched off and at level 0 as well. It names no
// wave, so the wave is the SynthOscillator default. Ney Reverb Solo copies it into its third slot.
const Osc offSaw{.on = false, .level = 0};

// The names are lookup keys: the factory performances refer to tones by them, and a performance
// part whose tone is not found stays empty, so renaming a row means renaming its uses too. The
// oscillator and voice values are written with designated initializers, which C++20 accepts only
// in the order the fields are declared. A field added to a row must therefore go in its declared
// place, and one left out keeps its default.
std::vector<FactoryTone> makeTable()
{
    // The lambdas capture nothing, so a row can be run any number of times and gives the same
    // settings each time. Filling the table runs none of them; the work of building a patch is
    // done only for a tone that is asked for. The rows are copied into the vector from an
    // initializer list, which needs them to be copyable.
    return {
        {"Saw Lead",
         [](std::string name) {
             auto o = filtered("", 4200, 1.6, 1.2, 0.005, 0.5, 0.85);
             // The second oscillator sits 9 away in detune at level 0.7, below the first one, so
             // the pair beats slowly and thickens the sound while the first saw still sets the
             // pitch.
             o.second = Osc{.wave = "Saw", .detune = 9, .level = 0.7};
             o.voice = solo(30, "exp");
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.25, std::move(o));
         }},
        {"Square Lead",
         [](std::string name) {
             auto o = filtered("", 3500, 1.3, 0.8, 0.005, 0.4, 0.9);
             // An octave up at level 0.35, it brightens the square without being heard as a second
             // note. No voice is set in this row, so unlike Saw Lead it keeps the default voice
             // settings and is not made mono.
             o.second = Osc{.wave = "Square", .oct = 1, .level = 0.35};
             return tone(std::move(name), Osc{.wave = "Square"}, 0.2, std::move(o));
         }},
        {"Oriental Lead",
         [](std::string name) {
             auto o = filtered("", 5200, 2.2, 1, 0.012, 0.6, 0.9);
             o.second = Osc{.wave = "Pulse", .detune = 6, .level = 0.45, .width = 0.18};
             o.voice = solo(30, "exp");
             return tone(std::move(name), Osc{.wave = "Reed"}, 0.18, std::move(o));
         }},
        {"Mizmar Synth",
         [](std::string name) {
             // The calls nest from the inside out: `filtered` makes the options and `withNoise`
             // adds to them. The 0 in fourth place is the filter envelope amount, so the envelope
             // gives no sweep here and the envelope times shape the loudness alone.
             auto o = withNoise(filtered("", 6500, 2.8, 0, 0.02, 0.4, 0.95), 0.08);
             o.second = Osc{.wave = "Pulse", .level = 0.6, .width = 0.1};
             o.voice = solo(22, "lin");
             return tone(std::move(name), Osc{.wave = "Reed"}, 0.12, std::move(o));
         }},
        {"Ney Breath",
         [](std::string name) {
             auto o = withNoise(filtered("", 3000, 1.2, 0.6, 0.08, 0.8, 0.85), 0.22, 0.35);
             // Written out because `solo` has no parameter for `byVel`. The first four values are
             // what solo(26, "exp") would give.
             o.voice = Voice{.mono = true, .legato = true, .glide = 26, .curve = "exp", .byVel = true};
             return tone(std::move(name), Osc{.wave = "Ney"}, 0.35, std::move(o));
         }},
        {"Kawala Air",
         [](std::string name) {
             auto o = withNoise(filtered("", 4200, 1, 0, 0.06, 0.4, 0.9), 0.3, 0.6);
             // No helper covers key tracking, so it is set directly on the finished options. Fyell
             // Malësor does the same with the same value.
             o.keyTrack = 0.5;
             // An "analog" oscillator picks its waveform by the number in `shape`, not by a name
             // in `wave`, and fractions are in use: this tone's first oscillator has 1.7. A
             // "phase" oscillator, as in CZ Brass, takes `pd` and `pdAmount` instead.
             o.second = Osc{.type = "analog", .shape = 2, .oct = 1, .level = 0.18};
             o.voice = Voice{.mono = true, .legato = true, .glide = 24, .curve = "exp", .byVel = true};
             return tone(std::move(name), Osc{.type = "analog", .shape = 1.7}, 0.3, std::move(o));
         }},
        {"Clarinet Synth",
         [](std::string name) {
             auto o = filtered("", 4000, 1.1, 0, 0.03, 0.4, 0.95);
             o.voice = solo(18, "exp");
             return tone(std::move(name), Osc{.wave = "Clarinet"}, 0.2, std::move(o));
         }},
        {"Accordion Musette",
         [](std::string name) {
             auto o = filtered("", 7000, 1, 0, 0.02, 0.4, 1);
             // The two side reeds mirror each other around the plain one: detune 14 and -14, pan
             // -0.2 and 0.2, both at 0.8. The offsets cancel, so the pitch stays centred and the
             // stereo image balanced. Changing one side alone would pull the whole tone sharp or
             // flat, or to one side.
             o.second = Osc{.wave = "Reed", .detune = 14, .level = 0.8, .pan = -0.2};
             o.third = Osc{.wave = "Reed", .detune = -14, .level = 0.8, .pan = 0.2};
             return tone(std::move(name), Osc{.wave = "Reed"}, 0.1, std::move(o));
         }},
        {"Accordion Bassoon",
         [](std::string name) {
             auto o = filtered("", 5000, 1, 0, 0.02, 0.4, 1);
             o.second = Osc{.wave = "Reed", .oct = -1, .level = 0.85};
             o.third = Osc{.wave = "Clarinet", .detune = 6, .level = 0.4};
             return tone(std::move(name), Osc{.wave = "Reed"}, 0.1, std::move(o));
         }},
        {"CZ Brass",
         [](std::string name) {
             auto o = withFilterEnvelope(filtered("", 1500, 1.3, 2.2, 0.05, 0.4, 0.8), 0.08, 0.6, 0.5, 0.3);
             o.second = Osc{.type = "phase", .pd = "PD Saw", .pdAmount = 0.6, .detune = -8, .level = 0.7};
             return tone(std::move(name), Osc{.type = "phase", .pd = "PD Saw", .pdAmount = 0.8}, 0.25, std::move(o));
         }},
        {"Reso Lead",
         [](std::string name) {
             auto o = filtered("", 6000, 1.5, 0, 0.01, 0.4, 0.9);
             o.second = Osc{.type = "analog", .shape = 0, .detune = 7, .level = 0.5};
             o.voice = solo(35, "exp");
             return tone(std::move(name), Osc{.type = "phase", .pd = "Reso 2", .pdAmount = 0.45}, 0.2, std::move(o));
         }},
        {"Baglama Pluck",
         [](std::string name) {
             // Both envelopes have a sustain of 0, so the note dies away even while the key is
             // held. The filter decays in 0.25 and the loudness in 1.4, so the bright attack is
             // gone long before the note is, as with a plucked string.
             auto o = withFilterEnvelope(filtered("", 1200, 1.8, 3.5, 0.005, 1.4, 0), 0.001, 0.25, 0, 0.3);
             o.second = Osc{.type = "phase", .pd = "Double Sine", .pdAmount = 0.7, .oct = 1, .level = 0.35};
             return tone(std::move(name), Osc{.type = "phase", .pd = "PD Saw", .pdAmount = 0.9}, 0.4, std::move(o));
         }},
        {"Super Saw",
         [](std::string name) {
             // The width comes from 7 unison voices on a single oscillator. Super Saw 7 OSC below
             // gets there the other way, with seven oscillators that each have their own detune,
             // level and pan.
             auto o = withUnison(filtered("", 9000, 1, 0, 0.01, 0.4, 1), 7, 18);
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.45, std::move(o));
         }},
        {"Warm Pad",
         [](std::string name) {
             auto o = withUnison(filtered("", 1800, 1.2, 1.5, 0.9, 1.5, 0.8), 3, 10);
             o.second = Osc{.wave = "Triangle", .oct = -1, .level = 0.6};
             return tone(std::move(name), Osc{.wave = "Saw"}, 1.4, std::move(o));
         }},
        {"Synth Bass 24",
         [](std::string name) {
             auto o = filtered("", 600, 3, 2.5, 0.005, 0.25, 0.5);
             // Slope has no helper either, so it is set by hand; tones that do not set it keep the
             // default.
             o.slope = 24;
             o.second = Osc{.wave = "Square", .oct = -1, .detune = -5, .level = 0.6};
             // `solo` does not fit a bass: here the lowest held note wins, so a bass line holds
             // when higher keys are touched. `legato` is not named and keeps its default. Bas Sub
             // Tube is set up the same way with its own glide.
             o.voice = Voice{.mono = true, .priority = "low", .glide = 15, .curve = "exp"};
             return tone(std::move(name), Osc{.wave = "Saw", .oct = -1}, 0.1, std::move(o));
         }},
        {"Pluck",
         [](std::string name) {
             auto o = filtered("", 900, 2, 3.5, 0.005, 0.35, 0);
             o.second = Osc{.wave = "Pulse", .level = 0.5, .width = 0.3};
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.3, std::move(o));
         }},
        {"Brass Synth",
         [](std::string name) {
             auto o = filtered("", 1400, 1.2, 2.2, 0.06, 0.5, 0.75);
             o.second = Osc{.wave = "Saw", .detune = -7, .level = 0.8};
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.25, std::move(o));
         }},
        {"Organ Drawbar",
         [](std::string name) { return tone(std::move(name), Osc{.wave = "Organ"}, 0.06, unfiltered(0.004, 0.4, 1)); }},
        {"Bell Keys",
         [](std::string name) {
             // With a sustain of 0 and a decay of 2.2 a held key rings out by itself, and the
             // release of 1.2 lets it go on ringing after the key is let go. The quiet sine two
             // octaves up, at four times the frequency, adds the strike.
             auto o = unfiltered(0.005, 2.2, 0);
             o.second = Osc{.wave = "Sine", .oct = 2, .level = 0.25};
             return tone(std::move(name), Osc{.wave = "Bell"}, 1.2, std::move(o));
         }},
        {"Organo 9 Tërheqëse",
         [](std::string name) {
             // Nine drawbars: 16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3' and 1'.
             auto o = unfiltered(0.003, 0.4, 1);
             // The first oscillator, passed last to `tone`, is the 16' bar, one octave down. A
             // bar's length is 8 divided by its frequency ratio to the played key. Seven semitones
             // up is about 1.5, so 8 / 1.5 gives 5 1/3'; two octaves and four semitones is about 4
             // x 1.26 = 5.04, which gives close to 1 3/5'. The third oscillator, with no shift, is
             // the 8' bar.
             o.second = Osc{.wave = "Sine", .semi = 7, .level = 0.6};
             o.third = Osc{.wave = "Sine", .level = 0.9};
             // The six remaining bars, from 4' to 1', which make 1 + 1 + 1 + 6 = 9 with the three
             // before them. The levels are the drawbar positions. The drive sits on the 1' bar
             // alone, since an effect set on an oscillator belongs to that oscillator.
             o.more = {Osc{.wave = "Sine", .oct = 1, .level = 0.7},
                       Osc{.wave = "Sine", .oct = 1, .semi = 7, .level = 0.4},
                       Osc{.wave = "Sine", .oct = 2, .level = 0.45},
                       Osc{.wave = "Sine", .oct = 2, .semi = 4, .level = 0.25},
                       Osc{.wave = "Sine", .oct = 2, .semi = 7, .level = 0.2},
                       Osc{.wave = "Sine", .oct = 3, .level = 0.3, .fx = "drive", .fxAmt = 0.2}};
             return tone(std::move(name), Osc{.wave = "Sine", .oct = -1, .level = 0.8}, 0.05, std::move(o));
         }},
        {"Super Saw 7 OSC",
         [](std::string name) {
             auto o = filtered("", 7000, 1.2, 0, 0.02, 0.4, 0.8);
             // The saws come in mirrored pairs around the plain first one: detune -11 and 11 at
             // pan -0.5 and 0.5, then -23 and 23 at -0.8 and 0.8, so the further out of tune, the
             // further to the side. The octave pair is mirrored too, at 4 and -4. Keep both halves
             // of a pair equal or the tone drifts off centre.
             o.second = Osc{.wave = "Saw", .detune = -11, .level = 0.8, .pan = -0.5};
             o.third = Osc{.wave = "Saw", .detune = 11, .level = 0.8, .pan = 0.5};
             o.more = {Osc{.wave = "Saw", .detune = -23, .level = 0.6, .pan = -0.8},
                       Osc{.wave = "Saw", .detune = 23, .level = 0.6, .pan = 0.8},
                       Osc{.wave = "Saw", .oct = -1, .detune = 4, .level = 0.5},
                       Osc{.wave = "Saw", .oct = 1, .detune = -4, .level = 0.3, .sRev = 0.4, .sDly = 0.3}};
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.6, std::move(o));
         }},
        {"Zurna Growl",
         [](std::string name) {
             auto o = filtered("", 5200, 1.4, 0.6, 0.03, 0.4, 0.9);
             // The drive here and the growl on the first oscillator are separate effects on
             // separate oscillators, so the pulse is distorted without touching the reed's growl.
             o.second = Osc{.wave = "Pulse", .detune = 5, .level = 0.5, .width = 0.12, .fx = "drive", .fxAmt = 0.4};
             o.third = Osc{.wave = "Reed", .oct = 1, .level = 0.2, .sRev = 0.3};
             o.voice = solo(25, "exp");
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "growl", .fxAmt = 0.45}, 0.15, std::move(o));
         }},
        {"Ney Reverb Solo",
         [](std::string name) {
             auto o = withNoise(filtered("", 4500, 1, 0, 0.09, 0.4, 0.9), 0.12, 0.7);
             o.second = Osc{.wave = "Sine", .oct = 1, .level = 0.2, .fx = "tremolo", .fxAmt = 0.3, .fxRate = 0.35};
             // `more` carries the oscillators after the third, so the third slot is filled with
             // the switched-off one and the detuned Ney comes fourth. The other rows that fill
             // `more` have a sounding third oscillator.
             o.third = offSaw;
             o.more = {Osc{.wave = "Ney", .detune = 7, .level = 0.3, .sDly = 0.4}};
             o.voice = solo(35, "lin");
             return tone(std::move(name), Osc{.wave = "Ney", .sRev = 0.5}, 0.35, std::move(o));
         }},
        {"Lo-Fi Crush Lead",
         [](std::string name) {
             auto o = filtered("", 6500, 1, 0, 0.005, 0.4, 0.9);
             o.second = Osc{.wave = "Saw", .oct = -1, .level = 0.5, .fx = "ring", .fxAmt = 0.25, .fxRate = 0.2};
             // Mono without naming `legato`, which `solo` would have turned on.
             o.voice = Voice{.mono = true, .glide = 15, .curve = "exp"};
             return tone(std::move(name), Osc{.wave = "Square", .fx = "crush", .fxAmt = 0.6}, 0.2, std::move(o));
         }},
        {"Taqsim Ney Formant",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 3800, 1, 0, 0.07, 0.4, 0.9), 0.18, 0.4);
             o.second = Osc{.wave = "Sine", .oct = 1, .level = 0.15, .fx = "vibrato", .fxAmt = 0.25, .fxRate = 0.45};
             o.voice = Voice{
                 .mono = true, .legato = true, .glide = 30, .curve = "s", .byVel = true, .scoop = 40, .scoopT = 90};
             return tone(std::move(name),
                         Osc{.wave = "Ney",
                             .fx = "formant",
                             .fxAmt = 0.7,
                             .fxRate = 0.3,
                             .sRev = 0.45,
                             .eqL = -3,
                             .eqM = 2.5,
                             .eqF = 900},
                         0.4, std::move(o));
         }},
        {"Klarinet Tril",
         [](std::string name) {
             auto o = filtered("Solo etnik", 4300, 1.3, 0, 0.015, 0.4, 0.92);
             o.second =
                 Osc{.wave = "Clarinet", .detune = 5, .level = 0.35, .fx = "trill", .fxAmt = 0.3, .fxRate = 0.55};
             // The "steps" curve moves in jumps and not in a smooth slide, and `step` is the size
             // of one jump. The glide and scoop are separate settings, so the scoop into a note
             // can be changed without altering the steps between notes.
             o.voice = Voice{.mono = true,
                             .legato = true,
                             .glide = 52,
                             .curve = "steps",
                             .constRate = true,
                             .step = 100,
                             .scoop = 80,
                             .scoopT = 60};
             return tone(std::move(name), Osc{.wave = "Clarinet", .eqM = 3, .eqF = 1400, .eqH = -2}, 0.15,
                         std::move(o));
         }},
        {"Klarinet 1/4 ton",
         [](std::string name) {
             auto o = filtered("Solo etnik", 4600, 1, 0, 0.012, 0.4, 0.92);
             // The same stepped curve as Klarinet Tril but with a step of 50 in place of 100,
             // which gives the quarter tones of the name. A slide across 200 takes four jumps here
             // and two there.
             o.voice =
                 Voice{.mono = true, .legato = true, .glide = 56, .curve = "steps", .constRate = true, .step = 50};
             return tone(std::move(name),
                         Osc{.wave = "Clarinet", .fx = "tube", .fxAmt = 0.3, .fxRate = 0.6, .eqM = 2, .eqF = 1200},
                         0.14, std::move(o));
         }},
        {"Zurna Dasme",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 7000, 2.4, 0, 0.015, 0.4, 0.96), 0.06);
             o.second = Osc{.wave = "Pulse", .level = 0.5, .width = 0.12, .fx = "tube", .fxRate = 0.5};
             o.voice = Voice{.mono = true, .legato = true, .glide = 24, .curve = "lin", .scoop = 150, .scoopT = 60};
             return tone(
                 std::move(name),
                 Osc{.wave = "Reed", .fx = "growl", .fxAmt = 0.35, .fxRate = 0.5, .eqL = -4, .eqM = 4, .eqF = 1800},
                 0.1, std::move(o));
         }},
        {"Gajde e Jugut",
         [](std::string name) {
             auto o = filtered("Solo etnik", 5200, 1, 0, 0.03, 0.4, 1);
             // Together with the first reed this stacks three octaves: 0, -1 and -2. The sustain
             // of 1 keeps the tone at full level for as long as the key is held, as a bag-blown
             // pipe does.
             o.second = Osc{.wave = "Saw", .oct = -1, .level = 0.35, .eqH = -6};
             o.third = Osc{.wave = "Reed", .oct = -2, .level = 0.3, .fx = "tube", .fxAmt = 0.2};
             o.voice = solo(10, "in");
             return tone(std::move(name), Osc{.wave = "Reed", .eqM = 3, .eqF = 2200}, 0.12, std::move(o));
         }},
        {"Fyell Malësor",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 5000, 1, 0, 0.05, 0.4, 0.88), 0.35, 0.65);
             o.keyTrack = 0.5;
             o.second = Osc{
                 .type = "analog", .shape = 2, .oct = 1, .level = 0.12, .fx = "vibrato", .fxAmt = 0.2, .fxRate = 0.5};
             o.voice = Voice{
                 .mono = true, .legato = true, .glide = 16, .curve = "exp", .over = 20, .scoop = 30, .scoopT = 40};
             return tone(std::move(name), Osc{.type = "analog", .shape = 1.8, .sRev = 0.35, .eqH = 2}, 0.25,
                         std::move(o));
         }},
        {"Duduk i Trishtë",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 2600, 1, 0, 0.12, 0.4, 0.9), 0.1, 0.3);
             o.second = Osc{.wave = "Sine", .level = 0.3};
             // `tension` is used with either sign: -30 here and in Duduk i Butë, 40 in Saz
             // Elektrik.
             o.voice = Voice{.mono = true,
                             .legato = true,
                             .glide = 44,
                             .curve = "s",
                             .byVel = true,
                             .tension = -30,
                             .scoop = 60,
                             .scoopT = 140};
             return tone(std::move(name),
                         Osc{.wave = "Reed", .fx = "formant", .fxAmt = 0.85, .fxRate = 0.2, .eqL = 2, .eqH = -5}, 0.45,
                         std::move(o));
         }},
        {"Violinë Orientale",
         [](std::string name) {
             auto o = filtered("Solo etnik", 5200, 1.2, 0.6, 0.09, 0.4, 0.92);
             o.second = Osc{.wave = "Saw", .detune = 8, .level = 0.6};
             o.voice = Voice{.mono = true, .legato = true, .glide = 34, .curve = "over", .byVel = true};
             return tone(
                 std::move(name),
                 Osc{.wave = "Saw", .fx = "vibrato", .fxAmt = 0.35, .fxRate = 0.5, .eqL = -3, .eqM = 3, .eqF = 2600},
                 0.25, std::move(o));
         }},
        {"Saksofon Oriental",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 4800, 1, 0, 0.02, 0.4, 0.9), 0.05);
             // Only the effect is named, so its amount and rate are the SynthOscillator defaults;
             // a change of those defaults changes this tone.
             o.second = Osc{.wave = "Saw", .level = 0.4, .fx = "autowah"};
             o.voice = Voice{
                 .mono = true, .legato = true, .glide = 28, .curve = "s", .over = 15, .scoop = 120, .scoopT = 110};
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "growl", .fxAmt = 0.25, .eqM = 3, .eqF = 1100},
                         0.18, std::move(o));
         }},
        {"Kanun Synth",
         [](std::string name) {
             auto o = filtered("Pluck", 6000, 1, 1.8, 0.002, 0.9, 0);
             o.second = Osc{.wave = "Triangle", .oct = 1, .level = 0.3};
             // Neither `mono` nor `legato` is named, so `solo` would be wrong here: it would turn
             // both on. The stepped glide is set with `always`, as in Saz Elektrik, which does
             // name `mono`.
             o.voice = Voice{.glide = 48, .curve = "steps", .constRate = true, .always = true, .step = 100};
             return tone(std::move(name), Osc{.type = "phase", .pd = "Reso 2", .pdAmount = 0.6, .eqH = 3}, 0.5,
                         std::move(o));
         }},
        {"Saz Elektrik",
         [](std::string name) {
             auto o = filtered("Pluck", 5200, 1, 2.2, 0.002, 0.6, 0.25);
             o.second = Osc{.wave = "Square", .oct = 1, .detune = 4, .level = 0.25};
             o.voice = Voice{.mono = true, .glide = 26, .curve = "in", .always = true, .tension = 40};
             return tone(std::move(name),
                         Osc{.wave = "Saw", .fx = "tube", .fxAmt = 0.45, .fxRate = 0.5, .eqM = 4, .eqF = 1600}, 0.3,
                         std::move(o));
         }},
        {"Lead Arabesk 12 OSC",
         [](std::string name) {
             auto o = filtered("Lead", 5600, 1.6, 1, 0.005, 0.4, 0.9);
             o.second = Osc{.wave = "Saw", .detune = 7};
             o.third = Osc{.wave = "Saw", .detune = -7};
             // With the second and third oscillators at 7 and -7, these add the pairs 15 and -15
             // and 23 and -23, so the detuning stays balanced. Only the widest pair is panned, to
             // -0.6 and 0.6, which leaves the core of the lead in the middle. The rest are layers
             // in other waves and octaves at 0.5 or less.
             o.more = {Osc{.wave = "Saw", .detune = 15, .level = 0.7},
                       Osc{.wave = "Saw", .detune = -15, .level = 0.7},
                       Osc{.wave = "Square", .oct = -1, .level = 0.5},
                       Osc{.wave = "Reed", .oct = 1, .level = 0.3, .fx = "vibrato", .fxAmt = 0.2},
                       Osc{.wave = "Pulse", .detune = 3, .level = 0.4, .width = 0.15},
                       Osc{.wave = "Saw", .detune = 23, .level = 0.45, .pan = -0.6},
                       Osc{.wave = "Saw", .detune = -23, .level = 0.45, .pan = 0.6},
                       Osc{.wave = "Sine", .oct = -1, .level = 0.5},
                       Osc{.wave = "Reed", .level = 0.3, .fx = "formant", .fxAmt = 0.2, .sRev = 0.3}};
             // The sum of the first, second and third oscillators and the nine in `more`: 1 + 1 +
             // 1 + 9 = 12. Adding or dropping an entry above changes that sum, so this number has
             // to change with it.
             o.count = 12;
             o.voice = Voice{.mono = true, .legato = true, .glide = 42, .curve = "over", .over = 30};
             return tone(std::move(name), Osc{.wave = "Saw"}, 0.25, std::move(o));
         }},
        {"Hoover Overshoot",
         [](std::string name) {
             auto o = withUnison(filtered("Lead", 4000, 1, 0, 0.005, 0.4, 0.9), 5, 20);
             o.second = Osc{.wave = "Saw", .oct = -1, .detune = 12, .level = 0.7};
             o.voice = Voice{.mono = true, .legato = true, .glide = 50, .curve = "s", .gDelay = 30};
             return tone(std::move(name),
                         Osc{.type = "phase", .pd = "Saw-Pulse", .pdAmount = 0.8, .fx = "fold", .fxAmt = 0.3}, 0.3,
                         std::move(o));
         }},
        {"Wavefold Lead",
         [](std::string name) {
             auto o = filtered("Lead", 6800, 1, 0, 0.005, 0.4, 0.9);
             o.second = Osc{.wave = "Triangle", .oct = 1, .level = 0.4, .fx = "fold", .fxAmt = 0.3};
             o.voice = solo(30, "s");
             return tone(std::move(name), Osc{.wave = "Sine", .fx = "fold", .fxAmt = 0.6}, 0.2, std::move(o));
         }},
        {"Vokal Synth (A-O)",
         [](std::string name) {
             auto o = filtered("Lead", 5000, 1, 0, 0.05, 0.4, 0.9);
             // Both oscillators use the formant effect at the same rate of 0.5 and differ in its
             // amount: 0.1 here and 0.75 on the first. The two layers are thus coloured as
             // different vowels and blend into one voice.
             o.second = Osc{.wave = "Pulse", .level = 0.5, .width = 0.3, .fx = "formant", .fxAmt = 0.1, .fxRate = 0.5};
             o.voice = Voice{.mono = true, .legato = true, .glide = 30, .curve = "s", .scoop = 50};
             return tone(std::move(name), Osc{.wave = "Saw", .fx = "formant", .fxAmt = 0.75, .fxRate = 0.5}, 0.3,
                         std::move(o));
         }},
        {"Pad Stutter",
         [](std::string name) {
             auto o = withUnison(filtered("Pad", 3200, 1, 0, 0.4, 0.4, 0.9), 6, 14);
             // The stutter is set on the first oscillator only, so this reed, an octave up, is not
             // chopped and carries the pad through the gaps.
             o.second = Osc{.wave = "Reed", .oct = 1, .detune = 6, .level = 0.4, .sDly = 0.35};
             return tone(std::move(name),
                         Osc{.wave = "Saw", .fx = "stutter", .fxAmt = 0.7, .fxRate = 0.45, .sRev = 0.4}, 1.2,
                         std::move(o));
         }},
        {"Pad i Ngrohtë (EQ)",
         [](std::string name) {
             auto o = filtered("Pad", 2600, 1, 0, 0.6, 0.4, 0.95);
             o.second = Osc{.wave = "Triangle", .oct = -1, .level = 0.6, .eqM = -3, .eqF = 500};
             o.third = Osc{.wave = "Saw", .detune = 11, .level = 0.5, .sCho = 0.5};
             return tone(std::move(name), Osc{.wave = "Saw", .sRev = 0.5, .eqL = 3, .eqH = -6}, 1.6, std::move(o));
         }},
        {"Bas Sub Tube",
         [](std::string name) {
             auto o = filtered("Bass", 1800, 1, 1.2, 0.003, 0.3, 0.7);
             o.slope = 24;
             o.second = Osc{.wave = "Square", .oct = 1, .level = 0.3, .eqH = -8};
             o.voice = Voice{.mono = true, .priority = "low", .glide = 20, .curve = "in"};
             return tone(std::move(name), Osc{.wave = "Sine", .fx = "tube", .fxAmt = 0.4, .eqL = 4}, 0.12,
                         std::move(o));
         }},
        {"E-Piano Tremolo",
         [](std::string name) {
             auto o = filtered("Keys", 6000, 1, 0, 0.002, 1.4, 0.2);
             // A plain sine under the Bell. The tremolo belongs to the Bell oscillator, so the
             // sine holds steady and the note never drops out fully at the low point of the
             // tremolo.
             o.second = Osc{.wave = "Sine", .level = 0.5};
             return tone(std::move(name),
                         Osc{.wave = "Bell", .fx = "tremolo", .fxAmt = 0.35, .fxRate = 0.35, .eqH = -4}, 0.5,
                         std::move(o));
         }},
        {"FX Ring Zile",
         [](std::string name) {
             auto o = filtered("FX", 9000, 1, 0, 0.002, 1.8, 0);
             o.second = Osc{.wave = "Bell", .oct = 1, .level = 0.4};
             return tone(std::move(name),
                         Osc{.wave = "Sine", .fx = "ring", .fxAmt = 0.7, .fxRate = 0.55, .sRev = 0.4, .sDly = 0.5}, 1.2,
                         std::move(o));
         }},
        {"Tallava Lead",
         [](std::string name) {
             auto o = filtered("Solo etnik", 4800, 2.4, 1.1, 0.008, 0.5, 0.9);
             o.second = Osc{.wave = "Saw", .detune = 8, .level = 0.5};
             o.third = Osc{.wave = "Pulse", .oct = 1, .level = 0.25, .width = 0.2};
             o.voice = Voice{.mono = true, .legato = true, .glide = 26, .curve = "s", .smart = true};
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "drive", .fxAmt = 0.25, .fxRate = 0.6, .atV = 0.35},
                         0.16, std::move(o));
         }},
        {"Klarinet Ballkanik",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 5600, 1.4, 0, 0.015, 0.4, 0.92), 0.05);
             o.second = Osc{.wave = "Square", .detune = 4, .level = 0.3};
             // `glide2` and `dp2` come with the explicit range 100 to 127 in `v2lo` and `v2hi`.
             // The other tones with a `glide2`, Duduk i Butë and Kavall i Rrafshit, set `vMorph`
             // instead and leave that range at its defaults.
             o.voice = Voice{.mono = true,
                             .legato = true,
                             .glide = 18,
                             .curve = "exp",
                             .glide2 = 8,
                             .dp2 = 30,
                             .v2lo = 100,
                             .v2hi = 127,
                             .smart = true};
             return tone(std::move(name), Osc{.wave = "Clarinet", .atV = 0.4, .velC = 0.3}, 0.15, std::move(o));
         }},
        {"Gajde Ballkanike",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 4200, 2, 0, 0.02, 0.4, 1), 0.06);
             o.second = Osc{.wave = "Reed", .oct = -1, .detune = -3, .level = 0.45};
             o.voice = solo(10, "in");
             return tone(std::move(name), Osc{.wave = "Reed"}, 0.2, std::move(o));
         }},
        {"Kaval Shqiptar",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 3600, 1.1, 0, 0.06, 0.4, 0.85), 0.18, 0.45);
             o.second = Osc{.wave = "Sine", .oct = 1, .level = 0.2};
             o.voice = Voice{.mono = true, .legato = true, .glide = 38, .curve = "late", .gDelay = 20};
             return tone(std::move(name), Osc{.wave = "Ney", .atV = 0.5, .velA = 0.5}, 0.3, std::move(o));
         }},
        {"Zurna Dasme e Fortë",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 7000, 2.6, 0, 0.006, 0.4, 0.97), 0.07);
             o.second = Osc{.wave = "Pulse", .detune = 5, .level = 0.55, .width = 0.12};
             o.voice = Voice{.mono = true, .legato = true, .glide = 24, .curve = "lin", .scoop = 120, .scoopT = 60};
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "tube", .fxAmt = 0.35, .fxRate = 0.5}, 0.1,
                         std::move(o));
         }},
        {"Synth Arp Ballkanik",
         [](std::string name) {
             auto o = filtered("Lead", 3800, 2, 1.4, 0.005, 0.3, 0.6);
             // No arpeggio is set on this oscillator; the "up" pattern is on the first one alone.
             // An arpeggio belongs to an oscillator, so a layer that should follow the pattern has
             // to name it too, as both do in Tambura Tremolo.
             o.second = Osc{.wave = "Square", .oct = -1, .level = 0.4};
             return tone(std::move(name), Osc{.wave = "Saw", .arp = "up", .arpO = 2, .arpG = 0.5}, 0.2, std::move(o));
         }},
        {"Violinë Cigane",
         [](std::string name) {
             auto o = filtered("Strings", 4400, 1.5, 0, 0.05, 0.4, 0.9);
             o.second = Osc{.wave = "Saw", .detune = 7, .level = 0.6};
             o.voice = Voice{.mono = true, .legato = true, .glide = 32, .curve = "lin", .byVel = true, .smart = true};
             return tone(std::move(name),
                         Osc{.wave = "Saw", .fx = "vibrato", .fxAmt = 0.2, .fxRate = 0.5, .atL = 0.3, .atV = 0.5}, 0.3,
                         std::move(o));
         }},
        {"Surla Shqiptare",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 7500, 2.8, 0, 0.005, 0.4, 0.98), 0.08);
             o.second = Osc{.wave = "Pulse", .detune = 4, .level = 0.6, .width = 0.1};
             o.third = Osc{.wave = "Reed", .oct = 1, .level = 0.2};
             o.voice = Voice{
                 .mono = true, .legato = true, .glide = 20, .curve = "lin", .scoop = 140, .scoopT = 55, .smart = true};
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "tube", .fxAmt = 0.4, .fxRate = 0.55, .atV = 0.4},
                         0.1, std::move(o));
         }},
        {"Duduk i Butë",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 2600, 1.3, 0, 0.08, 0.4, 0.85), 0.12, 0.3);
             o.second = Osc{.wave = "Ney", .detune = -3, .level = 0.35};
             o.voice = Voice{.mono = true,
                             .legato = true,
                             .glide = 44,
                             .curve = "s",
                             .tension = -30,
                             .scoop = 60,
                             .scoopT = 140,
                             .glide2 = 20,
                             .dp2 = 35,
                             .vMorph = true};
             return tone(std::move(name), Osc{.wave = "Clarinet", .atL = 0.3, .atV = 0.45, .velA = 0.4}, 0.4,
                         std::move(o));
         }},
        {"Mey / Balaban",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 3200, 1.6, 0, 0.05, 0.4, 0.9), 0.1);
             o.second = Osc{.wave = "Reed", .detune = 5, .level = 0.4};
             o.voice = Voice{.mono = true, .legato = true, .glide = 36, .curve = "s", .atGlide = 40, .smart = true};
             return tone(std::move(name), Osc{.wave = "Clarinet", .atV = 0.4}, 0.3, std::move(o));
         }},
        {"Bouzouki / Buzuk",
         [](std::string name) {
             auto o = filtered("Pluck", 4200, 1.5, 1.6, 0.005, 1.2, 0.1);
             // Both oscillators set `ownEnv` with four values of their own, apart from the
             // envelope given to `filtered`. This octave layer decays in 1 to a sustain of 0, the
             // first oscillator in 1.4 to 0.05, so the upper string fades first and the lower one
             // lingers faintly under a held key.
             o.second = Osc{.wave = "Saw",
                            .oct = 1,
                            .detune = 6,
                            .level = 0.5,
                            .ownEnv = true,
                            .a = 0.002,
                            .d = 1,
                            .s = 0,
                            .r = 0.4};
             return tone(std::move(name),
                         Osc{.wave = "Saw", .ownEnv = true, .a = 0.002, .d = 1.4, .s = 0.05, .r = 0.5, .velC = 0.6},
                         0.5, std::move(o));
         }},
        {"Tambura Tremolo",
         [](std::string name) {
             auto o = filtered("Pluck", 3800, 1.3, 1.2, 0.005, 0.2, 0.5);
             // The tremolo is a repeated chord: both layers use the "chord" pattern at "1/32". At
             // 120 quarter notes a minute a 1/32 note lasts 500 / 8 = 62.5 ms. The two rates must
             // stay equal or the strokes of the layers drift apart; `arpG` may differ, as it does
             // here with 0.3 and 0.35.
             o.second = Osc{.wave = "Square", .oct = 1, .level = 0.3, .arp = "chord", .arpR = "1/32", .arpG = 0.3};
             return tone(std::move(name), Osc{.wave = "Saw", .velC = 0.4, .arp = "chord", .arpR = "1/32", .arpG = 0.35},
                         0.15, std::move(o));
         }},
        {"Qanun Synth",
         [](std::string name) {
             auto o = filtered("Pluck", 5200, 1.2, 1, 0.005, 1.4, 0);
             // The octave layer decays in 0.8, half the 1.6 of the first oscillator, and both go
             // to a sustain of 0. The pluck therefore starts bright and ends on the triangle
             // alone, then falls silent even with the key held.
             o.second =
                 Osc{.wave = "Saw", .oct = 1, .level = 0.35, .ownEnv = true, .a = 0.001, .d = 0.8, .s = 0, .r = 0.5};
             return tone(std::move(name),
                         Osc{.wave = "Triangle", .ownEnv = true, .a = 0.001, .d = 1.6, .s = 0, .r = 0.8, .velC = 0.5},
                         0.7, std::move(o));
         }},
        {"Kavall i Rrafshit",
         [](std::string name) {
             auto o = withNoise(filtered("Solo etnik", 3400, 1, 0, 0.07, 0.4, 0.8), 0.25);
             o.second = Osc{.wave = "Sine", .oct = 1, .level = 0.15};
             o.voice = Voice{.mono = true,
                             .legato = true,
                             .glide = 40,
                             .curve = "late",
                             .gDelay = 25,
                             .glide2 = 15,
                             .dp2 = 30,
                             .vMorph = true};
             return tone(std::move(name), Osc{.wave = "Ney", .atL = 0.25, .atV = 0.55, .velA = 0.6}, 0.35,
                         std::move(o));
         }},
        {"Zurna Tallava (Arp)",
         [](std::string name) {
             auto o = filtered("Solo etnik", 6000, 2.4, 0, 0.006, 0.4, 0.95);
             // The pattern runs on this quieter upper layer while the first reed plays the notes
             // as they are held. `arpR` is not named, so the speed is the default one, unlike in
             // Tambura Tremolo.
             o.second = Osc{.wave = "Pulse", .oct = 1, .level = 0.35, .width = 0.15, .arp = "updown", .arpG = 0.5};
             o.voice = Voice{.mono = true, .legato = true, .glide = 22, .curve = "s", .smart = true};
             return tone(std::move(name), Osc{.wave = "Reed", .fx = "drive", .fxAmt = 0.3, .fxRate = 0.6}, 0.12,
                         std::move(o));
         }},
    };
}

} // namespace

const std::vector<FactoryTone>& factoryTones()
{
    // A static inside the function is built on the first call, and C++ makes that happen once even
    // if threads arrive together. It also means other static data may ask for the table during
    // start-up without depending on the order files are initialised in. The vector is const and
    // lives until the program ends, so references and pointers to its rows stay valid.
    static const std::vector<FactoryTone> table = makeTable();
    return table;
}

// The pointer leads into the shared table: the caller does not own it and must not delete it. It
// is null when no row matches, so test it before use, as `buildFactoryTone` does.
const FactoryTone* findFactoryTone(std::string_view name)
{
    return findNamedRow(factoryTones(), name);
}

std::optional<SynthPatch> buildFactoryTone(std::string_view name)
{
    const FactoryTone* found = findFactoryTone(name);
    // An unknown name gives an empty result and not a default patch, so the caller can tell a tone
    // that does not exist from one that was built, and leave its part empty.
    if (found == nullptr) {
        return std::nullopt;
    }
    // Runs the row's recipe anew on each call. The patch returned belongs to the caller, and
    // editing it changes neither the table nor the next patch built under the same name.
    return found->build();
}

} // namespace brovane::synth_model
