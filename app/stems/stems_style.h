#pragma once
// The transcribed stems handed to the style tools: the A-B part of the song (or the whole song) as one MIDI file in
// the data folder that the MIDI editor's track import offers, and that file made into a style in the first free
// slot of SET A, which the style editor then shows.

#include "app/formats/bytes.h"
#include "app/style_ops/song_style.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::stems {

class StemsPageState;

inline constexpr const char* noNotesInPartText = "Në pjesën A-B nuk ka nota. Zgjidh një pjesë tjetër ose hiq loop-in.";
inline constexpr const char* sendFailedText = "Dërgimi dështoi: {e}";
inline constexpr const char* partLabelText = "{s}: pjesa A-B, {b} masa";
inline constexpr const char* wholeSongLabelText = "{s}: e gjithë kënga";
inline constexpr const char* sentText = "U dërgua te Style Editor: {l} ({t} BPM). Atje hap stilin, zgjidh gjurmën dhe "
                                        "kliko Import track (MIDI) → \"MIDI nga Stems\".";
inline constexpr const char* makingStyleText = "Duke krijuar stilin...";
inline constexpr const char* styleMadeText = "Stili \"{n}\" u krijua nga Stems te {b}/{s} ({t} BPM).";
inline constexpr const char* stylePartsText = "Pjesët: {p}.";
inline constexpr const char* styleInNewSetText = "S'kishte set të hapur: stili u vu te një SET i ri. Ruaje me Save.";
inline constexpr const char* styleNotMadeText = "Stili nuk u krijua: {e}";
inline constexpr const char* noFreeSlotText = "S'ka vend të lirë te bankat e stileve të SET A.";
inline constexpr const char* handoffBaseName = "Per Style Editor";

// Where a style made from stems went.
struct StemsStylePlacement {
    std::string bank; // the bank file name, such as "USER01.STY"
    bool newSet = false;
    style_ops::SongStyleResult song;
    int slot = 0; // 0..47
};

// 1 to 16 printable ASCII characters: every UTF-16 code unit outside 0x20..0x7E becomes "_", the ends are trimmed,
// nothing left gives "MIDI STYLE", and a longer name is cut to 16 and trimmed again.
std::string safeStyleName(std::string_view utf8);

// The MIDI file as a style at the first free slot of SET A, opening a new SET when none is open, as one undo step.
// std::logic_error noFreeSlotText when every bank is full; the MIDI reader's and the style builder's errors reach
// the caller. A new SET stays open whatever fails after it was made.
StemsStylePlacement placeStemsStyle(merge::MergeWorkspace& workspace, formats::ByteView midiFile,
                                    std::string_view styleName);

// "Dërgo te Style Editor": the notes of the A-B part (else the whole song) on the song's grid written as
// "Per Style Editor - Stems.mid" in the data folder's "Stems" folder and left as the workspace's hand-off. The
// written path, or none when nothing was sent; the page's message tells which.
std::optional<std::filesystem::path> sendToStyleEditor(StemsPageState& state);

// "Krijo stil": the send, then a style of that file in SET A, the style editor asked to show it.
void createStyleFromStems(StemsPageState& state);

} // namespace brovane::stems
