#pragma once
// The USER Sounds and Drum Kits of an open set, played with the set's own samples: a Drum Kit through its key layer
// table to a drum sample of the multisample file (a stereo drum sample as two panned zones), any other Sound through
// its oscillators' multisamples to the key zone of the key, with the sample's own loop. Decoded samples are shared by
// every source of one index; a sample that fails to decode is remembered and never read again.
//
// A source runs on the thread that drives the engine; a query never throws: damaged or missing set data only
// make the answer shorter.
#include "app/merge/resource_index.h"
#include "app/shell/task_runner.h"
#include "app/synth_engine/sound_source.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

// Decoded mono frames by sample identity (16 lower-case hex digits of its id); null for a sample that did not decode.
// The map is published whole and never changed in place: a writer copies it and swaps the copy in, so a note that
// starts on another thread than the one merging newly decoded samples reads one consistent map, without a lock.
class DecodedSampleCache {
  public:
    using Map = std::map<std::string, std::shared_ptr<const SampleFrames>>;

    std::shared_ptr<const Map> snapshot() const { return m_map.load(std::memory_order_acquire); }
    // Adds the entries whose ids the cache does not hold yet (a held id keeps its frames); how many were added.
    int addMissing(const Map& entries);

    // The ids whose decoding a load has started and not ended. Only the UI thread, which starts and ends the loads,
    // touches it.
    std::set<std::string> inFlight;

  private:
    std::atomic<std::shared_ptr<const Map>> m_map{std::make_shared<const Map>()};
};

// The loop a sample's header stores; 0 for the extended header form (it stores none) and for a header too short.
std::uint32_t pcmLoopStart(const formats::PcmSampleRef& sample);
std::uint32_t pcmLoopEnd(const formats::PcmSampleRef& sample);
// A loop that starts past frame 1, is longer than 8 frames and ends inside the sample.
bool pcmHasUsableLoop(const formats::PcmSampleRef& sample);

// True when the two multisamples are the left and right halves of one stereo recording: equal key tables and zone
// counts, and zone by zone the same keys, rate and sample size over two different samples.
bool isStereoPair(const merge::ResourceIndex& index, const std::string& first, const std::string& second);

// The Sounds of one set by slot, in address order, and the slots by address and by Sound: built once for every
// source over the same set, with each slot's General MIDI stand-in (program, drum kit) found from its name then, so
// that a note's lookup of it reads no name.
struct SetSoundSlots {
    std::vector<const formats::SoundEntry*> sounds;
    std::vector<std::pair<int, bool>> generalMidi;
    std::map<formats::SoundAddress, std::size_t> byAddress;
    std::map<const formats::SoundEntry*, std::size_t> bySound;
};

class SetSoundSource : public SoundSource, public std::enable_shared_from_this<SetSoundSource> {
  public:
    // firstOscillator: how many of a Sound's multisamples are passed over before one is chosen.
    explicit SetSoundSource(merge::ResourceIndexPtr index, int firstOscillator = 0);

    std::string name() const override { return "set"; }
    ZoneList zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const override;
    // The prepared records of the note when prepareZones made them (only shared pointers are copied), else what
    // zonesFor makes. On a thread that starts notes in real time, a sound whose records are not ready appends
    // nothing: the worker of the set's sounds is asked to decode its samples and make them (a source held by a
    // shared pointer only), and the note plays what the engine has without it meanwhile.
    void appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum, ZoneList& out) const override;
    // On a thread that starts notes in real time: asks the worker for the records of the Sound there when they
    // are not all made.
    void programChosen(int msb, int lsb, int program) const override;
    // The number of the Sound at the address among the set's, or noSlot; the same for the source's life. A part
    // that keeps one Sound finds it once, so its notes reach the Sound and its records by number, with no lookup.
    static constexpr std::size_t noSlot = static_cast<std::size_t>(-1);
    std::size_t slotAt(int msb, int lsb, int program) const;
    // appendZones and programChosen for the Sound in the slot (found at its address by slotAt).
    void appendSlotZones(std::size_t slot, int key, int velocity, ZoneList& out) const;
    void slotChosen(std::size_t slot) const;
    // The key of the Sound in the slot has no records yet (its samples are still being decoded or its records
    // made), so a note of it waits for them.
    bool slotKeyPending(std::size_t slot, int key) const;
    bool isSetSource() const override { return true; }
    std::optional<std::pair<int, bool>> gmSoundAt(int msb, int lsb, int program) const override;
    // On a thread that starts notes in real time, from the prepared records only: a kit without them is not silent
    // (its stand-in plays).
    bool isSilentDrumKey(int msb, int lsb, int program, int key, int velocity) const override;

    const merge::ResourceIndexPtr& index() const { return index_; }
    int firstOscillator() const { return m_firstOscillator; }
    // The Sound or Drum Kit at an address; null when the set has none there.
    const formats::SoundEntry* soundAt(int msb, int lsb, int program) const;

    // The zone of a multisample for a key, panned; none when it has none that plays a set sample.
    std::optional<SynthZone> multisampleZone(const std::string& multisampleId, int key, double pan) const;
    // The sample's frames, decoded once per index; null when missing or undecodable.
    std::shared_ptr<const SampleFrames> decodedSamples(const formats::PcmSampleRef& sample) const;
    // The cache every source of this index shares; it lives as long as the index does.
    static std::shared_ptr<DecodedSampleCache> decodedSampleCache(const merge::ResourceIndexPtr& index);

    // The samples the Sound or Drum Kit at the address plays (a kit's key layers, a Sound's multisample zones), each
    // once, in the order they are named; empty for an address the set has no sound at.
    std::vector<const formats::PcmSampleRef*> sampleRefsFor(int msb, int lsb, int program) const;
    // Decodes ahead the samples of the sound at the address that are neither cached nor being decoded by another
    // load: grouped by set file in order of first appearance, one file after another on a worker of `tasks`, each
    // file's samples merged into the cache on the calling (UI) thread, a sample that fails cached as none so it is
    // not tried again. `finished` gets how many samples this load added (at once 0 when nothing was left; after a
    // failure, the count reached). The caller does not wait; the samples' notes find them in the cache.
    void loadSamplesFor(int msb, int lsb, int program, shell::TaskRunner& tasks,
                        std::function<void(int added)> finished = {}) const;

    // Makes the zone records of every key (each velocity layer of a kit's keys) of the sound at the address, off
    // the thread that starts notes, from the samples already decoded, and publishes them for appendZones. A key
    // whose samples are not all decoded yet is left to zonesFor. Work of its own: the memos the note path keeps are
    // not touched, so it may run while notes start.
    void prepareZones(int msb, int lsb, int program) const;
    // The same for the Sound in the slot when its samples are not decoded yet: they are read and decoded here, on
    // the caller's thread (the worker that serves the note path's requests). Nothing when its records are all made.
    void prepareSlotDecoding(std::size_t slot) const;
    // How many sounds have prepared records.
    std::size_t preparedSoundCount() const;
    // How many requests the note path handed the worker and it has not finished; for tests, which wait for none.
    static std::size_t pendingPreparations();

    // Edited data of a Sound that replace the set's while it is auditioned: the kit's layer table is found again in
    // them and its shared-sample memo dropped.
    void setSoundBytesOverride(const formats::SoundEntry& sound, formats::ByteVector bytes);
    const std::map<const formats::SoundEntry*, formats::ByteVector>& soundBytesOverride() const
    {
        return m_soundBytesOverride;
    }
    // The sample files this source keeps read, oldest first (at most 12).
    std::vector<std::string> cachedFilePaths() const;

    static constexpr std::size_t fileCacheLimit = 12;

  private:
    // The records of one sound: a Sound's by key, a kit's by key and layer with each layer's top velocity.
    struct PreparedSound {
        std::array<bool, 128> ready{};
        std::array<ZoneList, 128> keys;
        std::array<std::vector<int>, 128> topVelocities;
        std::array<std::vector<ZoneList>, 128> layers;
        // A kit's keys by velocity that stay silent (isSilentDrumKey), so a note asks no layer table.
        std::array<std::bitset<128>, 128> silent{};
    };
    // The sounds that have records, by slot in slot order (most sources play one Sound, so this holds one or none).
    using PreparedZones = std::vector<std::pair<std::size_t, std::shared_ptr<const PreparedSound>>>;
    static const PreparedSound* preparedIn(const PreparedZones& prepared, std::size_t slot);
    std::size_t slotOf(const formats::SoundEntry& sound) const;
    // Whether every key of the slot's sound has its records.
    bool slotReady(std::size_t slot) const;
    std::shared_ptr<const PreparedSound> buildPrepared(const formats::SoundEntry& sound) const;
    void publishPrepared(const formats::SoundEntry& sound, std::shared_ptr<const PreparedSound> prepared) const;
    void prepare(const formats::SoundEntry& sound, bool decodedOnly) const;
    // Note path: hands the worker the sound at the address, once until it is served.
    void requestPreparation(std::size_t slot) const;

    ZoneList zonesOf(const formats::SoundEntry& sound, int key, int velocity) const;
    ZoneList drumKitZones(const formats::SoundEntry& sound, int key, int velocity) const;
    ZoneList multisampleZones(const formats::SoundEntry& sound, int key) const;
    // A Sound's multisamples, duplicates and the first `firstOscillator` left out, and whether each is the left half
    // of a stereo pair with the next.
    struct OscillatorIds {
        std::vector<std::string> ids;
        std::vector<bool> pairedWithNext;
    };
    const OscillatorIds& oscillatorIds(const formats::SoundEntry& sound) const;
    std::shared_ptr<const SampleFrames> decodedSamplesById(const formats::PcmSampleRef& sample) const;
    const formats::DrumKitLayout* drumLayout(const formats::SoundEntry& sound) const;
    formats::ByteView soundBytes(const formats::SoundEntry& sound) const;
    const std::set<int>& drumRomCodes(const formats::SoundEntry& sound) const;
    bool silentDrumKey(const formats::SoundEntry& sound, int key, int velocity) const;
    std::optional<formats::SharedBytes> fileBytes(const std::string& path) const;

    merge::ResourceIndexPtr index_;
    int m_firstOscillator;
    // Shared with the other sources over the set (see SetSoundSlots).
    std::shared_ptr<const SetSoundSlots> m_slots;
    std::shared_ptr<DecodedSampleCache> m_decoded;
    std::map<const formats::SoundEntry*, formats::ByteVector> m_soundBytesOverride;
    mutable std::map<const formats::SoundEntry*, std::optional<formats::DrumKitLayout>> m_drumLayouts;
    mutable std::map<const formats::SoundEntry*, std::set<int>> m_drumRomCodes;
    mutable std::vector<std::pair<std::string, formats::SharedBytes>> m_fileBytesCache; // oldest first
    mutable std::optional<std::map<std::string, formats::PredictorCoefficients>> m_coefficients;
    // Memos of the work of a note start: a Sound's multisamples and which of them pair, each sample's frames.
    mutable std::map<const formats::SoundEntry*, OscillatorIds> m_oscillatorIds;
    mutable std::unordered_map<const formats::PcmSampleRef*, std::shared_ptr<const SampleFrames>> m_framesBySample;
    // Set on a source that prepares records: it decodes nothing and notes a sample it did not find decoded.
    bool m_decodedOnly = false;
    mutable bool m_missedSample = false;
    // Published whole, read by appendZones without a lock. The tables replaced stay here until nothing else holds
    // them, so the thread that starts notes never frees one.
    mutable std::atomic<std::shared_ptr<const PreparedZones>> m_prepared{std::make_shared<const PreparedZones>()};
    mutable std::mutex m_preparedMutex;
    // The sound the note path last asked the worker for, so that every note of it does not ask again.
    mutable std::atomic<std::size_t> m_requested{noSlot};
    mutable std::vector<std::shared_ptr<const PreparedZones>> m_retiredPrepared;
};

// A sound the synth can choose: a Sound of an open set, a library preset or a designed patch.
struct SynthSound {
    std::string library;
    std::string name;
    int programCode = 0;
    int program = 0;
    bool fromSet = false;
    bool isDrum = false;
    bool isKorgFactory = false;
    std::string categoryText;
    std::optional<formats::SoundEntry> soundEntry;
    merge::ResourceIndexPtr resourceIndex;
    std::function<ZoneList(int key, int velocity)> zoneSource;
    // When set, the same zones appended to a list the engine keeps, and what makes them ready ahead (run off the
    // thread that starts notes, once the sound's samples are decoded).
    std::function<void(int key, int velocity, ZoneList& out)> zoneAppender;
    std::function<void()> prepareZones;
    // A part was given the sound on the thread that handles MIDI (see SoundSource::programChosen).
    std::function<void()> programChosen;
    // The key's zones are still being made (see SoundSource::zonesPending).
    std::function<bool(int key)> zonesPending;

    // Stays the same across library reloads: "korg|code|program" for a keyboard factory sound, else
    // "library|code|program".
    std::string libraryKey() const;
    // The family the browser and the patch picker file it under: "USER" or "USER Drum Kit" for a sound of an open
    // set, else its own category text, "Korg" for a keyboard factory sound, "Drums" for the General MIDI kit bank,
    // else the General MIDI family of its program.
    std::string category() const;
    // "code:program" for a library sound, "msb-lsb-program" for a sound of a set or of the keyboard.
    std::string key() const;
};
using SynthSoundPtr = std::shared_ptr<const SynthSound>;

// The sounds of the synth window's parts: part p plays program p, program 14 the iso pads' sound and program 15 the
// designer's preview.
class PartSoundSlots : public SoundSource {
  public:
    static constexpr int partCount = 13;
    static constexpr int isoPadProgram = 14;
    static constexpr int previewProgram = 15;

    std::string name() const override { return "parts"; }
    ZoneList zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const override;
    void appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum, ZoneList& out) const override;
    void programChosen(int msb, int lsb, int program) const override;
    bool zonesPending(int msb, int lsb, int program, int note) const override;
    // The 13 part slots, with no preview and no iso pad sound: what an offline render of the parts plays.
    PartSoundSlots copy() const
    {
        PartSoundSlots parts;
        parts.sounds = sounds;
        return parts;
    }

    std::array<SynthSoundPtr, partCount> sounds{};
    SynthSoundPtr previewSound;
    SynthSoundPtr isoPadSound;

  private:
    const SynthSound* soundOf(int program) const;
};

// A source for the current set's and the current KST's index, in that order; none for an index without Sounds.
SoundSourceList setSoundSourcesOf(const std::vector<merge::ResourceIndexPtr>& indexes);

} // namespace brovane::synth_engine
