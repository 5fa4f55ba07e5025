#include "app/synth_engine/native_synth_engine.h"

#include "app/synth_engine/engine_library.h"
#include "app/synth_engine/engine_vectors.h"
#include "app/synth_engine/synth_engine.h"

#include "platform/dynlib.h"
#include "platform/file_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brovane::synth_engine {
namespace {

using Instance = void*;

// Native memory for the length of one call, freed on every way out of it.
template <class T> struct NativeBuffer {
    explicit NativeBuffer(std::size_t count)
        : data(static_cast<T*>(std::calloc(std::max<std::size_t>(count, 1), sizeof(T))))
    {
        if (data == nullptr)
            throw std::bad_alloc();
    }
    ~NativeBuffer() { std::free(data); }
    NativeBuffer(const NativeBuffer&) = delete;
    NativeBuffer& operator=(const NativeBuffer&) = delete;
    T* data;
};

std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t elementHash(double value)
{
    // Every NaN hashes alike, as every NaN compares equal in a key; -0 and 0 alike, as they compare equal.
    if (std::isnan(value))
        return 0x7ff8;
    if (value == 0)
        return 0;
    return std::hash<double>{}(value);
}

} // namespace

int withNativeDoubles(const std::vector<double>& values, const std::function<int(double*, int)>& call)
{
    NativeBuffer<double> buffer(values.size());
    if (!values.empty())
        std::memcpy(buffer.data, values.data(), values.size() * sizeof(double));
    return call(buffer.data, static_cast<int>(values.size()));
}

std::size_t ZoneKey::hashOf(int sampleId, const std::vector<double>& vector)
{
    std::size_t h = std::hash<int>{}(sampleId);
    for (const double value : vector)
        h = combine(h, elementHash(value));
    return h;
}

ZoneKey::ZoneKey(int id, std::vector<double> values)
    : sampleId(id), vector(std::move(values)), hash(hashOf(sampleId, vector))
{
}

bool ZoneKey::equal(int sampleId, const std::vector<double>& vector, const ZoneKey& key)
{
    if (sampleId != key.sampleId || vector.size() != key.vector.size())
        return false;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const double a = vector[i], b = key.vector[i];
        if (!(a == b || (std::isnan(a) && std::isnan(b))))
            return false;
    }
    return true;
}

bool ZoneKey::operator==(const ZoneKey& other) const
{
    return equal(other.sampleId, other.vector, *this);
}

std::unique_ptr<NativeSynthEngine> NativeSynthEngine::create(int sampleRate)
{
    const platform::DynamicLibrary* library = loadEngineLibrary();
    if (library == nullptr)
        return nullptr;
    auto make = library->function<Instance (*)(std::int32_t)>("ve_create");
    if (make == nullptr)
        return nullptr;
    Instance instance = make(sampleRate);
    if (instance == nullptr)
        return nullptr;
    return std::unique_ptr<NativeSynthEngine>(new NativeSynthEngine(*library, instance));
}

NativeSynthEngine::NativeSynthEngine(const platform::DynamicLibrary& library, void* instance)
    : library_(library), m_instance(instance)
{
}

NativeSynthEngine::~NativeSynthEngine() = default;

void* NativeSynthEngine::required(const char* name)
{
    auto found = m_calls.find(name);
    if (found != m_calls.end())
        return found->second;
    void* call = library_.symbol(name);
    if (call == nullptr)
        throw EngineCallMissing(name);
    m_calls.emplace(name, call);
    return call;
}

void NativeSynthEngine::sendMidi(const std::vector<int>& m)
{
    if (m.empty())
        return;
    auto call = reinterpret_cast<void (*)(Instance, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
        required("ve_midi"));
    const auto at = [&m](std::size_t i) { return m.size() > i ? m[i] : 0; };
    call(m_instance, at(0), at(1), at(2), at(3));
}

int NativeSynthEngine::sampleIdFor(const SampleView& samples)
{
    const SampleKey key{samples.data(), samples.size()};
    if (auto found = m_samples.find(key); found != m_samples.end())
        return found->second.id;
    auto call = reinterpret_cast<std::int32_t (*)(Instance, const std::int16_t*, std::int64_t, std::int32_t)>(
        required("ve_sample"));
    const std::size_t count = samples.size();
    NativeBuffer<std::int16_t> buffer(count);
    if (count > 0) {
        // Frames of a mapped file are copied under the fault guard: a pulled drive fails the upload instead of
        // ending the program.
        struct Copy {
            std::int16_t* to;
            const std::int16_t* from;
            std::size_t count;
        } copy{buffer.data, samples.data(), count};
        const auto run = [](void* c) {
            auto* job = static_cast<Copy*>(c);
            std::memcpy(job->to, job->from, job->count * sizeof(std::int16_t));
        };
        if (const auto* mapping = samples.mapping()) {
            if (!platform::readMappedGuarded(*mapping, run, &copy))
                throw EngineRefused("Mostra nuk u pranua nga motori");
        }
        else {
            run(&copy);
        }
    }
    const std::int32_t id = call(m_instance, buffer.data, static_cast<std::int64_t>(count), 1);
    // A negative id is a refusal, not a sample: storing it would hand the engine zones over nothing.
    if (id < 0)
        throw EngineRefused("Mostra nuk u pranua nga motori");
    // The view keeps the frames alive, so no other sample can come to lie at the same address while the id stands.
    m_samples.emplace(key, SampleEntry{samples, id});
    return id;
}

int NativeSynthEngine::registerZone(const ZonePtr& zone)
{
    if (auto found = m_zones.find(zone.get()); found != m_zones.end())
        return found->second.id;
    const int sampleId = sampleIdFor(zone->sampleData);
    engineVectorInto(*zone, m_vectorScratch);
    const ZoneKeyProbe probe{sampleId, m_vectorScratch, ZoneKey::hashOf(sampleId, m_vectorScratch)};
    int id;
    if (auto shared = m_zoneKeys.find(probe); shared != m_zoneKeys.end()) {
        id = shared->second;
    }
    else {
        auto call = reinterpret_cast<std::int32_t (*)(Instance, std::int32_t, const double*, std::int32_t)>(
            required("ve_zone"));
        id = withNativeDoubles(m_vectorScratch,
                               [&](double* values, int count) { return call(m_instance, sampleId, values, count); });
        if (id < 0)
            throw EngineRefused("Zona nuk u pranua nga motori");
        m_zoneKeys.emplace(ZoneKey(sampleId, m_vectorScratch), id);
    }
    // A zone made for this one question (only the caller's list holds it) never comes back: keeping it would
    // only hold its memory. Zones a sound keeps are answered from here next time.
    if (zone.use_count() > 1)
        m_zones.emplace(zone.get(), ZoneEntry{zone, id});
    return id;
}

int NativeSynthEngine::mapSound(SynthEngine& synth, int bankMsb, int bankLsb, int program, bool isDrum)
{
    const std::int32_t drum = isDrum ? 1 : 0;
    if (engineLibraryHasSymbol("ve_unmap")) {
        auto unmap =
            library_.function<void (*)(Instance, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>("ve_unmap");
        unmap(m_instance, bankMsb, bankLsb, program, drum);
    }
    auto map =
        reinterpret_cast<void (*)(Instance, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, const std::int32_t*, std::int32_t)>(required("ve_map"));
    constexpr std::size_t maxIds = 64;
    NativeBuffer<std::int32_t> buffer(maxIds);
    const std::size_t before = m_zoneKeys.size();
    std::vector<int> previous, ids;
    for (int note = 0; note < 128; ++note) {
        previous.clear();
        int runStart = 1;
        const auto closeRun = [&](int runEnd) {
            if (previous.empty())
                return;
            const std::size_t count = std::min(previous.size(), maxIds);
            std::copy_n(previous.begin(), count, buffer.data);
            map(m_instance, bankMsb, bankLsb, program, drum, note, runStart, runEnd, buffer.data,
                static_cast<std::int32_t>(count));
        };
        for (int velocity = 1; velocity <= 127; ++velocity) {
            const ZoneList zones = synth.resolveZones(bankMsb, bankLsb, program, note, velocity, isDrum, false);
            ids.clear();
            for (const ZonePtr& zone : zones)
                ids.push_back(registerZone(zone));
            if (velocity > 1 && ids == previous)
                continue;
            closeRun(velocity - 1);
            std::swap(previous, ids);
            runStart = velocity;
        }
        closeRun(127);
    }
    return static_cast<int>(m_zoneKeys.size() - before);
}

void NativeSynthEngine::setGain(int which, double value)
{
    reinterpret_cast<void (*)(Instance, std::int32_t, double)>(required("ve_set"))(m_instance, which, value);
}

void NativeSynthEngine::setEffects(const std::vector<double>& vector)
{
    auto call = reinterpret_cast<void (*)(Instance, const double*, std::int32_t)>(required("ve_set_fx"));
    withNativeDoubles(vector, [&](double* values, int count) { return call(m_instance, values, count), 0; });
}

void NativeSynthEngine::setControllers(const std::vector<double>& vector)
{
    auto call = reinterpret_cast<void (*)(Instance, const double*, std::int32_t)>(required("ve_set_ctl"));
    withNativeDoubles(vector, [&](double* values, int count) { return call(m_instance, values, count), 0; });
}

void NativeSynthEngine::setScale(const std::vector<double>& cents)
{
    auto call = reinterpret_cast<void (*)(Instance, const double*)>(required("ve_set_scale"));
    std::vector<double> twelve(cents);
    twelve.resize(12, 0.0);
    withNativeDoubles(twelve, [&](double* values, int) { return call(m_instance, values), 0; });
}

void NativeSynthEngine::retune()
{
    reinterpret_cast<void (*)(Instance)>(required("ve_retune"))(m_instance);
}

void NativeSynthEngine::setFine(int part, double cents)
{
    reinterpret_cast<void (*)(Instance, std::int32_t, double)>(required("ve_set_fine"))(
        m_instance, part, std::clamp(cents, -1200.0, 1200.0));
}

void NativeSynthEngine::setTuned(int part, bool on)
{
    reinterpret_cast<void (*)(Instance, std::int32_t, std::int32_t)>(required("ve_set_tuned"))(m_instance, part,
                                                                                               on ? 1 : 0);
}

void NativeSynthEngine::setPartVector(const std::string& name, int part, const std::vector<double>& vector)
{
    auto call = reinterpret_cast<void (*)(Instance, std::int32_t, const double*, std::int32_t)>(required(name.c_str()));
    withNativeDoubles(vector, [&](double* values, int count) { return call(m_instance, part, values, count), 0; });
}

double NativeSynthEngine::peak(int part)
{
    return reinterpret_cast<double (*)(Instance, std::int32_t)>(required("ve_peak"))(m_instance, part);
}

int NativeSynthEngine::voiceCount()
{
    return reinterpret_cast<std::int32_t (*)(Instance)>(required("ve_voices"))(m_instance);
}

void NativeSynthEngine::attachInput(bool on)
{
    if (!engineLibraryHasSymbol("ve_in_attach"))
        return;
    auto attach = library_.function<void (*)(Instance)>("ve_in_attach");
    attach(on && alive_ ? m_instance : nullptr);
}

void NativeSynthEngine::route(const std::optional<std::vector<std::uint8_t>>& table)
{
    if (!alive_ || !engineLibraryHasSymbol("ve_route"))
        return;
    auto call = library_.function<void (*)(Instance, const std::uint8_t*, std::int32_t)>("ve_route");
    if (!table) {
        call(m_instance, nullptr, 0);
        return;
    }
    NativeBuffer<std::uint8_t> buffer(table->size());
    std::copy(table->begin(), table->end(), buffer.data);
    call(m_instance, buffer.data, static_cast<std::int32_t>(table->size()));
}

void NativeSynthEngine::free()
{
    if (!alive_)
        return;
    alive_ = false;
    if (auto release = library_.function<void (*)(Instance)>("ve_free"))
        release(m_instance);
}

void* NativeSynthEngine::renderFunction() const
{
    return library_.symbol("ve_render");
}

} // namespace brovane::synth_engine
