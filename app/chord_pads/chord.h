// The chord value of the chord pads: a root, a quality, extension names and an optional slash bass, how it is
// spelled as a symbol, which tones it has, and the reader of typed chord symbols.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::chord_pads {

enum class PadQuality { maj, min, dim, sus4, sus2, aug };

inline constexpr std::array<PadQuality, 6> kPadQualities{PadQuality::maj,  PadQuality::min,  PadQuality::dim,
                                                         PadQuality::sus4, PadQuality::sus2, PadQuality::aug};

std::string_view padQualityName(PadQuality quality);
std::optional<PadQuality> padQualityNamed(std::string_view name);

// Pitch-class names of chord symbols: sharps for C# and F#, flats for Eb, Ab and Bb.
inline constexpr std::array<std::string_view, 12> chordRootNames{"C",  "C#", "D",  "Eb", "E",  "F",
                                                                 "F#", "G",  "Ab", "A",  "Bb", "B"};

// The only names an extension set holds, in display order.
inline constexpr std::array<std::string_view, 9> kExtensionNames{"7", "j7", "b9", "9", "#9", "11", "#11", "b13", "13"};
bool isExtensionName(std::string_view name);

class Chord {
  public:
    // Root and bass are reduced into 0..11; a bass on the root is no bass. Unknown and repeated extension names are
    // dropped, the others keep the order given.
    explicit Chord(int root, PadQuality quality = PadQuality::maj, const std::vector<std::string>& extensions = {},
                   std::optional<int> bass = std::nullopt);

    int root() const { return root_; }
    PadQuality quality() const { return m_quality; }
    const std::vector<std::string>& extensions() const { return m_extensions; }
    std::optional<int> bass() const { return m_bass; }
    bool has(std::string_view extension) const;

    struct Changes {
        std::optional<int> root;
        std::optional<PadQuality> quality;
        std::optional<std::vector<std::string>> extensions;
        std::optional<int> bass;
        bool clearBass = false;
    };
    Chord copyWith(const Changes& changes) const;

    std::string symbol() const;
    std::vector<int> intervals() const;
    std::vector<int> pitchClasses() const;
    // The name of a pitch class as this chord spells it: a chord tone by its degree from the root (E7's third is G#,
    // not Ab), any other pitch class by its plain name.
    std::string spell(int pitchClass) const;
    bool hasTension() const;
    bool readsFlatFive() const;
    bool readsSharpFive() const;
    bool isDominantSeventh() const;
    // How well the chord fits a melody's pitch-class weights: chord tones count for it, other notes against it.
    double melodyFit(const std::array<double, 12>& weights) const;

    // The slash bass, else the root.
    int bassPitchClass() const { return m_bass.value_or(root_); }
    // The lowest pitch at or above base - 24 of the bass pitch class.
    int bassPitchFrom(int base) const;
    // The intervals thinned for a voicing of five or more tones: the fifth first, then the root when no slash bass
    // carries it; as pitch classes in interval order.
    std::vector<int> voicingPitchClasses() const;
    // The closed voicing nearest the centre, or voice-led from the previous notes when there are any.
    std::vector<int> closedVoicing(int centre, const std::vector<int>& previousNotes = {}) const;

    friend bool operator==(const Chord& a, const Chord& b);

  private:
    int root_ = 0;
    PadQuality m_quality = PadQuality::maj;
    std::vector<std::string> m_extensions;
    std::optional<int> m_bass;
};

struct ChordHash {
    std::size_t operator()(const Chord& chord) const;
};

std::optional<int> pitchClassOfName(std::string_view name);
std::optional<Chord> parseChordSymbol(std::string_view text);

} // namespace brovane::chord_pads
