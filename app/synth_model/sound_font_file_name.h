#pragma once
// The file name an SF2 bank of a set's Sounds gets in the synth library folder.
#include <string>
#include <string_view>

namespace brovane::synth_model {

// The text without blanks around it, each of \ / : * ? " < > | replaced by "_", controls and trailing dots dropped,
// a reserved device name given "_" in front, "Brovane" when nothing is left, then ".sf2", at most 255 bytes. The
// result names a file inside the library folder, never a path.
std::string soundFontFileName(std::string_view name);

} // namespace brovane::synth_model
