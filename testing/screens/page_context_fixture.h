#pragma once
// A page context of a test's own: scripted dialogs and pickers, tasks run inline, a hand-clock UI thread, settings
// in a scratch folder (nothing read), Albanian texts, and the work log kept in memory. Set up a case through its
// members (settings, modes, language) rather than through the program-wide ones.
#include "app/shell/page_context.h"
#include "app/shell/translator.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"
#include "testing/screens/scripted_file_dialogs.h"
#include "testing/screens/scripted_interaction.h"

#include <string>
#include <vector>

namespace brovane::testing {

class PageContextFixture {
  public:
    explicit PageContextFixture(shell::LaunchModes modes = {});
    PageContextFixture(const PageContextFixture&) = delete;
    PageContextFixture& operator=(const PageContextFixture&) = delete;

    ScratchFolder folder;
    ScriptedInteraction interaction;
    ScriptedFileDialogs fileDialogs;
    InlineTaskRunner tasks;
    ManualUiThread uiThread;
    shell::AppSettings settings; // folder / "cilesimet.json"
    shell::Translator translator;
    std::vector<std::string> log;
    shell::PageContext context;
};

} // namespace brovane::testing
