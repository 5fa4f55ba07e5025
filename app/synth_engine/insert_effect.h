#pragma once
// One insert slot of a part's strip: an effect kind with two knobs and the kind's running state. Samples are
// doubles on the 16-bit scale (full scale 32768).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_engine {

// The insert kinds in the order of the strip's kind list; "none" first. The strip reader, the processing and the
// outside engine's vectors all index this one table.
const std::vector<std::string_view>& insertKinds();
// The index of a kind in insertKinds(); 0 ("none") for any other text.
int insertKindIndex(std::string_view kind);
// True for the kinds that keep delay lines.
bool insertKindUsesLines(std::string_view kind);

// A slot's kind: its name as stored and shown, and its place in insertKinds() found whenever the name is set, so
// that processing tells the kinds apart without comparing text. Set from any text; an unknown one plays as "none".
class InsertKindName {
  public:
    InsertKindName(std::string_view name = "none") { *this = name; }
    InsertKindName& operator=(std::string_view name);

    const std::string& name() const { return m_name; }
    operator const std::string&() const { return m_name; }
    int index() const { return index_; }
    bool usesLines() const { return m_usesLines; }

    friend bool operator==(const InsertKindName& a, std::string_view b) { return a.m_name == b; }
    friend bool operator==(const InsertKindName& a, const InsertKindName& b) { return a.m_name == b.m_name; }

  private:
    std::string m_name;
    int index_ = 0;
    bool m_usesLines = false;
};

struct InsertEffect {
    static constexpr std::size_t lineLength = 32768; // a power of two: every index is masked
    static constexpr std::int64_t lineMask = 32767;

    InsertKindName kind;
    double amount = 0.5; // 0..1
    double speed = 0.4;  // 0..1

    // Running state; InsertEffect::reset clears it.
    std::array<double, 8> filterMemory{};
    double phase = 0;
    double follower = 0;
    std::array<double, 4> memory{};
    double feedbackLeft = 0, feedbackRight = 0;
    // Made by the first kind that needs them and kept afterwards, whatever kind the slot later holds.
    std::vector<double> lineLeft, lineRight;
    std::int64_t writeCounter = 0;
    double heldLeft = 0, heldRight = 0;
    double holdCounter = 0;
    double gain = 1;

    // Stores a different kind and clears the running state; the knobs stay. The lines a kind needs are made
    // here, between blocks, so that processing never allocates for a slot set this way.
    void setKind(const std::string& next);
    void copyFrom(const InsertEffect& other);
    // Clears the running state of the slot; the kind and the knobs stay.
    void reset();
    // One stereo block in place at `sampleRate`; "none" and unknown kinds leave it unchanged.
    void process(double* left, double* right, std::size_t frames, double sampleRate);

  private:
    void ensureLines();
};

} // namespace brovane::synth_engine
