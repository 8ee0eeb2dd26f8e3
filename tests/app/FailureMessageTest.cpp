/*
 * Checks the text shown for a failed transfer: headline, error code and detail, with a blank line
 * between them.
 */
#include "app/FailureMessage.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(FailureMessageTest, ShowsTheCodeInEightHexDigitsAndTheText) {
    struct Case {
        const char* headline;
        TransferError error;
        const char* expected;
    };
    // 404 is 0x194 and is padded to 0x00000194. A negative code shows its low 32 bits: 4294967296
    // - 2146697211 is 0x800C0005. An empty detail is replaced by a fixed sentence.
    const Case cases[] = {
        {"Connecting server failed.",
         {7, "cannot connect"},
         "Connecting server failed.\n\nError = 0x00000007\n\ncannot connect"},
        {"Download failed.",
         {404, "http://h/x.bin: HTTP 404 Not Found"},
         "Download failed.\n\nError = 0x00000194\n\nhttp://h/x.bin: HTTP 404 Not Found"},
        {"Download failed.",
         {18, ""},
         "Download failed.\n\nError = 0x00000012\n\nNo message available."},
        {"Connecting server failed.",
         {-2146697211L, ""},
         "Connecting server failed.\n\nError = 0x800C0005\n\nNo message available."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureMessage(c.headline, c.error), c.expected);
    }
}

}  // namespace
}  // namespace quillmar
