#pragma once
// The kinds the engine tells apart on its note and block paths, each read once from its text when a zone or a
// setting is made, so a note or a block compares kinds and never text. Unknown texts read as the kind the engine
// has always given them.
#include <string>
#include <string_view>

namespace brovane::synth_engine {

enum class ZoneRole { Main, BendUp, BendDown, Attack, Release, Other };
ZoneRole zoneRoleOf(std::string_view role);

// "off" stops the arpeggiator; any text it does not know plays upwards.
enum class ArpMode { Off, Up, Down, UpDown, Random, Order, Chord };
ArpMode arpModeOf(std::string_view mode);

// The glide curves of the voice settings; any text it does not know glides as "exp".
enum class GlideCurve { Exp, Lin, S, In, Late, Over, Steps };
GlideCurve glideCurveOf(std::string_view curve);

// Which held note a mono part sounds; any text it does not know is "last".
enum class NotePriority { Last, Low, High };
NotePriority notePriorityOf(std::string_view priority);

// What a bend direction does; Other (a text no editor offers) neither bends nor shapes the sound.
enum class BendMode { Pitch, Vibrato, Tremolo, Muted, Osc, Other };
BendMode bendModeOf(std::string_view mode);

// What the lever and aftertouch drive; any text it does not know drives nothing.
enum class LeverMode { None, Vibrato, Pitch, Tremolo, Filter, Muted, Growl };
LeverMode leverModeOf(std::string_view mode);

// The character effect of a zone by its index in the outside engine's zone vector, which tells "drive" from
// "fuzz"; any text it does not know is None.
enum class VoiceEffect {
    None = 0,
    Fold = 1,
    Tube = 2,
    Formant = 3,
    Autowah = 4,
    Stutter = 5,
    Drive = 6,
    Crush = 7,
    Growl = 8,
    Tremolo = 9,
    Ring = 10,
    Vibrato = 11,
    Trill = 12,
    Fuzz = 13,
};
VoiceEffect voiceEffectOf(std::string_view kind);

// A text field with what it names, read by `parse` whenever the text is set. It reads and compares as its text, so
// the places that write and store the text stay as they are.
template <class Value, Value (*parse)(std::string_view)> class ParsedText {
  public:
    ParsedText(const char* text) : m_text(text), value_(parse(m_text)) {}
    ParsedText(std::string text) : m_text(std::move(text)), value_(parse(m_text)) {}

    const std::string& str() const { return m_text; }
    operator const std::string&() const { return m_text; }
    operator std::string_view() const { return m_text; }
    Value value() const { return value_; }
    bool empty() const { return m_text.empty(); }

    friend bool operator==(const ParsedText& a, const char* b) { return a.m_text == b; }
    friend bool operator==(const ParsedText& a, const std::string& b) { return a.m_text == b; }
    friend bool operator==(const ParsedText& a, std::string_view b) { return a.m_text == b; }
    friend bool operator==(const ParsedText& a, const ParsedText& b) { return a.m_text == b.m_text; }

  private:
    std::string m_text;
    Value value_;
};

// The length in beats of an arpeggiator step note value; 0.25 for any other text.
double arpRateBeats(std::string_view rate);

} // namespace brovane::synth_engine
