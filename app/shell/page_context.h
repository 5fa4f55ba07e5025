#pragma once
// How a screen is built. Every page and dialog follows the same pattern:
//
// - A page state in its subsystem's core library (app/<subsystem>/<page>_state.h, no Qt): the view state (the sets
//   shown, the selection, the filter, busy and progress), the commands, which return an Outcome (kind, Albanian
//   source text, placeholder values), and a plain listener (shell::Listeners) that tells the view what changed.
//   Everything a test checks about a page, it checks here, without a display.
// - A page widget in app/<subsystem>/ui that only lays out, binds its controls to the state's commands and
//   re-renders on the state's events and on the translator's language change. Every control the program's
//   texts name carries its fixed key as objectName, so tests and screenshots find it by name.
// - One PageContext, made once by the app and handed to every page: the file pickers, the interaction interface
//   (confirmations, questions, messages), the task runner (long work on a worker, progress on the UI thread), the
//   UI thread for timers, the settings, the translator, the launch modes and the work log. Pages never reach for
//   the program-wide settings, language or modes, so a test sets up a case by building a context of its own
//   (testing/screens/page_context_fixture.h).
// - Pages register with the home screen by key and title through a factory (HomeScreen::registerPage); a page
//   is addressed by its key, never by its place in the page bar.
// - Dialogs are questions and messages asked through the interaction interface; a test answers them from a script
//   and fails at once when a dialog it did not expect comes, or one it expected does not.
// - Tests grab a page or dialog in a named state to screenshots/<page>-<state>.png in the build folder
//   (testing/qt/screenshots.h), to look at it as a user would.

#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/interaction.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <string>
#include <string_view>

namespace brovane::shell {

// Not owned: everything here outlives every page.
struct PageContext {
    FileDialogs& fileDialogs;
    Interaction& interaction;
    TaskRunner& tasks;
    UiThread& uiThread;
    AppSettings& settings;
    Translator& translator;
    LaunchModes modes;
    // A line of the work log (the program's appendLog).
    std::function<void(const std::string&)> log;

    std::string translate(std::string_view source, const TextParams& params = {}) const;
};

} // namespace brovane::shell
