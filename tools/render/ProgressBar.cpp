/*
 * Keeps one line on standard error up to date by starting each write with a carriage return, and
 * blanks it at the end. The destructor also blanks it, so an early exit leaves no half-drawn bar.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

ProgressBar::ProgressBar (bool shouldDraw)
    : enabled (shouldDraw && stderrIsTerminal()),
      startTime (juce::Time::getMillisecondCounterHiRes() * 0.001)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

bool ProgressBar::stderrIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void ProgressBar::update (double fractionDone, bool inTail)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    if (now - startTime < showAfterSeconds || now - lastDrawTime < redrawSeconds)
        return;

    lastDrawTime = now;
    drawn = true;

    constexpr int width = 40;
    const auto filled = juce::jlimit (0, width, (int) (fractionDone * width));

    juce::String bar;
    // Both suffixes are 15 characters wide, so a change of state leaves no stale text behind.
    bar << "\rrendering [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (" ", width - filled)
        << "] " << juce::String ((int) (fractionDone * 100.0)).paddedLeft (' ', 3) << " %"
        << (inTail ? "  release tail " : "               ");

    std::fputs (bar.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (! drawn)
        return;

    // Makes a second call, such as the destructor's after an explicit finish, write nothing.
    drawn = false;
    std::fputs (("\r" + juce::String::repeatedString (" ", 72) + "\r").toRawUTF8(), stderr);
    std::fflush (stderr);
}
