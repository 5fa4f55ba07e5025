// SFZ text instruments: the header scan (global, group, region, control), the opcodes this importer maps onto SF2
// zones, and the note names the instrument readers share.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/instrument_import.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::sampler {

using SfzOpcodes = std::map<std::string, std::string>; // lower-case opcode -> trimmed value

struct SfzScan {
    std::vector<SfzOpcodes> regions; // each with the global and group opcodes in force where it stands
    SfzOpcodes control;
};

// The opcodes of the text as written: comments and "#" directives dropped, headers applied in order.
SfzScan scanSfz(std::string_view text);

// An integer, or a note name such as c4 (60), C-1 (0), a#3 or bb3 (58), clamped to 0..127.
// formats::KorgFormatException "Notë e panjohur: " + the text otherwise.
int parseNoteName(std::string_view text);

// A number (rounded half away from zero), else a note name as above; none for no text, blank text or neither.
std::optional<int> parseNoteOrNumber(const std::string* text);

// The instrument before finishing: its pool and its one preset (bank 1, program 0, named after the file).
using SfzInstrument = ImportedInstrument;
SfzInstrument readSfzInstrument(const std::filesystem::path& path);
// The same from the file's bytes already read; sample paths are read against the folder of `path`.
SfzInstrument readSfzInstrument(formats::ByteView bytes, const std::filesystem::path& path);

ImportResult importSfz(const std::filesystem::path& path, std::optional<int> targetRate);

} // namespace brovane::sampler
