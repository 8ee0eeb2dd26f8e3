#pragma once

#include <string>

namespace quillmar {

// A new random unit id (UUID version 4, "1b4e28ba-2fa1-4d2b-883f-0016d3cca427"), from the
// system's random source. Throws std::system_error when the system gives no random bytes.
std::string NewUnitId();

// Whether `text` is a UUID in the lower-case form NewUnitId gives.
bool IsUnitId(const std::string& text);

}  // namespace quillmar
