/*
 * Writes a StyleFixture out as the bytes of a Pa4X style: a data payload with patterns and
 * elements, and a settings payload with tempo, track Sounds and single-touch settings.
 * elementChunk and eventStream supply the parts of the data payload, and styleItem wraps both
 * payloads as the two entries of one bank item. An element's references do not hold their pattern
 * numbers; these stand in one table that dataPayload fills in the order in which the references
 * are written, so the two orders must stay the same. The event helpers make events in any order,
 * as they are sorted when encoded.
 */
#include "testing/style_fixtures.h"

#include "app/formats/style_content.h"

#include <algorithm>

namespace brovane::testing {

using formats::appendBe16;
using formats::appendBe32;
using formats::appendBytes;
using formats::makeStyleChunk;

namespace {

ByteVector eventStream(std::int64_t length, std::vector<PatternEvent> events)
{
    // The sort is stable, so events on the same tick keep the order in which the fixture lists
    // them.
    std::stable_sort(events.begin(), events.end(),
                     [](const PatternEvent& a, const PatternEvent& b) { return a.tick < b.tick; });
    // Added after the sort, so the end of track stays last even when another event falls on the
    // tick `length`.
    events.push_back(styleMeta(length, formats::kStyleMetaEndOfTrack, {}));
    return formats::encodePatternEvents({length, events});
}

ByteVector chunk(std::uint16_t id, std::uint8_t a0, std::uint8_t a1, const ByteVector& body)
{
    return makeStyleChunk(id, a0, a1, body);
}

// With lo it splits a length over two header bytes: 1536 gives 6 and 0. A length above 65535 loses
// its upper bits.
std::uint8_t hi(std::int64_t v)
{
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t lo(std::int64_t v)
{
    return static_cast<std::uint8_t>(v);
}

// Puts the info chunk first, then the track block, then one 0x0300 chunk for each chord variation.
// The element itself is a 0x0300 chunk as well, so the id alone does not tell the two levels
// apart.
ByteVector elementChunk(const FixtureElement& e)
{
    ByteVector info;
    // One bit for each chord variation, from the lowest up: three variations give 7. The byte has
    // room for eight.
    std::uint8_t mask = 0;
    for (std::size_t k = 0; k < e.chordVariations.size(); ++k)
        mask = static_cast<std::uint8_t>(mask | (1u << k));
    info.push_back(mask);
    // The long form has one more byte after the mask, which moves the meter and the chord table by
    // one; the chunk id below changes with it.
    if (e.longInfo)
        info.push_back(0);
    info.push_back(static_cast<std::uint8_t>(e.meterByte));
    info.push_back(24);
    for (int v : e.chordTable)
        info.push_back(static_cast<std::uint8_t>(v));
    ByteVector tracks;
    // Six bytes for each track, so the eight tracks make the 48-byte block that withTrackBlockTail
    // lengthens.
    for (const FixtureTrack& t : e.tracks)
        for (int v : {t.expression, t.sound.msb, t.sound.lsb, t.sound.program, t.lowKey, t.highKey})
            tracks.push_back(static_cast<std::uint8_t>(v));
    ByteVector body = chunk(e.longInfo ? 0x0100 : 0x0101, 1, 8, info);
    appendBytes(body, chunk(0x0200, 0, 8, tracks));
    for (const FixtureChordVariation& cv : e.chordVariations) {
        std::vector<PatternEvent> commands;
        // Each reference becomes a command 3 at its start and, if it has an end, a command 4
        // there. The index ties both to the pairs of type and track after the stream, so it must
        // be the reference's position in cv.refs. The commands need no order here, since
        // eventStream sorts them.
        for (std::size_t i = 0; i < cv.refs.size(); ++i) {
            const auto index = static_cast<std::uint8_t>(i);
            commands.push_back(styleMeta(cv.refs[i].start, formats::kStyleMetaSequenceCommand, {3, index, 0, 0}));
            if (cv.refs[i].end)
                commands.push_back(styleMeta(*cv.refs[i].end, formats::kStyleMetaSequenceCommand, {4, index, 0, 0}));
        }
        // The two header bytes that hold version and flags in other chunks carry the length of the
        // variation here.
        ByteVector cvBody = chunk(0x0000, hi(cv.length), lo(cv.length), eventStream(cv.length, commands));
        cvBody.push_back(static_cast<std::uint8_t>(cv.refs.size()));
        // Only type and track are written; the pattern number of the reference goes into the table
        // in StyleFixture::dataPayload.
        for (const FixtureRef& r : cv.refs) {
            cvBody.push_back(r.type);
            cvBody.push_back(r.track);
        }
        appendBytes(body, chunk(0x0300, 0, 8, cvBody));
    }
    return chunk(0x0300, 0, 0, body);
}

// The bytes not set stay zero, including byte 14 between the bank's low byte and the program.
// Single-touch tracks rely on the default volume.
ByteVector trackSettingsBody(int track, SoundAddress sound, int volume = 100)
{
    ByteVector body(66, 0);
    formats::writeBe32(body.data(), static_cast<std::uint32_t>(track));
    body[12] = static_cast<std::uint8_t>(sound.msb);
    body[13] = static_cast<std::uint8_t>(sound.lsb);
    body[15] = static_cast<std::uint8_t>(sound.program);
    body[16] = static_cast<std::uint8_t>(volume);
    body[17] = 64;
    return body;
}

} // namespace

// The second data byte is stored with its top bit set, so velocity 90 becomes 0xDA. The -1 stands
// where a meta event has its type.
PatternEvent styleNoteOn(std::int64_t tick, int key, int velocity)
{
    return {tick,
            formats::kStyleKindNoteOn,
            {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity | 0x80)},
            -1,
            {}};
}

PatternEvent styleNoteOff(std::int64_t tick, int key, int velocity)
{
    return {tick,
            formats::kStyleKindNoteOff,
            {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity | 0x80)},
            -1,
            {}};
}

PatternEvent styleControl(std::int64_t tick, int controller, int value)
{
    return {tick,
            formats::kStyleKindControl,
            {static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value | 0x80)},
            -1,
            {}};
}

// The data goes in as given, without the top bit that the note and control helpers set on their
// last byte.
PatternEvent styleMeta(std::int64_t tick, int type, ByteVector data)
{
    return {tick, formats::kStyleKindMeta, std::move(data), type, {}};
}

// The elements are serialised before the pattern section, although they follow it in the payload,
// because the section's table needs the references gathered from them.
ByteVector StyleFixture::dataPayload() const
{
    // Bit n is set when element n has at least one chord variation. With music in elements 0 to 14
    // except 10 the mask is 0x7BFF.
    std::uint16_t mask = 0;
    for (const auto& [index, e] : elements)
        if (!e.chordVariations.empty())
            mask = static_cast<std::uint16_t>(mask | (1u << index));
    ByteVector header;
    header.push_back(static_cast<std::uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    // Retrigger and tension take three bytes, as many as the fixed bytes of the other branch, so
    // the mask stands at the same offset in both forms.
    if (trackParameters) {
        appendBe16(header, trackParameters->retrigger);
        header.push_back(trackParameters->tension);
        appendBe16(header, mask);
        header.push_back(trackParameters->reserved);
        header.insert(header.end(), trackParameters->wrapAround.begin(), trackParameters->wrapAround.end());
    }
    else {
        header.insert(header.end(), {0xAA, 0xA0, 0xF8});
        appendBe16(header, mask);
    }

    ByteVector table;
    appendBe16(table, static_cast<std::uint16_t>(patterns.size()));
    std::vector<int> indexes;
    std::vector<ByteVector> elementChunks;
    for (int i = 0; i < 15; ++i) {
        const auto found = elements.find(i);
        // With maskLayout an element without music gets no chunk and only the mask tells which
        // were left out; otherwise a default element takes its place, so that 15 chunks are
        // written.
        if (maskLayout && (found == elements.end() || found->second.chordVariations.empty()))
            continue;
        const FixtureElement e = found == elements.end() ? FixtureElement{} : found->second;
        // The n-th reference over all elements and variations uses the n-th entry. If the first
        // variation has five references, those of the second start at entry 5.
        for (const FixtureChordVariation& cv : e.chordVariations)
            for (const FixtureRef& r : cv.refs)
                indexes.push_back(r.pattern);
        elementChunks.push_back(elementChunk(e));
    }
    // The count can be written only now, when the loop has seen each reference; it stands between
    // the pattern count and the pattern numbers.
    appendBe16(table, static_cast<std::uint16_t>(indexes.size()));
    for (int index : indexes)
        appendBe16(table, static_cast<std::uint16_t>(index));

    ByteVector section = chunk(0x0100, 0, 8, table);
    for (const FixturePattern& p : patterns) {
        // As in a chord variation, the length sits in the header bytes of the stream's chunk; the
        // tail follows that chunk inside the pattern.
        ByteVector body = chunk(0x0000, hi(p.length), lo(p.length), eventStream(p.length, p.events));
        appendBytes(body, p.tail);
        appendBytes(section, chunk(p.id, 0, 8, body));
    }
    ByteVector top = chunk(0x0100, 3, 8, header);
    appendBytes(top, chunk(0x0200, 0, 0, section));
    for (const ByteVector& e : elementChunks)
        appendBytes(top, e);
    return chunk(rootId, 0, 0, top);
}

// tempoForm decides where the tempo is written, and in which chunks. A fixture without a tempo
// writes 0 in those places.
ByteVector StyleFixture::settingsPayload() const
{
    const auto bpm = static_cast<std::uint16_t>(tempo.value_or(0));
    // The plain form ends here: track Sounds and single-touch settings of the fixture are not
    // written.
    if (tempoForm == TempoForm::plain) {
        ByteVector body(32, 0);
        formats::writeBe16(body.data() + 16, bpm); // payload offset 24
        return chunk(0x0000, 0, 8, body);
    }
    // The short form has six bytes and so no room for the tempo at bytes 6 and 7. The two forms
    // with tempo chunks have the room but leave it zero.
    ByteVector general(tempoForm == TempoForm::shortGeneral ? 6 : 8, 0);
    if (tempoForm == TempoForm::general)
        formats::writeBe16(general.data() + 6, bpm);
    ByteVector list;
    for (int t = 0; t < 8; ++t)
        appendBytes(list, chunk(0x0901, 1, 8,
                                trackSettingsBody(t, trackSounds[static_cast<std::size_t>(t)],
                                                  trackVolumes[static_cast<std::size_t>(t)])));
    ByteVector root = chunk(0x0400, 1, 8, general);
    appendBytes(root, chunk(0x0200, 0, 0, chunk(0x0501, 0, 0, list)));
    // The same tempo is stored three times, at body offsets 5, 19 and 18 of three different
    // chunks. The first and the last share the id 0x0402 and differ in version and in what they
    // hold.
    if (tempoForm == TempoForm::tempoChunks) {
        ByteVector nested(7, 0);
        formats::writeBe16(nested.data() + 5, bpm);
        appendBytes(root, chunk(0x0402, 2, 0, chunk(0x2700, 0, 0, nested)));
        ByteVector copy{1, 1, 1, 1, 1, 1, 1, 1, 'A', 0, 'B', 0, 0, 0, 0, 2, 9, 9, 9, 0, 0, 9};
        formats::writeBe16(copy.data() + 19, bpm);
        appendBytes(root, chunk(0x2000, 1, 0, copy));
        ByteVector main{1, 1, 1, 1, 1, 1, 1, 1, 'T', 'E', 'M', 'P', 0, 0, 5, 5, 5, 5, 0, 0, 5, 5, 5, 5};
        formats::writeBe16(main.data() + 18, bpm);
        appendBytes(root, chunk(0x0402, 1, 0, main));
    }
    if (tempoForm == TempoForm::twoTempoChunks) {
        // The two chunks differ only in the tempo: earlierTempo comes first and the fixture's own
        // tempo last.
        for (const std::uint16_t value : {static_cast<std::uint16_t>(earlierTempo), bpm}) {
            ByteVector body{1, 1, 1, 1, 1, 1, 1, 1, 'T', 'E', 'M', 'P', 0, 0, 5, 5, 5, 5, 0, 0, 5, 5, 5, 5};
            formats::writeBe16(body.data() + 18, value);
            appendBytes(root, chunk(0x0402, 1, 0, body));
        }
    }
    for (std::size_t s = 0; s < singleTouch.size(); ++s) {
        // Four bytes of index, 33 for the name and four more. At most 32 characters are copied, so
        // byte 36 stays zero and ends even a name that was cut.
        ByteVector nameBody(4 + 33 + 4, 0);
        formats::writeBe32(nameBody.data(), static_cast<std::uint32_t>(s));
        std::copy_n(singleTouch[s].first.begin(), std::min<std::size_t>(32, singleTouch[s].first.size()),
                    nameBody.begin() + 4);
        ByteVector body = chunk(0x0F00, 0, 8, nameBody);
        for (int t = 0; t < 4; ++t)
            appendBytes(body,
                        chunk(0x0901, 1, 8, trackSettingsBody(t, singleTouch[s].second[static_cast<std::size_t>(t)])));
        appendBytes(root, chunk(0x0300, 0, 0, chunk(0x0A01, 0, 0, body)));
    }
    return chunk(0x0000, 0, 0, chunk(0x0100, 0, 0, root));
}

formats::KorfItem StyleFixture::item(int slot) const
{
    return styleItem(name, dataPayload(), settingsPayload(), slot);
}

// Makes two entries with the same name and slot, the data as kind 2 and then the settings as kind
// 7.
formats::KorfItem styleItem(const std::string& name, const ByteVector& dataPayload, const ByteVector& settingsPayload,
                            int slot)
{
    const auto entry = [&](std::uint8_t kind, std::uint8_t head0, std::uint8_t head1, const ByteVector& payload) {
        ByteVector record(24, 0);
        // The name is cut at 18 bytes because the kind follows at byte 18; a shorter name leaves
        // zeros behind it.
        std::copy_n(name.begin(), std::min<std::size_t>(18, name.size()), record.begin());
        record[18] = kind;
        record[19] = 17;
        record[20] = static_cast<std::uint8_t>(slot);
        // The stored form is an eight-byte head, whose last four bytes give the payload size, and
        // then the payload.
        ByteVector stored{head0, head1, 0, 0x10};
        appendBe32(stored, static_cast<std::uint32_t>(payload.size()));
        appendBytes(stored, payload);
        return formats::KorfEntry{formats::SharedBytes(std::move(record)), formats::SharedBytes(std::move(stored))};
    };
    formats::KorfItem out;
    out.entries.push_back(entry(2, 0x06, 0x00, dataPayload));
    out.entries.push_back(entry(7, 0x09, 0x01, settingsPayload));
    return out;
}

// A missing MIDI stays missing and is not turned into an empty one, so tests can tell the two
// cases apart.
formats::KstClip fixtureClip(std::optional<std::string> description, std::optional<ByteVector> midiBytes)
{
    std::optional<formats::SharedBytes> midi;
    if (midiBytes)
        midi = formats::SharedBytes(std::move(*midiBytes));
    return formats::KstClip("Bass.pdc", std::move(description), std::move(midi));
}

// Makes a style with many references: four elements of six variations and eleven of two are 46
// variations, and eight tracks in each give 368 references to 12 patterns.
StyleFixture denseStyleFixture()
{
    StyleFixture style;
    style.name = "Dense";
    for (int p = 0; p < 12; ++p) {
        FixturePattern pattern;
        pattern.id = 0x0400;
        pattern.length = 1536;
        // Sixteen notes 96 ticks apart fill the 1536 ticks, each held for 48. Velocities run from
        // 60 to 120 and so stay within seven bits.
        for (int n = 0; n < 16; ++n) {
            pattern.events.push_back(styleNoteOn(n * 96, 36 + p + n % 5, 60 + n * 4));
            pattern.events.push_back(styleNoteOff(n * 96 + 48, 36 + p + n % 5));
        }
        style.patterns.push_back(pattern);
    }
    for (int e = 0; e < 15; ++e) {
        FixtureElement element;
        const int cvs = e < 4 ? 6 : 2;
        for (int c = 0; c < cvs; ++c) {
            FixtureChordVariation cv;
            // The number stays within 1 to 12, and the eight tracks of a variation get eight
            // different patterns.
            for (std::uint8_t t = 0; t < 8; ++t)
                cv.refs.push_back({2, t, 1 + (e + c + t) % 12, 0, {}});
            element.chordVariations.push_back(cv);
        }
        style.elements[e] = element;
    }
    return style;
}

// The renaming comes after item() has written the fixture's own name into the data payload.
// withName returns the renamed entry, so it has to be assigned back.
formats::KorfItem StyleFixture::itemNamed(const std::string& recordName, int slot) const
{
    formats::KorfItem named = item(slot);
    for (formats::KorfEntry& entry : named.entries)
        entry = entry.withName(recordName);
    return named;
}

// The banks keep the order given, and keys are not compared: a key listed twice makes two banks.
formats::SetDocument memoryStyleSet(const std::string& name,
                                    const std::vector<std::pair<std::string, std::vector<formats::KorfItem>>>& banks)
{
    std::vector<formats::StyleBank> styleBanks;
    for (const auto& [key, styles] : banks) {
        formats::StyleBank bank{key, {}, false};
        bank.file.items = styles;
        styleBanks.push_back(std::move(bank));
    }
    return formats::SetDocument(std::nullopt, name, "STYLE", std::move(styleBanks), {}, {});
}

} // namespace brovane::testing
