#include "Params.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Params, smoke)
{
    VoroProcessor p;
    EXPECT_EQ (p.getParameters().size(), 9);
}
