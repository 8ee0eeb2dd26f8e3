/*
 * Gives tests a scratch folder, whole-file reads and writes of bytes, repeatable pseudo-random
 * content and a fixed pair of image keys. A test gets its file names from the folder object,
 * passes them to the read and write helpers, and the files go when the object leaves its scope.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/MakeTemporaryFolder.h"
#include "platform/PathText.h"
#include "settings/CipherKeys.h"

namespace quillmar::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() : path_(MakeTemporaryFolder("quillmar-test")) {}
    ~TempDir() {
        std::error_code ignored;
        // Reports a failure in `ignored` instead of throwing, which in a destructor would end the
        // program.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return Utf8FromPath(path_ / name); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, the same as one with no content.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same size and seed give the same bytes everywhere, since the standard fixes the sequence
// mt19937 yields.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Keys of the tests' own, unrelated to any real device.
inline ImageKeys TestKeys() {
    ImageKeys keys;
    keys.aes = AesKey::FromHex("00112233445566778899AABBCCDDEEFF");
    keys.tripleDes = TripleDesKey::FromText("TestKeyFifteen!");
    return keys;
}

}  // namespace quillmar::testing
