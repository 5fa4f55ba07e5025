/*
 * Turns a synth patch into the zones a note plays, and keeps a builder for each named design that
 * has been built. visitGroups walks the patch's layers, makeZones turns their voices into zones
 * through voiceZone, and prepareZones stores the results by key and velocity band so that
 * appendZones only copies pointers. Until that has finished, appendZones builds zones on demand.
 * The registry gives each name a slot and publishes its builders in a table that is replaced, not
 * edited: writers hold m_lock, while note starts just load the current table.
 */
#include "app/synth_model/patch_zone_builder.h"

#include "app/shell/translate.h"
#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/synth_waves.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <tuple>

namespace brovane::synth_model {

namespace {

using synth_engine::SynthZone;
using synth_engine::ZoneList;

// The builders whose zones this thread is building: a sample oscillator that leads back to one of them would ask
// for its zones without end. (Names would not do: patches read without a name all share the default one.)
thread_local std::set<const void*> buildersAtWork;

// Marks a builder as at work on this thread. If a sample oscillator leads back to it, the inner
// guard's insert fails, entered() is false and that visit yields nothing. Only the guard whose
// insert succeeded erases the mark, so the inner one leaves the outer one's mark in place.
class BuildingGuard {
  public:
    explicit BuildingGuard(const void* builder) : m_builder(builder), m_entered(buildersAtWork.insert(builder).second)
    {
    }
    ~BuildingGuard()
    {
        if (m_entered) {
            buildersAtWork.erase(m_builder);
        }
    }
    BuildingGuard(const BuildingGuard&) = delete;
    BuildingGuard& operator=(const BuildingGuard&) = delete;
    bool entered() const { return m_entered; }

  private:
    const void* m_builder;
    bool m_entered;
};

// The lower of the patch cutoff and the oscillator's highCut wins, and 0 means that neither
// limits: a cutoff of 12000 with highCut 8000 gives 8000.
double cutoffOf(const SynthPatch& p, const SynthOscillator& o)
{
    double c = p.filterOn ? p.cutoff : 0;
    if (o.highCut < 19000) {
        c = c == 0 ? o.highCut : std::min(c, o.highCut);
    }
    if (c >= 19900 && p.fenv == 0) {
        c = 0;
    }
    // velC and atC need a cutoff to move, so an otherwise unfiltered voice starts from 9000.
    if (c == 0 && (o.velC > 0 || o.atC != 0)) {
        c = 9000;
    }
    return c;
}

} // namespace

// Spaces the voices evenly from -spread to +spread: n = 3 and spread = 10 give -10, 0 and 10. For
// n of 1 or less the answer is a single 0, which avoids dividing by n - 1 = 0.
std::vector<double> unisonOffsets(int n, double spread)
{
    if (n <= 1) {
        return {0.0};
    }
    std::vector<double> out;
    for (int k = 0; k < n; ++k) {
        out.push_back(spread * 2 * k / (n - 1) - spread);
    }
    return out;
}

PatchZoneBuilder::PatchZoneBuilder(SynthPatch patch, SampleResolver resolver)
    : m_patch(std::move(patch)), m_resolver(std::move(resolver))
{
}

ZoneList PatchZoneBuilder::zonesFor(int, int, int, int key, int velocity, bool) const
{
    return zonesFor(key, velocity);
}

ZoneList PatchZoneBuilder::zonesFor(int key, int velocity) const
{
    return makeZones(key, velocity, true);
}

ZoneList PatchZoneBuilder::makeZones(int key, int velocity, bool withSamples) const
{
    ZoneList out;
    visitGroups(key, velocity, withSamples, [&](const VoiceGroup& group) {
        for (const UnisonVoice& voice : group.voices) {
            SynthZone zone =
                voiceZone(group.base, group.oscillator, voice.tuningOffset, voice.panOffset, group.gainFactor);
            if (group.role) {
                zone.role = *group.role;
            }
            out.push_back(std::make_shared<const SynthZone>(std::move(zone)));
        }
    });
    return out;
}

void PatchZoneBuilder::appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum,
                                   ZoneList& out) const
{
    if (key >= 0 && key <= 127)
        if (const auto prepared = m_prepared.load(std::memory_order_acquire)) {
            const PreparedKey& records = (*prepared)[static_cast<std::size_t>(key)];
            std::size_t band = 0;
            // tops holds the highest velocity of each band, rising. With tops 40, 90 and 127,
            // velocity 41 passes the first and stops at the second; one above the last top stays
            // in the last band.
            while (band + 1 < records.tops.size() && records.tops[band] < velocity)
                ++band;
            if (band < records.bands.size())
                out.insert(out.end(), records.bands[band].begin(), records.bands[band].end());
            return;
        }
    if (m_perNote.load(std::memory_order_acquire)) {
        // Too many bands to keep: built as the note starts, sampled layers too.
        SoundSource::appendZones(msb, lsb, program, key, velocity, isDrum, out);
        return;
    }
    if (synth_engine::realTimeNoteStarts) {
        // Not ready yet (the worker that makes them started with the pick): the user hears the patch's own
        // oscillators for these first notes, and its sampled layers from the notes after.
        for (auto& zone : makeZones(key, velocity, false))
            out.push_back(std::move(zone));
        return;
    }
    SoundSource::appendZones(msb, lsb, program, key, velocity, isDrum, out);
}

bool PatchZoneBuilder::playsSamples() const
{
    const auto samplePlaying = [](const SynthOscillator& o) { return o.type == "sample" && o.isAudible(); };
    return std::any_of(m_patch.oscillators.begin(), m_patch.oscillators.end(), samplePlaying) ||
           std::any_of(m_patch.special.begin(), m_patch.special.end(),
                       [&](const auto& entry) { return samplePlaying(entry.second); });
}

namespace {

// Two records a note would play alike: what a borrowed sound changes by velocity lies in these fields.
bool sameRecord(const SynthZone& a, const SynthZone& b)
{
    return a.sampleData == b.sampleData && a.role == b.role &&
           std::tuple(a.start, a.end, a.loopStart, a.loopEnd, a.loopOn, a.sampleRate, a.rootKey) ==
               std::tuple(b.start, b.end, b.loopStart, b.loopEnd, b.loopOn, b.sampleRate, b.rootKey) &&
           std::tuple(a.tuneCents, a.gain, a.pan, a.attack, a.hold, a.decay, a.sustain, a.release, a.delay) ==
               std::tuple(b.tuneCents, b.gain, b.pan, b.attack, b.hold, b.decay, b.sustain, b.release, b.delay) &&
           std::tuple(a.cutoffHz, a.resonance, a.filterEnvAmount, a.velocitySense, a.decibelEnvelope) ==
               std::tuple(b.cutoffHz, b.resonance, b.filterEnvAmount, b.velocitySense, b.decibelEnvelope);
}

bool sameRecords(const ZoneList& a, const ZoneList& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return sameRecord(*x, *y); });
}

} // namespace

// Builds all 128 keys once, while other callers wait in call_once. Giving up at the band limit
// counts as done and is not tried again; an exception leaves the work open for the next call.
bool PatchZoneBuilder::prepareZones() const
{
    std::call_once(m_prepareOnce, [this] {
        auto keys = std::make_shared<std::array<PreparedKey, 128>>();
        // Velocity reaches only the sample sources, so a patch without samples needs a single
        // band, and the 100 passed below does not affect its zones.
        const bool banded = playsSamples();
        std::size_t bandCount = 0;
        for (int key = 0; key < 128; ++key) {
            PreparedKey& records = (*keys)[static_cast<std::size_t>(key)];
            if (!banded) {
                records.tops.push_back(127);
                records.bands.push_back(zonesFor(key, 100));
                continue;
            }
            for (int velocity = 1; velocity <= 127; ++velocity) {
                ZoneList zones = zonesFor(key, velocity);
                // An unchanged velocity raises the last band's top. If 1 to 40 give the same
                // records and 41 differs, the first band ends with top 40 and a new one starts at
                // 41.
                if (!records.bands.empty() && sameRecords(records.bands.back(), zones)) {
                    records.tops.back() = velocity;
                }
                else {
                    // The layers the velocity does not change (the patch's own oscillators) keep the records of
                    // the band below, so a band costs only the records that differ.
                    if (!records.bands.empty() && records.bands.back().size() == zones.size())
                        for (std::size_t i = 0; i < zones.size(); ++i)
                            if (sameRecord(*records.bands.back()[i], *zones[i]))
                                zones[i] = records.bands.back()[i];
                    records.tops.push_back(velocity);
                    records.bands.push_back(std::move(zones));
                    if (++bandCount > bandLimit) {
                        // A borrowed sound that answers every velocity apart (one whose filter follows the
                        // velocity) would keep up to 127 lists of records a key: its notes build their own.
                        m_perNote.store(true, std::memory_order_release);
                        // The half-filled keys are dropped and m_prepared stays null, so
                        // appendZones goes on to its m_perNote branch.
                        return;
                    }
                }
            }
        }
        // Published only when every key is complete; the release pairs with the acquire in
        // appendZones, so a note that sees the pointer sees finished records.
        m_prepared.store(std::move(keys), std::memory_order_release);
    });
    return zonesPrepared();
}

void PatchZoneBuilder::forEachVoiceGroup(int key, int velocity,
                                         const std::function<void(const VoiceGroup&)>& visit) const
{
    visitGroups(key, velocity, true, visit);
}

// Visits the special oscillators first, then the audible ones with all unison voices, then the
// noise layer. A group points at locals such as alone, so a visitor must finish with it before
// returning.
void PatchZoneBuilder::visitGroups(int key, int velocity, bool withSamples,
                                   const std::function<void(const VoiceGroup&)>& visit) const
{
    const BuildingGuard guard(this);
    if (!guard.entered()) {
        return;
    }
    const auto active = std::span(m_patch.oscillators)
                            .first(static_cast<std::size_t>(
                                std::clamp<int>(m_patch.count, 0, static_cast<int>(m_patch.oscillators.size()))));
    std::vector<const SynthOscillator*> audible;
    audible.reserve(active.size());
    for (const SynthOscillator& o : active) {
        if (o.isAudible()) {
            audible.push_back(&o);
        }
    }
    const std::vector<double> offsets = unisonOffsets(m_patch.unison, m_patch.spread);
    const auto n = static_cast<double>(offsets.size());
    // Keeps the summed power level: two audible oscillators with three unison voices make six
    // voices at 1/sqrt(6), about 0.41 each. Sample oscillators count even when withSamples is
    // false, so the others keep their level once the samples join in.
    const double g = 1 / std::sqrt(std::max(1.0, static_cast<double>(audible.size()) * n));
    std::vector<UnisonVoice> unison;
    unison.reserve(offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const double pan = offsets.size() == 1 ? 0 : (2.0 * k / (n - 1) - 1) * m_patch.stereo;
        unison.push_back({offsets[k], pan});
    }
    const UnisonVoice alone;

    for (const auto& [role, oscillator] : m_patch.special) {
        if (!oscillator.isAudible() || (!withSamples && oscillator.type == "sample")) {
            continue;
        }
        // A "bend" role plays as one voice, so it gets the amplitude of n unison voices added
        // together: with three voices at 0.41, about 1.22.
        const double factor = role.find("bend") != std::string::npos ? n * g : 1.0;
        for (const auto& base : oscillatorZones(oscillator, key, velocity)) {
            visit({*base, oscillator, {&alone, 1}, factor, &role});
        }
    }
    for (const SynthOscillator* oscillator : audible) {
        if (!withSamples && oscillator->type == "sample") {
            continue;
        }
        for (const auto& base : oscillatorZones(*oscillator, key, velocity)) {
            visit({*base, *oscillator, unison, g, nullptr});
        }
    }
    if (m_patch.noise > 0) {
        const SynthZone noise = noiseZone(m_patch.noiseColour);
        const SynthOscillator plain{};
        visit({noise, plain, {&alone, 1}, m_patch.noise * 0.6, nullptr});
    }
}

// Remembers the answer for each sample key, a failed one included, so an unresolved sample is not
// asked for again. If two threads resolve the same key at once, the first result stored serves
// both.
std::optional<ZoneSource> PatchZoneBuilder::sampleSource(const std::string& key) const
{
    {
        const std::scoped_lock guard(m_lock);
        if (const auto it = m_sampleSources.find(key); it != m_sampleSources.end()) {
            return it->second;
        }
    }
    // Resolved without the lock: the resolver may build other sounds.
    std::optional<ZoneSource> source = m_resolver ? m_resolver(key) : std::nullopt;
    const std::scoped_lock guard(m_lock);
    return m_sampleSources.try_emplace(key, std::move(source)).first->second;
}

ZoneList PatchZoneBuilder::oscillatorZones(const SynthOscillator& o, int key, int velocity) const
{
    if (o.type == "noise") {
        return {std::make_shared<const SynthZone>(noiseZone(o.width))};
    }
    if (o.type == "sample") {
        if (!o.sample) {
            return {};
        }
        const auto source = sampleSource(*o.sample);
        // The shift only chooses the record: key 60 with oct -1 and semi 7 asks for 55, and
        // voiceTuning then moves the pitch. A result outside 0..127 leaves the layer out of that
        // note.
        const int shifted = key + 12 * o.oct + o.semi;
        if (!source || !*source || shifted < 0 || shifted > 127) {
            return {};
        }
        return (*source)(shifted, velocity);
    }
    // The table number follows the key's octave: key 60 takes 5 and key 127 takes 10.
    return {std::make_shared<const SynthZone>(wavetableZone(o, std::min(10, std::max(key, 0) / 12)))};
}

// Everything adds up in cents: on an untuned base, oct 1, semi -5, detune 7 and an offset of 10
// give 1200 - 500 + 17 = 717.
double PatchZoneBuilder::voiceTuning(const SynthZone& base, const SynthOscillator& o, double tuningOffset)
{
    return base.tuneCents + 1200.0 * o.oct + 100.0 * o.semi + o.detune + tuningOffset;
}

double PatchZoneBuilder::voicePan(const SynthZone& base, const SynthOscillator& o, double panOffset)
{
    return std::clamp(base.pan + o.pan + panOffset, -1.0, 1.0);
}

// Lays the patch and oscillator settings over a copy of the base zone; what is not set here, such
// as sample data and loop points, stays the base's.
SynthZone PatchZoneBuilder::voiceZone(const SynthZone& base, const SynthOscillator& o, double tuningOffset,
                                      double panOffset, double gainFactor) const
{
    const SynthPatch& p = m_patch;
    return base.copyWith([&](SynthZone& z) {
        z.tuneCents = voiceTuning(base, o, tuningOffset);
        z.gain = base.gain * o.level * gainFactor;
        z.pan = voicePan(base, o, panOffset);
        // The envelope comes whole from the oscillator or whole from the patch. hold is cleared as
        // well, so that a borrowed zone's hold does not delay the decay.
        z.attack = o.ownEnv ? o.a : p.a;
        z.decay = o.ownEnv ? o.d : p.d;
        z.sustain = o.ownEnv ? o.s : p.s;
        z.release = o.ownEnv ? o.r : p.r;
        z.hold = 0;
        z.cutoffHz = cutoffOf(p, o);
        z.resonance = p.filterOn ? p.reso * 0.707 : 0.707;
        z.filterEnvAmount = p.filterOn ? p.fenv : 0;
        z.keyTrack = p.filterOn ? p.keyTrack : 0;
        z.lowCutHz = o.lowCut;
        if (p.fown) {
            z.filterAttack = p.fa;
            z.filterDecay = p.fd;
            z.filterSustain = p.fs;
            z.filterRelease = p.fr;
        }
        z.filterSlope24 = p.filterOn && p.slope == 24;
        z.effectKind = o.fx;
        z.effectAmount = o.fxAmt;
        z.effectRate = o.fxRate;
        z.reverbSend = o.sRev;
        z.chorusSend = o.sCho;
        z.delaySend = o.sDly;
        z.eqLow = o.eqL;
        z.eqMid = o.eqM;
        z.eqMidHz = o.eqF;
        z.eqHigh = o.eqH;
        z.velocitySense = o.vel;
        z.atLevel = o.atL;
        z.atCutoff = o.atC;
        z.atVibrato = o.atV;
        z.atPitch = o.atP;
        z.velCutoff = o.velC;
        z.velAttack = o.velA;
        z.arpMode = o.arp;
        z.arpRate = o.arpR;
        z.arpOctaves = o.arpO;
        z.arpGate = o.arpG;
        z.role = base.role;
    });
}

PatchBuilderRegistry::PatchBuilderRegistry(std::function<nlohmann::ordered_json()> designs, SampleResolver resolver)
    : m_designs(std::move(designs)), m_resolver(std::move(resolver))
{
}

// The settings are captured by reference and read again whenever a missing builder is requested,
// so they must outlive the registry.
PatchBuilderRegistry::PatchBuilderRegistry(const shell::AppSettings& settings, SampleResolver resolver)
    : PatchBuilderRegistry([&settings] { return settings.get("toneDesigns"); }, std::move(resolver))
{
}

// Copies the table, changes the copy and swaps it in, so readers never see a half-made change.
// Call it with m_lock held: two writers copying the same table would lose one change. The old
// table is parked in m_retired so that a note start letting go of it does not have to free it.
template <class Change> void PatchBuilderRegistry::republish(Change change)
{
    auto next = std::make_shared<Table>(*m_published.load(std::memory_order_acquire));
    change(*next);
    m_retired.push_back(m_published.exchange(std::move(next), std::memory_order_acq_rel));
    // A table no note start holds any more cannot be reached again: only the published one is ever loaded.
    std::erase_if(m_retired, [](const auto& table) { return table.use_count() == 1; });
}

// Slots count up from 0 as names are first asked for and stay with the name even through clear(),
// so callers can keep the number. Needs m_lock held.
std::size_t PatchBuilderRegistry::slotLocked(const std::string& name)
{
    return m_slots.try_emplace(name, m_slots.size()).first->second;
}

std::size_t PatchBuilderRegistry::slotOf(const std::string& name)
{
    const std::scoped_lock guard(m_lock);
    return slotLocked(name);
}

std::shared_ptr<const PatchZoneBuilder> PatchBuilderRegistry::publishedBuilder(std::size_t slot) const
{
    const auto table = m_published.load(std::memory_order_acquire);
    return slot < table->size() ? (*table)[slot] : nullptr;
}

void PatchBuilderRegistry::appendZones(std::size_t slot, int key, int velocity, synth_engine::ZoneList& out) const
{
    // The table, not a copy of the builder's pointer: the table keeps the builder, and the registry keeps the table
    // until this reference is gone.
    const auto table = m_published.load(std::memory_order_acquire);
    if (slot < table->size())
        if (const auto& builder = (*table)[slot])
            builder->appendZones(0, 0, 0, key, velocity, false, out);
}

// Throws std::out_of_range for an unknown name. The builder is made without m_lock so that parsing
// holds up no other thread, which is why the slot is checked again before publishing.
std::shared_ptr<const PatchZoneBuilder> PatchBuilderRegistry::patchBuilder(const std::string& name)
{
    const std::size_t slot = slotOf(name);
    if (auto built = publishedBuilder(slot)) {
        return built;
    }
    const nlohmann::ordered_json designs = m_designs ? m_designs() : nlohmann::ordered_json::object();
    if (!designs.is_object() || !designs.contains(name)) {
        throw std::out_of_range(shell::translate(unknownDesignText, {{"name", name}}));
    }
    auto builder = std::make_shared<const PatchZoneBuilder>(SynthPatch::fromJson(designs.at(name)), m_resolver);
    const std::scoped_lock guard(m_lock);
    // Another thread may have built it meanwhile: the first one published stays.
    if (auto built = publishedBuilder(slot)) {
        return built;
    }
    republish([&](Table& table) {
        if (table.size() <= slot)
            table.resize(slot + 1);
        table[slot] = builder;
    });
    return builder;
}

// Takes the slots under the lock, makes the builders without it and publishes them in one swap, so
// many designs cost one table copy. Slots already filled are skipped: a changed design takes
// effect only after clear().
void PatchBuilderRegistry::buildAll(const nlohmann::ordered_json& designs)
{
    if (!designs.is_object()) {
        return;
    }
    std::vector<std::pair<std::size_t, std::shared_ptr<const PatchZoneBuilder>>> made;
    {
        const std::scoped_lock guard(m_lock);
        for (const auto& [name, design] : designs.items()) {
            made.emplace_back(slotLocked(name), nullptr);
        }
    }
    std::size_t i = 0;
    for (const auto& [name, design] : designs.items()) {
        auto& [slot, builder] = made[i++];
        if (publishedBuilder(slot)) {
            continue;
        }
        try {
            builder = std::make_shared<const PatchZoneBuilder>(SynthPatch::fromJson(design), m_resolver);
        }
        catch (const std::exception&) {
            // A damaged design: its notes stay silent, as they would if it were built on its first note.
        }
    }
    const std::scoped_lock guard(m_lock);
    republish([&](Table& table) {
        for (auto& [slot, builder] : made) {
            if (!builder)
                continue;
            if (table.size() <= slot)
                table.resize(slot + 1);
            if (!table[slot])
                table[slot] = std::move(builder);
        }
    });
}

// Drops the builders but not the slots: appendZones adds nothing for a slot until patchBuilder or
// buildAll fills it again.
void PatchBuilderRegistry::clear()
{
    const std::scoped_lock guard(m_lock);
    republish([](Table& table) { table.clear(); });
}

std::size_t PatchBuilderRegistry::size() const
{
    const auto table = m_published.load(std::memory_order_acquire);
    // Growing the table to reach a slot leaves empty entries: a builder in slot 2 alone makes a
    // table of three, but counts as 1.
    return static_cast<std::size_t>(
        std::count_if(table->begin(), table->end(), [](const auto& builder) { return builder != nullptr; }));
}

} // namespace brovane::synth_model
