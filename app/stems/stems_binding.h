#pragma once
// The binding to the stem separation library, opened by path at run time. Each thread keeps its own decision:
// once a thread has tried, the library (or its absence) stands for that thread's life, and a new worker tries anew.
//
// Where it is found: BROVANE_STEMS_DLL when set (an absolute path; a bare or relative name is not loaded, so no
// code comes from the current folder), else libbrovane_stems.so beside the executable. In test mode only the
// variable counts. The library loads ONNX Runtime from its own folder, which this binding passes along.
//
// Every wrapper looks its export up by name at each call; an export the library lacks is a StemsExportMissing.

#include "platform/source_text_error.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::platform {
class DynamicLibrary;
}

namespace brovane::stems {

// A failure of the stems code: what() is the Albanian text filled in; source() and params() are the same text as its
// Albanian source and values, which a page translates into its user's language (a text given whole is its own
// source).
class StemsError : public platform::SourceTextError {
  public:
    explicit StemsError(const std::string& text) : platform::SourceTextError(text, text) {}
    StemsError(const std::string& source, Params params);
};

class StemsExportMissing : public StemsError {
  public:
    explicit StemsExportMissing(const std::string& name) : StemsError("Eksporti mungon: {n}", {{"n", name}}) {}
};

inline constexpr const char* stemsLibraryMissingText = "brovane_stems.dll mungon";

using StemsModel = void*;

// The value of BROVANE_STEMS_DLL when set, else the library beside the executable.
std::filesystem::path stemsLibraryPath();
// The folder part of stemsLibraryPath(), "." when it has none.
std::filesystem::path stemsRuntimeFolder();
inline constexpr const char* defaultStemsModelName = "htdemucs.onnx";
inline constexpr const char* sixStemsModelName = "htdemucs_6s_fp16weights.onnx";
// BROVANE_STEMS_MODEL when set, else <executable folder>/models/htdemucs.onnx, or the six-stem model's file there
// when only that one is present.
std::filesystem::path stemsModelPath();
// The optimised copy of `model` in the data folder: Stems/<model's name>_cpu.onnx (Stems/htdemucs_6s_cpu.onnx for
// the six-stem model).
std::filesystem::path optimizedModelCachePath(const std::filesystem::path& model = stemsModelPath());

// This thread's library, or null.
const platform::DynamicLibrary* stemsLibrary();
bool separationEngineAvailable();

// StemsError "brovane_stems.dll mungon" without the library, the library's text when the model does not load;
// creates the cache path's folder first when one is given, and removes a copy there older than the model.
// `threads` 0 leaves the count to ONNX Runtime (one per core).
StemsModel loadStemsModel(const std::filesystem::path& model, const std::filesystem::path& cachePath = {},
                          bool allowOptimize = false, int threads = 0);
// Nothing without the library.
void freeStemsModel(StemsModel model);
// 0 separated, 2 stopped by control[0], anything else a failure stemsErrorText() tells.
std::int32_t separateChunk(StemsModel model, const float* input, std::int64_t frames, float* output, float* progress,
                           std::int32_t* control);
std::string stemsErrorText();
// The library's last error as a StemsError of its source text and values; a library without the structured error
// gives stemsErrorText() as it stands.
StemsError stemsLastError();
// The sources the model separates (4 or 6); 0 when it is no separation model the library can run, the reason in
// stemsErrorText().
int stemsModelSources(StemsModel model);
// The encoders the library offers, bit (1 << id) per encoder id; 0 without the library or its encoder list.
std::int32_t stemsEncoderBits();
// Encodes interleaved stereo `samples` into `path` with encoder `encoderId` (1 MP3, 2 AAC, 3 WMA, 4 FLAC) at
// `bitrate` kbit/s. StemsError "brovane_stems.dll mungon" without the library; the encoder's text and the path when
// it fails.
void encodeWithStemsLibrary(const std::filesystem::path& path, std::int32_t encoderId,
                            const std::vector<float>& samples, int sampleRate, int bitrate);
// One inference of `model` on one window of the pitch model ([1, 43844, 1] floats): one list per requested output,
// in output order, of the length the library reports (each capacity only sizes its buffer). StemsError with the
// library's text when it fails.
std::vector<std::vector<float>> stemsInfer(StemsModel model, const std::vector<float>& input,
                                           const std::vector<std::int64_t>& capacities);
// "" for an index whose name the library does not give.
std::vector<std::string> modelOutputNames(StemsModel model);

} // namespace brovane::stems
