/*
 * Reads INI text into sections and entries kept in file order, and answers lookups by scanning
 * them. Load reads the file, has DecodeFileText make it UTF-8 and hands it to Parse, which reports
 * no errors and makes what it can of a malformed line. Duplicates are stored as they come;
 * FindSection and Find settle them by stopping at the first match. GetString and GetInt build on
 * Find and add the fallback for a missing key.
 */
#include "settings/IniProfile.h"

#include <cctype>
#include <cstdlib>

#include "platform/ReadRegularFile.h"
#include "settings/FileText.h"

namespace quillmar {
namespace {

std::string_view Trim(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative char, which a byte of a UTF-8
        // name can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Takes off one pair only and needs two characters, so a lone quote stays. Blanks inside the
// quotes survive because trimming came before.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniProfile IniProfile::Parse(std::string_view text) {
    // Windows editors save UTF-8 with a byte-order mark, which would otherwise hide the first
    // section's name.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    IniProfile profile;
    Section* current = nullptr;
    while (!text.empty()) {
        // CR LF, LF and a lone CR (old Mac editors) all end a line; CR LF leaves an empty line.
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Text after the bracket is dropped and a missing bracket is tolerated: "[Image] x"
            // and "[Image" both give "Image".
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            profile.sections_.push_back(Section{std::string(name), {}});
            // push_back may move the sections, so the pointer is taken anew after each one.
            current = &profile.sections_.back();
            continue;
        }
        if (current == nullptr) {
            continue;  // keys before the first section belong to no section
        }
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". A line without one
        // becomes a key with an empty value.
        const std::size_t equals = line.find('=');
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : Trim(line.substr(equals + 1));
        current->entries.push_back(Entry{std::string(key), std::string(Unquote(value))});
    }
    return profile;
}

std::optional<IniProfile> IniProfile::Load(const std::string& path, std::size_t maxBytes,
                                           std::string& error) {
    const FileRead file = ReadRegularFile(path, maxBytes);
    if (file.outcome != FileRead::Outcome::Read) {
        error = file.Message(path);
        return std::nullopt;
    }
    std::string problem;
    const std::optional<std::string> text = DecodeFileText(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
        problem);
    if (!text) {
        error = path + ": " + problem;
        return std::nullopt;
    }
    return Parse(*text);
}

const IniProfile::Section* IniProfile::FindSection(std::string_view name) const {
    for (const Section& section : sections_) {
        if (EqualsIgnoringCase(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

// Keys in a later section of the same name are not seen, even when the first section lacks the
// key.
std::optional<std::string> IniProfile::Find(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return std::nullopt;
    }
    for (const Entry& entry : found->entries) {
        if (EqualsIgnoringCase(entry.key, key)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::string IniProfile::GetString(std::string_view section, std::string_view key,
                                  std::string_view fallback) const {
    std::optional<std::string> value = Find(section, key);
    // A key that is present but empty gives the empty text, not the fallback.
    return value ? *value : std::string(fallback);
}

long IniProfile::GetInt(std::string_view section, std::string_view key, long fallback) const {
    const std::optional<std::string> value = Find(section, key);
    if (!value) {
        return fallback;
    }
    // "12abc" gives 12 and "0x10" gives 0. A number beyond the range of long comes back as
    // LONG_MAX or LONG_MIN.
    return std::strtol(value->c_str(), nullptr, 10);
}

}  // namespace quillmar
