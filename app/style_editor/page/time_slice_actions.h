// "Time Slice": a WAV loop made into a USER drum kit of set A and a pattern of the selected element that plays it
// slice after slice on the chosen track. The Pa4X kit is a journalled step of its own, undone when the style edit
// after it fails; the Pa5X kit's files and the style file are one group of the page's undo stack.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brovane::style_editor {

class TimeSliceActions {
  public:
    explicit TimeSliceActions(StyleEditorState& state) : m_state(state) {}

    void runTimeSlice();
    // While a kit is built on the worker: Cancel stops it at its next step, and a kit that comes back after Cancel
    // is dropped before anything of it reaches a set.
    bool timeSliceBuilding() const { return m_timeSliceBuilding; }
    void cancelTimeSlice();

  private:
    void runKstTimeSlice();
    // Builds the kit on the worker from `index` and the request alone; `use` gets it on the UI thread while the page
    // stands. An error the build threw becomes the page's message.
    void buildTimeSliceKitThen(const merge::ResourceIndexPtr& index, const style_ops::TimeSliceRequest& request,
                               std::function<void(style_ops::TimeSliceKit)> use);
    // The pattern that plays a KST kit just staged, into the style's file as one Undo with the kit's files.
    void stageKstTimeSlicePattern(const style_ops::TimeSliceRequest& request, const style_ops::KstTimeSliceResult& made,
                                  const std::string& styleFile, const std::string& elementName, double beatsPerBar);
    // The text of a Time Slice whose kit was refused; none: the maker was cancelled or the page went.
    void showRefusal(const std::optional<std::string>& refusal);

    StyleEditorState& m_state;
    // The Time Slice kit is being built on the task runner: another Time Slice waits for it.
    bool m_timeSliceBuilding = false;
    std::shared_ptr<std::atomic<bool>> m_timeSliceCancel;
};

} // namespace brovane::style_editor
