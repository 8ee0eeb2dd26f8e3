/*
 * Holds the packaged udev rules against the program's own port discovery: a USB serial product
 * must get user access, and be left alone by ModemManager, exactly when IsMakerBusDescription
 * accepts it. ReadRules cuts the rules file into keys, GrantFor works out what they give for one
 * product string, and the test compares the two answers for a list of products.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device/FindPorts.h"

namespace quillmar {
namespace {

// One rule of a udev rules file: its keys in order, as (key, operator, value).
struct RuleKey {
    std::string key;
    std::string op;
    std::string value;
};
using Rule = std::vector<RuleKey>;

// Joins continued lines, skips blank lines and comments, and cuts what is left into keys.
std::vector<Rule> ReadRules(const std::string& path) {
    std::ifstream file(path);
    // A gtest ASSERT cannot be used in a function that returns a value. A file that does not open
    // gives an empty list, which the test itself then refuses.
    EXPECT_TRUE(file) << "cannot open " << path;
    std::vector<Rule> rules;
    std::string line;
    std::string joined;
    // The three captures are the key with an optional part in braces, the operator, and the value
    // without its quotes. ATTRS{product}=="USB*" gives ATTRS{product}, == and USB*.
    const std::regex keyPattern(
        R"re(\s*([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*,?)re");
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\\') {
            // The backslash is dropped and the text carried over, so a rule spread over several
            // lines is parsed once, when a line without a backslash ends it.
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        const std::size_t start = joined.find_first_not_of(" \t");
        if (start != std::string::npos && joined[start] != '#') {
            Rule rule;
            for (auto it = std::sregex_iterator(joined.begin(), joined.end(), keyPattern);
                 it != std::sregex_iterator(); ++it) {
                rule.push_back(RuleKey{(*it)[1], (*it)[2], (*it)[3]});
            }
            // A line that is neither blank nor a comment but yields no key fails the test, so a
            // rule the pattern cannot read does not go by unnoticed.
            EXPECT_FALSE(rule.empty()) << "unreadable rule: " << joined;
            rules.push_back(std::move(rule));
        }
        joined.clear();
    }
    return rules;
}

// A udev match value: shell-style patterns, alternatives separated by "|".
bool MatchesValue(const std::string& patterns, const std::string& value) {
    std::stringstream alternatives(patterns);
    std::string pattern;
    while (std::getline(alternatives, pattern, '|')) {
        // Flags of 0 make the match sensitive to letter case, so a rule must spell out each case
        // it means to accept, for instance with a bracket set.
        if (::fnmatch(pattern.c_str(), value.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// What the rules give a USB serial port (a tty) whose USB device reports `product`. A rule
// that matches on anything this cannot tell (vendor, product id) is counted as not applying,
// so the product string alone must earn the access.
struct Grant {
    bool uaccess = false;
    bool modemManagerIgnores = false;
};

// Goes over each rule twice: first the match keys decide whether it applies, then its assignments
// are collected. Grants add up over the rules, and no later rule takes one back.
Grant GrantFor(const std::vector<Rule>& rules, const std::string& product) {
    Grant grant;
    for (const Rule& rule : rules) {
        bool applies = true;
        bool isTtyRule = false;
        for (const RuleKey& key : rule) {
            // Assignments such as += and = are no conditions; they are left for the second pass.
            if (key.op != "==" && key.op != "!=") {
                continue;
            }
            // A key that is neither SUBSYSTEM nor ATTRS{product} stays unmatched, so testing it
            // with == rules the whole rule out, while != on it holds.
            bool matched = false;
            if (key.key == "SUBSYSTEM") {
                matched = MatchesValue(key.value, "tty");
                // Remembered apart from `applies`, because a rule that never names the tty
                // subsystem could apply by its other keys and still must not count.
                isTtyRule = isTtyRule || matched;
            } else if (key.key == "ATTRS{product}") {
                matched = MatchesValue(key.value, product);
            }
            applies = applies && (key.op == "==" ? matched : !matched);
        }
        if (!applies || !isTtyRule) {
            continue;
        }
        for (const RuleKey& key : rule) {
            if (key.key == "TAG" && key.op == "+=" && key.value == "uaccess") {
                grant.uaccess = true;
            }
            if (key.key == "ENV{ID_MM_DEVICE_IGNORE}" && key.op == "=" && key.value == "1") {
                grant.modemManagerIgnores = true;
            }
        }
    }
    return grant;
}

TEST(UdevRulesTest, SerialRulesCoverExactlyTheProductsDiscoveryAccepts) {
    const std::vector<Rule> rules =
        ReadRules(std::string(QUILLMAR_SOURCE_DIR) + "/packaging/linux/70-quillmar.rules");
    ASSERT_FALSE(rules.empty());

    // Near misses matter as much as hits: other letter case, a name in the middle of the text, a
    // leading space and the empty string.
    std::vector<std::string> products{"Tarvo ESC (60A)", "tarvo esc",  "TARVO ESC",
                                      "usb device 7",    "USB Serial", "My Tarvo ESC",
                                      " Tarvo ESC",      "",           "STM32 Virtual ComPort"};
    // Taken from the program's own list, so a new prefix there is tested here without a change and
    // fails until the rules cover it.
    for (const std::string_view prefix : kMakerProductPrefixes) {
        products.emplace_back(prefix);
        products.push_back(std::string(prefix) + " ESC Zentaris 60A");
        // The prefix without its last character catches a rule whose pattern is shorter than the
        // prefix that discovery asks for.
        products.push_back(std::string(prefix.substr(0, prefix.size() - 1)));
    }
    for (const std::string& product : products) {
        const bool maker = IsMakerBusDescription(product);
        const Grant grant = GrantFor(rules, product);
        // Equality checks both directions: a maker's product without access fails, and so does
        // access for a foreign one.
        EXPECT_EQ(grant.uaccess, maker) << '"' << product << '"';
        EXPECT_EQ(grant.modemManagerIgnores, maker) << '"' << product << '"';
    }
}

}  // namespace
}  // namespace quillmar
