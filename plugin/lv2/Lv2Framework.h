#pragma once

#include <memory>
#include <mutex>

// What the process's instances share: the framework (its message manager and
// singletons, the X11 window system among them) and the message thread the
// plug-in runs for it while no editor does. The first instance starts them,
// the last one shuts them down.
//
// A host may make and destroy instances on different threads at once, and
// the framework's start and shutdown are not safe against each other, nor
// is making a processor: instances are made and destroyed one at a time, each
// within a turn. Nothing else takes a turn; a block never does.
class Lv2Framework
{
public:
    // Held while an instance is made and while it is destroyed.
    static std::mutex& turns();

    // The framework for one more instance, started if none is running; shut
    // down when the last one lets go. Both within a turn.
    static std::shared_ptr<void> use();

    // Whether the plug-in runs the framework's message loop itself: a thread
    // of its own while no editor is open, the host's GUI thread while one
    // is. Not so in a process that ran the framework before the first
    // instance (a test program that is its own message thread).
    static bool ownsMessageLoop();
};
