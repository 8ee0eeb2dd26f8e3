/*
 * Builds the message as headline, code and text, parted by blank lines.
 */
#include "app/FailureMessage.h"

#include <cstdio>

namespace quillmar {

std::string FailureMessage(std::string_view headline, const TransferError& error) {
    char code[16];
    // The mask keeps the code to eight digits where long has 64 bits.
    std::snprintf(code, sizeof code, "0x%08lX",
                  static_cast<unsigned long>(error.code) & 0xFFFFFFFFUL);
    return std::string(headline) + "\n\nError = " + code + "\n\n" +
           (error.text.empty() ? std::string("No message available.") : error.text);
}

}  // namespace quillmar
