#pragma once
// The running synth engine is rendered on a thread of its own while the UI plays it and reads it. Between them
// sits an EngineGuard: short MIDI messages go into its fixed ring of records without waiting for anything, and
// everything else the UI does with the engine happens while it holds an EngineAccess. The render thread only
// ever tries the guard: when the UI holds it, that block is rendered a moment later, so the UI never makes the
// render thread wait and the render thread never makes the UI wait longer than one block. The levels and effects
// the UI turns while the engine plays go neither way: the UI hands a new, never changed settings record to the
// guard by pointer, the engine takes it before its next block, and the UI frees the records the engine has left.
#include "app/synth_engine/synth_effects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brovane::synth_engine {
class SynthEngine;
}

namespace brovane::synth_model {

// One channel message of up to four bytes (a note message may carry its layer kind as the fourth).
struct MidiRecord {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t size = 0;
};

// Fixed records from one writer (the UI thread) to one reader at a time: whoever holds the guard's mutex.
class MidiRecordRing {
  public:
    static constexpr std::size_t capacity = 1024;

    // False when the message does not fit a record or the ring is full: the caller hands it over under the lock.
    bool push(const std::vector<std::uint8_t>& message)
    {
        if (message.empty() || message.size() > MidiRecord{}.bytes.size())
            return false;
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) >= capacity)
            return false;
        MidiRecord& record = m_records[head % capacity];
        record.size = static_cast<std::uint8_t>(message.size());
        std::copy(message.begin(), message.end(), record.bytes.begin());
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    // Hands every waiting record to `take` in order; `scratch` keeps its capacity, so nothing is allocated.
    template <typename Take> void drain(std::vector<std::uint8_t>& scratch, Take&& take)
    {
        const std::size_t head = m_head.load(std::memory_order_acquire);
        std::size_t tail = m_tail.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) {
            const MidiRecord& record = m_records[tail % capacity];
            scratch.assign(record.bytes.begin(), record.bytes.begin() + record.size);
            take(scratch);
            m_tail.store(tail + 1, std::memory_order_release);
        }
    }
    bool empty() const { return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire); }

  private:
    std::array<MidiRecord, capacity> m_records{};
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
};

// The engine's settings that the UI changes while it plays: the three levels and the effects' parameters.
struct EngineSettings {
    double masterVolume = 0.7;
    double harmonyLevel = 1.0;
    double isoPadLevel = 1.0;
    synth_engine::SynthEffects effects; // parameters only: the engine's own record keeps its tails

    static EngineSettings of(const synth_engine::SynthEngine& engine);
    // Plain values and short names copied into the engine's own: nothing is allocated.
    void applyTo(synth_engine::SynthEngine& engine) const;
};

// What the UI and the render thread share for one running engine.
class EngineGuard {
  public:
    explicit EngineGuard(synth_engine::SynthEngine& engine);

    // Recursive: a UI step that holds access may call another that asks for it again.
    std::recursive_mutex& mutex() { return m_mutex; }
    synth_engine::SynthEngine& engine() { return m_engine; }
    // UI thread: queues the message for the next block; false when it must be handed over under the lock.
    bool queue(const std::vector<std::uint8_t>& message) { return m_ring.push(message); }
    // Whoever holds the mutex: the newest settings, then the queued messages in the order they were sent.
    void applyQueued();

    // UI thread: the settings as last handed over (what the engine has, or takes before its next block).
    const EngineSettings& settings() const { return m_published.back()->settings; }
    // UI thread, without the mutex: a new record made of the last one with `change` made to it, for the engine to
    // take before its next block. Records the engine has moved past are freed here, never by the render thread.
    void changeSettings(const std::function<void(EngineSettings&)>& change)
    {
        auto next = std::make_unique<Published>(Published{settings(), m_published.back()->generation + 1});
        change(next->settings);
        m_newest.store(next.get(), std::memory_order_release);
        m_published.push_back(std::move(next));
        // Whoever takes a record reads only the newest: every record older than the one taken is out of reach.
        const std::uint64_t taken = m_taken.load(std::memory_order_acquire);
        std::erase_if(m_published, [taken](const std::unique_ptr<Published>& p) { return p->generation < taken; });
    }
    // Records the UI still keeps (the newest among them); the older ones go at the next change.
    std::size_t settingsKept() const { return m_published.size(); }
    // The generation of the settings the engine has taken; 0 is the engine's own as it was made.
    std::uint64_t settingsTaken() const { return m_taken.load(std::memory_order_acquire); }

  private:
    struct Published {
        EngineSettings settings;
        std::uint64_t generation = 0;
    };
    // Whoever holds the mutex.
    void applySettings();

    synth_engine::SynthEngine& m_engine;
    std::recursive_mutex m_mutex;
    MidiRecordRing m_ring;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::unique_ptr<Published>> m_published; // the UI's: every record the engine may still read
    std::atomic<const Published*> m_newest{nullptr};
    std::atomic<std::uint64_t> m_taken{0};
};

// The UI's hold on the running engine: the render thread leaves the engine alone while it lives. Keep it for
// one step of work, never across a wait. Empty (false) while the synth is off.
class EngineAccess {
  public:
    EngineAccess() = default;
    explicit EngineAccess(std::shared_ptr<EngineGuard> guard) : m_guard(std::move(guard))
    {
        if (!m_guard)
            return;
        m_lock = std::unique_lock<std::recursive_mutex>(m_guard->mutex());
        m_guard->applyQueued();
    }
    // An engine no other thread renders (tests, offline work): nothing to hold.
    static EngineAccess unshared(synth_engine::SynthEngine* engine)
    {
        EngineAccess access;
        access.m_bare = engine;
        return access;
    }

    synth_engine::SynthEngine* get() const { return m_guard ? &m_guard->engine() : m_bare; }
    synth_engine::SynthEngine* operator->() const { return get(); }
    synth_engine::SynthEngine& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const EngineAccess& access, std::nullptr_t) { return access.get() == nullptr; }

  private:
    std::shared_ptr<EngineGuard> m_guard;
    std::unique_lock<std::recursive_mutex> m_lock;
    synth_engine::SynthEngine* m_bare = nullptr;
};

} // namespace brovane::synth_model
