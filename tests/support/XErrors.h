#pragma once

// X errors between connections (a window gone first on one side) must not end
// a test program: Xlib's default handler exits. Installed through the loaded
// Xlib, so that the test needs no link to it.
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace harness
{
inline int ignoreXError (void*, void*)
{
    return 0;
}

inline void installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    static auto* const x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (x11 != nullptr)
        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
}

// A connection to the X server, tried for up to two seconds: a server that an
// earlier program left without clients resets itself, and refuses
// connections meanwhile. Null when there is no display.
inline void* openXDisplay()
{
    using Open = void* (*) (const char*);
    static auto* const x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    auto* open = x11 != nullptr ? reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay")) : nullptr;
    if (open == nullptr || std::getenv ("DISPLAY") == nullptr)
        return nullptr;

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (void* display = open (nullptr))
            return display;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return nullptr;
}
} // namespace harness

