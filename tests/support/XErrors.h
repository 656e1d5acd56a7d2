#pragma once

// X errors between connections (a window gone first on one side) must not end
// a test program: Xlib's default handler exits. Installed through the loaded
// Xlib, so that the test needs no link to it.
#include <dlfcn.h>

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
} // namespace harness
