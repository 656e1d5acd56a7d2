#pragma once

#include <juce_core/juce_core.h>

// A one-line progress bar on the terminal, for renders that take more than a
// moment. It draws nothing when standard error is not a terminal, and nothing
// until the render has run for a while, so short renders stay quiet.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);
    ~ProgressBar();

    void update (double fractionDone, bool inTail);
    void finish();

    static bool stderrIsTerminal();

private:
    static constexpr double showAfterSeconds = 2.0;
    static constexpr double redrawSeconds = 0.1;

    bool enabled;
    bool drawn = false;
    double startTime;
    double lastDrawTime = 0.0;
};
