#pragma once
// One instance of the outside engine and everything the app has handed it: samples, zones and sound maps, each
// uploaded once and shared (equal zones over one sample become one engine zone). Every buffer handed to a call
// is allocated just before it and freed right after, also when the call throws, so the engine copies what it
// keeps. All calls come from the UI thread; the engine renders on the audio library's thread.
#include "app/synth_engine/zone_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brovane::platform {
class DynamicLibrary;
}

namespace brovane::synth_engine {

class SynthEngine;

// A required export the engine library lacks, thrown at its first use.
class EngineCallMissing : public std::runtime_error {
  public:
    explicit EngineCallMissing(const std::string& name) : std::runtime_error("Eksporti mungon: " + name) {}
};

// An id the engine refused; nothing was stored for it.
class EngineRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The values copied into native memory for the length of `call`, which gets the address and the count.
int withNativeDoubles(const std::vector<double>& values, const std::function<int(double*, int)>& call);

// An engine zone's identity: the engine sample it plays and its zone vector, NaN equal to NaN.
struct ZoneKey {
    ZoneKey(int sampleId, std::vector<double> vector);
    int sampleId;
    std::vector<double> vector;
    std::size_t hash;
    bool operator==(const ZoneKey& other) const;
    static std::size_t hashOf(int sampleId, const std::vector<double>& vector);
    static bool equal(int sampleId, const std::vector<double>& vector, const ZoneKey& key);
};
// A key being looked up, over a list that is not copied unless the key is new.
struct ZoneKeyProbe {
    int sampleId;
    const std::vector<double>& vector;
    std::size_t hash;
};
struct ZoneKeyHash {
    using is_transparent = void;
    std::size_t operator()(const ZoneKey& key) const { return key.hash; }
    std::size_t operator()(const ZoneKeyProbe& probe) const { return probe.hash; }
};
struct ZoneKeyEqual {
    using is_transparent = void;
    bool operator()(const ZoneKey& a, const ZoneKey& b) const { return a == b; }
    bool operator()(const ZoneKeyProbe& p, const ZoneKey& k) const { return ZoneKey::equal(p.sampleId, p.vector, k); }
    bool operator()(const ZoneKey& k, const ZoneKeyProbe& p) const { return ZoneKey::equal(p.sampleId, p.vector, k); }
};

class NativeSynthEngine {
  public:
    // An instance rendering at `sampleRate`; none without the library or when it makes none.
    static std::unique_ptr<NativeSynthEngine> create(int sampleRate);
    ~NativeSynthEngine();
    NativeSynthEngine(const NativeSynthEngine&) = delete;
    NativeSynthEngine& operator=(const NativeSynthEngine&) = delete;

    // A channel message, status first, with the layer kind as an optional fourth value; an empty one is ignored.
    void sendMidi(const std::vector<int>& message);
    // Describes one sound over all notes and velocities 1..127 as velocity runs of engine zones; the number of
    // engine zones it created. EngineRefused for a refused zone or sample: the ids created before stay.
    int mapSound(SynthEngine& synth, int bankMsb, int bankLsb, int program, bool isDrum);

    void setGain(int which, double value);
    void setEffects(const std::vector<double>& vector);
    void setControllers(const std::vector<double>& vector);
    void setScale(const std::vector<double>& cents);
    void retune();
    void setFine(int part, double cents); // clamped to -1200..1200
    void setTuned(int part, bool on);
    // "ve_set_voice", "ve_set_bend" or "ve_set_strip" for one part.
    void setPartVector(const std::string& name, int part, const std::vector<double>& vector);

    double peak(int part); // part -1: the whole output
    int voiceCount();
    void attachInput(bool on);
    // The routing table bytes, or none for no table.
    void route(const std::optional<std::vector<std::uint8_t>>& table);
    void free();

    bool alive() const { return alive_; }
    void* instance() const { return m_instance; }
    // The native address of ve_render, for the audio library.
    void* renderFunction() const;

    std::size_t uploadedSamples() const { return m_samples.size(); }
    std::size_t engineZones() const { return m_zoneKeys.size(); }

  private:
    NativeSynthEngine(const platform::DynamicLibrary& library, void* instance);
    void* required(const char* name);
    int sampleIdFor(const SampleView& samples);
    int registerZone(const ZonePtr& zone);

    const platform::DynamicLibrary& library_;
    void* m_instance;
    bool alive_ = true;
    std::unordered_map<std::string, void*> m_calls;
    // Keyed by the objects themselves, which the maps keep alive, so an address is never reused while stored.
    using SampleKey = std::pair<const std::int16_t*, std::size_t>;
    struct SampleEntry {
        SampleView view;
        int id;
    };
    std::map<SampleKey, SampleEntry> m_samples;
    struct ZoneEntry {
        ZonePtr zone;
        int id;
    };
    std::unordered_map<const SynthZone*, ZoneEntry> m_zones;
    std::unordered_map<ZoneKey, int, ZoneKeyHash, ZoneKeyEqual> m_zoneKeys;
    std::vector<double> m_vectorScratch;
};

} // namespace brovane::synth_engine
