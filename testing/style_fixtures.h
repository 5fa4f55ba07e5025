// Builds Pa4X-family styles for tests: elements with chord variations and track tables, a pattern pool of notes,
// controllers and meta events, and settings with track Sounds, tempo and single-touch settings.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_document.h"
#include "app/formats/sound_address.h"
#include "app/formats/style_events.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

using formats::ByteVector;
using formats::PatternEvent;
using formats::SoundAddress;

PatternEvent styleNoteOn(std::int64_t tick, int key, int velocity);
PatternEvent styleNoteOff(std::int64_t tick, int key, int velocity = 64);
PatternEvent styleControl(std::int64_t tick, int controller, int value);
PatternEvent styleMeta(std::int64_t tick, int type, ByteVector data);

struct FixturePattern {
    std::uint16_t id = 0x0200;
    std::int64_t length = 1536;
    std::vector<PatternEvent> events; // end of track is added
    ByteVector tail{0, 0};
};

struct FixtureRef {
    std::uint8_t type = 1;
    std::uint8_t track = 0;
    int pattern = 1; // 1-based into the pool
    std::int64_t start = 0;
    std::optional<std::int64_t> end; // an end command when given
};

struct FixtureChordVariation {
    std::int64_t length = 1536;
    std::vector<FixtureRef> refs;
};

struct FixtureTrack {
    int expression = 100;
    SoundAddress sound{121, 0, 0};
    int lowKey = 0;
    int highKey = 127;
};

struct FixtureElement {
    int meterByte = 34;
    std::vector<FixtureChordVariation> chordVariations; // numbered 0, 1, ... in the mask
    std::array<int, 24> chordTable{};
    std::array<FixtureTrack, 8> tracks{};
    bool longInfo = false; // info chunk 0x0100 (one more byte) instead of 0x0101
};

// The per-track parameter block after the name in the header (retrigger modes, Tension flags, the element mask,
// one more byte, Wrap Around degrees).
struct FixtureTrackParameters {
    std::uint16_t retrigger = 0;
    std::uint8_t tension = 0;
    std::uint8_t reserved = 0;
    std::array<std::uint8_t, 8> wrapAround{};
};

// Where the settings keep the tempo: a general chunk (0x0400, body offset 6); the plain form (no root, payload
// offset 24); tempo chunks (a 0x0402 of attribute 2 with its copy in a nested 0x2700, a 0x2000 copy whose field lies
// after a second text and a length, and a last 0x0402 whose field follows one text at body offset 18, the main
// field, with the general chunk left at 0); or a general chunk too short to hold it; or two plain 0x0402 chunks
// (the field at body offset 18), the earlier holding `earlierTempo` and the last `tempo`, the general chunk at 0.
enum class TempoForm { general, plain, tempoChunks, shortGeneral, twoTempoChunks };

struct StyleFixture {
    std::string name = "Fixture";
    std::uint16_t rootId = 0x0105;
    bool maskLayout = false;                               // write only the elements that hold music, named by the mask
    std::optional<FixtureTrackParameters> trackParameters; // without: three unnamed bytes and the mask
    std::vector<FixturePattern> patterns;
    std::map<int, FixtureElement> elements; // by index 0..14; the others are written empty (unless maskLayout)
    std::optional<int> tempo = 120;
    TempoForm tempoForm = TempoForm::general;
    int earlierTempo = 0; // only in TempoForm::twoTempoChunks
    std::array<SoundAddress, 8> trackSounds{};
    std::array<int, 8> trackVolumes{100, 100, 100, 100, 100, 100, 100, 100};
    std::vector<std::pair<std::string, std::array<SoundAddress, 4>>> singleTouch;

    ByteVector dataPayload() const;
    ByteVector settingsPayload() const;
    // One item: a style data entry and a settings entry (uncompressed chunks, compact records).
    formats::KorfItem item(int slot = 0) const;
    // The same item with every record renamed: the style's content stays, so items of one fixture named apart are
    // identical styles.
    formats::KorfItem itemNamed(const std::string& recordName, int slot = 0) const;
};

// A Pa5X clip of a style track: its ClipDescription.xml text and its "Main.mid" bytes as given (none: no MIDI).
formats::KstClip fixtureClip(std::optional<std::string> description, std::optional<ByteVector> midiBytes);

// A style item of a data entry and a settings entry holding the payloads, as StyleFixture::item writes them.
formats::KorfItem styleItem(const std::string& name, const ByteVector& dataPayload, const ByteVector& settingsPayload,
                            int slot = 0);

// A set held only in memory (no folder) with these style banks (key, styles) in order, style folder "STYLE".
formats::SetDocument memoryStyleSet(const std::string& name,
                                    const std::vector<std::pair<std::string, std::vector<formats::KorfItem>>>& banks);

// A style whose every chord variation (six in each Variation, two in the others) references all eight tracks, each
// track a one-bar pattern of 16 notes (12 patterns shared around the style).
StyleFixture denseStyleFixture();

} // namespace brovane::testing
