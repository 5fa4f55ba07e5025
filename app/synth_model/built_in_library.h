#pragma once
// The program's own library, "Brovane Sounds.sf2": every sound the base set names, made from the factory tones
// (each sound played by the tone nearest to it) and a drum kit synthesised here. The build writes it beside the
// program, into the "Synth" folder the library installs from.
#include <cstdint>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

struct BuiltInLibrarySound {
    int bank = 0;
    int program = 0;
    std::string_view name;
    // The factory tone that plays it; empty for the drum kit.
    std::string_view tone;
};

// In bank and program order.
const std::vector<BuiltInLibrarySound>& builtInLibrarySounds();

// The file's bytes. Synchronous: the build runs it, never the UI thread.
std::vector<std::uint8_t> buildBuiltInLibraryBytes();

} // namespace brovane::synth_model
