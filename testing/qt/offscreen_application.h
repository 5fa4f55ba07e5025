#pragma once
// The one QApplication of a benchmark run, on the offscreen platform, made on first use and kept to the end.
#include <QApplication>

#include <cstdlib>

namespace brovane::testing {

inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace brovane::testing
