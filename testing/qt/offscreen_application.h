#pragma once
// One QApplication on the offscreen platform for a program without a test runner of its own (the benchmarks), made
// on first use and kept for the program's life.
#include <QApplication>

#include <cstdlib>

namespace brovane::testing {

inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "brovane";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace brovane::testing
