#include "app/convert/kst_style_to_pa4x.h"

#include "app/convert/clip_parameters.h"
#include "app/convert/pa5x_scene_tables.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/style_names.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/style_structure.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace brovane::convert {

namespace {

using formats::KorfItem;
using formats::KstClip;
using formats::KstElement;
using formats::NoteClip;

constexpr std::int64_t kLengthFieldMax = 0xFFFF;
constexpr int kChordTypeCount = 24;
constexpr std::size_t kOriginalChordBytes = 2; // recorded chord type, then root, at the start of a pattern's tail
constexpr std::string_view kClosingNote =
    "Tingujt e Pa5X u vendosën me të njëjtat numra MSB/LSB/PC; tingujt që s'ekzistojnë në Pa4X duhen zgjedhur me "
    "dorë te Style Editor.";

bool inMidiRange(int v)
{
    return v >= 0 && v <= 127;
}

// Counted on the clip's parsed tracks in place: a copy of all its events for each question cost more than the count.
int clipNoteCount(const KstClip& clip)
{
    const auto midi = clip.midiFile();
    std::size_t count = 0;
    if (midi)
        for (const formats::MidiTrack& track : midi->tracks)
            count += static_cast<std::size_t>(
                std::count_if(track.events.begin(), track.events.end(), style_ops::isSoundingNoteOn));
    return static_cast<int>(count);
}

bool clipHasNotes(const KstClip& clip)
{
    const auto midi = clip.midiFile();
    return midi && std::any_of(midi->tracks.begin(), midi->tracks.end(), [](const formats::MidiTrack& track) {
               return std::any_of(track.events.begin(), track.events.end(), style_ops::isSoundingNoteOn);
           });
}

int midiTrackCount(const KstClip& clip)
{
    const auto midi = clip.midiFile();
    return midi ? static_cast<int>(midi->tracks.size()) : 0;
}

std::int64_t wholeBarsCovering(std::int64_t length, std::int64_t bar)
{
    return bar * ((length + bar - 1) / bar);
}

// One clip of an element that the conversion writes: its track and, per chord type, its variation number.
struct UsedClip {
    const KstClip* clip = nullptr;
    int track = 0;
    std::array<int, kChordTypeCount> variations{};
};

// The variation numbers the used clips play for each chord type, gathered into at most `capacity` distinct lists;
// each list is one Pa4X chord variation.
struct Combinations {
    std::vector<std::vector<int>> lists;          // per chord variation, a variation number per used clip
    std::array<int, kChordTypeCount> cvOfChord{}; // chord type -> chord variation
};

Combinations gatherCombinations(const std::vector<UsedClip>& used, int capacity, const std::string& elementName,
                                StyleConversionReport& report)
{
    Combinations out;
    std::map<std::string, int> seen;
    for (int j = 0; j < kChordTypeCount; ++j) {
        std::vector<int> list;
        std::string key;
        for (const UsedClip& u : used) {
            const int n = u.variations[static_cast<std::size_t>(j)];
            list.push_back(n);
            key += (key.empty() ? "" : ",") + std::to_string(n);
        }
        if (const auto found = seen.find(key); found != seen.end()) {
            out.cvOfChord[static_cast<std::size_t>(j)] = found->second;
        }
        else if (static_cast<int>(out.lists.size()) < capacity) {
            const int index = static_cast<int>(out.lists.size());
            seen.emplace(key, index);
            out.lists.push_back(std::move(list));
            out.cvOfChord[static_cast<std::size_t>(j)] = index;
        }
        else {
            report.notConverted.push_back(elementName + ": akordi " +
                                          std::string(formats::kKstChordTypeNames[static_cast<std::size_t>(j)]) +
                                          " s'ka vend te Pa4X (max " + std::to_string(capacity) + " Chord Variations)");
            out.cvOfChord[static_cast<std::size_t>(j)] = capacity - 1;
        }
    }
    return out;
}

// The greatest tick of the MIDI track that variation `n` plays, at 384 ticks per quarter.
std::int64_t variationTrackLength(const KstClip& clip, int n)
{
    const auto midi = clip.midiFile();
    if (!midi || midi->tracks.empty())
        return 0;
    const int count = static_cast<int>(midi->tracks.size());
    const int index = count >= 3 ? std::clamp(n, 1, count - 1) : count - 1;
    std::int64_t last = 0;
    for (const formats::MidiEvent& e : midi->tracks[static_cast<std::size_t>(index)].events)
        last = std::max(last, e.tick);
    return style_ops::scaleToStyleTicks(last, midi->division);
}

// The events of the clips' variation tracks that a Pa4X pattern cannot hold, counted over what the conversion wrote.
struct LeftOutEvents {
    int programChanges = 0;
    int polyPressure = 0;
    int bankSelects = 0; // CC0 and CC32: the track's Sound comes from the clip's set-up, not from its patterns
    int systemMessages = 0;
    int total() const { return programChanges + polyPressure + bankSelects + systemMessages; }
};

// The channel events besides notes that the source plays in the chord variation: control changes, channel after
// touch and pitch bend, at 384 per quarter with the set-up bar taken off (those inside it move to 0, where they set
// the pattern's state as the clip does before its first bar), those at or past `length` left out; what a pattern
// cannot hold is counted in `left`.
std::vector<formats::PatternEvent> variationChannelEvents(const formats::MidiFile& midi,
                                                          const style_ops::SmfTrackSummary& source, std::int64_t length,
                                                          std::int64_t lead, LeftOutEvents& left)
{
    std::vector<formats::PatternEvent> events;
    for (const formats::MidiEvent& e : midi.tracks.at(static_cast<std::size_t>(source.trackIndex)).events) {
        if (e.isMeta() || e.status < 0x80)
            continue;
        const std::int64_t tick = std::max<std::int64_t>(0, style_ops::scaleToStyleTicks(e.tick, midi.division) - lead);
        if (tick >= length)
            continue;
        if (e.status >= 0xF0) {
            ++left.systemMessages;
            continue;
        }
        if ((e.status & 0x0F) != source.channel)
            continue;
        switch (e.status & 0xF0) {
        case 0x80:
        case 0x90:
            continue;
        case 0xA0:
            ++left.polyPressure;
            continue;
        case 0xC0:
            ++left.programChanges;
            continue;
        case 0xB0:
            if (!e.data.empty() && (e.data[0] == 0 || e.data[0] == 32)) {
                ++left.bankSelects;
                continue;
            }
            break;
        default:
            break;
        }
        if (std::optional<formats::PatternEvent> event = style_ops::styleEventOfChannelMessage(e, tick))
            events.push_back(std::move(*event));
    }
    return events;
}

// The notes and channel events variation `n` of the clip plays in a chord variation `length` ticks long, the set-up
// bar cut off.
std::optional<NoteClip> variationNotes(const KstClip& clip, int n, std::int64_t length, std::int64_t lead,
                                       LeftOutEvents& left)
{
    const std::optional<formats::MidiFile> midi = clip.variationMidiFile(n);
    if (!midi)
        return std::nullopt;
    const std::vector<style_ops::SmfTrackSummary> sources = style_ops::listSmfTracks(*midi);
    if (sources.empty())
        return std::nullopt;
    const auto busiest = std::max_element(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
        return a.noteCount < b.noteCount; // the first of equal counts stays the maximum
    });
    NoteClip full{length + lead, style_ops::smfTrackNotes(*midi, *busiest, length + lead), {}};
    NoteClip shifted = style_ops::shiftEditorTrack(full, -lead);
    shifted.length = length;
    shifted.events = variationChannelEvents(*midi, *busiest, length, lead, left);
    return shifted;
}

class StyleConverter {
  public:
    StyleConverter(const formats::KstStyle& style, const KorfItem& templateStyle)
        : m_kst(style), m_style(style_ops::ensureFifteenElements(templateStyle))
    {
    }

    Pa4xStyleConversion run(std::string_view name)
    {
        gatherTrackTypes();
        m_style = style_ops::setTrackTypes(m_style, m_types);
        std::set<int> taken;
        for (const KstElement& element : m_kst.elements) {
            const std::optional<int> t = sceneElementIndex(element.name);
            const bool heard = std::any_of(element.clips.begin(), element.clips.end(), clipHasNotes);
            if (!t) {
                if (heard)
                    m_report.notConverted.push_back(
                        shell::translate("{e}: s'ka element përkatës në Pa4X", {{"e", element.name}}));
                continue;
            }
            if (!taken.insert(*t).second) {
                if (heard)
                    m_report.notConverted.push_back(
                        shell::translate("{e}: vendi te Pa4X u mor nga një element tjetër", {{"e", element.name}}));
                continue;
            }
            convertElement(element, *t);
        }
        finish();
        Pa4xStyleConversion out{style_ops::renameStyle(m_style, name), std::move(m_report)};
        return out;
    }

  private:
    // The first pattern type a clip description names for each track: Var1 first, then every element in order.
    void gatherTrackTypes()
    {
        std::vector<std::string> names{"Var1"};
        for (const KstElement& e : m_kst.elements)
            names.push_back(e.name);
        for (const std::string& wanted : names)
            for (const KstElement& e : m_kst.elements) {
                if (e.name != wanted)
                    continue;
                for (const KstClip& clip : e.clips) {
                    const std::optional<int> track = clipTrackIndex(clip.name());
                    if (!track)
                        continue;
                    if (const std::optional<int> type = style_ops::clipPatternType(clip.description()))
                        m_types.emplace(*track, *type);
                }
            }
    }

    // Whole bars covering `length` within what the length fields hold; a longer one is cut and reported.
    std::int64_t storedLength(std::int64_t length, std::int64_t bar, const std::string& elementName, int cv)
    {
        const std::int64_t most = longestStoredLength(bar);
        if (wholeBarsCovering(length, bar) <= most)
            return length;
        m_report.notConverted.push_back(shell::translate("{e} CV{c}: {n} masa s'nxihen te Pa4X; u mbajtën {k}",
                                                         {{"e", elementName},
                                                          {"c", std::to_string(cv + 1)},
                                                          {"n", std::to_string(wholeBarsCovering(length, bar) / bar)},
                                                          {"k", std::to_string(most / bar)}}));
        return most;
    }

    void convertElement(const KstElement& element, int t)
    {
        m_style = style_ops::setElementTimeSignature(m_style, t, element.meterNumerator, element.meterDenominator);
        const std::int64_t bar = std::max<std::int64_t>(1, std::int64_t{element.meterNumerator} * 1536 /
                                                               std::max(1, element.meterDenominator));
        const std::int64_t lead = formats::leadInTicks(element);

        std::int64_t longest = bar;
        std::vector<UsedClip> used;
        for (const KstClip& clip : element.clips) {
            const std::optional<int> track = clipTrackIndex(clip.name());
            if (!track || !clip.midiFile())
                continue;
            longest = std::max(longest, clip.notePattern().length);
            if (clipHasNotes(clip))
                used.push_back({&clip, *track, clip.chordTypeVariations()});
        }
        const std::int64_t elementLength = std::max(bar, wholeBarsCovering(longest, bar) - lead);

        const Combinations combos =
            gatherCombinations(used, style_ops::chordVariationCapacity(t), element.name, m_report);
        std::vector<std::int64_t> lengths;
        for (std::size_t k = 0; k < combos.lists.size(); ++k) {
            std::int64_t m = 0;
            for (std::size_t c = 0; c < used.size(); ++c)
                m = std::max(m, variationTrackLength(*used[c].clip, combos.lists[k][c]));
            const std::int64_t length = m < 1 ? elementLength : std::max(bar, wholeBarsCovering(m, bar) - lead);
            lengths.push_back(storedLength(length, bar, element.name, static_cast<int>(k)));
        }

        // Chord variation 0 resets the element: its length, every chord type on it, the used tracks written and the
        // music of the template's other tracks and variations gone.
        std::map<int, NoteClip> first;
        for (std::size_t c = 0; c < used.size(); ++c)
            if (auto notes = variationNotes(*used[c].clip, combos.lists[0][c], lengths[0], lead, m_leftOut)) {
                first[used[c].track] = std::move(*notes);
                m_written.emplace(t, 0, used[c].track);
            }
        m_style = style_ops::setElementLength(m_style, t, lengths[0], first);

        writeLaterVariations(t, used, combos, lengths, lead);
        writeChordTable(t, combos);
        m_style = style_ops::setTrackTypes(m_style, m_types);
        writeOriginalChords(element, t, used, combos);
        for (const UsedClip& u : used)
            m_report.converted.push_back(element.name + " " +
                                         std::string(formats::kStyleTrackNames[static_cast<std::size_t>(u.track)]) +
                                         ": " + std::to_string(clipNoteCount(*u.clip)) + " nota në " +
                                         std::to_string(std::max(1, midiTrackCount(*u.clip) - 1)) + " CV");
        writeSoundsAndExpression(element, t);
    }

    // Chord variations 1 and up, each clip's notes written into its track (emptied when it has none there), in one
    // verified edit: what writeTrackNotes does track by track, with one proof for the element.
    void writeLaterVariations(int t, const std::vector<UsedClip>& used, const Combinations& combos,
                              const std::vector<std::int64_t>& lengths, std::int64_t lead)
    {
        if (combos.lists.size() < 2)
            return;
        std::vector<std::tuple<int, int, NoteClip>> writes; // (chord variation, track, notes)
        for (std::size_t k = 1; k < combos.lists.size(); ++k)
            for (std::size_t c = 0; c < used.size(); ++c) {
                m_written.emplace(t, static_cast<int>(k), used[c].track);
                writes.emplace_back(static_cast<int>(k), used[c].track,
                                    variationNotes(*used[c].clip, combos.lists[k][c], lengths[k], lead, m_leftOut)
                                        .value_or(NoteClip{lengths[k], {}, {}}));
            }
        m_style =
            formats::editStyleVerified(m_style, [&](formats::StyleContent& content) {
                for (const auto& [cv, track, notes] : writes) {
                    const std::int64_t length = lengths[static_cast<std::size_t>(cv)];
                    formats::ChordVariation& v = style_ops::ensureChordVariation(content, t, cv, length);
                    if (v.metaTrack.length != length)
                        style_ops::setChordVariationLength(content, v, length);
                    style_ops::setTrackPattern(content, v, track,
                                               style_ops::patternFromEditorTrack({length, notes.notes, notes.events}));
                }
            }).item;
    }

    // Every entry in one verified edit: the entries never name a variation beyond the element's capacity.
    void writeChordTable(int t, const Combinations& combos)
    {
        if (std::all_of(combos.cvOfChord.begin(), combos.cvOfChord.end(), [](int cv) { return cv == 0; }))
            return;
        m_style = formats::editStyleVerified(m_style, [&](formats::StyleContent& content) {
                      for (int j = 0; j < kChordTypeCount; ++j)
                          if (const int cv = combos.cvOfChord[static_cast<std::size_t>(j)]; cv != 0)
                              style_ops::setChordTableEntry(content, t, j, cv);
                  }).item;
    }

    // Every Original Key/Chord of the element in one verified edit. A track whose patterns have no room for the chord
    // is left as the template has it, as the single write would refuse it before changing anything.
    void writeOriginalChords(const KstElement& element, int t, const std::vector<UsedClip>& used,
                             const Combinations& combos)
    {
        std::vector<std::tuple<int, int, formats::KstChord, std::string>> writes; // (cv, track, chord, refusal line)
        for (std::size_t k = 0; k < combos.lists.size(); ++k)
            for (std::size_t c = 0; c < used.size(); ++c) {
                const int track = used[c].track;
                const auto type = m_types.find(track);
                if ((type != m_types.end() ? type->second : (track < 2 ? 0 : 2)) == 0)
                    continue;
                const int n = combos.lists[k][c];
                const std::string label =
                    element.name + " " + std::string(formats::kStyleTrackNames[static_cast<std::size_t>(track)]);
                const std::optional<std::string> words = pa5xChordVariationChord(*used[c].clip, n);
                const std::optional<formats::KstChord> chord =
                    words ? used[c].clip->chordVariationChord(n) : std::nullopt;
                if (words && !chord)
                    m_report.notes.push_back(label + ": Original Chord \"" + *words + "\" nuk njihet; u vendos C Maj.");
                writes.emplace_back(static_cast<int>(k), track, chord.value_or(formats::KstChord{}),
                                    chord ? label + ": Original Chord nuk kaloi." : std::string());
            }
        if (writes.empty())
            return;
        std::vector<std::string> refused;
        m_style = formats::editStyleVerified(m_style, [&](formats::StyleContent& content) {
                      refused.clear(); // the frame may run the edit a second time
                      for (const auto& [cv, track, chord, refusal] : writes) {
                          if (!hasRoomForChord(content, t, cv, track)) {
                              if (!refusal.empty())
                                  refused.push_back(refusal);
                              continue;
                          }
                          style_ops::setOriginalChord(content, t, cv, track, chord.root, chord.type);
                      }
                  }).item;
        m_report.notes.insert(m_report.notes.end(), refused.begin(), refused.end());
    }

    // Every pattern the track plays in the chord variation holds the two chord bytes.
    static bool hasRoomForChord(const formats::StyleContent& content, int t, int cv, int track)
    {
        if (!style_ops::hasChordVariation(content, t, cv))
            return false;
        const formats::ChordVariation& v = style_ops::chordVariationAt(content, t, cv);
        return std::all_of(v.refs.begin(), v.refs.end(), [&](const formats::TrackPatternRef& ref) {
            if (ref.track != track)
                return true;
            return ref.poolIndex >= 1 && static_cast<std::size_t>(ref.poolIndex) <= content.patternPool.size() &&
                   content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].tail.size() >= kOriginalChordBytes;
        });
    }

    // The Sound and expression of every clip of the element, written and proven together.
    void writeSoundsAndExpression(const KstElement& element, int t)
    {
        std::vector<std::tuple<int, int, style_ops::TrackSettings>> writes;
        for (const KstClip& clip : element.clips) {
            const std::optional<int> track = clipTrackIndex(clip.name());
            if (!track)
                continue;
            style_ops::TrackSettings settings;
            if (const auto sound = clip.programSelection();
                sound && inMidiRange(sound->msb) && inMidiRange(sound->lsb) && inMidiRange(sound->program))
                settings.sound = *sound;
            if (const auto expression = clip.controllerValue(11); expression && inMidiRange(*expression))
                settings.expression = *expression;
            if (settings.sound || settings.expression)
                writes.emplace_back(t, *track, settings);
        }
        if (writes.empty())
            return;
        style_ops::TrackSettingsBatchResult written = style_ops::setTrackSettingsBatch(m_style, writes);
        if (!written.problems.empty())
            throw shell::UserError(written.problems.front().text);
        m_style = std::move(written.style);
    }

    void finish()
    {
        m_style = style_ops::forEachChordVariation(m_style, [&](int element, int cv, int track) {
            return m_written.count({element, cv, track}) > 0;
        });
        m_style = style_ops::refreshElementMask(m_style);
        if (m_kst.tempo) {
            try {
                m_style = style_ops::withTempo(m_style, *m_kst.tempo);
            }
            catch (const std::exception& e) {
                m_report.notes.push_back(shell::translate(
                    "Tempo nuk kaloi: {e}", {{"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
            }
        }
        try {
            m_style = applyPa5xTrackParameters(m_style, m_kst);
        }
        catch (const std::exception& e) {
            m_report.notes.push_back(shell::translate("Parametrat e track-eve nuk kaluan: {e}",
                                                      {{"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
        }
        if (m_leftOut.total() > 0)
            m_report.notConverted.push_back(shell::translate(
                "Ngjarje që s'kaluan te Pa4X: Program Change {p}, Poly After Touch {a}, Bank Select {b}, SysEx {x} "
                "(kalojnë notat, Control Change, After Touch dhe Pitch Bend).",
                {{"p", std::to_string(m_leftOut.programChanges)},
                 {"a", std::to_string(m_leftOut.polyPressure)},
                 {"b", std::to_string(m_leftOut.bankSelects)},
                 {"x", std::to_string(m_leftOut.systemMessages)}}));
        m_report.notes.push_back(shell::translate(kClosingNote));
    }

    const formats::KstStyle& m_kst;
    KorfItem m_style;
    StyleConversionReport m_report;
    std::map<int, int> m_types;                    // track -> pattern type named by the clips
    std::set<std::tuple<int, int, int>> m_written; // (element, chord variation, track)
    LeftOutEvents m_leftOut;
};

} // namespace

std::int64_t longestStoredLength(std::int64_t bar)
{
    return std::max<std::int64_t>(1, kLengthFieldMax / bar) * bar;
}

Pa4xStyleConversion convertKstStyleToPa4x(const formats::KstStyle& style, const formats::KorfItem& templateStyle,
                                          std::string_view name, merge::StyleMarks* marks)
{
    // Each of the conversion's many edits would decode the whole style to prove it; only the style kept is decoded.
    // When that fails, or an edit throws, the conversion runs again with every edit proven on its own, so the error
    // is the one of the edit that broke the style, as if it had never been deferred.
    std::optional<Pa4xStyleConversion> out;
    try {
        const formats::DeferredStyleDecode deferred;
        out = StyleConverter(style, templateStyle).run(name);
    }
    catch (const std::exception&) {
        out.reset();
    }
    if (!out || !formats::styleDecodesWhole(out->style))
        out = StyleConverter(style, templateStyle).run(name);
    if (marks != nullptr)
        marks->setEdited(out->style);
    return std::move(*out);
}

} // namespace brovane::convert
