// "Time Slice": a WAV loop made into a USER drum kit of set A and a pattern of the selected element that plays it
// slice after slice on the chosen track. The Pa4X kit is a journalled step of its own, undone when the style edit
// after it fails; the Pa5X kit's files and the style file are one group of the page's undo stack.
#pragma once

#include "app/merge/resource_index.h"
#include "app/shell/failure_text.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_ops {
struct KstTimeSliceResult;
struct TimeSliceKit;
} // namespace brovane::style_ops

namespace brovane::style_editor {

// What Time Slice takes of the page.
struct TimeSliceLinks {
    // The journal and SET A or KST A the kit goes into.
    merge::MergeWorkspace& workspace;
    // Its task runner and translator.
    shell::PageContext& context;
    // The embedded editor, whose edits go in first.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    PageSelection selection;
    // The rest of where the page stands: a kit that comes back for another style is dropped.
    const int& bankIndex;
    const std::optional<int>& slot;
    const std::optional<std::string>& kstStyleFile;
    PageStatus status;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    std::function<Pa4xView()> pa4xView;
    std::function<Pa5xView()> pa5xView;
    // False from the moment the page goes.
    std::shared_ptr<bool> alive;
};

class TimeSliceActions {
  public:
    explicit TimeSliceActions(TimeSliceLinks links) : m_links(std::move(links)) {}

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
    void showRefusal(const shell::FailureText& refusal);

    TimeSliceLinks m_links;
    // The Time Slice kit is being built on the task runner: another Time Slice waits for it.
    bool m_timeSliceBuilding = false;
    std::shared_ptr<std::atomic<bool>> m_timeSliceCancel;
};

} // namespace brovane::style_editor
