#include "app/time_slice/workspace_time_slice.h"

#include "app/formats/bank_tables.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/style_ops/time_slice/loop_audio.h"
#include "app/style_ops/time_slice/slice_points.h"
#include "app/time_slice/kit_builder.h"
#include "app/time_slice/kit_import.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>

namespace brovane::style_ops {

namespace {

struct ReadLoop {
    formats::SharedBytes bytes;
    LoopAudio loop;
};

ReadLoop readLoop(const std::string& wavPath)
{
    ReadLoop read;
    read.bytes = formats::readFileBytes(wavPath);
    read.loop = readTimeSliceWav(read.bytes.view());
    return read;
}

shell::FailureText loopReadError(const std::exception& error)
{
    return {"Loop-i WAV nuk lexohet: {@e}", shell::nestedText("e", shell::userErrorSource(error))};
}

// The refusal both as the text in the program-wide language, which the callers that show a text keep, and as the
// source with its values for a screen that reads it in its own.
void refuse(std::optional<std::string>& error, std::optional<shell::FailureText>& errorText, shell::FailureText text)
{
    error = shell::translate(text.source, text.params);
    errorText = std::move(text);
}

} // namespace

std::string timeSliceLabel(const std::string& name)
{
    return "Time Slice \"" + name + "\"";
}

TimeSliceKit buildTimeSliceKit(const merge::ResourceIndexPtr& index, const std::string& wavPath,
                               const std::vector<std::int64_t>& starts, const std::string& name,
                               const formats::SoundAddress& templateAddress, const TimeSliceBuildControl& control)
{
    TimeSliceKit kit;
    TimeSliceBuild& build = kit.build;
    const auto step = [&](int done) {
        if (control.progress)
            control.progress(done, kTimeSliceBuildSteps);
    };
    // A stopped build gives no files, so nothing of it can reach a set.
    const auto stopped = [&] {
        if (!control.stopRequested || !control.stopRequested())
            return false;
        kit = TimeSliceKit{};
        refuse(kit.build.error, kit.build.errorText, {kTimeSliceCancelled, {}});
        return true;
    };
    step(0);
    if (stopped())
        return kit;
    ReadLoop read;
    try {
        read = readLoop(wavPath);
    }
    catch (const LoopFormatError& e) {
        refuse(build.error, build.errorText, loopReadError(e));
        return kit;
    }
    catch (const std::filesystem::filesystem_error& e) {
        refuse(build.error, build.errorText, loopReadError(e));
        return kit;
    }
    TimeSliceRequest request;
    request.wavPath = wavPath;
    request.name = name;
    request.templateAddress = templateAddress;
    request.sliced.starts = normalizeSlicePoints(starts, static_cast<std::int64_t>(read.loop.frameCount()));
    kit.normalizedStarts = request.sliced.starts;
    request.sliced.audio = std::move(read.loop);
    step(1);
    if (stopped())
        return kit;
    try {
        TimeSliceKitImport made = importTimeSliceKit(index, request, read.bytes.view());
        const std::optional<formats::SoundAddress> address = formats::userSoundAddress(made.bank, made.program);
        if (!address) {
            refuse(build.error, build.errorText, {kTimeSliceUnknownBank, {}});
            return kit;
        }
        kit.multisampleIds = std::move(made.multisampleIds);
        build.address = address;
        build.files = std::move(made.files);
        if (stopped())
            return kit;
        step(2);
    }
    catch (const TimeSliceBuildError& e) {
        refuse(build.error, build.errorText, shell::userErrorSource(e));
    }
    catch (const LoopFormatError& e) {
        refuse(build.error, build.errorText, shell::userErrorSource(e));
    }
    return kit;
}

TimeSliceBuild buildTimeSlice(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                              const std::string& wavPath, const std::vector<std::int64_t>& starts,
                              const std::string& name, const formats::SoundAddress& templateAddress)
{
    TimeSliceKit kit = buildTimeSliceKit(index, wavPath, starts, name, templateAddress);
    if (!kit.build.error)
        for (const std::string& id : kit.multisampleIds)
            workspace.registerTimeSliceMultisample(id);
    return std::move(kit.build);
}

TimeSliceResult commitTimeSliceKit(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                                   TimeSliceKit kit, const std::string& wavPath, const std::string& name,
                                   const formats::SoundAddress& templateAddress)
{
    if (!workspace.undoJournal() || !workspace.setA().document || !workspace.setA().index)
        return {kTimeSliceOpenSetA, std::nullopt, shell::FailureText{kTimeSliceOpenSetA, {}}};
    if (workspace.setA().index != index)
        return {kTimeSliceSetAChanged, std::nullopt, shell::FailureText{kTimeSliceSetAChanged, {}}};
    if (kit.build.error || !kit.build.address)
        return {kit.build.error, std::nullopt, kit.build.errorText};
    for (const std::string& id : kit.multisampleIds)
        workspace.registerTimeSliceMultisample(id);
    // The journal keeps the points as the build used them, against the loop it read.
    workspace.commitFiles(timeSliceLabel(name), kit.build.files,
                          merge::ops::timeSlice(wavPath, kit.normalizedStarts, name, templateAddress));
    return {std::nullopt, kit.build.address};
}

TimeSliceResult createTimeSlice(merge::MergeWorkspace& workspace, const std::string& wavPath,
                                const std::vector<std::int64_t>& starts, const std::string& name,
                                const formats::SoundAddress& templateAddress)
{
    const merge::ResourceIndexPtr index = workspace.setA().index;
    if (!workspace.undoJournal() || !workspace.setA().document || !index)
        return {kTimeSliceOpenSetA, std::nullopt, shell::FailureText{kTimeSliceOpenSetA, {}}};
    return commitTimeSliceKit(workspace, index, buildTimeSliceKit(index, wavPath, starts, name, templateAddress),
                              wavPath, name, templateAddress);
}

std::optional<std::string> kstTimeSliceRefusal(merge::MergeWorkspace& workspace)
{
    if (!workspace.kstA().document || !workspace.kstIndexWithEdits())
        return kTimeSliceOpenKstA;
    if (workspace.pendingKstCopies() > 0)
        return kTimeSliceCopiesPending;
    return std::nullopt;
}

KstTimeSliceResult commitKstTimeSliceKit(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                                         TimeSliceKit kit)
{
    KstTimeSliceResult result;
    if (const auto refusal = kstTimeSliceRefusal(workspace)) {
        result.error = refusal;
        return result;
    }
    if (workspace.kstIndexWithEdits() != index) {
        result.error = kTimeSliceKstAChanged;
        return result;
    }
    TimeSliceBuild& build = kit.build;
    if (build.error || !build.address) {
        result.error = build.error;
        return result;
    }
    std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>> staged;
    for (const auto& [path, bytes] : build.files) {
        const std::optional<std::string> confined = formats::confinedRelativePath(path);
        if (!confined) {
            result.error = std::string(formats::kStagedPathOutsideText) + path;
            result.previous.clear();
            return result;
        }
        const auto held = workspace.kstEdits().find(*confined);
        result.previous.emplace_back(*confined, held == workspace.kstEdits().end()
                                                    ? std::nullopt
                                                    : std::optional<formats::SharedBytes>(held->second));
        staged.emplace_back(*confined, bytes);
    }
    for (const std::string& id : kit.multisampleIds)
        workspace.registerTimeSliceMultisample(id);
    workspace.applyPendingKstFiles(staged);
    result.address = build.address;
    return result;
}

KstTimeSliceResult createKstTimeSlice(merge::MergeWorkspace& workspace, const std::string& wavPath,
                                      const std::vector<std::int64_t>& starts, const std::string& name,
                                      const formats::SoundAddress& templateAddress)
{
    if (auto refusal = kstTimeSliceRefusal(workspace)) {
        KstTimeSliceResult result;
        result.error = std::move(refusal);
        return result;
    }
    const merge::ResourceIndexPtr index = workspace.kstIndexWithEdits();
    return commitKstTimeSliceKit(workspace, index, buildTimeSliceKit(index, wavPath, starts, name, templateAddress));
}

merge::ReplayRunner timeSliceReplayRunner()
{
    return [](merge::MergeWorkspace& workspace, const merge::EditOp& op) -> std::optional<shell::FailureText> {
        std::vector<std::int64_t> starts;
        for (const merge::Json& start : op.at("starts"))
            starts.push_back(start.get<std::int64_t>());
        const merge::Json& sound = op.at("template");
        const formats::SoundAddress address{sound.at(0).get<int>(), sound.at(1).get<int>(), sound.at(2).get<int>()};
        const TimeSliceResult result = createTimeSlice(workspace, op.at("wav").get<std::string>(), starts,
                                                       op.at("name").get<std::string>(), address);
        if (result.error || !result.address)
            return result.errorText.value_or(shell::FailureText{result.error.value_or("Gabim"), {}});
        return std::nullopt;
    };
}

} // namespace brovane::style_ops
