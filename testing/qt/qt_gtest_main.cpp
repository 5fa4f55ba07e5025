// main() for tests of screens: one QApplication for the whole test program, on the offscreen platform. A warning
// from Qt fails the running test: it is how Qt reports a refused connection, a layout set twice or a widget used
// from the wrong thread, faults a screen test must not pass over.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Messages of the test machine rather than of the screens: the offscreen platform and a headless session.
bool fromTheTestMachine(const QString& text)
{
    static const char* const known[] = {
        "This plugin does not support", // the offscreen platform lacks window-manager features
        "XDG_RUNTIME_DIR",              // no desktop session
    };
    for (const char* fragment : known)
        if (text.contains(QLatin1String(fragment)))
            return true;
    return false;
}

void failOnQtWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    if (type == QtDebugMsg || type == QtInfoMsg || fromTheTestMachine(text)) {
        std::fprintf(stderr, "%s\n", local.constData());
        return;
    }
    const char* kind = type == QtWarningMsg ? "warning" : type == QtCriticalMsg ? "critical message" : "fatal message";
    const char* file = context.file != nullptr ? context.file : "";
    ADD_FAILURE() << "Qt " << kind << ": " << local.constData() << (file[0] != '\0' ? " (" : "") << file
                  << (file[0] != '\0' ? ")" : "");
    if (type == QtFatalMsg)
        std::abort();
}

// Made before anything the tests start, so that its removal, registered right after, runs after their end.
std::string& ownData()
{
    static std::string folder;
    return folder;
}

void removeOwnData()
{
    std::error_code ignored;
    std::filesystem::remove_all(ownData(), ignored);
}

} // namespace

int main(int argc, char** argv)
{
#ifdef BROVANE_TEST_SCREEN
    // A program that tests how windows fit a screen of a given size: the offscreen platform with those screens (only
    // its plain variant reads them; the GLX one keeps its own).
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" BROVANE_TEST_SCREEN);
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Run by hand rather than by ctest (which gives each program a data folder in the build tree), the screens would
    // read and write the user's own settings, logs and library: they get a fresh folder of this run instead. It is
    // removed last, once the program's own singletons are gone: the task pool finishing a library install, or a
    // setting saved as it goes, would otherwise write the folder again after main had removed it.
    if (qEnvironmentVariableIsEmpty("BROVANE_DATA")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-test-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        ownData() = pattern;
        ::setenv("BROVANE_DATA", pattern.c_str(), 1);
        std::atexit(&removeOwnData);
    }
    qInstallMessageHandler(&failOnQtWarning);
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
