#pragma once

// How a test binary tells CTest that it did not run: the exit code that testing_add_test
// registers as SKIP_RETURN_CODE, returned when some case skipped and none failed. A binary
// with a failing case still fails, whatever else skipped.

#include <gtest/gtest.h>

constexpr int SkippedExitCode = 77;

inline int TestExitCode(int result) {
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (result == 0 && unit->failed_test_count() == 0 && unit->skipped_test_count() > 0)
        return SkippedExitCode;
    return result;
}
