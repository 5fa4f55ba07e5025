// Writes the classifier's inputs for every onset of a drum recording, for training the drum classifier.
// Usage: drum_features <mono float32 at 44100 Hz> <output>
// Output: int32 onset count, then per onset the float32 refined time in seconds and the 458 float32 features.
#include "app/stems/drum_transcription.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    using namespace brovane::stems;
    if (argc != 3) {
        std::fprintf(stderr, "usage: drum_features <mono.f32> <features.bin>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> signal(bytes.size() / 4);
    std::copy_n(bytes.data(), signal.size() * 4, reinterpret_cast<char*>(signal.data()));
    const auto frames = bandSpectrogram(signal);
    const auto onsets = detectOnsetFrames(frames);
    std::ofstream out(argv[2], std::ios::binary);
    const auto count = static_cast<std::int32_t>(onsets.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t onset : onsets) {
        const auto time = static_cast<float>(refineOnsetTime(signal, onset));
        const DrumFeatures features = onsetFeatures(frames, onset);
        out.write(reinterpret_cast<const char*>(&time), 4);
        out.write(reinterpret_cast<const char*>(features.data()), static_cast<std::streamsize>(features.size() * 4));
    }
    return out ? 0 : 1;
}
