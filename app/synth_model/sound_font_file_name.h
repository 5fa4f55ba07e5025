#pragma once
// The file name an SF2 bank of a set's Sounds gets in the synth library folder.
#include <string>
#include <string_view>

namespace brovane::synth_model {

// The text with each of \ / : * ? " < > | replaced by "_", "Brovane" when it is empty, then ".sf2". The result names a
// file, never a path.
std::string soundFontFileName(std::string_view name);

} // namespace brovane::synth_model
