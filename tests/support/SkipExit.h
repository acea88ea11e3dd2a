#pragma once

// How a test binary tells CTest that it did not run: the exit code that testing_add_test
// registers as SKIP_RETURN_CODE, returned when cases skipped and none passed or failed. A
// binary whose other cases ran and passed passed (its skipped cases are listed in its output
// by gtest); a binary with a failing case still fails, whatever else skipped.

#include <gtest/gtest.h>

constexpr int SkippedExitCode = 77;

inline int TestExitCode(int result) {
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (result == 0 && unit->failed_test_count() == 0 && unit->skipped_test_count() > 0 &&
        unit->successful_test_count() == 0)
        return SkippedExitCode;
    return result;
}
