#pragma once
// The program's tests run on the engine as the program starts it (its own classes recorded, the
// object runtime started): once for each suite, as the class tables are process-wide.

#include <gtest/gtest.h>

#include "app/engine_startup.h"

class AppEngineTest : public testing::Test {
protected:
    static void SetUpTestSuite() { StartEngine(); }
    static void TearDownTestSuite() { StopEngine(); }
};
