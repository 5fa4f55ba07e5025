#include "app/style_ops/song_style.h"

#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/style_names.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/style_structure.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

namespace brovane::style_ops {

using formats::MidiEvent;

std::string_view StyleElementTake::name() const
{
    const auto& names = formats::kStyleElementNames;
    return element >= 0 && element < static_cast<int>(names.size())
               ? std::string_view(names[static_cast<std::size_t>(element)])
               : std::string_view{};
}

namespace {

constexpr int kDrumChannel = 9;
constexpr int kDrumTrack = 0;
constexpr int kPercTrack = 1;
constexpr int kBassTrack = 2;
constexpr int kFirstAccompanimentTrack = 3;
constexpr std::size_t kAccompanimentTracks = 5;
constexpr std::int64_t kOpenNoteTicks = 96;
constexpr std::int64_t kShortestNote = 8;
constexpr std::int64_t kMaxBars = 100000;
constexpr int kBassProgramFirst = 32;
constexpr int kBassProgramLast = 39;
constexpr double kBassKeyBelow = 52;
constexpr double kTonicShare = 0.5;
constexpr int kDrumKitMsb = 120;
constexpr int kSoundMsb = 121;
constexpr int kMinorChordType = 7;
constexpr int kChordTypes = 24;

// Elements by index.
constexpr int kIntro1 = 4;
constexpr int kIntro2 = 5;
constexpr std::array<int, 4> kFills = {6, 7, 13, 14};
constexpr int kEnding1 = 8;
constexpr int kEnding2 = 9;
constexpr int kBreak = 10;
constexpr int kEnding3 = 11;

constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr std::array<const char*, 12> kKeyNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

double correlation(const std::array<double, 12>& w, int k, const std::array<double, 12>& profile)
{
    double meanW = 0;
    double meanP = 0;
    for (int i = 0; i < 12; ++i) {
        meanW += w[static_cast<std::size_t>((k + i) % 12)];
        meanP += profile[static_cast<std::size_t>(i)];
    }
    meanW /= 12;
    meanP /= 12;
    double products = 0;
    double squaresW = 0;
    double squaresP = 0;
    for (int i = 0; i < 12; ++i) {
        const double a = w[static_cast<std::size_t>((k + i) % 12)] - meanW;
        const double b = profile[static_cast<std::size_t>(i)] - meanP;
        products += a * b;
        squaresW += a * a;
        squaresP += b * b;
    }
    if (squaresW == 0 || squaresP == 0)
        return 0;
    return products / std::sqrt(squaresW * squaresP);
}

// Nearest integer of a / b for positive values, halves up.
std::int64_t roundedQuotient(std::int64_t a, std::int64_t b)
{
    return (2 * a + b) / (2 * b);
}

struct Candidate {
    std::int64_t bar = 0;
    double score = 0;
    std::int64_t notes = 0;
};

struct ChannelNotes {
    int channel = 0;
    std::int64_t count = 0;
    std::int64_t keySum = 0;
    double average() const { return static_cast<double>(keySum) / static_cast<double>(count); }
};

MidiEvent metaEvent(std::int64_t tick, int type, std::string_view text)
{
    return {tick, 0xFF, std::vector<int>(text.begin(), text.end()), type};
}

} // namespace

const std::array<int, 24>& percussionKeys()
{
    static const std::array<int, 24> keys{39, 54, 56, 58, 60, 61, 62, 63, 64, 65, 66, 67,
                                          68, 69, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81};
    return keys;
}

SongKey detectSongKey(const std::array<double, 12>& weights)
{
    SongKey best;
    double bestScore = -2;
    for (int k = 0; k < 12; ++k)
        for (const bool minor : {false, true}) {
            const double score = correlation(weights, k, minor ? kMinorProfile : kMajorProfile);
            if (score > bestScore) {
                bestScore = score;
                best = {k, minor};
            }
        }
    return best;
}

SongStyleResult styleFromSong(const formats::MidiFile& song)
{
    if (song.division <= 0)
        throw formats::MidiFormatException("MIDI file without a time division");
    SongStyleResult result;

    // 1. Events, notes, tempo, meter and programs.
    const std::vector<const MidiEvent*> events = formats::stableSortedEvents(song);
    std::vector<SongNote> notes;
    // Per channel and key, the position in `notes` of the note still sounding, or kNone.
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> open(16 * 128, kNone);
    std::array<std::optional<int>, 16> programs;
    bool tempoSeen = false;
    bool meterSeen = false;
    std::int64_t lastTick = 0;
    for (const MidiEvent* event : events) {
        const MidiEvent& e = *event;
        const std::int64_t t = scaleToStyleTicks(e.tick, song.division);
        lastTick = std::max(lastTick, t);
        if (e.isMeta()) {
            if (e.metaType == 0x51 && !tempoSeen && e.data.size() >= 3) {
                tempoSeen = true;
                const std::int64_t micros =
                    (std::int64_t{e.data[0] & 0xFF} << 16) | ((e.data[1] & 0xFF) << 8) | (e.data[2] & 0xFF);
                if (micros > 0)
                    result.tempo =
                        static_cast<int>(std::clamp<std::int64_t>(roundedQuotient(60000000, micros), 30, 250));
            }
            else if (e.metaType == 0x58 && !meterSeen && e.data.size() >= 2) {
                meterSeen = true;
                result.numerator = std::clamp(e.data[0], 1, 16);
                result.denominator = 1 << std::clamp(e.data[1], 1, 4);
            }
            continue;
        }
        const int kind = e.status & 0xF0;
        const int channel = e.status & 0x0F;
        if (e.status >= 0xF0 || e.data.empty())
            continue;
        if (kind == 0xC0) {
            if (!programs[static_cast<std::size_t>(channel)])
                programs[static_cast<std::size_t>(channel)] = e.data[0];
        }
        else if (kind == 0x80 || kind == 0x90) {
            std::size_t& sounding = open[static_cast<std::size_t>(channel * 128 + (e.data[0] & 0x7F))];
            if (kind == 0x90 && e.data.size() >= 2 && e.data[1] > 0) {
                if (sounding != kNone)
                    notes[sounding].end = t;
                notes.push_back({channel, e.data[0] & 0x7F, e.data[1], t, t + kOpenNoteTicks});
                sounding = notes.size() - 1;
            }
            else if (sounding != kNone) {
                SongNote& n = notes[sounding];
                n.end = std::max(t, n.start + kShortestNote);
                sounding = kNone;
            }
        }
    }
    // 2.
    if (notes.empty())
        throw formats::MidiFormatException("Kënga s'ka nota.");

    // 3.
    const std::int64_t bar = std::int64_t{result.numerator} * 1536 / result.denominator;
    const std::int64_t bars = std::clamp<std::int64_t>(lastTick / bar + (lastTick % bar != 0), 1, kMaxBars);

    // 4, 5. Bass and accompaniment channels.
    std::vector<ChannelNotes> channels;
    for (const SongNote& n : notes) {
        if (n.channel == kDrumChannel)
            continue;
        auto found = std::find_if(channels.begin(), channels.end(),
                                  [&](const ChannelNotes& c) { return c.channel == n.channel; });
        if (found == channels.end())
            found = channels.insert(channels.end(), ChannelNotes{n.channel, 0, 0});
        ++found->count;
        found->keySum += n.key;
    }
    std::optional<int> bassChannel;
    double bassAverage = 0;
    for (const ChannelNotes& c : channels) {
        const int program = programs[static_cast<std::size_t>(c.channel)].value_or(0);
        const bool candidate =
            (program >= kBassProgramFirst && program <= kBassProgramLast) || c.average() < kBassKeyBelow;
        if (candidate && (!bassChannel || c.average() < bassAverage)) {
            bassChannel = c.channel;
            bassAverage = c.average();
        }
    }
    std::array<std::optional<int>, 16> trackOf;
    if (bassChannel)
        trackOf[static_cast<std::size_t>(*bassChannel)] = kBassTrack;
    std::vector<ChannelNotes> others;
    for (const ChannelNotes& c : channels)
        if (c.channel != bassChannel)
            others.push_back(c);
    std::stable_sort(others.begin(), others.end(),
                     [](const ChannelNotes& a, const ChannelNotes& b) { return a.count > b.count; });
    for (std::size_t i = 0; i < others.size() && i < kAccompanimentTracks; ++i)
        trackOf[static_cast<std::size_t>(others[i].channel)] = kFirstAccompanimentTrack + static_cast<int>(i);
    if (others.size() > kAccompanimentTracks)
        result.messages.push_back("U morën 5 shoqëruesit që luajnë më shumë; " +
                                  std::to_string(others.size() - kAccompanimentTracks) +
                                  " kanale të tjera u lanë jashtë.");

    // 6. Key.
    std::array<double, 12> weights{};
    for (const SongNote& n : notes)
        if (n.channel != kDrumChannel)
            weights[static_cast<std::size_t>(n.key % 12)] += static_cast<double>(n.end - n.start);
    const SongKey key = detectSongKey(weights);
    result.minor = key.minor;
    const int shift = -key.tonic + (key.tonic > 6 ? 12 : 0);
    const std::string mode = key.minor ? "minor" : "mazhor";
    result.messages.push_back("Tonaliteti i gjetur: " + std::string(kKeyNames[static_cast<std::size_t>(key.tonic)]) +
                              " " + mode + "; stili u çua në C " + mode + ".");

    // 7. Per-bar statistics.
    const auto barCount = static_cast<std::size_t>(bars);
    std::vector<std::int64_t> noteCount(barCount, 0);
    std::vector<std::int64_t> drumCount(barCount, 0);
    std::vector<std::array<double, 12>> pcs(barCount, std::array<double, 12>{});
    for (const SongNote& n : notes) {
        const auto b = static_cast<std::size_t>(std::clamp<std::int64_t>(n.start / bar, 0, bars - 1));
        ++noteCount[b];
        if (n.channel == kDrumChannel)
            ++drumCount[b];
        else
            pcs[b][static_cast<std::size_t>((n.key + shift + 120) % 12)] += static_cast<double>(n.end - n.start);
    }
    std::vector<double> share(barCount, 0);
    const int third = key.minor ? 3 : 4;
    for (std::size_t b = 0; b < barCount; ++b) {
        const double sum = std::accumulate(pcs[b].begin(), pcs[b].end(), 0.0);
        if (sum != 0)
            share[b] = (pcs[b][0] + pcs[b][static_cast<std::size_t>(third)] + pcs[b][7]) / sum;
    }

    // 8.
    std::int64_t first = 0;
    while (noteCount[static_cast<std::size_t>(first)] == 0)
        ++first;
    std::int64_t last = bars - 1;
    while (noteCount[static_cast<std::size_t>(last)] == 0)
        --last;
    const std::int64_t span = last - first + 1;
    std::vector<bool> used(barCount, false);
    const auto addTake = [&](int element, std::int64_t firstBar, std::int64_t count, bool mark) {
        result.takes.push_back({element, firstBar, count});
        if (mark)
            for (std::int64_t b = firstBar; b < firstBar + count && b < bars; ++b)
                used[static_cast<std::size_t>(b)] = true;
    };

    // 9. Intro1 and Ending1.
    const std::int64_t introLen = std::min<std::int64_t>(4, std::max<std::int64_t>(1, span / 4));
    addTake(kIntro1, first, introLen, true);
    const std::int64_t endStart = std::max(first + introLen, last - introLen + 1);
    addTake(kEnding1, endStart, last - endStart + 1, true);

    // 10-12. Variations: the two-bar windows where the tonic triad sounds most.
    std::vector<Candidate> candidates;
    for (std::int64_t l = first + introLen; l + 2 <= endStart; ++l) {
        const auto i = static_cast<std::size_t>(l);
        const std::int64_t n = noteCount[i] + noteCount[i + 1];
        if (n > 0)
            candidates.push_back({l, (share[i] + share[i + 1]) / 2, n});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Candidate> chosen;
    for (const Candidate& c : candidates) {
        if (chosen.size() == 4)
            break;
        const auto i = static_cast<std::size_t>(c.bar);
        if (used[i] || used[i + 1])
            continue;
        chosen.push_back(c);
        used[i] = used[i + 1] = true;
    }
    if (chosen.empty()) {
        chosen.push_back({first, share[static_cast<std::size_t>(first)], noteCount[static_cast<std::size_t>(first)]});
        result.messages.push_back("Kënga është e shkurtër: variacioni u mor nga fillimi.");
    }
    // 13.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Candidate& a, const Candidate& b) { return a.notes < b.notes; });
    for (int m = 0; m < 4; ++m)
        addTake(m, chosen[std::min<std::size_t>(static_cast<std::size_t>(m), chosen.size() - 1)].bar, 2, false);
    if (std::any_of(chosen.begin(), chosen.end(), [](const Candidate& c) { return c.score < kTonicShare; }))
        result.messages.push_back("Disa variacione kanë akorde të tjera brenda: dëgjoji dhe ndryshoji te Style "
                                  "Editor po të duhet.");

    // 14. Fills: the unused bars with the most drums.
    std::vector<std::int64_t> fillBars;
    for (std::int64_t b = first; b <= last; ++b)
        if (!used[static_cast<std::size_t>(b)] && noteCount[static_cast<std::size_t>(b)] > 0)
            fillBars.push_back(b);
    std::stable_sort(fillBars.begin(), fillBars.end(), [&](std::int64_t a, std::int64_t b) {
        return drumCount[static_cast<std::size_t>(a)] > drumCount[static_cast<std::size_t>(b)];
    });
    for (std::size_t m = 0; m < kFills.size(); ++m) {
        const std::int64_t at = fillBars.empty() ? result.takes[m].firstBar : fillBars[m % fillBars.size()];
        addTake(kFills[m], at, 1, true);
    }

    // 15. Break: the quietest bar.
    std::vector<std::int64_t> playing;
    for (std::int64_t b = first; b <= last; ++b)
        if (noteCount[static_cast<std::size_t>(b)] > 0)
            playing.push_back(b);
    std::stable_sort(playing.begin(), playing.end(), [&](std::int64_t a, std::int64_t b) {
        return noteCount[static_cast<std::size_t>(a)] < noteCount[static_cast<std::size_t>(b)];
    });
    addTake(kBreak, playing.front(), 1, true);

    // 16.
    addTake(kIntro2, result.takes[2].firstBar, 2, true);
    addTake(kEnding2, std::max(first, last - 1), std::min<std::int64_t>(span, 2), true);
    addTake(kEnding3, last, 1, true);

    // 17. The marked file.
    const auto& percussion = percussionKeys();
    const auto isPercussion = [&](int k) {
        return std::find(percussion.begin(), percussion.end(), k) != percussion.end();
    };
    std::vector<MidiEvent> out;
    std::int64_t pos = 0;
    for (const StyleElementTake& take : result.takes) {
        const std::string name(elementMarkerNames()[static_cast<std::size_t>(take.element)]);
        out.push_back(metaEvent(pos, 0x06, take.element == kBreak ? name : name + "cv1"));
        const std::int64_t w = take.firstBar * bar;
        const std::int64_t q = take.barCount * bar;
        for (const SongNote& n : notes) {
            if (n.start < w || n.start >= w + q)
                continue;
            int track = 0;
            int k = n.key;
            if (n.channel == kDrumChannel) {
                track = isPercussion(n.key) ? kPercTrack : kDrumTrack;
            }
            else {
                const auto own = trackOf[static_cast<std::size_t>(n.channel)];
                if (!own)
                    continue;
                track = *own;
                k = std::clamp(n.key + shift, 0, 127);
            }
            const int channel = formats::styleTrackChannel(track);
            const std::int64_t on = n.start - w + pos;
            out.push_back({on, 0x90 | channel, {k, n.velocity}, -1});
            out.push_back({std::max(on + kShortestNote, std::min(n.end, w + q - kShortestNote) - w + pos),
                           0x80 | channel,
                           {k, 0},
                           -1});
        }
        pos += q;
    }
    out.push_back(metaEvent(pos, 0x06, "fund"));
    std::stable_sort(out.begin(), out.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    out.push_back({pos, 0xFF, {}, 0x2F});
    result.midiFile.format = 0;
    result.midiFile.division = kStyleTicksPerQuarter;
    result.midiFile.tracks = {{std::move(out)}};

    // 18. Sounds.
    const int drumProgram = programs[kDrumChannel].value_or(0);
    bool drum = false;
    bool perc = false;
    for (const SongNote& n : notes)
        if (n.channel == kDrumChannel)
            (isPercussion(n.key) ? perc : drum) = true;
    if (drum)
        result.sounds[kDrumTrack] = formats::SoundAddress{kDrumKitMsb, 0, drumProgram};
    if (perc)
        result.sounds[kPercTrack] = formats::SoundAddress{kDrumKitMsb, 0, drumProgram};
    for (int channel = 0; channel < 16; ++channel)
        if (const auto track = trackOf[static_cast<std::size_t>(channel)])
            result.sounds[static_cast<std::size_t>(*track)] =
                formats::SoundAddress{kSoundMsb, 0, programs[static_cast<std::size_t>(channel)].value_or(0)};
    return result;
}

formats::KorfItem buildStyleFromSongTakes(const formats::KorfItem& templateStyle, const SongStyleResult& result,
                                          std::string_view name)
{
    formats::KorfItem s = renameStyle(clearMusic(ensureFifteenElements(templateStyle)), name);
    for (int e = 0; e < formats::kStyleElementCount; ++e)
        s = setElementTimeSignature(s, e, result.numerator, result.denominator);
    s = setTrackTypes(s, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}});

    MarkedMidiImport imported = styleFromMarkedMidi(s, result.midiFile);
    if (imported.report.imported.empty()) {
        std::string text;
        for (const std::string& message : imported.report.messages)
            text += (text.empty() ? "" : " ") + message;
        throw formats::MidiFormatException(text);
    }
    s = std::move(imported.style);

    // Original Key/Chord and chord tables. A track whose patterns cannot hold the chord keeps them as they are, and
    // a table ends at its first chord type it does not hold; checked before each write, so one edit does it all.
    const int chord = result.minor ? kMinorChordType : 0;
    s = formats::editStyleVerified(s, [chord](formats::StyleContent& content) {
            for (int e = 0; e < formats::kStyleElementCount; ++e) {
                for (int track = kBassTrack; track < formats::kStyleTrackCount; ++track) {
                    if (!hasChordVariation(content, e, 0))
                        break;
                    if (takesOriginalChord(content, e, 0, track))
                        setOriginalChord(content, e, 0, track, 0, chord);
                }
                for (int type = 0; type < kChordTypes && holdsChordTableEntry(content, e, type); ++type)
                    setChordTableEntry(content, e, type, 0);
            }
        }).item;

    for (int track = 0; track < formats::kStyleTrackCount; ++track)
        if (const auto& sound = result.sounds[static_cast<std::size_t>(track)])
            s = setTrackSettings(s, TrackSettings{std::nullopt, *sound, std::nullopt, std::nullopt}, track);

    formats::ByteVector settings = styleSettingsPayload(s);
    const std::vector<std::size_t> offsets = formats::soundRefOffsets(settings);
    for (std::size_t j = 0; j < 8 && j < offsets.size(); ++j)
        if (const auto& sound = result.sounds[j])
            formats::writeSoundField(settings, offsets[j], formats::SoundFieldForm::settings, *sound);
    s = withSettingsPayload(s, settings);
    return refreshElementMask(withTempo(s, result.tempo));
}

} // namespace brovane::style_ops
