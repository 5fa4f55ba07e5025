#pragma once
// "Stems → MIDI": the included stems transcribed one after another, each as a task of its own (a worker of its own,
// with its own library, pitch model and drum classifier), the next one started when the previous one has ended.

#include "app/shell/task_runner.h"
#include "app/stems/stems_session.h"
#include "app/stems/transcription.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brovane::stems {

inline constexpr const char* pitchModelMissingText = "Modeli Basic Pitch mungon. Riinstalo Brovane.";
inline constexpr const char* transcribingText = "Stems → MIDI...";
inline constexpr const char* transcribingStemText = "Stems → MIDI: {s}";
inline constexpr const char* transcribedText = "U transkriptuan {n} nota në {s} stems.";
inline constexpr const char* transcriptionFailedText = "Transkriptimi dështoi: {e}";

// Whole little-endian floats of a stem file; trailing bytes short of a float are left out.
std::vector<float> readStemSamples(const std::filesystem::path& path);
// The library opens and the pitch model file is there.
bool pitchModelAvailable();
std::vector<TranscribedNote> transcribeStem(const std::vector<float>& samples, int sampleRate, TranscribeMode mode,
                                            StemKind kind);

// (stem label, fraction done) before each stem, ("", 1) at the end; on the UI thread.
using TranscriptionProgress = std::function<void(const std::string&, double)>;
// The transcriptions in the order of `stems`, or the first stem's error, after which no stem starts.
void transcribeStemList(shell::TaskRunner& tasks, const StemsSession& session, std::vector<StemInfo> stems,
                        TranscriptionProgress onProgress,
                        std::function<void(shell::TaskResult<std::vector<StemTranscription>>)> finished);

} // namespace brovane::stems
