// The USER Sounds and Drum Kits of a Pa5X set (the USER and USERDK ".PCG" banks below its SOUND folder) planned
// into the nine USER banks of a Pa4X set: Sounds whose layout only the Pa5X knows are rewritten in the Pa4X form
// first, then each keeps its bank and program where a Pa4X bank answers at its old Bank Select pair and the program
// is free, and the rest take the lowest free program of the first bank with room.
#pragma once

#include "app/convert/pa4x_placement.h"
#include "app/convert/sound_conversion_plan.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/pcg_sounds.h"

#include <filesystem>
#include <future>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::convert {

// The chunk a Sound of a Pa5X bank takes in a Pa4X bank: its own for the chunk ids both keyboards read (0x0700,
// 0x1000..0x1006) and for a Sound already in the Pa4X form whatever its id (a Pa4X's 0x1008 and 0x1009 Sounds travel
// to a Pa5X set unchanged), else the Pa5X Sound converted and stored under id 0x1005 (compressed again when it was);
// none when the converter refuses it, and the caller names it.
std::optional<formats::SharedBytes> pa4xSoundChunk(const formats::KorfListingEntry& entry);

// Reads every USER / USERDK bank file below kstFolder/SOUND (sub-folders included, paths in byte order, any case of
// the file name); a bank that is no Korg bank is left out, other read errors reach the caller. With usedSounds, only
// the Sounds whose bank and slot bytes one of them carries take part. No SOUND folder: an empty plan.
SoundConversionPlan planKstUserSounds(const std::filesystem::path& kstFolder,
                                      const std::optional<std::vector<formats::SoundEntry>>& usedSounds = std::nullopt);

// Both plans of one conversion, on a worker thread over its own copy of the document: the resource index of the KST
// folder, the placement made from it with the writer's two switches, then the Sound plan of the Sounds the placement
// keeps. Every error arrives through the future.
std::future<std::pair<Pa4xPlacement, SoundConversionPlan>>
loadKstConversionPlans(formats::KstDocument kst, bool keepFolderNames, bool oneBankOnly);

} // namespace brovane::convert
