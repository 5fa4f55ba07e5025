/*
 * Turns the USER Sounds and Drum Kits of a set into playable zones: a bank address leads to a
 * slot, the slot to a sound, and the sound with a key and velocity to zones over decoded frames.
 * The direct path works the zones out and decodes on the spot. The real-time path only reads
 * records from an atomically swapped table; where they are missing it asks a single worker thread
 * for them and adds nothing. Sources over one index share a copy-on-write sample cache, which
 * background loads fill too. At the end, part slots forward calls to the functions a sound
 * carries.
 */
#include "app/synth_model/set_sound_source.h"

#include "app/formats/gm_names.h"
#include "app/formats/hashing.h"
#include "app/formats/sample_readers.h"
#include "app/formats/sound_layout.h"
#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/synth_engine_services.h"
#include "app/synth_engine/synth_zone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>

namespace brovane::synth_engine {

using formats::ByteView;
using formats::KmpZone;
using formats::Multisample;
using formats::PcmSampleRef;
using formats::SoundEntry;

namespace {

// A zone with every field the set builders write.
SynthZone setZone(std::shared_ptr<const SampleFrames> frames, int sampleRate, int rootKey, double release)
{
    SynthZone zone;
    // Read before the frames are moved into the zone, after which the pointer is empty.
    const int length = static_cast<int>(frames->size());
    zone.sampleData = std::move(frames);
    zone.start = 0;
    zone.end = length;
    // The loop points span the whole sample while the loop is off; multisampleZone replaces them
    // when the sample has a loop of its own.
    zone.loopStart = 0;
    zone.loopEnd = length;
    zone.loopOn = false;
    zone.sampleRate = sampleRate;
    zone.rootKey = rootKey;
    zone.release = release;
    return zone;
}

// Turns a header that cannot be read into an empty result, so the helpers for rate and loop need
// no exception handling of their own.
std::optional<formats::PcmSampleHeader> headerOf(const PcmSampleRef& sample)
{
    try {
        return sample.header();
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives 0 for an unreadable header, which the zone builders reject. The cap at 1,000,000 keeps a
// huge unsigned rate from turning negative as an int.
int sampleRateOf(const PcmSampleRef& sample)
{
    const auto header = headerOf(sample);
    return header ? static_cast<int>(std::min<std::uint32_t>(header->sampleRate, 1'000'000)) : 0;
}

// Looks the sample up by the 8 id bytes inside the zone's raw bytes. The size test has to come
// before subspan, which does not check its range: with an id offset of 4, at least 12 bytes are
// needed.
const PcmSampleRef* zoneSample(const merge::ResourceIndex& index, const KmpZone& zone)
{
    if (!zone.sampleIndex || !zone.layout || zone.sample.size() < zone.layout->sampleIdOffset + 8)
        return nullptr;
    return index.sampleByIdBytes(ByteView(zone.sample).subspan(zone.layout->sampleIdOffset, 8));
}

std::optional<std::array<std::uint8_t, 128>> keyMapOf(const Multisample& ms)
{
    try {
        return formats::multisampleKeyMap(ms);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads one byte of the zone's record; an offset past its end gives an empty result instead of an
// out-of-range read.
std::optional<int> zoneByte(const KmpZone& zone, std::size_t offset)
{
    if (offset >= zone.record.size())
        return std::nullopt;
    return zone.record[offset];
}

// The sample of a drum sample's row (its left or right half); null when the row names none of the set's.
const PcmSampleRef* drumRowSample(const merge::ResourceIndex& index, const formats::KmpDrumSample& drumSample,
                                  const formats::ByteVector& row)
{
    if (!drumSample.layout || row.size() < drumSample.layout->sampleIdOffset + 8)
        return nullptr;
    return index.sampleByIdBytes(ByteView(row).subspan(drumSample.layout->sampleIdOffset, 8));
}

// Who holds the decoded samples of which index; an entry dies with its index. Sources are made on the UI thread
// and on workers (offline renders), hence the lock; no note start takes it.
struct CacheSlot {
    // Weak, so the cache does not keep an index alive. It also tells a new index from a dead one
    // that had the same address, which the map's raw pointer key cannot do.
    std::weak_ptr<const merge::ResourceIndex> index;
    std::shared_ptr<DecodedSampleCache> cache;
    // The slot tables built by the first source over the index, reused by later ones.
    std::shared_ptr<const SetSoundSlots> sounds;
};
struct CacheSlots {
    std::mutex mutex;
    std::map<const merge::ResourceIndex*, CacheSlot> slots;
};
CacheSlots& cacheSlots()
{
    static CacheSlots slots;
    return slots;
}

using CoefficientMap = std::map<std::string, formats::PredictorCoefficients>;

CoefficientMap coefficientsOf(const merge::ResourceIndex& index)
{
    return index.kmpFile ? index.kmpFile->sampleCoefficientsById() : CoefficientMap{};
}

// A sample's mono frames; null without the file's bytes or coefficients, or when it does not decode.
std::shared_ptr<const SampleFrames> decodeSample(const PcmSampleRef& sample,
                                                 const std::optional<formats::SharedBytes>& bytes,
                                                 const CoefficientMap* coefficients, const std::string& id)
{
    // Missing bytes and missing coefficients both end here, while a sample that merely has no
    // entry in the coefficient map is still decoded, with none passed.
    if (!bytes || !coefficients)
        return nullptr;
    try {
        const auto c = coefficients->find(id);
        auto mono = formats::pcmMonoSamples(
            sample, *bytes,
            c == coefficients->end() ? std::nullopt : std::optional<formats::PredictorCoefficients>(c->second));
        // An empty result counts as not decoded, so callers that get frames have at least one.
        if (mono && !mono->empty())
            return std::make_shared<const SampleFrames>(std::move(*mono));
    }
    catch (const std::exception&) {
    }
    return nullptr;
}

// One loadSamplesFor: its samples grouped by set file, decoded file by file.
struct SampleLoad {
    // Holding the index keeps the sample pointers in files valid until the load ends, even if the
    // source that started it is gone.
    merge::ResourceIndexPtr index;
    std::shared_ptr<DecodedSampleCache> cache;
    // Not owned: the runner has to outlive the load, since each finished file starts the next task
    // on it.
    shell::TaskRunner* tasks = nullptr;
    std::function<void(int)> finished;
    std::vector<std::string> ids; // in flight until the load ends
    // File path, then the id and sample of what to decode from it. The grouping lets decodeFile
    // read each file once.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, const PcmSampleRef*>>>> files;
    // Worked out by the first file's worker; the next workers start only after it ended.
    std::optional<CoefficientMap> coefficients;
    int added = 0;
};

// Ends a load on success and on failure alike. The ids leave inFlight before the callback runs, so
// a callback that starts another load can claim samples that are still missing.
void endLoad(const std::shared_ptr<SampleLoad>& load)
{
    for (const std::string& id : load->ids)
        load->cache->inFlight.erase(id);
    if (load->finished)
        load->finished(load->added);
}

// Does the work of one task. Samples that do not decode enter the result as null, and through
// addMissing the cache then remembers them as undecodable rather than trying them at every note.
DecodedSampleCache::Map decodeFile(SampleLoad& load, std::size_t file)
{
    const std::string& path = load.files[file].first;
    const std::optional<formats::SharedBytes> bytes = load.index->readFile(path);
    const CoefficientMap* coefficients = nullptr;
    try {
        // Kept in the load after the first success; if the call throws, the member stays unset and
        // the next file tries again.
        if (!load.coefficients)
            load.coefficients = coefficientsOf(*load.index);
        coefficients = &*load.coefficients;
    }
    catch (const std::exception&) {
        // A multisample file that does not read leaves these samples undecodable, as at a note start.
    }
    DecodedSampleCache::Map decoded;
    for (const auto& [id, sample] : load.files[file].second)
        decoded.emplace(id, decodeSample(*sample, bytes, coefficients, id));
    return decoded;
}

// Walks the files one after another: the completion handler of one task stores its frames and
// starts the next. The lambdas share ownership of the load, which keeps it alive between tasks.
void decodeNextFile(const std::shared_ptr<SampleLoad>& load, std::size_t file)
{
    if (file >= load->files.size()) {
        endLoad(load);
        return;
    }
    shell::runTask<DecodedSampleCache::Map>(
        *load->tasks, [load, file](const shell::ProgressReport&) { return decodeFile(*load, file); }, {},
        [load, file](shell::TaskResult<DecodedSampleCache::Map> result) {
            try {
                // The first frames stored for an id win, and the count includes null entries for
                // samples that did not decode.
                load->added += load->cache->addMissing(result.get());
            }
            catch (const std::exception&) {
                // A failed task ends the whole load. Files already stored stay in the cache, and
                // the ids of the rest are released for a later load.
                endLoad(load);
                return;
            }
            decodeNextFile(load, file + 1);
        });
}

// A record code counts as silent only when it is on more keys than this: 20 keys are enough, 19
// are not.
constexpr int sharedSampleKeyLimit = 19;

} // namespace

std::uint32_t pcmLoopStart(const PcmSampleRef& sample)
{
    const auto header = headerOf(sample);
    // Loop points are used only with a prefix length of 0; otherwise, and for an unreadable
    // header, the result is 0.
    return header && header->prefixLength == 0 ? header->loopStart : 0;
}

std::uint32_t pcmLoopEnd(const PcmSampleRef& sample)
{
    const auto header = headerOf(sample);
    return header && header->prefixLength == 0 ? header->loopEnd : 0;
}

bool pcmHasUsableLoop(const PcmSampleRef& sample)
{
    const auto header = headerOf(sample);
    if (!header || header->prefixLength != 0)
        return false;
    // Widened to 64 bits so that start + 8 cannot wrap around for a start near the 32-bit limit.
    const std::uint64_t start = header->loopStart;
    const std::uint64_t end = header->loopEnd;
    // With start 2 the loop must end at 11 or later, since 10 is not greater than 2 + 8, and it
    // may not end past the last frame.
    return start > 1 && end > start + 8 && end <= header->frameCount;
}

// Decides whether two multisamples are the left and right half of one sound. Key maps, zone
// counts, top and root keys, sample rates and sample sizes must agree, while the samples
// themselves must differ. Anything unreadable or unresolved makes the answer false, and the two
// are then not played as a pair.
bool isStereoPair(const merge::ResourceIndex& index, const std::string& first, const std::string& second)
{
    const Multisample* a = index.multisampleById(first);
    const Multisample* b = index.multisampleById(second);
    if (!a || !b || a->zones.size() != b->zones.size() || a->zones.empty() || !a->layout)
        return false;
    const auto mapA = keyMapOf(*a);
    const auto mapB = keyMapOf(*b);
    if (!mapA || !mapB || *mapA != *mapB)
        return false;
    const formats::KmpLayout& layout = *a->layout;
    int counted = 0;
    for (std::size_t i = 0; i < a->zones.size(); ++i) {
        const KmpZone& za = a->zones[i];
        const KmpZone& zb = b->zones[i];
        if (za.sampleIndex.has_value() != zb.sampleIndex.has_value())
            return false;
        // Zones without a sample on both sides agree, but do not count as evidence of a pair.
        if (!za.sampleIndex)
            continue;
        const auto topA = zoneByte(za, layout.zoneTopKeyOffset);
        const auto rootA = zoneByte(za, layout.zoneRootKeyOffset);
        // An unreadable byte in the second zone is an empty optional and compares unequal to the
        // first zone's value, so it needs no test of its own.
        if (!topA || !rootA || topA != zoneByte(zb, layout.zoneTopKeyOffset) ||
            rootA != zoneByte(zb, layout.zoneRootKeyOffset))
            return false;
        if (formats::kmpZoneSampleRate(za) != formats::kmpZoneSampleRate(zb))
            return false;
        const PcmSampleRef* sa = zoneSample(index, za);
        const PcmSampleRef* sb = zoneSample(index, zb);
        // The same id on both sides is one mono sample used twice, not two halves.
        if (!sa || !sb || sa->size != sb->size || sa->idHex() == sb->idHex())
            return false;
        ++counted;
    }
    // Two multisamples made only of empty zones match everywhere above and still are no pair.
    return counted > 0;
}

namespace {

// A set Sound whose records a note found missing, on its way from the note path to the worker.
struct PreparationRequest {
    // Weak, so a queued request does not hold a source that its owners have let go; the worker
    // then drops the request.
    std::weak_ptr<const SetSoundSource> source;
    std::size_t slot = 0;
};

// The one worker that makes the records the note paths ask for, fed through a fixed ring of requests: any number of
// threads hand in (each slot claimed by its sequence number, no lock, no allocation), the worker takes out. Made
// by the first source, so no note path ever starts the thread.
class PreparationWorker {
  public:
    static constexpr std::size_t capacity = 64;

    PreparationWorker()
    {
        // A slot's sequence number is its state: equal to the position it is free, one above it is
        // filled, and capacity above it is free for the next round. Slot 0 therefore goes from 0
        // to 1 when filled and to 64 when taken, which is what position 64 looks for.
        for (std::size_t i = 0; i < capacity; ++i)
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
        m_thread = std::thread([this] { run(); });
    }
    ~PreparationWorker()
    {
        m_stopping.store(true, std::memory_order_release);
        m_wake.fetch_add(1, std::memory_order_release);
        m_wake.notify_one();
        m_thread.join();
    }
    PreparationWorker(const PreparationWorker&) = delete;
    PreparationWorker& operator=(const PreparationWorker&) = delete;

    // False when the ring is full: the note asks again with a later note.
    bool post(const std::weak_ptr<const SetSoundSource>& source, std::size_t soundSlot)
    {
        std::size_t position = m_enqueue.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &m_slots[position % capacity];
            const std::size_t sequence = slot->sequence.load(std::memory_order_acquire);
            // Zero means the slot is free for this position. Negative means it still holds the
            // request from a round earlier, so the ring is full. Positive means another thread
            // took the position first and it must be read again.
            const auto lead = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
            if (lead == 0) {
                // Claims the position before the slot is written, so two threads cannot fill the
                // same slot. On failure the exchange reloads position and the loop looks again.
                if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (lead < 0)
                return false;
            else
                position = m_enqueue.load(std::memory_order_relaxed);
        }
        // The worker left the slot's reference empty, so nothing is let go here.
        slot->request.source = source;
        slot->request.slot = soundSlot;
        // The release store makes the request visible to the acquire load in take, so it must come
        // after both fields are written.
        slot->sequence.store(position + 1, std::memory_order_release);
        m_pending.fetch_add(1, std::memory_order_acq_rel);
        m_wake.fetch_add(1, std::memory_order_release);
        m_wake.notify_one();
        return true;
    }

    std::size_t pending() const { return m_pending.load(std::memory_order_acquire); }

  private:
    struct Slot {
        std::atomic<std::size_t> sequence{0};
        PreparationRequest request;
    };

    std::optional<PreparationRequest> take()
    {
        // Only the worker thread calls this, which is why m_dequeue is a plain number. A slot that
        // is claimed but not yet filled reads as empty, so later requests wait behind it and order
        // is kept.
        Slot& slot = m_slots[m_dequeue % capacity];
        if (slot.sequence.load(std::memory_order_acquire) != m_dequeue + 1)
            return std::nullopt;
        PreparationRequest request = std::move(slot.request);
        slot.request.source.reset();
        // Hands the slot back for the next round. It has to follow the move and the reset, because
        // a posting thread may write the request as soon as it sees this number.
        slot.sequence.store(m_dequeue + capacity, std::memory_order_release);
        ++m_dequeue;
        return request;
    }

    void run()
    {
        while (!m_stopping.load(std::memory_order_acquire)) {
            // Read before the ring is drained: a request posted after the last empty take changes
            // the counter, so the wait below returns at once instead of sleeping over it.
            const unsigned seen = m_wake.load(std::memory_order_acquire);
            while (auto request = take()) {
                // The lock keeps the source alive while its records are made; a source already
                // gone gives null and the request is dropped.
                if (const auto source = request->source.lock()) {
                    try {
                        source->prepareSlotDecoding(request->slot);
                    }
                    catch (const std::exception&) {
                        // Set data that do not hold together: the note keeps the stand-in.
                    }
                }
                m_pending.fetch_sub(1, std::memory_order_acq_rel);
            }
            m_wake.wait(seen, std::memory_order_acquire);
        }
    }

    std::array<Slot, capacity> m_slots;
    std::atomic<std::size_t> m_enqueue{0};
    std::size_t m_dequeue = 0; // the worker's own
    std::atomic<std::size_t> m_pending{0};
    std::atomic<unsigned> m_wake{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

PreparationWorker& preparationWorker()
{
    static PreparationWorker worker;
    return worker;
}

} // namespace

// ---- SetSoundSource

SetSoundSource::SetSoundSource(merge::ResourceIndexPtr index, int firstOscillator)
    : index_(index ? std::move(index) : merge::ResourceIndex::empty()), m_firstOscillator(std::max(0, firstOscillator))
{
    CacheSlots& held = cacheSlots();
    {
        const std::lock_guard lock(held.mutex);
        const auto found = held.slots.find(index_.get());
        // The address alone is not enough, since a new index can sit where a dead one was; the
        // weak pointer must still lead to this very index.
        if (found != held.slots.end() && found->second.index.lock() == index_)
            m_slots = found->second.sounds;
    }
    // Built outside the lock, so two sources made at once may each build a table. Both walk the
    // same index in the same order and get the same slot numbers, so either table serves.
    if (!m_slots) {
        auto made = std::make_shared<SetSoundSlots>();
        for (const auto& [address, sound] : index_->userSoundsByAddress()) {
            // A sound reachable at several addresses gets one slot: the second address finds the
            // existing entry and reuses its number.
            const auto [at, added] = made->bySound.try_emplace(sound, made->sounds.size());
            if (added)
                made->sounds.push_back(sound);
            made->byAddress.emplace(address, at->second);
        }
        made->generalMidi.reserve(made->sounds.size());
        // Runs parallel to sounds, so a slot number indexes both. The flag tells a drum kit number
        // from a melodic program.
        for (const SoundEntry* sound : made->sounds)
            made->generalMidi.push_back(sound->isDrumKit()
                                            ? std::pair{formats::gmDrumKitForName(sound->name(), 0), true}
                                            : std::pair{gmProgramForSoundName(sound->name()), false});
        m_slots = std::move(made);
    }
    // Called without holding the lock, because it takes the same non-recursive mutex itself.
    m_decoded = decodedSampleCache(index_);
    {
        // Kept beside the set's decoded samples, for the next source over it.
        const std::lock_guard lock(held.mutex);
        const auto found = held.slots.find(index_.get());
        if (found != held.slots.end() && !found->second.sounds)
            found->second.sounds = m_slots;
    }
    // The static slots were made at the top of this constructor, before the worker, so at exit the
    // worker is destroyed and joined first. The sources it builds for its records use those slots.
    preparationWorker();
}

// Adds entries by copying the whole map and swapping the copy in, so snapshots taken earlier stay
// unchanged. insert keeps what is already there, so the frames of an id do not change once cached.
// When another thread swaps first, the exchange fails, current is reloaded and the copy is made
// anew.
int DecodedSampleCache::addMissing(const Map& entries)
{
    std::shared_ptr<const Map> current = m_map.load(std::memory_order_acquire);
    for (;;) {
        auto next = std::make_shared<Map>(*current);
        int added = 0;
        for (const auto& entry : entries)
            added += next->insert(entry).second ? 1 : 0;
        // Nothing new, so the published map is left alone.
        if (added == 0)
            return 0;
        if (m_map.compare_exchange_weak(current, std::shared_ptr<const Map>(std::move(next)), std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return added;
    }
}

std::shared_ptr<DecodedSampleCache> SetSoundSource::decodedSampleCache(const merge::ResourceIndexPtr& index)
{
    CacheSlots& held = cacheSlots();
    const std::lock_guard lock(held.mutex);
    auto& slots = held.slots;
    // Entries of dead indexes are cleared here, whenever a source asks for its cache.
    std::erase_if(slots, [](const auto& entry) { return entry.second.index.expired(); });
    CacheSlot& slot = slots[index.get()];
    // A fresh entry and a reused address both start over; slot tables of the former index hold its
    // sound pointers and have to go with the cache.
    if (!slot.cache || slot.index.lock() != index) {
        slot.index = index;
        slot.cache = std::make_shared<DecodedSampleCache>();
        slot.sounds.reset();
    }
    return slot.cache;
}

const SoundEntry* SetSoundSource::soundAt(int msb, int lsb, int program) const
{
    const std::size_t slot = slotAt(msb, lsb, program);
    return slot == noSlot ? nullptr : m_slots->sounds[slot];
}

std::size_t SetSoundSource::slotAt(int msb, int lsb, int program) const
{
    const auto found = m_slots->byAddress.find(formats::SoundAddress{msb, lsb, program});
    return found == m_slots->byAddress.end() ? noSlot : found->second;
}

// Matches by address, so the argument must be the index's own entry; a copy of a sound gives
// noSlot.
std::size_t SetSoundSource::slotOf(const SoundEntry& sound) const
{
    const auto found = m_slots->bySound.find(&sound);
    return found == m_slots->bySound.end() ? noSlot : found->second;
}

// Binary search, which relies on the table being sorted by slot number; publishPrepared keeps it
// so.
const SetSoundSource::PreparedSound* SetSoundSource::preparedIn(const PreparedZones& prepared, std::size_t slot)
{
    const auto found = std::lower_bound(prepared.begin(), prepared.end(), slot,
                                        [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
    return found != prepared.end() && found->first == slot ? found->second.get() : nullptr;
}

// One key without its samples keeps the whole sound unready, so it can be asked for again.
bool SetSoundSource::slotReady(std::size_t slot) const
{
    const auto prepared = m_prepared.load(std::memory_order_acquire);
    const PreparedSound* sound = preparedIn(*prepared, slot);
    return sound && std::all_of(sound->ready.begin(), sound->ready.end(), [](bool keyReady) { return keyReady; });
}

// The drum flag is ignored because the sound entry itself tells whether it is a kit. This path
// decodes missing samples before it returns.
ZoneList SetSoundSource::zonesFor(int msb, int lsb, int program, int key, int velocity, bool /*isDrum*/) const
{
    const SoundEntry* sound = soundAt(msb, lsb, program);
    return sound ? zonesOf(*sound, key, velocity) : ZoneList{};
}

ZoneList SetSoundSource::zonesOf(const SoundEntry& sound, int key, int velocity) const
{
    try {
        return sound.isDrumKit() ? drumKitZones(sound, key, velocity) : multisampleZones(sound, key);
    }
    catch (const std::exception&) {
        // Set data that do not hold together play nothing rather than stop the note's caller.
        return {};
    }
}

void SetSoundSource::appendZones(int msb, int lsb, int program, int key, int velocity, bool /*isDrum*/,
                                 ZoneList& out) const
{
    appendSlotZones(slotAt(msb, lsb, program), key, velocity, out);
}

// Adds a note's zones to the caller's list, from the records when this key is ready. Without them
// a real-time source posts a request and adds nothing, while other sources build the zones at
// once. A key outside 0 to 127 has no records.
void SetSoundSource::appendSlotZones(std::size_t slot, int key, int velocity, ZoneList& out) const
{
    if (slot >= m_slots->sounds.size())
        return;
    const SoundEntry* sound = m_slots->sounds[slot];
    if (key >= 0 && key <= 127) {
        const auto k = static_cast<std::size_t>(key);
        // The local reference keeps this table alive to the end of the call even if a new one is
        // published meanwhile.
        const std::shared_ptr<const PreparedZones> prepared = m_prepared.load(std::memory_order_acquire);
        if (const PreparedSound* found = preparedIn(*prepared, slot); found && found->ready[k]) {
            const PreparedSound& p = *found;
            if (!sound->isDrumKit()) {
                out.insert(out.end(), p.keys[k].begin(), p.keys[k].end());
                return;
            }
            const std::vector<int>& tops = p.topVelocities[k];
            if (tops.empty())
                return;
            std::size_t layer = 0;
            // Takes the first layer whose top velocity reaches the note, or the last one for
            // anything louder. With tops 40, 90 and 127, velocity 60 passes 40 and stops at 90,
            // the second layer.
            while (layer + 1 < tops.size() && tops[layer] < velocity)
                ++layer;
            out.insert(out.end(), p.layers[k][layer].begin(), p.layers[k][layer].end());
            return;
        }
    }
    if (realTimeNoteStarts) {
        // What the user hears until the worker publishes the records: where the engine plays the set's Sounds by
        // bank address, the General MIDI stand-in it falls back to; on a part, nothing of this Sound (its pick has
        // already started decoding its samples, so that is the first notes after the pick at most).
        requestPreparation(slot);
        return;
    }
    for (auto& zone : zonesOf(*sound, key, velocity))
        out.push_back(std::move(zone));
}

// True while a valid key has no finished record, which is how a caller can tell zones still to
// come from a key that plays nothing. Bad slots and keys are never pending.
bool SetSoundSource::slotKeyPending(std::size_t slot, int key) const
{
    if (slot >= m_slots->sounds.size() || key < 0 || key > 127)
        return false;
    const std::shared_ptr<const PreparedZones> prepared = m_prepared.load(std::memory_order_acquire);
    const PreparedSound* found = preparedIn(*prepared, slot);
    return found == nullptr || !found->ready[static_cast<std::size_t>(key)];
}

void SetSoundSource::programChosen(int msb, int lsb, int program) const
{
    slotChosen(slotAt(msb, lsb, program));
}

// Asks ahead of the first note, so that the worker may have the records by the time a key is
// struck.
void SetSoundSource::slotChosen(std::size_t slot) const
{
    if (realTimeNoteStarts && slot < m_slots->sounds.size() && !slotReady(slot))
        requestPreparation(slot);
}

void SetSoundSource::requestPreparation(std::size_t slot) const
{
    // Repeated notes on the slot asked for last stop here and do not fill the ring with the same
    // request.
    if (m_requested.load(std::memory_order_acquire) == slot)
        return;
    const std::weak_ptr<const SetSoundSource> self = weak_from_this();
    // A source not owned by a shared pointer has no weak reference to hand over, so nothing can be
    // asked for it.
    if (self.expired())
        return;
    // Remembered only after the ring took it; with a full ring the next note tries again.
    if (preparationWorker().post(self, slot))
        m_requested.store(slot, std::memory_order_release);
}

std::size_t SetSoundSource::pendingPreparations()
{
    return preparationWorker().pending();
}

// Makes the records of all 128 keys ahead of time: the zones of a multisample, or for a kit the
// layers with their top velocities and a silence flag per velocity. It runs on the builder source
// that prepare makes, whose memos it fills.
std::shared_ptr<const SetSoundSource::PreparedSound> SetSoundSource::buildPrepared(const SoundEntry& sound) const
{
    auto prepared = std::make_shared<PreparedSound>();
    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<std::size_t>(key);
        // Cleared for each key and set by decodedSamplesById when a sample is not cached yet, so
        // one missing sample holds back only the keys that use it.
        m_missedSample = false;
        try {
            if (!sound.isDrumKit()) {
                prepared->keys[k] = multisampleZones(sound, key);
            }
            else if (const formats::DrumKitLayout* layout = drumLayout(sound); layout && k < layout->keys.size()) {
                for (const formats::DrumLayer& layer : layout->keys[k]) {
                    prepared->topVelocities[k].push_back(layer.topVelocity);
                    // The top velocity picks this layer (or, for the last, any louder note).
                    prepared->layers[k].push_back(drumKitZones(sound, key, layer.topVelocity));
                }
            }
            if (sound.isDrumKit())
                for (int velocity = 0; velocity < 128; ++velocity)
                    prepared->silent[k][static_cast<std::size_t>(velocity)] = silentDrumKey(sound, key, velocity);
        }
        catch (const std::exception&) {
            // ready stays false for this key, while the remaining keys are still built.
            continue;
        }
        prepared->ready[k] = !m_missedSample;
    }
    return prepared;
}

// Swaps in a new table with this sound's records added, replaced or, for a null argument, removed.
// Readers take no lock; the mutex only orders publishers, since two copying the same table at once
// would lose one of the changes.
void SetSoundSource::publishPrepared(const SoundEntry& sound, std::shared_ptr<const PreparedSound> prepared) const
{
    const std::size_t slot = slotOf(sound);
    if (slot == noSlot)
        return;
    const std::lock_guard lock(m_preparedMutex);
    // Copies the table but not the records, which the old and new table share by pointer.
    auto next = std::make_shared<PreparedZones>(*m_prepared.load(std::memory_order_acquire));
    const auto at = std::lower_bound(next->begin(), next->end(), slot,
                                     [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
    const bool held = at != next->end() && at->first == slot;
    if (prepared && held)
        at->second = std::move(prepared);
    else if (prepared)
        next->emplace(at, slot, std::move(prepared));
    else if (held)
        next->erase(at);
    // The old table is kept rather than dropped, so a note start still reading it is not the last
    // owner and does not pay for freeing it. The release happens here, on a later publish, once
    // the list holds the only reference.
    m_retiredPrepared.push_back(m_prepared.exchange(std::move(next), std::memory_order_acq_rel));
    // A table no note start holds any more cannot be reached again: only the published one is ever loaded.
    std::erase_if(m_retiredPrepared, [](const auto& table) { return table.use_count() == 1; });
}

void SetSoundSource::prepare(const SoundEntry& sound, bool decodedOnly) const
{
    // A separate source does the building, because the memo maps for layouts, frames and file
    // bytes are filled without a lock and this source may be in use on another thread. It shares
    // the index, so sounds keep the same addresses as keys, and the sample cache, so what it
    // decodes is there for both.
    SetSoundSource builder(index_, m_firstOscillator);
    builder.m_decodedOnly = decodedOnly;
    builder.m_soundBytesOverride = m_soundBytesOverride;
    for (const auto& [own, bytes] : m_soundBytesOverride)
        builder.m_drumLayouts[own] = formats::findDrumKitLayout(bytes);
    // The builder only makes the records; they are published in this source's own table.
    publishPrepared(sound, builder.buildPrepared(sound));
}

void SetSoundSource::prepareZones(int msb, int lsb, int program) const
{
    // With decodedOnly set no file is read: keys whose samples are not cached yet stay unready,
    // and a later call can complete them.
    if (const SoundEntry* sound = soundAt(msb, lsb, program))
        prepare(*sound, true);
}

void SetSoundSource::prepareSlotDecoding(std::size_t slot) const
{
    // Asked again by notes that came before the records: once they are all ready there is nothing left to make.
    if (slot < m_slots->sounds.size() && !slotReady(slot))
        prepare(*m_slots->sounds[slot], false);
}

std::size_t SetSoundSource::preparedSoundCount() const
{
    return m_prepared.load(std::memory_order_acquire)->size();
}

// Edited bytes take the place of the set's data wherever a kit is read, so layout, levels and
// record codes come from the same bytes.
ByteView SetSoundSource::soundBytes(const SoundEntry& sound) const
{
    const auto found = m_soundBytesOverride.find(&sound);
    return found != m_soundBytesOverride.end() ? ByteView(found->second) : ByteView(sound.data);
}

const formats::DrumKitLayout* SetSoundSource::drumLayout(const SoundEntry& sound) const
{
    auto found = m_drumLayouts.find(&sound);
    // An empty search result is stored as well, so data without a kit layout is searched only
    // once.
    if (found == m_drumLayouts.end())
        found = m_drumLayouts.emplace(&sound, formats::findDrumKitLayout(soundBytes(sound))).first;
    return found->second ? &*found->second : nullptr;
}

// Finds the layer for key and velocity, then the drum sample it names, and makes one zone per row
// of that sample. Rows that cannot be resolved or decoded are left out, so a stereo sample may
// come back with one side.
ZoneList SetSoundSource::drumKitZones(const SoundEntry& sound, int key, int velocity) const
{
    const formats::DrumKitLayout* layout = drumLayout(sound);
    const formats::DrumLayer* layer = layout ? layout->zoneFor(key, velocity) : nullptr;
    if (!layer || !layer->sampleId || !index_->kmpFile)
        return {};
    const formats::KmpDrumSample* drumSample = index_->kmpFile->drumSampleById(*layer->sampleId);
    if (!drumSample)
        return {};
    const auto params = layout->layerAt(soundBytes(sound), *layer);
    // Transpose counts in semitones and tune in cents: -1 and 30 give -70.
    const double tuneCents = params ? params->transpose * 100.0 + params->tune : 0.0;
    // Level is in decibels with 6 as full gain: 6 gives 1, and 0 gives about 0.5.
    const double gain = params ? std::pow(10.0, (params->level - 6.0) / 20.0) : 1.0;
    const std::vector<formats::ByteVector>& rows = drumSample->samples;
    ZoneList zones;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const PcmSampleRef* sample = drumRowSample(*index_, *drumSample, rows[j]);
        auto frames = sample ? decodedSamples(*sample) : nullptr;
        const int rate = sample ? sampleRateOf(*sample) : 0;
        if (!frames || frames->empty() || rate <= 0)
            continue;
        // The struck key is the root, so the sample sounds at its recorded pitch on whatever key
        // it lies; only tuneCents moves it.
        SynthZone zone = setZone(std::move(frames), rate, key, 0.2);
        zone.tuneCents = tuneCents;
        zone.gain = gain;
        // Exactly two rows are a left and a right half. The pan follows the row's position, so a
        // right half stays right even when the left one is missing.
        zone.pan = rows.size() == 2 ? (j == 0 ? -1.0 : 1.0) : 0.0;
        zones.push_back(std::make_shared<const SynthZone>(std::move(zone)));
    }
    return zones;
}

// Works out a sound's multisample ids once, each listed once in order of appearance, along with
// which neighbours form stereo pairs. That comparison walks the zones and is too much to repeat
// for each key.
const SetSoundSource::OscillatorIds& SetSoundSource::oscillatorIds(const SoundEntry& sound) const
{
    if (const auto found = m_oscillatorIds.find(&sound); found != m_oscillatorIds.end())
        return found->second;
    OscillatorIds memo;
    std::vector<std::string>& ids = memo.ids;
    for (auto& id : index_->samplesOfSound(sound))
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(std::move(id));
    // Limited to the list's length: a first oscillator of 2 with a single id leaves an empty list
    // instead of erasing past its end.
    const std::size_t skip = std::min(ids.size(), static_cast<std::size_t>(m_firstOscillator));
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(skip));
    // One entry per neighbouring pair, so three ids give two entries; readers must check j + 1
    // before using entry j.
    for (std::size_t j = 0; j + 1 < ids.size(); ++j)
        memo.pairedWithNext.push_back(isStereoPair(*index_, ids[j], ids[j + 1]));
    return m_oscillatorIds.emplace(&sound, std::move(memo)).first->second;
}

// Plays the first oscillator that has a zone at this key, not a mix of all of them. If it is
// paired with the next one and that has a zone here too, the two are panned hard left and right.
ZoneList SetSoundSource::multisampleZones(const SoundEntry& sound, int key) const
{
    const OscillatorIds& memo = oscillatorIds(sound);
    const std::vector<std::string>& ids = memo.ids;
    for (std::size_t j = 0; j < ids.size(); ++j) {
        auto zone = multisampleZone(ids[j], key, 0);
        if (!zone)
            continue;
        if (j + 1 < ids.size() && memo.pairedWithNext[j]) {
            if (auto right = multisampleZone(ids[j + 1], key, 1)) {
                zone->pan = -1;
                return {std::make_shared<const SynthZone>(std::move(*zone)),
                        std::make_shared<const SynthZone>(std::move(*right))};
            }
        }
        // An unpaired oscillator, or one whose right half has nothing at this key, keeps its pan
        // of 0.
        return {std::make_shared<const SynthZone>(std::move(*zone))};
    }
    return {};
}

// Builds the zone for one key: the key map gives the zone number, the zone its sample and root
// key, and the cache or a decode the frames. Any piece that is missing gives an empty result, so
// the caller can try the next oscillator.
std::optional<SynthZone> SetSoundSource::multisampleZone(const std::string& multisampleId, int key, double pan) const
{
    if (key < 0 || key > 127)
        return std::nullopt;
    const Multisample* ms = index_->multisampleById(multisampleId);
    if (!ms || !ms->layout)
        return std::nullopt;
    const auto keyMap = keyMapOf(*ms);
    if (!keyMap)
        return std::nullopt;
    const std::size_t zoneNumber = (*keyMap)[static_cast<std::size_t>(key)];
    // 255 is "no zone"; any other number past the list is a damaged file, which plays nothing either.
    if (zoneNumber == 255 || zoneNumber >= ms->zones.size())
        return std::nullopt;
    const KmpZone& kz = ms->zones[zoneNumber];
    const PcmSampleRef* sample = zoneSample(*index_, kz);
    if (!sample)
        return std::nullopt;
    auto frames = decodedSamples(*sample);
    const int rate = sampleRateOf(*sample);
    const auto root = zoneByte(kz, ms->layout->zoneRootKeyOffset);
    if (!frames || frames->empty() || rate <= 0 || !root)
        return std::nullopt;
    const std::uint64_t length = frames->size();
    // The loop was checked against the header's frame count; the decoded frames may be fewer, so
    // its end is checked against them too.
    const bool loopOn = pcmHasUsableLoop(*sample) && pcmLoopEnd(*sample) <= length;
    SynthZone zone = setZone(std::move(frames), rate, *root, 0.15);
    if (loopOn) {
        zone.loopOn = true;
        zone.loopStart = static_cast<int>(pcmLoopStart(*sample));
        zone.loopEnd = static_cast<int>(pcmLoopEnd(*sample));
    }
    zone.pan = pan;
    return zone;
}

// Keeps the files used last, oldest first. A hit is taken out and appended again below, which
// makes the front entry the one to drop when the limit is passed.
std::optional<formats::SharedBytes> SetSoundSource::fileBytes(const std::string& path) const
{
    const auto cached = std::find_if(m_fileBytesCache.begin(), m_fileBytesCache.end(),
                                     [&](const auto& entry) { return entry.first == path; });
    std::optional<formats::SharedBytes> bytes;
    if (cached != m_fileBytesCache.end()) {
        bytes = cached->second;
        m_fileBytesCache.erase(cached);
    }
    else {
        bytes = index_->readFile(path);
    }
    // A file that could not be read is not remembered, so the next call tries it again.
    if (!bytes)
        return std::nullopt;
    m_fileBytesCache.emplace_back(path, *bytes);
    while (m_fileBytesCache.size() > fileCacheLimit)
        m_fileBytesCache.erase(m_fileBytesCache.begin());
    return bytes;
}

std::vector<std::string> SetSoundSource::cachedFilePaths() const
{
    std::vector<std::string> paths;
    for (const auto& entry : m_fileBytesCache)
        paths.push_back(entry.first);
    return paths;
}

std::shared_ptr<const SampleFrames> SetSoundSource::decodedSamples(const PcmSampleRef& sample) const
{
    // The index's samples keep their place while it lives, so a note finds its frames without building the id.
    if (const auto known = m_framesBySample.find(&sample); known != m_framesBySample.end())
        return known->second;
    auto frames = decodedSamplesById(sample);
    // A miss in decodedOnly mode is not remembered. A stored null would answer the next key
    // without setting m_missedSample, and that key would be marked ready although it lacks its
    // sample.
    if (frames || !m_decodedOnly)
        m_framesBySample.emplace(&sample, frames);
    return frames;
}

// Goes from the shared cache to a decode from file. An id that is cached with null frames returns
// null without another attempt, because the lookup asks whether the id is present, not whether it
// has frames.
std::shared_ptr<const SampleFrames> SetSoundSource::decodedSamplesById(const PcmSampleRef& sample) const
{
    std::string key;
    try {
        key = formats::hexOfBytes(sample.idBytes());
    }
    catch (const std::exception&) {
        return nullptr;
    }
    if (const auto held = m_decoded->snapshot(); held->contains(key))
        return held->find(key)->second;
    if (m_decodedOnly) {
        // Tells buildPrepared that this key is incomplete, as opposed to a sample known not to
        // decode.
        m_missedSample = true;
        return nullptr;
    }
    std::shared_ptr<const SampleFrames> frames;
    if (const auto bytes = fileBytes(sample.path)) {
        try {
            if (!m_coefficients)
                m_coefficients = coefficientsOf(*index_);
            frames = decodeSample(sample, bytes, &*m_coefficients, key);
        }
        catch (const std::exception&) {
            frames = nullptr;
        }
    }
    m_decoded->addMissing({{key, frames}});
    // A load that ended meanwhile may have cached the sample first: every source keeps to the cached frames.
    const auto held = m_decoded->snapshot();
    const auto found = held->find(key);
    return found != held->end() ? found->second : frames;
}

// Collects every sample the sound could need at any key or velocity, each once. For a multisample
// sound that covers all remaining oscillators, including those multisampleZones would use only
// where an earlier one has no zone.
std::vector<const PcmSampleRef*> SetSoundSource::sampleRefsFor(int msb, int lsb, int program) const
{
    std::vector<const PcmSampleRef*> refs;
    const auto add = [&refs](const PcmSampleRef* sample) {
        if (sample && std::find(refs.begin(), refs.end(), sample) == refs.end())
            refs.push_back(sample);
    };
    const SoundEntry* sound = soundAt(msb, lsb, program);
    if (!sound)
        return refs;
    try {
        if (!sound->isDrumKit()) {
            for (const std::string& id : oscillatorIds(*sound).ids)
                if (const Multisample* ms = index_->multisampleById(id))
                    for (const KmpZone& zone : ms->zones)
                        add(zoneSample(*index_, zone));
            return refs;
        }
        const formats::DrumKitLayout* layout = drumLayout(*sound);
        if (!layout || !index_->kmpFile)
            return refs;
        for (const auto& layers : layout->keys)
            for (const formats::DrumLayer& layer : layers)
                if (const formats::KmpDrumSample* drumSample =
                        layer.sampleId ? index_->kmpFile->drumSampleById(*layer.sampleId) : nullptr)
                    for (const formats::ByteVector& row : drumSample->samples)
                        add(drumRowSample(*index_, *drumSample, row));
    }
    catch (const std::exception&) {
        // Set data that do not hold together name fewer samples; the notes that need the rest decode them.
    }
    return refs;
}

// Decodes the sound's missing samples in the background, file by file. The callback gets the
// number of cache entries added; when nothing is left to load it runs before this call returns, so
// the caller must be ready for that.
void SetSoundSource::loadSamplesFor(int msb, int lsb, int program, shell::TaskRunner& tasks,
                                    std::function<void(int added)> finished) const
{
    auto load = std::make_shared<SampleLoad>();
    load->index = index_;
    load->cache = m_decoded;
    load->tasks = &tasks;
    load->finished = std::move(finished);
    const auto held = m_decoded->snapshot();
    for (const PcmSampleRef* sample : sampleRefsFor(msb, lsb, program)) {
        std::string id;
        try {
            id = formats::hexOfBytes(sample->idBytes());
        }
        catch (const std::exception&) {
            continue;
        }
        // Leaves out samples already cached and those another load is working on. The insert also
        // claims the id, and endLoad gives it back.
        if (held->contains(id) || !m_decoded->inFlight.insert(id).second)
            continue;
        load->ids.push_back(id);
        // A linear search keeps the files in the order in which the samples first name them.
        auto file = std::find_if(load->files.begin(), load->files.end(),
                                 [&](const auto& group) { return group.first == sample->path; });
        if (file == load->files.end())
            file = load->files.insert(file, {sample->path, {}});
        file->second.emplace_back(id, sample);
    }
    if (load->ids.empty()) {
        if (load->finished)
            load->finished(0);
        return;
    }
    decodeNextFile(load, 0);
}

// Replaces a sound's bytes and drops what was derived from the old ones: the kit layout, the
// silent codes and the published records. Zones handed out earlier are unaffected.
void SetSoundSource::setSoundBytesOverride(const SoundEntry& sound, formats::ByteVector bytes)
{
    const SoundEntry* own = &sound;
    // The layout is read before the bytes are moved into the map below.
    m_drumLayouts[own] = formats::findDrumKitLayout(bytes);
    m_drumRomCodes.erase(own);
    m_soundBytesOverride[own] = std::move(bytes);
    // The records made from the set's data no longer hold; the note path may ask for new ones.
    publishPrepared(sound, nullptr);
    m_requested.store(noSlot, std::memory_order_release);
}

std::optional<std::pair<int, bool>> SetSoundSource::gmSoundAt(int msb, int lsb, int program) const
{
    const std::size_t slot = slotAt(msb, lsb, program);
    if (slot == noSlot)
        return std::nullopt;
    return m_slots->generalMidi[slot];
}

// Collects the record codes of layers that name no set sample and that lie on more keys than
// sharedSampleKeyLimit. silentDrumKey treats such a code as an empty key. The result is kept per
// sound until its bytes are replaced.
const std::set<int>& SetSoundSource::drumRomCodes(const SoundEntry& sound) const
{
    if (const auto found = m_drumRomCodes.find(&sound); found != m_drumRomCodes.end())
        return found->second;
    std::set<int> shared;
    if (const formats::DrumKitLayout* layout = drumLayout(sound)) {
        const ByteView data = soundBytes(sound);
        std::map<int, std::set<std::size_t>> keysByCode;
        // Gathers key numbers in a set, so a code in several layers of one key counts once. The
        // code is three bytes, highest first: 1, 2 and 3 give 66051. The offset test keeps all
        // three reads inside the data.
        for (std::size_t k = 0; k < layout->keys.size(); ++k)
            for (const formats::DrumLayer& layer : layout->keys[k])
                if (!layer.sampleId && layer.recordOffset + 4 <= data.size())
                    keysByCode[(data[layer.recordOffset + 1] << 16) | (data[layer.recordOffset + 2] << 8) |
                               data[layer.recordOffset + 3]]
                        .insert(k);
        for (const auto& [code, keys] : keysByCode)
            if (static_cast<int>(keys.size()) > sharedSampleKeyLimit)
                shared.insert(code);
    }
    return m_drumRomCodes.emplace(&sound, std::move(shared)).first->second;
}

bool SetSoundSource::isSilentDrumKey(int msb, int lsb, int program, int key, int velocity) const
{
    const std::size_t slot = slotAt(msb, lsb, program);
    if (slot == noSlot || key < 0 || key > 127)
        return false;
    // A real-time source answers only from finished records and says false until they exist, so a
    // note start never parses the kit here.
    if (realTimeNoteStarts) {
        const auto k = static_cast<std::size_t>(key);
        const std::shared_ptr<const PreparedZones> prepared = m_prepared.load(std::memory_order_acquire);
        const PreparedSound* found = preparedIn(*prepared, slot);
        return found && found->ready[k] && found->silent[k][static_cast<std::size_t>(std::clamp(velocity, 0, 127))];
    }
    return silentDrumKey(*m_slots->sounds[slot], key, velocity);
}

// Tells whether a drum key has nothing of its own to play: no layer for this velocity, or a layer
// without a set sample whose code is one of the widely shared ones. Sounds that are not kits, and
// kits without a readable layout, are not reported as silent.
bool SetSoundSource::silentDrumKey(const SoundEntry& sound, int key, int velocity) const
{
    if (!sound.isDrumKit() || key < 0 || key > 127)
        return false;
    const formats::DrumKitLayout* layout = drumLayout(sound);
    if (!layout)
        return false;
    const formats::DrumLayer* layer = layout->zoneFor(key, velocity);
    if (!layer)
        return true;
    const ByteView data = soundBytes(sound);
    // A layer with a set sample is not silent, and a record too short to hold a code gives no
    // ground to call it so.
    if (layer->sampleId || layer->recordOffset + 4 > data.size())
        return false;
    const int code =
        (data[layer->recordOffset + 1] << 16) | (data[layer->recordOffset + 2] << 8) | data[layer->recordOffset + 3];
    return drumRomCodes(sound).contains(code);
}

// ---- SynthSound and the part slots

std::string SynthSound::libraryKey() const
{
    // The separators keep neighbouring numbers apart: without them code 1 with program 23 and code
    // 12 with program 3 would read alike.
    return (isKorgFactory ? std::string("korg") : library) + "|" + std::to_string(programCode) + "|" +
           std::to_string(program);
}

std::string SynthSound::category() const
{
    static constexpr std::array<const char*, 16> gmFamilyNames{
        "Piano", "Chromatic", "Organ",      "Guitar",    "Bass",     "Strings", "Ensemble",   "Brass",
        "Reed",  "Pipe",      "Synth Lead", "Synth Pad", "Synth FX", "Ethnic",  "Percussive", "SFX"};
    // The order decides: origin from the set wins over a category text, and that text wins over
    // the names derived from bank and program below.
    if (fromSet)
        return isDrum ? "USER Drum Kit" : "USER";
    if (!categoryText.empty())
        return categoryText;
    if (isKorgFactory)
        return "Korg";
    if (programCode == 128)
        return "Drums";
    // Eight programs make a family: program 33 gives 33 / 8 = 4, which is Bass. The clamp keeps
    // odd program numbers inside the table.
    return gmFamilyNames[static_cast<std::size_t>(std::clamp(program / 8, 0, 15))];
}

std::string SynthSound::key() const
{
    if (!fromSet && !isKorgFactory)
        return std::to_string(programCode) + ":" + std::to_string(program);
    // Splits the combined code back into its upper and lower 7 bits: code 15491 with program 4
    // gives 121-3-4, as 121 * 128 + 3 = 15491.
    return std::to_string(programCode >> 7) + "-" + std::to_string(programCode & 127) + "-" + std::to_string(program);
}

// Maps a program number to a sound: two reserved numbers for the preview and pad sounds are tested
// first, then the part slots. The pointer is borrowed from the slot, and is null for an empty slot
// or an unknown number.
const SynthSound* PartSoundSlots::soundOf(int program) const
{
    if (program == previewProgram)
        return previewSound.get();
    if (program == isoPadProgram)
        return isoPadSound.get();
    if (program >= 0 && program < partCount)
        return sounds[static_cast<std::size_t>(program)].get();
    return nullptr;
}

ZoneList PartSoundSlots::zonesFor(int /*msb*/, int /*lsb*/, int program, int key, int velocity, bool /*isDrum*/) const
{
    const SynthSound* sound = soundOf(program);
    if (!sound || !sound->zoneSource)
        return {};
    return sound->zoneSource(key, velocity);
}

// Prefers the sound's appender, which writes straight into the caller's list; a slot without one
// goes through the base class.
void PartSoundSlots::appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum, ZoneList& out) const
{
    const SynthSound* sound = soundOf(program);
    if (sound && sound->zoneAppender)
        sound->zoneAppender(key, velocity, out);
    else
        SoundSource::appendZones(msb, lsb, program, key, velocity, isDrum, out);
}

bool PartSoundSlots::zonesPending(int /*msb*/, int /*lsb*/, int program, int note) const
{
    const SynthSound* sound = soundOf(program);
    // A sound without this function is never reported as pending.
    return sound != nullptr && sound->zonesPending && sound->zonesPending(note);
}

void PartSoundSlots::programChosen(int /*msb*/, int /*lsb*/, int program) const
{
    const SynthSound* sound = soundOf(program);
    if (sound && sound->programChosen)
        sound->programChosen();
}

// Null indexes and those without sounds are passed over, so positions in the result need not match
// positions in the input. The shared pointers also give each source the weak reference that
// requestPreparation needs.
SoundSourceList setSoundSourcesOf(const std::vector<merge::ResourceIndexPtr>& indexes)
{
    SoundSourceList sources;
    for (const auto& index : indexes)
        if (index && !index->sounds.empty())
            sources.push_back(std::make_shared<const SetSoundSource>(index, 0));
    return sources;
}

} // namespace brovane::synth_engine
