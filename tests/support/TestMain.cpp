// The main of every test that needs no application object: gtest's, with a binary whose
// cases all skipped reported to CTest as skipped rather than passed.
#include "tests/support/SkipExit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return TestExitCode(RUN_ALL_TESTS());
}
