#pragma once

#include "Performance.h"

// A built-in four-bar phrase at 120 bpm that shows what the
// instrument does: punchy repeated notes, wide leaps that glide, a held note
// under the pitch wheel, and a chord.
namespace DemoPhrase
{
Performance create();
}
