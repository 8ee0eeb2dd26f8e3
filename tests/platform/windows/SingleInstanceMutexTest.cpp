/*
 * Checks that a second holder of a name learns of a living first one, and that the name is free
 * again once its holders are gone.
 */
#include "platform/windows/SingleInstanceMutex.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmar {
namespace {

TEST(SingleInstanceMutexTest, TheSecondHolderOfTheNameLearnsTheFirstRuns) {
    const std::string name =
        "quillmar-single-instance-test-" + std::to_string(::GetCurrentProcessId());
    auto first = std::make_unique<SingleInstanceMutex>(name);
    EXPECT_FALSE(first->AlreadyRunning());
    // This temporary is gone when the statement ends, so first is then the only holder.
    EXPECT_TRUE(SingleInstanceMutex(name).AlreadyRunning());
    first.reset();
    EXPECT_FALSE(SingleInstanceMutex(name).AlreadyRunning());
}

TEST(SingleInstanceMutexTest, TheApplicationIsNamedAfterItsExecutableWithoutExtension) {
    EXPECT_EQ(SingleInstanceMutex::ApplicationName(), "quillmar_platform_tests");
}

}  // namespace
}  // namespace quillmar
