#pragma once
// Turns a designed patch into the zones of a note: one per oscillator, unison voice and base zone, the dedicated
// oscillators first and the noise layer last, each carrying the pitch, level, pan, envelopes, filter and effect
// settings the renderer applies. A "sample" oscillator borrows the zones of another sound of the library through
// a resolver; a chain of such borrowings that comes back to a patch being built gives no zones.
#include "app/shell/app_settings.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_model/synth_patch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::synth_model {

// The zones of one sound for a key and velocity.
using ZoneSource = std::function<synth_engine::ZoneList(int key, int velocity)>;
// A sound's library key -> its zone source, or none when no sound carries the key.
using SampleResolver = std::function<std::optional<ZoneSource>(const std::string& libraryKey)>;

// n detune offsets in cents evenly from -spread to +spread; [0] for one voice or fewer.
std::vector<double> unisonOffsets(int n, double spread);

// One unison voice's offsets from its oscillator's zone.
struct UnisonVoice {
    double tuningOffset = 0; // cents
    double panOffset = 0;
};

// The voices of a note that share everything but their tuning and pan: one oscillator's zone (a dedicated one, an
// ordinary one with its unison voices, or the noise layer) and what voiceZone makes of it.
struct VoiceGroup {
    const synth_engine::SynthZone& base;
    const SynthOscillator& oscillator;
    std::span<const UnisonVoice> voices;
    double gainFactor;
    const std::string* role; // the zones' role, or none for the base zone's
};

class PatchZoneBuilder final : public synth_engine::SoundSource {
  public:
    explicit PatchZoneBuilder(SynthPatch patch, SampleResolver resolver = {});

    const SynthPatch& patch() const { return m_patch; }
    std::string name() const override { return m_patch.name; }

    synth_engine::ZoneList zonesFor(int key, int velocity) const;
    // The groups zonesFor's zones are made of, in its order; a caller that needs only some fields of each voice
    // reads them without making every zone.
    void forEachVoiceGroup(int key, int velocity, const std::function<void(const VoiceGroup&)>& visit) const;
    // Bank, program and drum flag do not matter: the builder is one sound.
    synth_engine::ZoneList zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const override;
    // The records prepareZones made for the key and velocity, else what zonesFor makes; on a thread that starts
    // notes in real time, before the records are made, only the zones of the patch's own oscillators (a sample
    // oscillator joins once the records are ready: it would look its sound up, and that sound may read its samples);
    // for a patch that keeps no records (see prepareZones), what zonesFor makes.
    void appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum,
                     synth_engine::ZoneList& out) const override;
    // Makes the records of every key ahead, off the thread that starts notes: one list per key for a patch of its
    // own oscillators, whose zones the velocity does not change; for one with sample oscillators, whose sources
    // answer by velocity, one list per band of velocities that answer alike (the sounds they borrow read and decode
    // their samples here). Made once; true when made. A patch whose bands would pass bandLimit over its keys keeps
    // none (false): every note of it, in real time too, builds its records as it starts.
    static constexpr std::size_t bandLimit = 128 * 16;
    bool prepareZones() const;
    bool zonesPrepared() const { return m_prepared.load(std::memory_order_acquire) != nullptr; }
    synth_engine::ZoneList oscillatorZones(const SynthOscillator& oscillator, int key, int velocity) const;
    synth_engine::SynthZone voiceZone(const synth_engine::SynthZone& base, const SynthOscillator& oscillator,
                                      double tuningOffset, double panOffset, double gainFactor) const;
    // The tuning in cents and the pan of voiceZone's zone.
    static double voiceTuning(const synth_engine::SynthZone& base, const SynthOscillator& oscillator,
                              double tuningOffset);
    static double voicePan(const synth_engine::SynthZone& base, const SynthOscillator& oscillator, double panOffset);

  private:
    std::optional<ZoneSource> sampleSource(const std::string& key) const;
    void visitGroups(int key, int velocity, bool withSamples,
                     const std::function<void(const VoiceGroup&)>& visit) const;
    synth_engine::ZoneList makeZones(int key, int velocity, bool withSamples) const;
    bool playsSamples() const;

    SynthPatch m_patch;
    SampleResolver m_resolver;
    mutable std::mutex m_lock;
    // Asked once per key for the builder's life; a key that resolved to none stays none.
    mutable std::map<std::string, std::optional<ZoneSource>> m_sampleSources;
    // A key's records: bands[i] for the velocities up to tops[i] (the last for any louder one).
    struct PreparedKey {
        std::vector<int> tops;
        std::vector<synth_engine::ZoneList> bands;
    };
    // Made once and never replaced, so a note that reads it never lets go of the last reference.
    mutable std::atomic<std::shared_ptr<const std::array<PreparedKey, 128>>> m_prepared;
    mutable std::once_flag m_prepareOnce;
    mutable std::atomic<bool> m_perNote{false};
};

inline constexpr const char* unknownDesignText = "Tingulli i projektuar {name} nuk ekziston";

// One builder per patch name, read from the designs store on first use and kept until cleared (whenever the
// sound list is rebuilt). A name the store lacks throws std::out_of_range with the user's text; a stored patch that
// fails to read lets its synth_engine::StoredRecordError through; neither stores anything.
//
// Each name has a slot number for the registry's life. The builders are published by slot as one table that is
// never changed in place: a writer copies it, adds or drops builders and swaps the copy in, so the thread that starts
// notes reads its builder through one atomic load, with no lock and no lookup by name. A table replaced is kept here
// until nothing else holds it, so that thread never frees one.
class PatchBuilderRegistry {
  public:
    // `designs` gives the settings' map from patch name to patch JSON.
    PatchBuilderRegistry(std::function<nlohmann::ordered_json()> designs, SampleResolver resolver);
    // The designs of the settings' "toneDesigns", read afresh for every new builder; the settings outlive the
    // registry.
    PatchBuilderRegistry(const shell::AppSettings& settings, SampleResolver resolver);

    // Builds on a miss: never on the thread that starts notes.
    std::shared_ptr<const PatchZoneBuilder> patchBuilder(const std::string& name);
    // Builds every patch of `designs` not built yet, all published at once; a patch that fails to read stays
    // unbuilt (its notes stay silent).
    void buildAll(const nlohmann::ordered_json& designs);
    // The name's slot, the same after every clear.
    std::size_t slotOf(const std::string& name);
    // The zones of the builder published in the slot; nothing while none is. No lock, no allocation past what the
    // builder's own appendZones makes: what a note start calls.
    void appendZones(std::size_t slot, int key, int velocity, synth_engine::ZoneList& out) const;
    // The builder published in the slot, or null.
    std::shared_ptr<const PatchZoneBuilder> publishedBuilder(std::size_t slot) const;
    void clear();
    std::size_t size() const;

  private:
    using Table = std::vector<std::shared_ptr<const PatchZoneBuilder>>;
    // Under m_lock: `change` edits a copy of the published table, which then replaces it.
    template <class Change> void republish(Change change);
    std::size_t slotLocked(const std::string& name);

    std::function<nlohmann::ordered_json()> m_designs;
    SampleResolver m_resolver;
    // Writers only; the note path never takes it.
    mutable std::mutex m_lock;
    std::map<std::string, std::size_t> m_slots;
    std::atomic<std::shared_ptr<const Table>> m_published{std::make_shared<const Table>()};
    std::vector<std::shared_ptr<const Table>> m_retired;
};

} // namespace brovane::synth_model
