#include "platform/windows/InternetErrorText.h"

#include <gtest/gtest.h>

#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// The internet library's codes have their words in its own table, which the system's does
// not hold; a code nobody defines has none, and the box then says "No message available.".
TEST(InternetErrorTextTest, FindsTheTextInTheTableThatHoldsIt) {
    const auto denied = InternetErrorText(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(*denied, SystemErrorText(ERROR_ACCESS_DENIED));

    for (const DWORD code : {12007u, 12029u}) {  // name not resolved, cannot connect
        const auto text = InternetErrorText(HRESULT_FROM_WIN32(code));
        ASSERT_TRUE(text.has_value()) << code;
        EXPECT_FALSE(text->empty()) << code;
        EXPECT_NE(text->back(), '\n') << code;
    }

    EXPECT_EQ(InternetErrorText(static_cast<HRESULT>(0x80041234L)), std::nullopt);
}

}  // namespace
}  // namespace quillmar
