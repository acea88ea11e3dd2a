// A test binary for SkipReportTest: one case that always skips, one that fails when
// SKIP_PROBE_FAIL=1 and passes otherwise. Not registered with CTest itself.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

TEST(SkipProbe, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(SkipProbe, FailsWhenAsked) {
    const char* fail = std::getenv("SKIP_PROBE_FAIL");
    EXPECT_NE(std::string(fail != nullptr ? fail : ""), "1") << "failed on purpose";
}
