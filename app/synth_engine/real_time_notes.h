#pragma once
// Whether the notes this thread starts are an engine's that plays in real time (one that hands its ended zones to a
// retire ring). Sources answer such notes only from records made ahead: what is not ready yet is asked of a worker
// and the note plays what the source has meanwhile, never a file read, a decode or a lock.
namespace brovane::synth_engine {

inline thread_local bool realTimeNoteStarts = false;

// For the span of one note start's lookups.
class RealTimeNoteScope {
  public:
    explicit RealTimeNoteScope(bool on) : m_previous(realTimeNoteStarts) { realTimeNoteStarts = on; }
    ~RealTimeNoteScope() { realTimeNoteStarts = m_previous; }
    RealTimeNoteScope(const RealTimeNoteScope&) = delete;
    RealTimeNoteScope& operator=(const RealTimeNoteScope&) = delete;

  private:
    bool m_previous;
};

} // namespace brovane::synth_engine
