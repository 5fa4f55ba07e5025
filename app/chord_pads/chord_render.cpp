/*
 * Turns chords into clip notes: renderChordSequence voices each chord in turn, handing every
 * voicing on to the next, and renderChordVoicing sounds it once or passes it to renderPattern. The
 * pattern renderer first lays the steps on the bar grid as timed events, with swing and random
 * timing, then sorts them and gives each one its notes, length and velocity. Randomness comes from
 * a generator seeded by the chord's start and the feel's variation, so equal input renders alike.
 * The order of the random draws is therefore part of the result: an added, dropped or moved draw
 * changes the ones after it.
 */
#include "app/chord_pads/chord_render.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace brovane::chord_pads {

namespace {

// Uniform reals in [0, 1) made from the generator's 32-bit outputs by a fixed formula, so that a render repeats
// with every standard library (the library's own real distributions differ between them).
class ChordRandom {
  public:
    // The sum goes through an unsigned type, so a negative start wraps in a defined way. Raising
    // the variation by one moves the seed by 7919, which gives the same passage another
    // performance.
    ChordRandom(std::int64_t start, int variation)
        : m_engine(static_cast<std::mt19937::result_type>(static_cast<std::uint64_t>(start + 7919LL * variation)))
    {
    }
    // The divisor is 2 to the power 32, one more than the largest output, so 1.0 is never reached.
    double next() { return static_cast<double>(m_engine()) / 4294967296.0; }
    // A value in [-range, range), rounded.
    std::int64_t spread(double range) { return std::llround((next() * 2 - 1) * range); }

  private:
    std::mt19937 m_engine;
};

// The lower bound is 1, so a quiet step or a random cut never leaves a note with velocity 0.
int clampVelocity(std::int64_t velocity)
{
    return static_cast<int>(std::clamp<std::int64_t>(velocity, 1, 127));
}

// The % operator keeps the sign of the dividend, which would put times before zero outside the
// bar: -96 in a bar of 1536 gives 1440 here. The divisor must be positive.
std::int64_t positiveModulo(std::int64_t value, std::int64_t divisor)
{
    return ((value % divisor) + divisor) % divisor;
}

// The time includes swing and random timing, while the position is the plain grid place in the
// bar. Accents use the position, so a shifted step keeps the weight of its beat.
struct StepEvent {
    std::int64_t time = 0;
    PatternStep step;
    std::int64_t position = 0;
};

struct Meter {
    std::int64_t beatsPerBar = 1;
    std::int64_t unitDenominator = 4;
    std::int64_t unitTicks = 384;
    std::vector<int> groupStarts;
};

// Derives the meter from tick lengths, with 1536 ticks to a whole note. A beat of 192 and a bar of
// 1344 give 7 beats of denominator 8. The lower bounds of 1 keep the divisions here and the modulo
// in accentFactor away from zero.
Meter meterOf(const ChordRenderSettings& settings)
{
    Meter meter;
    const std::int64_t beat = std::max(settings.beatTicks, 1);
    meter.beatsPerBar = std::max<std::int64_t>(settings.barTicks / beat, 1);
    meter.unitDenominator = std::max<std::int64_t>(1536 / beat, 1);
    meter.unitTicks = 1536 / meter.unitDenominator;
    const auto groups = accentGroupsFor(settings.pattern, settings.feel, static_cast<int>(meter.beatsPerBar),
                                        static_cast<int>(meter.unitDenominator));
    meter.groupStarts = groupStartTicks(groups, static_cast<int>(meter.unitTicks));
    return meter;
}

// Matches exact ticks only, so it must be given grid positions, not shifted times.
bool isGroupStart(const Meter& meter, std::int64_t position)
{
    return std::ranges::find(meter.groupStarts, position) != meter.groupStarts.end();
}

// Accents work by lowering the other steps, so the factor never exceeds 1 for an accent of 0..100.
// At 100 the bar start keeps 1, other group starts get 0.9, other units 0.78 (0.7 above
// denominator 4) and steps between units 0.64. The bar start is tested first because it is
// normally a group start too.
double accentFactor(const Meter& meter, int accent, std::int64_t position)
{
    const double a = accent / 100.0;
    if (a == 0 || position == 0)
        return 1;
    if (isGroupStart(meter, position))
        return 1 - 0.1 * a;
    const bool onUnit = position % meter.unitTicks == 0;
    if (meter.unitDenominator <= 4)
        return onUnit ? 1 - 0.22 * a : 1 - 0.36 * a;
    return onUnit ? 1 - 0.3 * a : 1 - 0.36 * a;
}

// Keeps the voicing's own order; a voicing with no more than count notes comes back whole.
std::vector<int> lastOf(const Voicing& voicing, std::size_t count)
{
    if (voicing.size() <= count)
        return voicing;
    return {voicing.end() - static_cast<std::ptrdiff_t>(count), voicing.end()};
}

std::vector<int> reversed(std::vector<int> pitches)
{
    std::ranges::reverse(pitches);
    return pitches;
}

// One cycle of the arpeggio, which the caller repeats. Names other than down, updown and up2 play
// upwards.
std::vector<int> arpeggioOrder(const std::vector<int>& ascending, const std::string& arp)
{
    if (arp == "down")
        return reversed(ascending);
    std::vector<int> out = ascending;
    // The way down leaves out the highest and lowest notes, so neither sounds twice when the cycle
    // repeats: 60, 64, 67 becomes 60, 64, 67, 64. With one or two notes nothing is added, and the
    // min keeps resize from padding with zeros.
    if (arp == "updown") {
        auto down = reversed(ascending);
        if (!down.empty())
            down.erase(down.begin());
        down.resize(std::min(down.size(), ascending.size() >= 2 ? ascending.size() - 2 : 0));
        out.insert(out.end(), down.begin(), down.end());
    }
    else if (arp == "up2") {
        for (int pitch : ascending)
            if (pitch + 12 <= 127)
                out.push_back(pitch + 12);
    }
    return out;
}

// The notes a step letter sounds, in the order they start, and the ticks between two of them.
std::pair<std::vector<int>, double> notesOfLetter(char letter, const Voicing& voicing,
                                                  const std::vector<int>& ascending, const std::vector<int>& arpeggio,
                                                  std::size_t& counter, double q)
{
    // Needs at least one note; renderPattern returns early on an empty voicing.
    const int lowest = ascending.front();
    // An octave below the lowest note, unless that falls under 21: 33 gives 21, but 32 stays 32.
    const int bassNote = lowest - 12 < 21 ? lowest : lowest - 12;
    switch (letter) {
    case 'D':
    case 'd':
        return {voicing, q};
    case 'U':
    case 'u':
        // Up strokes run through at most the last four notes backwards, a little faster than down
        // strokes, yet at least one tick apart even when the string delay is 0.
        return {reversed(lastOf(voicing, 4)), std::max(0.7 * q, 1.0)};
    case 'x':
        return {voicing, q / 2};
    case 'g':
        return {reversed(lastOf(voicing, 3)), q / 2};
    case 'K':
        return {lastOf(voicing, 4), q / 2};
    case 'S':
    case 'P':
    case 'G':
    case 'C':
        return {voicing, 0};
    case 'c':
        // Leaves out the lowest note, the one that b plays, but a single-note chord still sounds.
        return {ascending.size() > 1 ? std::vector<int>(ascending.begin() + 1, ascending.end()) : ascending, 0};
    case 'a':
        // Only this letter advances the counter, so rests and other letters in between do not skip
        // arpeggio notes.
        return {{arpeggio[counter++ % arpeggio.size()]}, 0};
    case 'b':
        return {{lowest}, 0};
    case 'B':
        return {{bassNote}, 0};
    case 'F':
        return {{bassNote + 7}, 0};
    case 't':
        return {{ascending.back()}, 0};
    default:
        break;
    }
    // Digits count chord tones from the lowest and wrap around: 3 in a three-note chord is the
    // lowest again.
    if (letter >= '0' && letter <= '9')
        return {{ascending[static_cast<std::size_t>(letter - '0') % ascending.size()]}, 0};
    return {{}, 0};
}

} // namespace

// Moves the whole chord by one shared shift, so a strum keeps its shape apart from the clamping,
// while each note gets its own velocity change. Notes stay within start..start + length, which
// needs a length of at least 1 for the clamp bounds to be in order.
void humanizeChordNotes(std::vector<ClipNote>& notes, const StrumFeel& feel, std::int64_t start, std::int64_t length)
{
    if (feel.timing < 1 && feel.velVar < 1)
        return;
    ChordRandom random(start, feel.variation);
    const std::int64_t shift = feel.timing >= 1 ? random.spread(feel.timing) : 0;
    const std::int64_t end = start + length;
    for (auto& note : notes) {
        note.start = std::clamp(note.start + shift, start, end - 1);
        note.length = std::max<std::int64_t>(std::min(note.length, end - note.start), 1);
        if (feel.velVar >= 1)
            note.velocity = clampVelocity(note.velocity + random.spread(feel.velVar));
    }
}

std::vector<ClipNote> renderPattern(const ChordRenderSettings& settings, const Voicing& voicing, std::int64_t start,
                                    std::int64_t length)
{
    const auto steps = settings.pattern.expandedSteps();
    const std::int64_t stepTicks = settings.stepTicks;
    if (voicing.empty() || length < 1 || stepTicks < 1 || steps.empty())
        return {};
    const StrumFeel& feel = settings.feel;
    ChordRandom random(start, feel.variation);
    const Meter meter = meterOf(settings);
    const std::int64_t barTicks = std::max(settings.barTicks, 1);
    const bool guitarPattern = settings.pattern.group == PatGroup::guitar;
    const std::int64_t end = start + length;

    std::vector<StepEvent> events;
    for (std::int64_t t = start; t < end; t += stepTicks) {
        // Steps are counted from the bar line, not the chord's start, and the pattern begins anew
        // in every bar. A chord starting at tick 768 with steps of 192 in a 1536 bar begins at
        // step 4.
        const std::int64_t p = positiveModulo(t, barTicks);
        const std::int64_t k = p / stepTicks;
        PatternStep step = steps[static_cast<std::size_t>(k) % steps.size()];
        // A hold makes no event, so the note before it rings on. A rest does make one, silent but
        // marking where that note ends.
        if (step.letter == '-')
            continue;
        if (guitarPattern && feel.ghost && step.letter == '.') {
            step = {'g', 32, 25};
        }
        else if (guitarPattern && feel.chuck && std::string_view("DdUu").find(step.letter) != std::string_view::npos) {
            // In simple meters the chuck falls on units that do not start a group: beats 2 and 4
            // for 2+2. From denominator 8 on it falls on the group starts after the first, ticks
            // 384 and 768 for 2+2+3 in eighths.
            const bool chucked = meter.unitDenominator < 8 ? p % meter.unitTicks == 0 && !isGroupStart(meter, p)
                                                           : p != 0 && isGroupStart(meter, p);
            if (chucked) {
                step.letter = 'x';
                step.lengthPercent = 33;
            }
        }
        std::int64_t e = t;
        // Delays the odd steps of the bar: swing 66 with steps of 192 moves them by 0.32 * 192,
        // rounded to 61 ticks.
        if (feel.swing > 50 && k % 2 == 1)
            e = t + std::llround((2.0 * feel.swing / 100 - 1) * static_cast<double>(stepTicks));
        if (feel.timing > 0 && step.letter != '.')
            e += random.spread(feel.timing);
        events.push_back({std::clamp(e, start, end - 1), std::move(step), p});
    }
    // Random timing can carry a step past its neighbour, and lengths are measured to the next
    // event. Being stable, the sort leaves events on the same tick in step order; the last of them
    // sounds and the earlier ones have no room.
    std::ranges::stable_sort(events, {}, &StepEvent::time);

    // Strums follow the voicing's order, while bass, top, digit and arpeggio notes are picked by
    // height, hence the sorted copy.
    std::vector<int> ascending = voicing;
    std::ranges::sort(ascending);
    const auto arpeggio = arpeggioOrder(ascending, settings.pattern.arp);
    std::size_t counter = 0;
    std::vector<ClipNote> notes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        if (event.step.letter == '.')
            continue;
        const std::int64_t next = i + 1 < events.size() ? events[i + 1].time : end;
        const std::int64_t available = next - event.time;
        if (available < 1)
            continue;
        // A length percent is taken of the step but never runs into the next event: 33 percent of
        // 192 is 63 ticks, or less if the next event is nearer.
        const std::int64_t noteLength =
            event.step.lengthPercent < 1
                ? available
                : std::max<std::int64_t>(std::min(available, stepTicks * event.step.lengthPercent / 100), 1);
        const double base = settings.velocity * event.step.velocity / 100.0;
        const int velocity = clampVelocity(std::llround(base * accentFactor(meter, feel.accent, event.position)));
        double q = settings.stringDelay * settings.pattern.strumMul;
        // One draw for the whole stroke keeps its notes evenly spaced. A variation of 50 scales
        // the delay by 0.5 to 1.5.
        if (feel.strumVar > 0)
            q *= (random.next() * 2 - 1) * feel.strumVar / 100.0 + 1;
        q = std::max(q, 0.0);
        const auto [pitches, spread] = notesOfLetter(event.step.letter, voicing, ascending, arpeggio, counter, q);
        for (std::size_t n = 0; n < pitches.size(); ++n) {
            // Late strings start at the last tick of the note at the latest, and the offset is
            // taken off their length, so all notes of a stroke end together.
            const std::int64_t offset = std::min<std::int64_t>(std::llround(static_cast<double>(n) * spread),
                                                               std::max<std::int64_t>(noteLength - 1, 0));
            ClipNote note{event.time + offset, std::max<std::int64_t>(noteLength - offset, 1), pitches[n], velocity,
                          64};
            if (feel.velVar >= 1)
                note.velocity = clampVelocity(note.velocity + random.spread(feel.velVar));
            notes.push_back(note);
        }
    }
    return notes;
}

// Pattern mode returns before humanizeChordNotes because renderPattern already applies timing and
// velocity changes itself. Otherwise each note sounds once, with the guitar's notes started
// stringDelay ticks apart.
std::vector<ClipNote> renderChordVoicing(const ChordRenderSettings& settings, const Voicing& voicing,
                                         std::int64_t start, std::int64_t length)
{
    if (voicing.empty() || length < 1)
        return {};
    if (settings.mode == PadMode::pattern)
        return renderPattern(settings, voicing, start, length);
    std::vector<ClipNote> notes;
    for (std::size_t i = 0; i < voicing.size(); ++i) {
        const std::int64_t delay =
            settings.player == PadPlayer::guitar ? static_cast<std::int64_t>(i) * settings.stringDelay : 0;
        const std::int64_t offset = std::min(delay, std::max<std::int64_t>(length - 1, 0));
        notes.push_back({start + offset, std::max<std::int64_t>(length - offset, 1), voicing[i],
                         clampVelocity(settings.velocity), 64});
    }
    humanizeChordNotes(notes, settings.feel, start, length);
    return notes;
}

// Chords beyond the end of timings fall back to the even grid, counted by their index: with two
// timings, the third chord starts at start + 2 * chordLength.
RenderedChords renderChordSequence(const ChordRenderSettings& settings, const std::vector<Chord>& chords,
                                   std::int64_t start, std::int64_t chordLength, const std::optional<Voicing>& previous,
                                   const std::vector<ChordTiming>& timings)
{
    RenderedChords out;
    out.lastVoicing = previous;
    for (std::size_t j = 0; j < chords.size(); ++j) {
        const ChordTiming timing = j < timings.size()
                                       ? timings[j]
                                       : ChordTiming{start + static_cast<std::int64_t>(j) * chordLength, chordLength};
        Voicing voicing = voicingFor(settings.player, chords[j], settings.octave, out.lastVoicing);
        auto notes = renderChordVoicing(settings, voicing, timing.start, timing.length);
        out.notes.insert(out.notes.end(), notes.begin(), notes.end());
        // Kept for the next chord's voicingFor and returned at the end, so a later call can go on
        // from it. With no chords the caller's previous voicing comes back unchanged.
        out.lastVoicing = std::move(voicing);
    }
    return out;
}

} // namespace brovane::chord_pads
