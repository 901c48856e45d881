#pragma once

#include "EditorTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// For editor test programs that need a real X display. A program defines one
// namespace-scope VirtualDisplay; without a display it then starts again
// under xvfb-run before main, so nothing is set up twice. Without xvfb-run it
// goes on, and its tests skip when haveDisplay() is false.
namespace editortest
{
inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

struct VirtualDisplay
{
    VirtualDisplay()
    {
        if (haveDisplay())
        {
            internWindowManagerAtoms();
            return;
        }
        if (std::getenv("KORVA_UNDER_XVFB") != nullptr)
            return;
        std::vector<std::string> args;
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            args.push_back(arg);
        char exe[4096];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length <= 0 || args.empty())
            return;
        exe[length] = '\0';
        std::vector<std::string> command { "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", exe };
        command.insert(command.end(), args.begin() + 1, args.end());
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        setenv("KORVA_UNDER_XVFB", "1", 1);
        execvp(argv[0], argv.data());
    }

    // A bare X server without a window manager knows none of the window
    // manager's atoms; the toolkit looks them up without creating them and
    // would hand the server atom 0, which ends the process. Creating them
    // first, on a connection kept open so the server does not reset, avoids it.
    static void internWindowManagerAtoms()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        void* connection = openDisplay != nullptr ? openDisplay(nullptr) : nullptr;
        if (connection == nullptr || internAtom == nullptr)
            return;
        openConnection = connection;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                                  "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            internAtom(connection, name, 0);
    }

    // Held for the program's lifetime, so leak checkers see it as still in use.
    static inline void* openConnection = nullptr;
};

} // namespace editortest
