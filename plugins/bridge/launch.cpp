/*
 * Brings the app to the front when this user already runs it, and starts it otherwise. openApp
 * walks the process folder with findAppWindow; a hit goes to raiseWindowOf, a miss to findAppPath,
 * which tries registry values, the home folder and fixed places in turn. Every candidate passes
 * through appFileFrom, so only a path that startable accepts reaches posix_spawn. Started process
 * ids stay in one list under startedLock until reapStartedApps finds them gone.
 */
#include "plugins/bridge/launch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brovane::plugins::bridge {

namespace fs = std::filesystem;

namespace {

// Text of this size or longer counts as missing rather than being cut: 519 bytes pass, 520 give an
// empty string.
constexpr std::size_t registryTextLimit = 520;
constexpr std::size_t environmentLimit = 260;
const std::string appPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\brovane";
const std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brovane";

std::mutex startedLock;
// Hands out a reference to the shared list itself, so a caller holds startedLock for as long as it
// uses it.
std::vector<pid_t>& startedApps()
{
    static std::vector<pid_t> pids;
    return pids;
}

// Changes ASCII letters only, so the result doesn't depend on the locale the DAW has set.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A regular file named exactly "brovane" that the user may run and nobody but its owner may change.
bool startable(const fs::path& path)
{
    struct stat info {};
    // stat follows symbolic links, so type and mode are those of the target, while the name is
    // that of the path given. Mode 0755 passes; 0775 is refused for its group write bit.
    return path.is_absolute() && path.filename() == appFileName && ::stat(path.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(path.c_str(), X_OK) == 0;
}

// Also true for sockets, devices and the like, which startable then refuses; a failed lookup gives
// false instead of throwing.
bool isFile(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

// The app's top-level window on the display, found by its process id, brought to the front.
void raiseWindowOf(int pid)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return;
    const ::Window root = DefaultRootWindow(display);
    // With True the atom is looked up but not created: None means that nobody on this display has
    // used the name, so there is no list to search.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", True);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (clientList != None && wmPid != None &&
        XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib delivers format 32 data as an array of longs, 8 bytes each on 64-bit Linux, so it
        // must not be read as 32-bit integers. The same holds for the process id below.
        const auto* windows = reinterpret_cast<const ::Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            unsigned char* pidData = nullptr;
            unsigned long pidCount = 0;
            if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &pidCount,
                                   &after, &pidData) != Success)
                continue;
            const bool match = pidData != nullptr && pidCount == 1 &&
                               static_cast<int>(*reinterpret_cast<const unsigned long*>(pidData)) == pid;
            if (pidData != nullptr)
                XFree(pidData);
            if (!match)
                continue;
            // The window manager restores a minimised window it is asked to activate.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = windows[i];
            event.xclient.message_type = active;
            event.xclient.format = 32;
            event.xclient.data.l[0] = 1;
            event.xclient.data.l[1] = CurrentTime;
            // The request goes to the root window with these masks because that is where a window
            // manager listens for it.
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            XMapRaised(display, windows[i]);
            break;
        }
        XFree(data);
    }
    XFlush(display);
    XCloseDisplay(display);
}

} // namespace

LaunchPlaces LaunchPlaces::system()
{
    return {"/proc", platform::RegistryHive::open(platform::RegistryHive::Root::CurrentUser),
            platform::RegistryHive::open(platform::RegistryHive::Root::LocalMachine)};
}

std::string readRegistryText(const platform::RegistryHive& root, const std::string& subkey,
                             const std::optional<std::string>& name)
{
    const auto value = root.stringValue(subkey, name.value_or(""));
    if (!value || value->size() >= registryTextLimit)
        return {};
    return *value;
}

// An unset variable gives an empty string, not the bare suffix, which would otherwise be tried as
// a path from the root.
std::string environmentPath(const char* variable, const std::string& suffix)
{
    const auto value = platform::environmentVariable(variable);
    if (!value || value->size() >= environmentLimit)
        return {};
    return *value + suffix;
}

std::string appFileFrom(std::string candidate)
{
    // Takes the text between the quotes and drops what follows: in "/opt/x" -a the closing quote
    // is at 7, so 6 characters from 1 give /opt/x. Without a closing quote the rest is taken.
    if (candidate.size() > 1 && candidate.front() == '"') {
        const std::size_t close = candidate.find('"', 1);
        candidate = candidate.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (candidate.empty())
        return {};
    // An existing file is judged as it stands; only a candidate that isn't one is tried as the
    // folder holding the app.
    if (isFile(candidate))
        return startable(candidate) ? candidate : std::string();
    if (candidate.back() != '/')
        candidate += '/';
    candidate += appFileName;
    return isFile(candidate) && startable(candidate) ? candidate : std::string();
}

std::string findAppPath(const LaunchPlaces& places)
{
    // The order is the precedence: the user's entries come before the machine's, and the fixed
    // places last.
    const std::string candidates[] = {
        readRegistryText(places.userHive, appPathsKey, std::nullopt),
        readRegistryText(places.machineHive, appPathsKey, std::nullopt),
        readRegistryText(places.userHive, uninstallKey, std::string("InstallLocation")),
        readRegistryText(places.machineHive, uninstallKey, std::string("InstallLocation")),
        environmentPath("HOME", "/.local/lib/brovane/brovane"),
        "/opt/brovane/brovane",
        "/usr/local/lib/brovane/brovane",
    };
    for (const std::string& candidate : candidates) {
        if (candidate.empty())
            continue;
        std::string path = appFileFrom(candidate);
        if (!path.empty())
            return path;
    }
    return {};
}

// Returns true to go on with the next entry and false to stop, with the process id in found.
// Entries that aren't processes, belong to another user or vanish meanwhile leave found untouched.
bool findAppWindow(const fs::path& processEntry, int& found)
{
    const std::string id = processEntry.filename().string();
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    struct stat info {};
    if (::stat(processEntry.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return true;
    std::error_code error;
    const fs::path image = fs::read_symlink(processEntry / "exe", error);
    if (error || lowered(image.filename().string()) != appFileName)
        return true;
    found = std::atoi(id.c_str());
    return false;
}

// Gives 1 when the app was already running, even if no window could be raised, 2 when it was
// started, -1 when no startable file was found and -2 when the spawn failed.
int openApp(const LaunchPlaces& places)
{
    reapStartedApps();
    int found = 0;
    std::error_code error;
    for (fs::directory_iterator it(places.procFolder, error), end; !error && it != end; it.increment(error)) {
        if (!findAppWindow(it->path(), found))
            break;
    }
    if (found > 0) {
        raiseWindowOf(found);
        return 1;
    }
    const std::string path = findAppPath(places);
    if (path.empty())
        return -1;

    const std::string folder = fs::path(path).parent_path().string();
    std::string program = path;
    std::string bridgeArgument = "--bridge";
    std::string synthArgument = "--synth";
    char* argv[] = {program.data(), bridgeArgument.data(), synthArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session, its own folder, and none of the DAW's descriptors beyond the standard three.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The change of folder can't mislead the spawn, since startable accepts absolute paths only.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, and pid is meaningful only when that is 0.
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return -2;
    // Taken only here: reapStartedApps locks the same non-recursive mutex, so holding it from the
    // top would deadlock.
    std::lock_guard lock(startedLock);
    startedApps().push_back(pid);
    return 2;
}

void reapStartedApps()
{
    std::lock_guard lock(startedLock);
    auto& pids = startedApps();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        // With WNOHANG a running child gives 0 and stays listed. An exited one gives its id, and
        // one already collected elsewhere gives -1; both are dropped. Asking by id leaves the
        // DAW's other children alone.
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

} // namespace brovane::plugins::bridge
