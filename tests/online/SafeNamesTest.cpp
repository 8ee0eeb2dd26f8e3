/*
 * Checks two filters for text that comes from outside: one reduces a name to its last path
 * component, the other turns a link into a web address or refuses it.
 */
#include "online/SafeNames.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(SafeNamesTest, KeepsOnlyTheLastPathComponent) {
    // Both slash kinds separate components, and a result of "." or ".." becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},     {"../../x", "x"},
        {"..\\..\\x", "x"}, {"/etc/passwd", "passwd"},
        {"dir/", ""},       {"..", ""},
        {"a/..", ""},       {".", ""},
        {"", ""},           {"v1.2 build", "v1.2 build"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(LastPathComponent(name), expected) << name;
    }
}

TEST(SafeNamesTest, OpensOnlyWebLinks) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://h/notes.txt", "http://h/notes.txt"},
        {"HTTPS://h/x", "HTTPS://h/x"},
        {"www.example.com", "http://www.example.com"},
        {"localhost:8080/notes", "http://localhost:8080/notes"},
        {"host:80", "http://host:80"},
        {"-x", "http://-x"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"mailto:a@b", std::nullopt},
        {"smb://server/share", std::nullopt},
        {"http://h/a b", std::nullopt},
        {"http://h/\n--x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(SafeLinkTarget(target), expected) << target;
    }
}

}  // namespace
}  // namespace quillmar
