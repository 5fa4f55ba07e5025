/*
 * Turns written chord symbols into chord values and back, and works out which notes a chord holds
 * and how to spell them. The parser peels off root, slash bass and quality, loops over the
 * remaining tokens and hands its findings to the Chord constructor, which normalises them. Altered
 * fifths are stored as #11 or b13, and two shared predicates decide when these read as b5 or #5,
 * so that symbols, intervals and spelling agree.
 */
#include "app/chord_pads/chord.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace brovane::chord_pads {

namespace {

// Indexed by the numeric value of PadQuality and, in padQualityNamed, in step with kPadQualities,
// so all three must keep the same order.
constexpr std::array<std::string_view, 6> kQualityNames{"maj", "min", "dim", "sus4", "sus2", "aug"};

std::array<int, 3> triadOf(PadQuality quality)
{
    switch (quality) {
    case PadQuality::maj:
        return {0, 4, 7};
    case PadQuality::min:
        return {0, 3, 7};
    case PadQuality::dim:
        return {0, 3, 6};
    case PadQuality::sus4:
        return {0, 5, 7};
    case PadQuality::sus2:
        return {0, 2, 7};
    case PadQuality::aug:
        return {0, 4, 8};
    }
    return {0, 4, 7};
}

// Semitones above the root, folded into one octave, so 13 gives 9. Sevenths are absent because
// their size depends on the chord; intervals() handles them before calling this.
int extensionOffset(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, int>, 7> kOffsets{
        {{"b9", 1}, {"9", 2}, {"#9", 3}, {"11", 5}, {"#11", 6}, {"b13", 8}, {"13", 9}}};
    for (const auto& [extension, offset] : kOffsets)
        if (extension == name)
            return offset;
    return -1;
}

int wrap12(int value)
{
    // The % of a negative value can be negative, so the second step lifts it: -1 becomes 11.
    return ((value % 12) + 12) % 12;
}

bool consume(std::string_view& rest, std::string_view prefix)
{
    if (!rest.starts_with(prefix))
        return false;
    rest.remove_prefix(prefix.size());
    return true;
}

// Stops at the first prefix that matches, so a longer spelling must be listed before its own
// beginning, as with "min", "mi", "m".
bool consumeAny(std::string_view& rest, std::initializer_list<std::string_view> prefixes)
{
    return std::ranges::any_of(prefixes, [&rest](std::string_view prefix) { return consume(rest, prefix); });
}

std::string normalised(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    auto replaceAll = [&out](std::string_view from, std::string_view to) {
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    };
    replaceAll("\u266D", "b");
    replaceAll("\u266F", "#");
    return out;
}

} // namespace

std::string_view padQualityName(PadQuality quality)
{
    return kQualityNames[static_cast<std::size_t>(quality)];
}

std::optional<PadQuality> padQualityNamed(std::string_view name)
{
    for (std::size_t i = 0; i < kQualityNames.size(); ++i)
        if (kQualityNames[i] == name)
            return kPadQualities[i];
    return std::nullopt;
}

bool isExtensionName(std::string_view name)
{
    return std::ranges::find(kExtensionNames, name) != kExtensionNames.end();
}

// Leaves root and bass in 0 to 11 and the extensions free of unknown names and duplicates. A bass
// equal to the root is dropped: root 14 becomes 2, and a bass of 2 then vanishes.
Chord::Chord(int root, PadQuality quality, const std::vector<std::string>& extensions, std::optional<int> bass)
    : root_(wrap12(root)), m_quality(quality)
{
    for (const auto& name : extensions)
        if (isExtensionName(name) && std::ranges::find(m_extensions, name) == m_extensions.end())
            m_extensions.push_back(name);
    if (bass && wrap12(*bass) != root_)
        m_bass = wrap12(*bass);
}

bool Chord::has(std::string_view extension) const
{
    return std::ranges::find(m_extensions, extension) != m_extensions.end();
}

// Goes back through the constructor, so its rules apply again. clearBass wins over a new bass. The
// bass does not move with the root: giving C/G the root 7 makes both equal, and the bass
// disappears.
Chord Chord::copyWith(const Changes& changes) const
{
    std::optional<int> bass = changes.clearBass ? std::nullopt : (changes.bass ? changes.bass : m_bass);
    return Chord(changes.root.value_or(root_), changes.quality.value_or(m_quality),
                 changes.extensions.value_or(m_extensions), bass);
}

bool Chord::hasTension() const
{
    return has("b9") || has("9") || has("#9") || has("11");
}

// Without a tension, #11 stands for a flattened fifth: major with 7 and #11 has tones 0, 4, 6, 10,
// while adding a 9 gives 0, 2, 4, 6, 7, 10. Diminished and augmented triads already have an
// altered fifth.
bool Chord::readsFlatFive() const
{
    return has("#11") && !hasTension() && m_quality != PadQuality::dim && m_quality != PadQuality::aug;
}

// Limited to major chords; a minor chord keeps its perfect fifth beside the b13.
bool Chord::readsSharpFive() const
{
    return has("b13") && !hasTension() && m_quality == PadQuality::maj;
}

bool Chord::isDominantSeventh() const
{
    return m_quality == PadQuality::maj && has("7");
}

std::string Chord::symbol() const
{
    // Working list from which each extension is removed once written, so that the loop below does
    // not write it again.
    std::vector<std::string_view> left(m_extensions.begin(), m_extensions.end());
    auto take = [&left](std::string_view name) {
        auto at = std::ranges::find(left, name);
        if (at == left.end())
            return false;
        left.erase(at);
        return true;
    };
    auto holds = [&left](std::string_view name) { return std::ranges::find(left, name) != left.end(); };
    std::string text(chordRootNames[static_cast<std::size_t>(root_)]);
    if (m_quality == PadQuality::min && holds("7") && readsFlatFive()) {
        text += "m7b5";
        take("7");
        take("#11");
    }
    else if (m_quality == PadQuality::dim && holds("7")) {
        text += "dim7";
        take("7");
    }
    else if (m_quality == PadQuality::min) {
        text += "m";
    }
    else if (m_quality == PadQuality::dim) {
        text += "dim";
    }
    else if (m_quality == PadQuality::aug) {
        text += "aug";
    }
    // A 13 is written as 6 only when there is no seventh, so 13 with 9 gives C6/9, while 7 with 13
    // gives C7/13.
    if (take("7"))
        text += "7";
    else if (take("j7"))
        text += "maj7";
    else if (take("13"))
        text += "6";
    if (m_quality == PadQuality::sus4)
        text += "sus4";
    else if (m_quality == PadQuality::sus2)
        text += "sus2";
    // The fixed order makes the text independent of the order in which extensions were added. The
    // slash matters when reading back: C/9 adds just the ninth, whereas C9 also brings a seventh.
    for (std::string_view name : {"b9", "9", "#9", "11", "#11", "b13", "13"}) {
        if (!holds(name))
            continue;
        text += "/";
        if (name == "#11" && readsFlatFive())
            text += "b5";
        else if (name == "b13" && readsSharpFive())
            text += "#5";
        else
            text += name;
    }
    if (m_bass) {
        text += "/";
        text += chordRootNames[static_cast<std::size_t>(*m_bass)];
    }
    return text;
}

// The set sorts the offsets and merges those that coincide, such as a 9 on a sus2 chord, both 2.
// The bass is not included.
std::vector<int> Chord::intervals() const
{
    std::set<int> tones;
    for (int offset : triadOf(m_quality))
        tones.insert(offset);
    for (const auto& name : m_extensions) {
        if (name == "7")
            tones.insert(m_quality == PadQuality::dim ? 9 : 10);
        else if (name == "j7")
            tones.insert(11);
        else
            tones.insert(extensionOffset(name));
    }
    // The altered fifth replaces the perfect one. A major chord with both #11 and b13 ends up as
    // 0, 4, 6, 8.
    if (readsFlatFive() || readsSharpFive())
        tones.erase(7);
    return {tones.begin(), tones.end()};
}

std::vector<int> Chord::pitchClasses() const
{
    std::vector<int> out;
    for (int offset : intervals())
        out.push_back((root_ + offset) % 12);
    return out;
}

// Picks a letter from the note's role in the chord, then adds the accidentals that bring that
// letter to the pitch. In C minor, pitch 3 has degree 2, so the letter is E at 4, one flat is
// needed and the result is Eb. Pitches outside the chord use the fixed root names.
std::string Chord::spell(int pitchClass) const
{
    const int pc = wrap12(pitchClass);
    const int offset = wrap12(pc - root_);
    const std::vector<int> tones = intervals();
    if (std::find(tones.begin(), tones.end(), offset) == tones.end())
        return std::string(chordRootNames[static_cast<std::size_t>(pc)]);
    const bool minorThird = m_quality == PadQuality::min || m_quality == PadQuality::dim;
    int degree = 0; // letter steps above the root's letter
    switch (offset) {
    case 1:
    case 2:
        degree = 1;
        break;
    case 3:
        degree = minorThird ? 2 : 1;
        break; // a minor third, or the #9 of a major chord
    case 4:
        degree = 2;
        break;
    case 5:
        degree = 3;
        break;
    case 6:
        degree = m_quality == PadQuality::dim || readsFlatFive() ? 4 : 3;
        break; // b5, or #11
    case 7:
        degree = 4;
        break;
    case 8:
        degree = m_quality == PadQuality::aug || readsSharpFive() ? 4 : 5;
        break; // #5, or b13
    case 9:
        degree = m_quality == PadQuality::dim && has("7") ? 6 : 5;
        break; // the bb7 of dim7, or 13
    case 10:
    case 11:
        degree = 6;
        break;
    default:
        break;
    }
    static constexpr std::string_view letters = "CDEFGAB";
    static constexpr std::array<int, 7> naturals{0, 2, 4, 5, 7, 9, 11};
    const std::size_t rootLetter = letters.find(chordRootNames[static_cast<std::size_t>(root_)].front());
    const std::size_t letter = (rootLetter + static_cast<std::size_t>(degree)) % 7;
    int accidental = wrap12(pc - naturals[letter]);
    // Folds 7 to 11 into -5 to -1, choosing flats over a long run of sharps. In Cdim7, pitch 9
    // uses B at 11: wrap12(-2) is 10, then -2, giving Bbb.
    if (accidental > 6)
        accidental -= 12;
    std::string name(1, letters[letter]);
    name += accidental > 0 ? std::string(static_cast<std::size_t>(accidental), '#')
                           : std::string(static_cast<std::size_t>(-accidental), 'b');
    return name;
}

// Extensions compare as sets. Since the constructor admits no duplicates, equal sizes plus finding
// each name of a in b is enough.
bool operator==(const Chord& a, const Chord& b)
{
    if (a.root_ != b.root_ || a.m_quality != b.m_quality || a.m_bass != b.m_bass ||
        a.m_extensions.size() != b.m_extensions.size())
        return false;
    return std::ranges::all_of(a.m_extensions, [&b](const std::string& name) { return b.has(name); });
}

std::size_t ChordHash::operator()(const Chord& chord) const
{
    // Extensions as a bit set, so that their order never changes the hash.
    std::size_t bits = 0;
    for (std::size_t i = 0; i < kExtensionNames.size(); ++i)
        if (chord.has(kExtensionNames[i]))
            bits |= std::size_t{1} << i;
    // Root, quality and bass take 4, 3 and 4 low bits, with the extension bits above them. 15
    // marks a missing bass, as real values stop at 11. Plain D minor gives (2 * 8 + 1) * 16 + 15 =
    // 287.
    return (((bits * 16 + static_cast<std::size_t>(chord.root())) * 8 + static_cast<std::size_t>(chord.quality())) *
            16) +
           static_cast<std::size_t>(chord.bass().value_or(15));
}

// A position in chordRootNames is the pitch class; the aliases add further spellings. Matching is
// case-sensitive, so the parser raises the root letter to upper case first.
std::optional<int> pitchClassOfName(std::string_view name)
{
    for (std::size_t i = 0; i < chordRootNames.size(); ++i)
        if (chordRootNames[i] == name)
            return static_cast<int>(i);
    static constexpr std::array<std::pair<std::string_view, int>, 9> kAliases{
        {{"Db", 1}, {"D#", 3}, {"Gb", 6}, {"G#", 8}, {"A#", 10}, {"Cb", 11}, {"B#", 0}, {"Fb", 4}, {"E#", 5}}};
    for (const auto& [alias, pitchClass] : kAliases)
        if (alias == name)
            return pitchClass;
    return std::nullopt;
}

std::optional<Chord> parseChordSymbol(std::string_view input)
{
    // The views cut from rest point into this string, so it must outlive them.
    const std::string text = normalised(input);
    std::string_view rest(text);
    if (rest.empty())
        return std::nullopt;
    const char letter = rest.front();
    if (!((letter >= 'A' && letter <= 'G') || (letter >= 'a' && letter <= 'g')))
        return std::nullopt;
    std::string rootName(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    rest.remove_prefix(1);
    // An accidental right after the letter belongs to the root, so Cb5 is read as Cb followed by
    // 5, not as C with a flat fifth.
    if (!rest.empty() && (rest.front() == '#' || rest.front() == 'b')) {
        rootName += rest.front();
        rest.remove_prefix(1);
    }
    const auto root = pitchClassOfName(rootName);
    if (!root)
        return std::nullopt;

    std::optional<int> bass;
    if (auto slash = rest.rfind('/'); slash != std::string_view::npos) {
        std::string_view tail = rest.substr(slash + 1);
        // Only a capital letter with at most one accidental counts as a bass, so C/G has one,
        // while C6/9 and C7/b5 keep their tails for the token loop.
        const bool letterBass = !tail.empty() && tail.front() >= 'A' && tail.front() <= 'G' &&
                                (tail.size() == 1 || (tail.size() == 2 && (tail[1] == '#' || tail[1] == 'b')));
        if (letterBass) {
            bass = pitchClassOfName(tail);
            rest = rest.substr(0, slash);
        }
    }

    PadQuality quality = PadQuality::maj;
    bool majorSeventh = false;
    std::vector<std::string> extensions;
    auto add = [&extensions](std::string_view name) {
        if (std::ranges::find(extensions, name) == extensions.end())
            extensions.emplace_back(name);
    };
    // Major spellings are tried before a bare m, which would otherwise eat the start of maj7 and
    // leave aj7. Case matters: CM7 is major, Cm7 minor. A leading - sets the quality here, so C-5
    // is minor, while C7-5 reaches the loop as a flat five.
    if (consumeAny(rest, {"m7b5", "\u00F87", "\u00F8"})) {
        quality = PadQuality::min;
        add("7");
        add("#11");
    }
    else if (consumeAny(rest, {"maj", "Maj", "MA", "\u0394", "M", "j"})) {
        // Only decides which seventh a later number brings, so Cmaj by itself remains a triad.
        majorSeventh = true;
    }
    else if (consumeAny(rest, {"min", "mi", "m", "-"})) {
        quality = PadQuality::min;
    }
    else if (consumeAny(rest, {"dim", "\u00B0", "o"})) {
        quality = PadQuality::dim;
    }
    else if (consumeAny(rest, {"aug", "+"})) {
        quality = PadQuality::aug;
    }

    // Either flag stops 9, 11 and 13 from implying a seventh. separatorSeen stays set to the end,
    // while addSeen lasts until the next number.
    bool separatorSeen = false;
    bool addSeen = false;
    while (!rest.empty()) {
        if (consumeAny(rest, {"/", ",", "("})) {
            separatorSeen = true;
            continue;
        }
        if (consume(rest, ")"))
            continue;
        if (consume(rest, "sus2")) {
            quality = PadQuality::sus2;
            continue;
        }
        if (consume(rest, "sus4") || consume(rest, "sus")) {
            quality = PadQuality::sus4;
            continue;
        }
        if (consume(rest, "add")) {
            addSeen = true;
            continue;
        }
        if (consumeAny(rest, {"maj", "Maj", "M", "\u0394", "j"})) {
            majorSeventh = true;
            continue;
        }
        char accidental = 0;
        if (rest.front() == 'b' || rest.front() == '#' || rest.front() == '+' || rest.front() == '-') {
            accidental = rest.front() == '+' ? '#' : rest.front() == '-' ? 'b' : rest.front();
            rest.remove_prefix(1);
        }
        std::size_t digits = 0;
        // Adjacent digits form one number, so C69 is rejected as 69, whereas C6/9 is accepted.
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 0)
            return std::nullopt;
        const std::string_view number = rest.substr(0, digits);
        rest.remove_prefix(digits);
        const std::string_view seventh = majorSeventh ? "j7" : "7";
        // C9 yields 9 and 7, Cmaj9 yields 9 and j7, and Cadd9 yields 9 alone.
        const bool implied = !separatorSeen && !addSeen;
        const bool has13 = std::ranges::find(extensions, "13") != extensions.end();
        if (accidental == 0 && number == "7") {
            add(seventh);
        }
        else if (accidental == 0 && number == "6") {
            add("13");
        }
        else if (accidental == 0 && number == "9") {
            add("9");
            if (implied && !has13)
                add(seventh);
        }
        else if (accidental == 0 && number == "2") {
            add("9");
        }
        else if (accidental == 0 && number == "4") {
            quality = PadQuality::sus4;
        }
        else if (accidental == 0 && (number == "11" || number == "13")) {
            add(number);
            if (implied)
                add(seventh);
        }
        else if (accidental == 0 && number == "5") {
        }
        else if (accidental == 'b' && number == "9") {
            add("b9");
        }
        else if (accidental == 'b' && number == "5") {
            add("#11");
        }
        else if (accidental == 'b' && number == "13") {
            add("b13");
        }
        else if (accidental == '#' && number == "9") {
            add("#9");
        }
        else if (accidental == '#' && number == "11") {
            add("#11");
        }
        else if (accidental == '#' && number == "5") {
            add("b13");
        }
        else {
            return std::nullopt;
        }
        addSeen = false;
    }
    // C7maj7 collects both sevenths; the major one wins.
    if (std::ranges::find(extensions, "7") != extensions.end() &&
        std::ranges::find(extensions, "j7") != extensions.end())
        std::erase(extensions, std::string("7"));
    return Chord(*root, quality, extensions, bass);
}

} // namespace brovane::chord_pads
