// Downloadable Sounds banks (RIFF "DLS ", levels 1 and 2): every instrument one SF2 preset with its bank and
// program, every region a zone, every wave a region uses one pool sample. Articulations are not read.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/instrument_import.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace brovane::sampler {

inline constexpr const char* notDlsText = "Skedari nuk është DLS";
inline constexpr const char* dlsWithoutSoundsText = "DLS pa tinguj";

// Calls the visitor with (id, data offset, size, list type or "") for every chunk from `start` while 8 bytes remain
// before `end`; a chunk whose data would pass `end` ends the walk. `end` is cut to the bytes.
using RiffChunkVisitor =
    std::function<void(const std::string& id, std::size_t data, std::size_t size, const std::string& listType)>;
void walkRiffChunks(formats::ByteView bytes, std::size_t start, std::size_t end, const RiffChunkVisitor& visitor);

// The bank before finishing, under the given name; formats::KorgFormatException with the texts above or a wave's
// WAV message.
ImportedInstrument readDls(formats::ByteView bytes, const std::string& name);

ImportResult importDls(formats::ByteView bytes, const std::string& name, std::optional<int> targetRate);

} // namespace brovane::sampler
