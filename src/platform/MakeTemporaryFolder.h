#pragma once

#include <filesystem>
#include <string>

namespace quillmar {

// Makes a new folder under the system's temporary folder, named `prefix`, a dash and random
// characters, open to its owner alone. Throws std::system_error naming the place when it
// cannot.
std::filesystem::path MakeTemporaryFolder(const std::string& prefix);

}  // namespace quillmar
