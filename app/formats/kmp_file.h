// The multisample file of a set (the payload of RAM.KMP): a header and four tables of fixed-size rows.
//
//   T1 sample rows        the samples of the .PCM banks (name, 8-byte id, bank file, slot, rate, root key, format
//                         byte at 5, and in the Pa4X form the two predictor coefficients of a compressed sample)
//   T2 drum-sample rows   one or two T1 rows (left, right) under an id that Drum Kits call
//   T3 key-zone rows      a T1 row by index with the zone's top and root key
//   T4 multisample rows   a run of consecutive T3 rows, a 128-byte key map (zone per key, 255 none) and an id
//
// Pa4X rows are 111/48/20/166 bytes after a 10-byte header with u16 counts; Pa5X rows 122/126/16/176 after an
// 18-byte header with u32 counts; the Pa600 writes the Pa4X tables with 99-byte sample rows, and says so by the
// version byte of its chunk (11 03; the Pa4X family's 111-byte rows come in 11 05, the Pa5X in 11 06). Sample indexes
// are as wide as the counts; all bits set means "no set sample".
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"
#include "app/formats/predictive8.h"
#include "app/formats/source_text.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

struct KorfEntry;

const KmpLayout& pa4xKmpLayout();
const KmpLayout& pa5xKmpLayout();
// The 99-byte sample rows of the Pa600.
const KmpLayout& pa600KmpLayout();

// The Pa5X layout when the bytes are at least 18 long, start with 1, 3 and their length is exactly what the u32
// counts at 2, 6, 10 and 14 make; the Pa4X layout otherwise.
const KmpLayout& detectKmpLayout(ByteView bytes);
// As detectKmpLayout, but for a payload whose chunk is not at hand: the Pa600 layout when the Pa4X rows do not fill
// the bytes and the 99-byte rows do exactly (with no sample rows the two layouts read alike).
const KmpLayout& detectKmpPayloadLayout(ByteView bytes);
// True for a chunk id of the multisample type (11 xx).
bool isKmpChunkId(std::uint16_t chunkId);
// The layout a chunk of that id holds: 11 03 the Pa600's; 11 05 and 11 06 by detectKmpLayout of the payload; none
// for any other version, which no reader here knows.
const KmpLayout* kmpLayoutOfChunk(std::uint16_t chunkId, ByteView bytes);
// The chunk id a new multisample chunk of that layout is written with.
std::uint16_t kmpChunkIdOf(const KmpLayout& layout);
// "11 03": the chunk id as the two bytes of its head.
std::string kmpChunkVersionText(std::uint16_t chunkId);

// One whole message per key-map fault of the multisample, each beginning with its name ("{m}"): a key naming a zone
// beyond the zone count; in the Pa4X and Pa600 layouts also a key outside its zone's key range and a zone whose T3
// root key differs from its T1 sample row's root key. A screen translates them; the log keeps them filled.
std::vector<SourceText> multisampleKeyMapFaults(const Multisample& multisample);
// Those messages filled in the source language, as the log and the reader's errors give them.
std::vector<std::string> multisampleKeyMapProblems(const Multisample& multisample);

// The hex id of a sample row, its name and its coefficient pair (none in layouts without one).
std::string kmpSampleRowIdHex(const KmpLayout& layout, ByteView row);
std::optional<PredictorCoefficients> kmpSampleRowCoefficients(const KmpLayout& layout, ByteView row);

// Row writers for a file being merged: a T1 row moved to another PCM bank file and slot, or made to call another
// sample id; a zone made to play another T1 row; both sample indexes of a T2 row (left, then right) passed through
// `renumber`. std::out_of_range when a row is shorter than its layout.
void placeKmpSampleRow(const KmpLayout& layout, ByteVector& row, int pcmBank, int pcmSlot);
void setKmpSampleRowId(const KmpLayout& layout, ByteVector& row, ByteView id);
void setKmpZoneSample(KmpZone& zone, std::uint32_t index, const ByteVector& sampleRow);
// The sample indexes a T2 row holds (left, then right; an empty one or one past a short row left out).
std::vector<std::uint32_t> kmpDrumSampleRowIndexes(const KmpLayout& layout, ByteView row);
void renumberKmpDrumSampleRow(const KmpLayout& layout, ByteVector& row,
                              const std::function<std::uint32_t(std::uint32_t)>& renumber);

// Position-free content, for telling whether two resources are the same apart from where they lie: a T2 row without
// its sample indexes and id, a T4 row without its first-zone field and id, a T1 row without its id and the two
// location bytes after it, and a T3 row after its sample index.
ByteVector drumSampleContent(const KmpLayout& layout, ByteView row);
ByteVector multisampleContent(const KmpLayout& layout, ByteView row);
ByteVector zoneSampleContent(const KmpLayout& layout, ByteView row);
// The content of a T1 row that both row lengths of one family hold alike: zoneSampleContent without the stretch
// before the name (kmpSampleRowInLayout), so that a Pa600 row and a 111-byte row of the same sample compare equal.
ByteVector sampleRowSharedContent(const KmpLayout& layout, ByteView row);
ByteView zoneRowAfterIndex(const KmpZone& zone);

// The file read with the layout detectKmpPayloadLayout gives. KorgFormatException "KMP shumë i shkurtër", "KMP: tabelat
// nuk mbulojnë saktë chunk-un", "KMP: indeksi i zonës " + n, "KMP: multisample " + n + " nuk është i njëpasnjëshëm" or
// "KMP: " + the key-map problems joined by "; "; any other fault becomes "KMP i dëmtuar: " + the fault's type. Each
// carries its source text and values beside that message, for a screen to read in its language.
KmpFile parseKmpFileChecked(ByteView bytes);
// The payload of a chunk with that id read in the layout its version names (kmpLayoutOfChunk). The errors above, the
// exact-cover refusal followed by " (versioni 11 03, 157 bajt, tabelat 1/1/0/0)" (the table counts only when the
// bytes hold a header), and "KMP: versioni i chunk-ut " + kmpChunkVersionText + " nuk njihet" for a version no
// layout here has.
KmpFile parseKmpFileChecked(ByteView bytes, std::uint16_t chunkId);
// True for two layouts whose drum-sample, zone and multisample rows read alike, so that their sample rows convert
// into each other: a layout and itself, the Pa4X rows and the Pa600's.
bool kmpLayoutsShareTables(const KmpLayout& a, const KmpLayout& b);
// A sample row in the other row length of the same tables. The two lengths differ in the stretch between the row's
// first 60 bytes and its name: 20 bytes in the 111-byte row (the predictor pair, the sample's place in the
// keyboard's memory, four bytes of all ones), 8 in the 99-byte row (zero in every row a Pa600 writes). A converted
// row keeps everything outside that stretch as read and takes the target's plain stretch, as a keyboard writes it
// for a linear sample (kmpSampleRowMiddleIsPlain): a zero pair, which decodes a compressed sample with the fixed
// pair as a 99-byte row does. The row as it is when both layouts are one; std::invalid_argument for layouts that
// do not share their tables, std::out_of_range for a row of another length than `from` has.
ByteVector kmpSampleRowInLayout(const KmpLayout& from, const KmpLayout& to, ByteView row);
// True when the row's stretch before its name is the plain one that kmpSampleRowInLayout writes (always for a Pa5X
// row, which has no such stretch): nothing would be lost by converting it.
bool kmpSampleRowMiddleIsPlain(const KmpLayout& layout, ByteView row);
// The row's sample is stored in the 8-bit predictive form (bit 0x02 of its format byte).
bool kmpSampleRowIsCompressed(const KmpLayout& layout, ByteView row);
// The pair a compressed sample of the row decodes with: the row's own (predictorForRow), the fixed pair for a row
// that keeps none.
PredictorCoefficients kmpSampleRowDecodingPair(const KmpLayout& layout, ByteView row);
// As parseKmpFileChecked of the chunk, except that key-map faults refuse nothing: every multisample is read as it is,
// for a reader that leaves out only those with multisampleKeyMapProblems and keeps the file whole for writing back.
KmpFile parseKmpFileKeepingKeyMapFaults(ByteView bytes, std::uint16_t chunkId);
// The file in the Pa4X rows, every 99-byte sample row converted by kmpSampleRowInLayout; a file in the Pa4X rows
// comes back as it is. std::invalid_argument for a Pa5X file.
KmpFile kmpFileInPa4xRows(const KmpFile& file);
// parseKmpFileChecked of the entry's payload (decoded when stored compressed) and its chunk id.
KmpFile parseKmpEntryChecked(const KorfEntry& entry);

} // namespace brovane::formats
