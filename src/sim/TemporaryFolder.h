#pragma once

#include <filesystem>
#include <string>

#include "platform/MakeTemporaryFolder.h"

namespace quillmar::sim {

// A new folder under the system's temporary folder, removed with its content on destruction.
class TemporaryFolder {
public:
    // Throws std::system_error when the folder cannot be made.
    explicit TemporaryFolder(const std::string& prefix) : path_(MakeTemporaryFolder(prefix)) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillmar::sim
