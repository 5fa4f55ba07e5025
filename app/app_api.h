#pragma once
// The C interface between the runner and the app library (libapp.so in data/ beside the runner).
// Plain C types only, so that the two sides need not share a compiler or a standard library build.

#ifdef __cplusplus
extern "C" {
#endif

// Reads the command line (the arguments after the program name, as UTF-8; invalid UTF-8 counts as empty text)
// and sets the program's modes. Returns -1 when the program goes on to its window, else the exit code of a run
// that ends here (the self-test: 0 passed, 1 failed, 2 usage).
typedef int (*BrovaneAppCommandLineFn)(int argc, const char* const* argv);
#define BROVANE_APP_COMMAND_LINE "brovane_app_command_line"

// Fills the runner's top-level window (a QWidget*) with the app's screens. Returns 0 on success,
// BROVANE_APP_START_REFUSED when another running program holds the data folder (the app has said so: the runner
// ends with that code and says nothing more), any other value when the window could not be built.
typedef int (*BrovaneAppStartFn)(void* hostWindow);
#define BROVANE_APP_START_REFUSED 3
#define BROVANE_APP_START "brovane_app_start"

#ifdef __cplusplus
}
#endif
