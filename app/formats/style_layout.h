// Where a Pa4X style keeps what other libraries reach into: the chunk ids of its two entries and of the chunks inside
// their payloads, and the Sound fields (Bank Select MSB, LSB and program) that call its Sounds.
//
//   data entry 0x0600       top chunk; its children are the name part, the layout part, then one part per element,
//                           each with a track table 0x0200 of eight 6-byte records: expression, MSB, LSB, program,
//                           low key, high key
//   settings entry 0x0900..0x0902
//                           top chunk → root 0x0100 → accompaniment 0x0200 → track list 0x0501/0x0500 of track
//                           chunks 0x0901/0x0900; single touch settings 0x0300 → body 0x0A01/0x0A00 → track chunks;
//                           a track chunk holds MSB, LSB, sound set, program at body bytes 12..15
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/midi_file.h"
#include "app/formats/sound_address.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brovane::formats {

struct KorfEntry;
struct KorfItem;

// Entries of a style item.
inline constexpr std::uint16_t kStyleDataChunk = 0x0600;
// In the record group of a settings payload: a style record (its version byte says the kind), and a pad record's
// link chunk, whose first child holds the link.
inline constexpr std::uint16_t kStyleSettingsRecordChunk = 0x0800;
inline constexpr std::uint16_t kStylePadLinkChunk = 0x2300;
// In a pad record of the second group: the copy of the pad's volume and pan (body bytes 4 and 5).
inline constexpr std::uint16_t kStylePadMixCopyChunk = 0x2400;
inline constexpr std::uint16_t kStyleSettingsChunkFirst = 0x0900;
inline constexpr std::uint16_t kStyleSettingsChunkLast = 0x0902;

constexpr bool isStyleSettingsChunkId(std::uint16_t id)
{
    return id >= kStyleSettingsChunkFirst && id <= kStyleSettingsChunkLast;
}
// The chunk id of the entry is 0x0900, 0x0901 or 0x0902.
bool isStyleSettingsEntry(const KorfEntry& entry);
// The first data entry and the first settings entry of a style item (with a whole chunk head); null when it has
// none.
const KorfEntry* styleDataEntry(const KorfItem& style);
const KorfEntry* styleSettingsEntry(const KorfItem& style);

// Inside the data payload.
inline constexpr std::uint16_t kStyleHeaderChunk = 0x0100;
inline constexpr std::uint16_t kStylePatternSectionChunk = 0x0200;
inline constexpr std::uint16_t kStyleReferenceTableChunk = 0x0100;
inline constexpr std::uint16_t kStyleHeaderInfoChunk = 0x0101;
inline constexpr std::uint16_t kStyleOldHeaderInfoChunk = 0x0100;
inline constexpr std::uint16_t kStyleTrackTableChunk = 0x0200;
inline constexpr std::uint16_t kStyleChordVariationChunk = 0x0300;
inline constexpr std::uint16_t kStyleFullTopChunk = 0x0105;
// The per-track parameters that follow the name in the header chunk (not in styles whose top chunk is 0x0100):
// retrigger modes (BE u16, two bits per track from bit 0), Tension flags (one bit per track), the element mask and
// one more byte, then one Wrap Around degree per track.
inline constexpr std::uint16_t kStyleOldTopChunk = 0x0100;
inline constexpr std::size_t kTrackParameterBlockSize = 14;
inline constexpr std::size_t kTrackParameterRetrigger = 0;
inline constexpr std::size_t kTrackParameterTension = 2;
inline constexpr std::size_t kTrackParameterWrapAround = 6;
inline constexpr int kRetriggerBitsPerTrack = 2;
inline constexpr int kRetriggerModeCount = 3;
inline constexpr int kWrapAroundDegreeCount = 12;
// The event chunk of a pool pattern or a chord variation's meta track (its attribute bytes hold the length), and
// the pool pattern chunks of the Drum and Perc tracks, the Bass track and the accompaniment tracks.
inline constexpr std::uint16_t kStyleEventChunk = 0x0000;
inline constexpr std::uint16_t kStyleDrumPatternChunk = 0x0200;
inline constexpr std::uint16_t kStyleBassPatternChunk = 0x0300;
inline constexpr std::uint16_t kStyleAccompanimentPatternChunk = 0x0400;
inline constexpr std::uint16_t kStyleGuitarPatternChunk = 0x0501;
// Pattern types as the track references store them (0 Drum, 1 Bass, 2 Accompaniment, 3 Guitar) and the pool chunk
// id each one takes. Every type but Drum keeps the Original Chord and Key in a tail of at least two bytes.
inline constexpr std::array<std::uint16_t, 4> kPatternTypeChunks = {
    kStyleDrumPatternChunk, kStyleBassPatternChunk, kStyleAccompanimentPatternChunk, kStyleGuitarPatternChunk};
inline constexpr int kDrumPatternType = 0;
inline constexpr std::size_t kPatternOriginalChordTail = 2;
// An element's info chunk (0x0101, or 0x0100 in older styles), from the chunk's start: the chord-variation mask, then
// the meter byte, the chord table's count after it and its entries after that.
inline constexpr std::size_t kElementInfoMask = 8;
constexpr std::size_t elementInfoMeterOffset(std::uint16_t infoId)
{
    return infoId == kStyleOldHeaderInfoChunk ? 10 : 9;
}
// The parts of the top chunk before the first element: the name part and the layout part.
inline constexpr std::size_t kStylePartsBeforeElements = 2;
inline constexpr std::size_t kStyleTrackTableTracks = 8;
// A track record of the table, from the start of its body.
inline constexpr std::size_t kStyleTrackRecordSize = 6;
inline constexpr std::size_t kTrackRecordExpression = 0;
inline constexpr std::size_t kTrackRecordSound = 1; // MSB, LSB, program
inline constexpr std::size_t kTrackRecordLowKey = 4;
inline constexpr std::size_t kTrackRecordHighKey = 5;

// Inside the settings payload.
inline constexpr std::uint16_t kSettingsTopChunk = 0x0000;
inline constexpr std::uint16_t kSettingsRootChunk = 0x0100;
inline constexpr std::uint16_t kSettingsAccompanimentChunk = 0x0200;
inline constexpr std::uint16_t kSettingsTrackListChunk = 0x0501;
inline constexpr std::uint16_t kSettingsOldTrackListChunk = 0x0500;
inline constexpr std::uint16_t kSettingsGeneralChunk = 0x0400;
inline constexpr std::uint16_t kSingleTouchChunk = 0x0300;
inline constexpr std::uint16_t kSingleTouchBodyChunk = 0x0A01;
inline constexpr std::uint16_t kSingleTouchOldBodyChunk = 0x0A00;
inline constexpr std::uint16_t kTrackSettingsChunk = 0x0901;
inline constexpr std::uint16_t kOldTrackSettingsChunk = 0x0900;
// Where the tempo lies. The plain form (payload byte 3 is 8, no root) keeps it at one offset; the rooted form in the
// last tempo chunk of the root (its located field, see legacyTempoFieldOffset), else in the first general chunk.
// Further tempo chunks and tempo copy chunks repeat it; a tempo chunk whose first attribute byte is
// kSettingsNestedTempoForm keeps its copy in its first nested tempo chunk.
inline constexpr std::size_t kSettingsPlainTempoOffset = 24;
inline constexpr std::uint16_t kSettingsTempoChunk = 0x0402;
inline constexpr std::uint16_t kSettingsTempoCopyChunk = 0x2000;
inline constexpr std::uint16_t kSettingsNestedTempoChunk = 0x2700;
inline constexpr std::uint8_t kSettingsNestedTempoForm = 2;
inline constexpr std::size_t kSettingsGeneralTempoInBody = 6;
inline constexpr std::size_t kSettingsGeneralTempoMinBody = 8;
inline constexpr std::size_t kSettingsNestedTempoInBody = 5;
inline constexpr std::size_t kSettingsTempoCopyShift = 1; // a copy chunk's field lies one byte after the located one
// A track settings chunk's body: the track number (u32), then at 12 the Sound field, at 16 the volume, at 17 the pan.
inline constexpr std::size_t kTrackSettingsSoundInBody = 12;
inline constexpr std::size_t kTrackSettingsVolumeInBody = 16;
inline constexpr std::size_t kTrackSettingsPanInBody = 17;
// From the start of a track settings chunk (its 8-byte head included) to its MSB.
inline constexpr std::size_t kTrackSettingsSoundField = 8 + kTrackSettingsSoundInBody;
// The sound parameters of a track settings chunk, each a byte at its body offset (the parameter number): Transpose
// is signed, the others 0..127; the Poly/Mono mode (0 Drum, 1 Poly, 2 Mono) is parameter 28.
inline constexpr int kTrackTransposeParameter = 19;
inline constexpr int kTrackPolyModeParameter = 28;
struct TrackParameterColumn {
    const char* label;
    int parameter;
};
inline constexpr std::array<TrackParameterColumn, 16> kTrackParameterColumns = {{{"Transpose", 19},
                                                                                 {"Fine Tune", 18},
                                                                                 {"Bend", 40},
                                                                                 {"FX A", 31},
                                                                                 {"FX B", 32},
                                                                                 {"FX C", 47},
                                                                                 {"Porta", 48},
                                                                                 {"Porta Time", 49},
                                                                                 {"Resonance", 20},
                                                                                 {"Release", 21},
                                                                                 {"Attack", 22},
                                                                                 {"Cutoff", 23},
                                                                                 {"Decay", 24},
                                                                                 {"Vib Rate", 25},
                                                                                 {"Vib Depth", 26},
                                                                                 {"Vib Delay", 27}}};
// Drum Edit: eight families of ten values in the DRUM and PERC track chunks, family f's values from parameter
// 66 + 22 × (f − 1), the columns (named by the file's parameter numbers) at their shifts.
inline constexpr int kDrumEditFirstParameter = 66;
inline constexpr int kDrumEditFamilyStride = 22;
inline constexpr int kDrumEditFamilies = 8;
inline constexpr std::array<int, 10> kDrumEditColumnNumbers = {27, 21, 22, 20, 23, 25, 24, 35, 26, 28};
inline constexpr std::array<int, 10> kDrumEditColumnShifts = {0, 2, 4, 5, 6, 11, 12, 17, 20, 21};
constexpr int drumEditParameter(int family, int column)
{
    return kDrumEditFirstParameter + kDrumEditFamilyStride * (family - 1) +
           kDrumEditColumnShifts[static_cast<std::size_t>(column)];
}
// An effect processor of the style's track list or of one single-touch body: on/off and the effect type.
inline constexpr std::uint16_t kEffectBlockChunk = 0x1D00;
inline constexpr std::size_t kEffectBlockOnInBody = 4;
inline constexpr std::size_t kEffectBlockTypeInBody = 6;
// An element's track block (its 0x0200 chunk) and element block (0x0101): RX Noise of track t at body byte 48 + 3t
// (signed), NTT in bits 0-1 and NTR in bit 5 of byte 72 + t; the cue mode at 27, the tracks the scale tuning applies
// to as bits of 28, the scale tuning of note n (C..B) at 31 + n in signed cents. Each needs a body that long.
inline constexpr std::size_t kElementRxNoiseInBody = 48;
inline constexpr std::size_t kElementRxNoiseStride = 3;
inline constexpr std::size_t kElementRxNoiseMinBody = 72;
inline constexpr std::size_t kElementNttInBody = 72;
inline constexpr std::size_t kElementNttMinBody = 80;
inline constexpr std::uint8_t kElementNttMask = 0x03;
inline constexpr std::uint8_t kElementNtrBit = 0x20;
inline constexpr std::size_t kElementCueModeInBody = 27;
inline constexpr std::size_t kElementCueModeMinBody = 28;
inline constexpr std::size_t kElementScaleTracksInBody = 28;
inline constexpr std::size_t kElementScaleTuningInBody = 31;
inline constexpr std::size_t kElementScaleTuningMinBody = 44;
// The Sound Range flag of track t after every tempo field h of a rooted settings payload: byte h + 18 + t.
inline constexpr std::size_t kSoundRangeAfterTempo = 18;
// A three-valued track parameter that Pa5X clips carry in a style system-exclusive message.
inline constexpr std::size_t kTrackSettingsSysExParameterInBody = 28;
inline constexpr int kTrackSettingsSysExParameterMax = 2;
// A rooted settings payload repeats each track's Wrap Around degree after every tempo copy: at field + 10 + track,
// where the field has room for all eight (field + 18 within the payload).
inline constexpr std::size_t kWrapAroundCopyAfterTempo = 10;
inline constexpr std::size_t kWrapAroundCopyReach = 18;

// How the three parts of a Sound call lie from the field's first byte: MSB, LSB, program in a row (style data,
// Pads), or MSB, LSB, one other byte, program (style and keyboard-set settings).
enum class SoundFieldForm { packed, settings };

inline constexpr std::array<std::size_t, 3> kPackedSoundFieldBytes = {0, 1, 2};
inline constexpr std::array<std::size_t, 3> kSettingsSoundFieldBytes = {0, 1, 3};

constexpr const std::array<std::size_t, 3>& soundFieldBytes(SoundFieldForm form)
{
    return form == SoundFieldForm::packed ? kPackedSoundFieldBytes : kSettingsSoundFieldBytes;
}

using SoundAddressMap = std::map<SoundAddress, SoundAddress>;

// The Sound of the field at the offset. KorgFormatException "Sound field outside its chunk at " (packed) or "Sound
// field outside the settings at " (settings) + offset when the field does not lie wholly inside the payload.
SoundAddress readSoundField(ByteView payload, std::size_t offset, SoundFieldForm form);
void writeSoundField(ByteVector& payload, std::size_t offset, SoundFieldForm form, const SoundAddress& sound);
// Every field whose Sound the map holds changed to the mapped Sound; the number changed.
int remapSoundFields(ByteVector& payload, const std::vector<std::size_t>& offsets, SoundFieldForm form,
                     const SoundAddressMap& map);

// The MSB offsets of the eight track records of every element part of a style's data payload (packed fields).
// KorgFormatException "Missing chunk 0x0200" for a part without its track table.
std::vector<std::size_t> settingsSoundRefOffsets(ByteView dataPayload);
// The MSB offsets of the Sound fields of a style's settings payload (settings fields): the track settings, then the
// single-touch settings; the marker scan for the old settings form.
std::vector<std::size_t> soundRefOffsets(ByteView settingsPayload);

// The start of the track parameter block of a style data payload (right after the header chunk's name), none when
// the top chunk is 0x0100 or the header chunk is too short to hold the block.
std::optional<std::size_t> trackSettingsOffset(ByteView dataPayload);

// Pattern type (0..3) → its pool chunk id; none outside 0..3.
std::optional<std::uint16_t> patternTypeChunk(int type);

// The style-level track chunks of a settings payload: the 0x0901/0x0900 children of the track list, in order; none
// for the plain form. KorgFormatException when a rooted payload lacks the accompaniment chunk or its track list.
std::vector<ChunkRef> allTrackSubChunks(ByteView settingsPayload);
// The track chunks of the i-th single-touch part (0x0901 ones, then 0x0900): empty without a root or when there is
// no i-th part; allTrackSubChunks for a negative i. std::logic_error when that part has no body chunk.
std::vector<ChunkRef> elementSubChunks(ByteView settingsPayload, int i);

// The effect blocks of the style's own tracks (scope −1: the 0x1D00 children of the track list) or of single-touch
// part `scope` (the direct 0x1D00 children of its body), in order; empty for the plain form, a part that does not
// exist or has no body.
std::vector<ChunkRef> effectBlockChunks(ByteView settingsPayload, int scope);
// How many single-touch parts (0x0300 children of the root) the settings hold; 0 for the plain form.
int singleTouchCount(ByteView settingsPayload);

// Controller number → the body offset of a track chunk that keeps its value (volume, pan, the sound controllers,
// the effect sends, portamento).
const std::map<int, std::size_t>& clipControllerOffsets();

// A style system-exclusive message: status 0xF0, at least 7 data bytes, 0x42 at 0, 0x78 at 2, 0x06 at 3, 0x01 at 4.
// Its data byte 6 is the track chunk's byte kTrackSettingsSysExParameterInBody.
inline constexpr std::size_t kKorgStyleSysExMinData = 7;
inline constexpr std::size_t kKorgStyleSysExValue = 6;
bool isKorgStyleSysEx(const MidiEvent& event);

} // namespace brovane::formats
