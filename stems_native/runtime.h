#pragma once
// The process-wide state of the library: the ONNX Runtime function table and the last error text.

#include <onnxruntime_c_api.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brovane::stems_native {

// The C API version the library is written against; a runtime that cannot serve it is refused.
inline constexpr uint32_t kOrtApiVersion = 24;

// The runtime's file, looked for in the folder the caller names or else beside this library.
#if defined(_WIN32)
inline constexpr char16_t kRuntimeFileName[] = u"onnxruntime.dll";
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kRuntimeFileName[] = u"libonnxruntime.so.1";
inline constexpr char16_t kPathSeparator = u'/';
#endif

// Loads the runtime once per process (from the first folder that works) and answers its function table, or
// null with the reason in the last error text.
const OrtApi* loadOrtApi(const std::u16string& runtimeFolder);
// The table once loaded; null before.
const OrtApi* ortApi();

// The values of a failure's placeholders, by name ("f" for {f}).
using ErrorParams = std::vector<std::pair<std::u16string, std::u16string>>;

// The last failure, shared by every thread and session: its Albanian source text with placeholders and their
// values, so the caller can show it in its user's language. Guarded, so concurrent failures never tear it.
// setLastError keeps a text of the runtime's (or any text not ours) as the value of a bare "{e}".
void setLastError(std::u16string text);
void setLastErrorSource(std::u16string source, ErrorParams params);
// The last failure with its values filled in.
std::u16string lastError();
// The last failure as one record: the source text, then each name and value, every part ending in a NUL.
std::u16string lastErrorRecord();

// "[1, 2, 343980]", "?" for a dimension left open.
std::u16string shapeText(const std::vector<int64_t>& dimensions);

// True for a null status; otherwise the status's message replaces `text`, the status is released, false.
bool checkStatus(OrtStatus* status, std::u16string& text);

// The runtime keeps one process-wide environment behind every OrtEnv handle; creating one while another is
// being released fails inside the runtime, so sessions create and release theirs under this lock.
std::mutex& environmentLock();

// The record behind a session handle.
struct ModelSession {
    OrtEnv* environment = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    bool gpu = false;
    std::u16string modelPath;
    std::string inputName; // the first input's
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    // The declared dimensions of each input and output; -1 where the model leaves one open.
    std::vector<std::vector<int64_t>> inputShapes;
    std::vector<std::vector<int64_t>> outputShapes;
};

void destroySession(ModelSession* record);

// One input of a run.
struct ModelInput {
    const char* name;
    const float* data;
    const int64_t* shape;
    int32_t rank;
};

// One run over `inputs`, copying the first `outputCount` outputs; see st_infer for the results.
int64_t runModel(ModelSession& record, const ModelInput* inputs, size_t inputCount, float* const* outputs,
                 const int64_t* capacities, int64_t* counts, int32_t outputCount);
// One run over `inputs` whose outputs the runtime writes straight into the buffers of `outputs` (each of exactly the
// shape the model gives); 0, or -2 / -3 with the last error set as st_infer has them.
int64_t runModelInto(ModelSession& record, const ModelInput* inputs, size_t inputCount, const ModelInput* outputs,
                     size_t outputCount);
// One run of the session's first input over `input`; see st_infer for the results.
int64_t runInference(ModelSession& record, const float* input, const int64_t* shape, int32_t rank,
                     float* const* outputs, const int64_t* capacities, int64_t* counts, int32_t outputCount);

} // namespace brovane::stems_native
