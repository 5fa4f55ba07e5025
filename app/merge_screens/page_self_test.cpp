/*
 * Builds the page model over the two self-test sets, without a screen, and compares what it lists
 * with what it counts. Minimal shell services answer at once on the calling thread, so the page
 * can be built and asked in one straight run. The check selects each kind in turn, counts the rows
 * of both sides through rowsOf and reports a mismatch by throwing.
 */
#include "app/merge_screens/page_self_test.h"

#include "app/merge/merge_self_test.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/translator.h"

#include <stdexcept>

namespace brovane::merge_screens {

namespace {

// The self-test runs without a screen: no picker or question may come, and no work leaves the thread.
class NoFileDialogs final : public shell::FileDialogs {
  public:
    std::optional<std::string> pickFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> pickFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
};

class NoInteraction final : public shell::Interaction {
  public:
    std::optional<std::string> ask(const shell::Question&) override { return std::nullopt; }
    void tell(const shell::Message&) override {}
};

// Posted work runs inside post, before it returns. Timers never fire and both starts return the id
// 0, so code that waits for a timer gets no call.
class NoUiThread final : public shell::UiThread {
  public:
    void post(Task task) override { task(); }
    TimerId startOneShot(std::chrono::milliseconds, Task) override { return 0; }
    TimerId startRepeating(std::chrono::milliseconds, Task) override { return 0; }
    void cancel(TimerId) override {}
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

class SameThreadTasks final : public shell::TaskRunner {
  public:
    void start(shell::Task task) override
    {
        // A failure in the work is caught and handed to finished, which gets a null pointer on
        // success. Both calls are over when start returns.
        std::exception_ptr error;
        try {
            task.work([](const shell::TaskProgress&) {});
        }
        catch (...) {
            error = std::current_exception();
        }
        if (task.finished)
            task.finished(error);
    }
};

int rowsOf(const std::vector<SoundListItem>& groups)
{
    int rows = 0;
    for (const SoundListItem& group : groups) {
        // Slots run from 0 to slotCount - 1: in a group of 40 slots, slot 40 throws. A plain row
        // count would not notice such a row.
        for (const ElementListItem& row : group.items)
            if (row.slot < 0 || row.slot >= group.slotCount)
                throw std::runtime_error(group.label + ": slot " + std::to_string(row.slot) + " outside " +
                                         std::to_string(group.slotCount) + " slots");
        rows += static_cast<int>(group.items.size());
    }
    return rows;
}

} // namespace

void addPageListingCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    run.check("list SET A and SET B by kind", [&] {
        auto workspace = merge::openSelfTestPair(sets);
        NoFileDialogs dialogs;
        NoInteraction interaction;
        SameThreadTasks tasks;
        NoUiThread ui;
        shell::AppSettings settings(sets.workFolder / "cilesimet.json");
        shell::Translator translator;
        shell::PageContext context{dialogs, interaction, tasks, ui, settings, translator, {}, {}};
        // Declared after the services it is built over, so this pointer is released before they
        // are destroyed.
        auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, *workspace, context);

        const auto& counts = page->elementCountsByKind();
        for (SetElementKind kind : elementKinds(MergePageKind::pa4x)) {
            // buildPane takes no kind, so the kind must be selected before the two sides are
            // built.
            page->panes().selectKind(kind);
            const int left = rowsOf(page->buildPane(true).groups());
            const int right = rowsOf(page->buildPane(false).groups());
            if (counts.at(kind) != std::make_pair(left, right))
                throw std::runtime_error(std::string(merge::setElementFolder(kind)) + ": the contents column counts " +
                                         std::to_string(counts.at(kind).first) + " | " +
                                         std::to_string(counts.at(kind).second) + ", the sides list " +
                                         std::to_string(left) + " | " + std::to_string(right));
        }
        // Left is SET B and right is SET A. The loop compares the page with itself; this compares
        // it with the documents, and so also finds a style missing from both the count and the
        // list.
        if (counts.at(SetElementKind::style) !=
            std::make_pair(workspace->setB().document->styleCount(), workspace->setA().document->styleCount()))
            throw std::runtime_error("the style lists do not hold every style of the two sets");
        page->panes().selectKind(SetElementKind::sound);
        if (page->buildPane(false).groups().size() < userPcgFileNames(MergePageKind::pa4x).size())
            throw std::runtime_error("SET A does not list every USER Sound bank");
    });
}

} // namespace brovane::merge_screens
