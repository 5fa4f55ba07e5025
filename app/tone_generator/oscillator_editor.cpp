#include "app/tone_generator/oscillator_editor.h"

#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/synth_waves.h"
#include "app/tone_generator/tone_formats.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brovane::tone_generator {

namespace sm = synth_model;

const std::array<OscEffectKind, 14>& oscEffectKinds()
{
    static const std::array<OscEffectKind, 14> kinds = {{
        {"none", "Pa efekt", "", ""},
        {"drive", "Drive (Overdrive)", "Sasia e efektit", ""},
        {"fuzz", "Fuzz", "Sasia e efektit", ""},
        {"tube", "Tube (llambë e ngrohtë)", "Sasia e efektit", "Toni"},
        {"fold", "Wavefolder (metalik)", "Sasia e efektit", ""},
        {"crush", "Bit Crusher (Lo-Fi)", "Sasia e efektit", ""},
        {"growl", "Growl (zurna, saksofon)", "Sasia e efektit", "Shpejtësia"},
        {"formant", "Formant (zë A-E-I-O-U)", "Zanorja A→U", "Rezonanca"},
        {"autowah", "Auto-Wah me zarf", "Sasia e efektit", "Ndjeshmëria"},
        {"tremolo", "Tremolo", "Sasia e efektit", "Shpejtësia"},
        {"stutter", "Stutter (ritëm i prerë)", "Sasia e efektit", "Shpejtësia"},
        {"vibrato", "Vibrato solo", "Thellësia", "Shpejtësia"},
        {"trill", "Tril (ornament)", "Intervali", "Shpejtësia"},
        {"ring", "Ring Mod (zile, metal)", "Sasia e efektit", "Shpejtësia"},
    }};
    return kinds;
}

namespace {

const OscEffectKind* effectKind(std::string_view fx)
{
    for (const OscEffectKind& kind : oscEffectKinds())
        if (kind.key == fx)
            return &kind;
    return nullptr;
}

} // namespace

std::string fxAmountLabel(std::string_view fx)
{
    const OscEffectKind* kind = effectKind(fx);
    return kind ? std::string(kind->amountLabel) : std::string();
}

std::string fxRateLabel(std::string_view fx)
{
    const OscEffectKind* kind = effectKind(fx);
    return kind ? std::string(kind->rateLabel) : std::string();
}

std::string dedicatedOscTitle(std::string_view key)
{
    if (key == "bendUp")
        return "Pitch Bend lart";
    if (key == "bendDown")
        return "Pitch Bend poshtë";
    if (key == "attack")
        return "Zhurma e startit";
    if (key == "release")
        return "Zhurma kur lëshon notën";
    return {};
}

std::string dedicatedOscHelp(std::string_view key)
{
    if (key == "bendUp" || key == "bendDown")
        return "Tingëllon vetëm kur leva e Pitch Bend shkon në këtë drejtim dhe \"OSC i dedikuar\" është zgjedhur te "
               "Pitch Bend (Cilësimet ose mikseri). Sa më shumë leva, aq më shumë dëgjohet ky OSC në vend të "
               "tingullit kryesor.";
    if (key == "attack")
        return "Luhet një herë në fillim të çdo note (p.sh. zhurma e çelësave të saksofonit, frymë, goditje). "
               "Velocity rregullon sa fort varet nga forca e prekjes.";
    if (key == "release")
        return "Luhet një herë kur heq gishtin nga nota. Kur tingulli është Mono, luhet vetëm te nota e fundit.";
    return {};
}

int oscillatorGroups(int count)
{
    return (std::clamp(count, 1, sm::SynthPatch::oscillatorSlots) + 2) / 3;
}

std::string oscillatorGroupLabel(int group, int count)
{
    const int first = 3 * group + 1;
    const int last = std::min(count, 3 * group + 3);
    return "OSC " + std::to_string(first) + "-" + std::to_string(last);
}

std::string oscillatorChipText(const sm::SynthOscillator& oscillator, int number)
{
    std::string type = oscillator.wave;
    if (oscillator.type == "sample")
        type = "Sample";
    else if (oscillator.type == "phase")
        type = "PD";
    else if (oscillator.type == "analog")
        type = "Analog";
    return "OSC " + std::to_string(number) + " · " + type;
}

double storedLowCut(double moved)
{
    return moved <= 21 ? 0.0 : moved;
}

int storedWhole(double moved)
{
    return static_cast<int>(std::lround(moved));
}

std::string lowCutText(double hz)
{
    return hz == 0 ? "Off" : formatFrequency(hz);
}

std::string highCutText(double hz)
{
    return hz >= 19000 ? "Off" : formatFrequency(hz);
}

std::string shapeText(double shape)
{
    if (shape < 0.5)
        return "Saw";
    if (shape < 1.5)
        return "Tri";
    return "Sin";
}

std::string atPitchText(double v)
{
    return (v >= 0 ? "+" : "") + std::to_string(std::lround(v * 200)) + " c";
}

std::string fxAmountText(std::string_view fx, double v)
{
    if (fx == "trill")
        return v < 0.5 ? "gjysmëton" : "ton";
    return formatPercent(v);
}

std::string panText(double v)
{
    return formatDecimals(v, 2);
}

bool eqHasGain(const sm::SynthOscillator& oscillator)
{
    return oscillator.eqL != 0 || oscillator.eqM != 0 || oscillator.eqH != 0;
}

namespace {

template <class Tone, class Oscillator> Oscillator& slotIn(const OscillatorSlot& slot, Tone& tone)
{
    if (slot.index)
        return tone.oscillators.at(static_cast<std::size_t>(std::clamp(*slot.index, 0, 11)));
    for (auto& [key, oscillator] : tone.special)
        if (key == slot.special)
            return oscillator;
    // Every tone holds the four keys; an unknown one edits the first rather than nothing at all.
    return tone.special.front().second;
}

} // namespace

sm::SynthOscillator& OscillatorSlot::in(sm::SynthPatch& tone) const
{
    return slotIn<sm::SynthPatch, sm::SynthOscillator>(*this, tone);
}

const sm::SynthOscillator& OscillatorSlot::in(const sm::SynthPatch& tone) const
{
    return slotIn<const sm::SynthPatch, const sm::SynthOscillator>(*this, tone);
}

OscillatorOf OscillatorSlot::target() const
{
    if (index)
        return ordinaryOscillator(std::clamp(*index, 0, sm::SynthPatch::oscillatorSlots - 1));
    return dedicatedOscillator(special);
}

std::string wavePreviewKey(const sm::SynthOscillator& o)
{
    return o.type + "|" + o.wave + "|" + o.pd + "|" + formatDecimals(o.pdAmount, 2) + "|" + formatDecimals(o.shape, 2) +
           "|" + formatDecimals(o.pulse, 2) + "|" + formatDecimals(o.width, 2);
}

namespace {

std::map<std::string, WavePreviewCache::Points>& previewTable()
{
    static std::map<std::string, WavePreviewCache::Points> table;
    return table;
}

} // namespace

WavePreviewCache::Points WavePreviewCache::find(const std::string& key) const
{
    const auto& table = previewTable();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

void WavePreviewCache::store(const std::string& key, Points points)
{
    previewTable()[key] = std::move(points);
}

std::size_t WavePreviewCache::size() const
{
    return previewTable().size();
}

void WavePreviewCache::clear()
{
    previewTable().clear();
}

WavePreviewCache& wavePreviewCache()
{
    static WavePreviewCache cache;
    return cache;
}

WavePreviewCache::Points wavePreviewPoints(const sm::SynthOscillator& oscillator)
{
    WavePreviewCache& cache = wavePreviewCache();
    const std::string key = wavePreviewKey(oscillator);
    if (auto hit = cache.find(key))
        return hit;
    if (cache.size() >= WavePreviewCache::limit)
        cache.clear();
    sm::SynthOscillator copy = sm::SynthOscillator::fromJson(oscillator.toJson());
    copy.oct = 0;
    copy.semi = 0;
    const synth_engine::SynthZone zone = sm::wavetableZone(copy, 4);
    std::vector<double> values;
    values.reserve(128);
    const auto samples = zone.sampleData.frames();
    for (std::size_t i = 0; i < samples.size() && values.size() < 128; i += 8)
        values.push_back(samples[i] / 32767.0);
    auto points = std::make_shared<const std::vector<double>>(std::move(values));
    cache.store(key, points);
    return points;
}

} // namespace brovane::tone_generator
