#include <gtest/gtest.h>

#include <string>

#include "platform/HttpTransfer.h"

namespace quillmar {
namespace {

// An address without a scheme is taken as http; only the web schemes pass, and a local file
// only where the caller allows it.
TEST(UrlSchemeTest, TellsSchemesFromHostsPortsAndDriveLetters) {
    struct Case {
        const char* url;
        std::string scheme;
        bool web;
        bool webAndFile;
    };
    const Case cases[] = {
        {"http://host/x.inf", "http", true, true},
        {"HTTPS://host/x.inf", "https", true, true},
        {"file:///srv/x.inf", "file", false, true},
        {"ftp://host/x.bin", "ftp", false, false},
        {"javascript:alert(1)", "javascript", false, false},
        {"www.example.com/x.inf", "", false, false},
        {"localhost:8080/x.inf", "", false, false},
        {"C:\\Updates\\x.inf", "", false, false},
        {"1http://host", "", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        const std::string scheme = UrlScheme(c.url);
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(SchemeAllowed(scheme, AllowedSchemes::Web), c.web) << c.url;
        EXPECT_EQ(SchemeAllowed(scheme, AllowedSchemes::WebAndFile), c.webAndFile) << c.url;
    }
}

}  // namespace
}  // namespace quillmar
