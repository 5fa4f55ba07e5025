// Model inference: st_infer, st_run, st_outputs and st_output_name.

#include "platform/text.h"
#include "stems_native/runtime.h"
#include "stems_native/stems_api.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

using brovane::platform::copyText;
using brovane::platform::utf8ToUtf16;

namespace brovane::stems_native {

// Runs an ONNX Runtime session over the caller's float buffers. Inputs are wrapped as tensors
// without copying. runModel then lets the runtime allocate the outputs and copies them out after
// checking type and size, while runModelInto wraps the caller's output buffers too, so the results
// land there directly. st_infer checks its arguments and the shape before going through
// runInference to runModel, and st_run is st_infer with one fixed shape. The function table must
// be loaded before a run, and the reason for a failed run goes to the shared last error.
constexpr char16_t notFloatText[] = u"Dalja e modelit nuk është float";

int64_t runModel(ModelSession& record, const ModelInput* inputs, size_t inputCount, float* const* outputs,
                 const int64_t* capacities, int64_t* counts, int32_t outputCount)
{
    const OrtApi& api = *ortApi();

    std::u16string error;
    // The slots start as null so that releaseTensors can skip the ones not yet created when a
    // later input fails.
    std::vector<OrtValue*> tensors(inputCount, nullptr);
    const auto releaseTensors = [&] {
        for (OrtValue* tensor : tensors)
            if (tensor != nullptr)
                api.ReleaseValue(tensor);
    };
    for (size_t n = 0; n < inputCount; ++n) {
        const ModelInput& input = inputs[n];
        // A shape whose product does not fit is handed on with no data, so ONNX Runtime refuses it with its
        // message.
        size_t elements = 1;
        bool fits = true;
        // For the shape 1, 2, 343980 this gives 687960 elements, hence 2751840 bytes. A negative
        // dimension is caught before the cast, which would turn it into a huge count.
        for (int32_t i = 0; i < input.rank; ++i) {
            if (input.shape[i] < 0 || __builtin_mul_overflow(elements, static_cast<size_t>(input.shape[i]), &elements))
                fits = false;
        }
        size_t bytes = 0;
        if (!fits || __builtin_mul_overflow(elements, sizeof(float), &bytes))
            bytes = 0;
        // The tensor borrows the caller's floats, so they must stay alive until Run returns. The
        // cast is there because the API takes a non-const pointer. Failure here is -2, which sets
        // it apart from a failed run.
        if (!checkStatus(api.CreateTensorWithDataAsOrtValue(record.memoryInfo, const_cast<float*>(input.data), bytes,
                                                            input.shape, static_cast<size_t>(input.rank),
                                                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensors[n]),
                         error)) {
            releaseTensors();
            setLastError(error);
            return -2;
        }
    }

    // These pointers borrow the record's strings. The names are taken in model order, so
    // outputCount must not exceed the number of outputNames; st_infer checks that.
    std::vector<const char*> names(static_cast<size_t>(outputCount));
    for (int32_t i = 0; i < outputCount; ++i)
        names[static_cast<size_t>(i)] = record.outputNames[static_cast<size_t>(i)].c_str();
    // A null slot asks the runtime to allocate that output itself, which makes this method
    // responsible for releasing it.
    std::vector<OrtValue*> values(static_cast<size_t>(outputCount), nullptr);
    std::vector<const char*> inputNames(inputCount);
    for (size_t n = 0; n < inputCount; ++n)
        inputNames[n] = inputs[n].name;

    OrtStatus* status = api.Run(record.session, nullptr, inputNames.data(), tensors.data(), inputCount, names.data(),
                                names.size(), values.data());
    // The inputs are released before the status is examined, so success and failure share this one
    // call.
    releaseTensors();
    if (!checkStatus(status, error)) {
        for (OrtValue* value : values)
            if (value != nullptr)
                api.ReleaseValue(value);
        setLastError(error);
        return -3;
    }

    // The worst result wins: -3 replaces -4, and -4 replaces only 0. The loop runs on after a
    // failure so that every output is released and the remaining ones are still copied. If output
    // 0 is too large and output 1 is not float, the result is -3.
    int64_t result = 0;
    for (int32_t i = 0; i < outputCount; ++i) {
        OrtValue* value = values[static_cast<size_t>(i)];
        OrtTensorTypeAndShapeInfo* info = nullptr;
        size_t count = 0;
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        bool ok = checkStatus(api.GetTensorTypeAndShape(value, &info), error);
        if (ok) {
            ok = checkStatus(api.GetTensorShapeElementCount(info, &count), error) &&
                 checkStatus(api.GetTensorElementType(info, &type), error);
            // Released whether or not the two queries succeeded, since info exists once the first
            // call has worked.
            api.ReleaseTensorTypeAndShapeInfo(info);
        }
        // Only float tensors are read: copying another element type as floats would read past its data.
        if (ok && type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            error = notFloatText;
            ok = false;
        }
        void* data = nullptr;
        if (ok)
            ok = checkStatus(api.GetTensorMutableData(value, &data), error);
        if (!ok) {
            if (result == 0 || result == -4)
                result = -3;
        }
        else {
            // The count is stored before the capacity test, so after -4 the caller can read how
            // many floats the buffer needs. An output that failed a check leaves its entry
            // unchanged.
            if (counts != nullptr)
                counts[i] = static_cast<int64_t>(count);
            // A negative capacity counts as 0. Cast directly to unsigned, it would become an
            // enormous limit and let the copy through.
            if (count > static_cast<uint64_t>(std::max<int64_t>(capacities[i], 0))) {
                if (result == 0)
                    result = -4;
            }
            else if (count > 0) {
                std::memcpy(outputs[i], data, count * sizeof(float));
            }
        }
        // This must follow the copy, because data points into the value's own memory.
        api.ReleaseValue(value);
    }
    // The library's own text is stored as a source text that can be translated, while a runtime
    // message goes through setLastError as a plain value. When several outputs fail, error holds
    // the last failure.
    if (result == -3 && error == notFloatText)
        setLastErrorSource(notFloatText, {});
    else if (result == -3)
        setLastError(error);
    else if (result == -4)
        setLastErrorSource(u"Dalja e modelit më e madhe se buferi", {});
    return result;
}

namespace {

// A tensor over the caller's floats; a shape whose product does not fit is handed on with no data, so ONNX Runtime
// refuses it with its message.
OrtStatus* tensorOver(const OrtApi& api, const ModelSession& record, const ModelInput& input, OrtValue** value)
{
    size_t elements = 1;
    bool fits = true;
    for (int32_t i = 0; i < input.rank; ++i) {
        if (input.shape[i] < 0 || __builtin_mul_overflow(elements, static_cast<size_t>(input.shape[i]), &elements))
            fits = false;
    }
    size_t bytes = 0;
    if (!fits || __builtin_mul_overflow(elements, sizeof(float), &bytes))
        bytes = 0;
    return api.CreateTensorWithDataAsOrtValue(record.memoryInfo, const_cast<float*>(input.data), bytes, input.shape,
                                              static_cast<size_t>(input.rank), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                              value);
}

} // namespace

// Inputs and outputs share one array of tensors and one of names, inputs first. With two inputs
// and one output, slots 0 and 1 are inputs and slot 2 is the output, which is why Run gets the
// same arrays offset by inputCount.
int64_t runModelInto(ModelSession& record, const ModelInput* inputs, size_t inputCount, const ModelInput* outputs,
                     size_t outputCount)
{
    const OrtApi& api = *ortApi();
    std::u16string error;
    std::vector<OrtValue*> values(inputCount + outputCount, nullptr);
    const auto release = [&] {
        for (OrtValue* value : values)
            if (value != nullptr)
                api.ReleaseValue(value);
    };
    std::vector<const char*> names(inputCount + outputCount);
    for (size_t n = 0; n < inputCount + outputCount; ++n) {
        const ModelInput& tensor = n < inputCount ? inputs[n] : outputs[n - inputCount];
        names[n] = tensor.name;
        // A refused output tensor gives -2 just as a refused input does.
        if (!checkStatus(tensorOver(api, record, tensor, &values[n]), error)) {
            release();
            setLastError(error);
            return -2;
        }
    }
    OrtStatus* status = api.Run(record.session, nullptr, names.data(), values.data(), inputCount,
                                names.data() + inputCount, outputCount, values.data() + inputCount);
    // This frees only the tensor wrappers; the results stay in the caller's buffers, which the
    // runtime does not own.
    release();
    if (!checkStatus(status, error)) {
        setLastError(error);
        return -3;
    }
    return 0;
}

int64_t runInference(ModelSession& record, const float* input, const int64_t* shape, int32_t rank,
                     float* const* outputs, const int64_t* capacities, int64_t* counts, int32_t outputCount)
{
    const ModelInput first{record.inputName.c_str(), input, shape, rank};
    return runModel(record, &first, 1, outputs, capacities, counts, outputCount);
}

} // namespace brovane::stems_native

using namespace brovane::stems_native;

ST_EXPORT std::int64_t st_infer(StSession session, const float* input, const std::int64_t* shape, std::int32_t rank,
                                float* const* outputs, const std::int64_t* capacities, std::int64_t* counts,
                                std::int32_t outputCount)
{
    auto* record = static_cast<ModelSession*>(session);
    // These refusals return -1 and leave the last error as it was.
    if (record == nullptr || input == nullptr || shape == nullptr || rank <= 0 || outputCount <= 0 ||
        static_cast<size_t>(outputCount) > record->outputNames.size())
        return -1;
    try {
        // A model made for other input says so with its file and both shapes; the runtime's own refusal names
        // neither.
        const std::vector<int64_t> given(shape, shape + rank);
        const std::vector<int64_t>& declared = record->inputShapes.front();
        bool fits = declared.size() == given.size();
        // A negative dimension is no shape at all: the runtime refuses it as the tensor it cannot make.
        for (size_t i = 0; fits && i < given.size(); ++i)
            fits = declared[i] < 0 || given[i] < 0 || declared[i] == given[i];
        // An empty declared shape skips this refusal and leaves the decision to the runtime.
        if (!declared.empty() && !fits) {
            setLastErrorSource(u"Modeli {f} nuk pranon këtë hyrje: pritej hyrja {w}; u gjet {s}",
                               {{u"f", record->modelPath}, {u"w", shapeText(given)}, {u"s", shapeText(declared)}});
            return -3;
        }
        return runInference(*record, input, shape, rank, outputs, capacities, counts, outputCount);
    }
    catch (const std::bad_alloc&) {
        setLastErrorSource(u"Mungon memoria", {});
        return -3;
    }
}

ST_EXPORT std::int32_t st_run(StSession session, const float* input, float* output)
{
    static constexpr std::int64_t shape[] = {1, 2, 343980};
    if (output == nullptr)
        return 1;
    float* outputs[] = {output};
    // Room for 4127760 floats, which the caller's output buffer must provide; a larger model
    // output is not copied and makes st_run return 1.
    static constexpr std::int64_t capacity[] = {6 * 2 * 343980};
    return st_infer(session, input, shape, 3, outputs, capacity, nullptr, 1) != 0 ? 1 : 0;
}

ST_EXPORT std::int64_t st_outputs(StSession session)
{
    return session == nullptr ? 0 : static_cast<std::int64_t>(static_cast<ModelSession*>(session)->outputNames.size());
}

ST_EXPORT std::int32_t st_output_name(StSession session, std::int32_t index, char16_t* buffer, std::int32_t capacity)
{
    auto* record = static_cast<ModelSession*>(session);
    // The sign is tested before the cast, so a negative index cannot wrap into a large one.
    if (record == nullptr || index < 0 || static_cast<size_t>(index) >= record->outputNames.size())
        return -1;
    copyText(utf8ToUtf16(record->outputNames[static_cast<size_t>(index)].c_str()), buffer, capacity);
    return 0;
}
