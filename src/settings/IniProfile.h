#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// An INI text read with the rules of the Windows profile reader, which the release catalogue
// was written for: section and key names compare case-insensitively, the first matching
// section and the first matching key in it win, names and values are trimmed of surrounding
// blanks, a value enclosed in matching quotes loses them, and lines starting with ';' are
// comments. There are no inline comments: everything after '=' belongs to the value. A
// leading UTF-8 byte-order mark is skipped; CR LF, LF and a lone CR all end a line.
class IniProfile {
public:
    IniProfile() = default;
    static IniProfile Parse(std::string_view text);
    // Reads the file, which must be a regular file of at most `maxBytes`; nullopt with `error`
    // set (naming the file) when it is not or cannot be read.
    static std::optional<IniProfile> Load(const std::string& path, std::size_t maxBytes,
                                          std::string& error);

    // The value, or nullopt when the section or key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // The decimal number at the start of the value (optional sign); 0 when the value does
    // not start with one, `fallback` when the key is missing.
    long GetInt(std::string_view section, std::string_view key, long fallback) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> sections_;
};

}  // namespace quillmar
