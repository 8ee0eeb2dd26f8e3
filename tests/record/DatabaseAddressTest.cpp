#include <gtest/gtest.h>

#include "record/DatabaseAddress.h"

namespace quillmar {
namespace {

// What is shown of a connection URI names the server and never the password, in whatever form
// the URI holds it.
TEST(DatabaseAddressTest, ShowsTheServerAndNeverThePassword) {
    const struct {
        const char* uri;
        const char* server;
        const char* password;  // as the URI holds it, and as it may show up decoded
    } cases[] = {
        {"postgresql://station:s3cr%2Ft@db.line2:6543/units",
         "database units on db.line2:6543 as station", "s3cr/t"},
        {"postgres://station:hunter2@/units?host=/run/pg",
         "database units on /run/pg port 5432 as station", "hunter2"},
        {"postgresql://station@db.line2/units?password=pw-in-query&sslmode=disable",
         "database units on db.line2:5432 as station", "pw-in-query"},
    };
    for (const auto& c : cases) {
        const DatabaseAddress address(c.uri);
        EXPECT_EQ(address.Invalid(), "") << c.uri;
        EXPECT_EQ(address.Server(), c.server) << c.uri;
        const std::string said =
            address.Scrub(std::string("failed for ") + c.password + " and " + c.uri);
        EXPECT_EQ(said.find(c.password), std::string::npos) << said;
    }
}

// A URI the client library cannot read is refused with its reason, scrubbed.
TEST(DatabaseAddressTest, AnUnreadableUriIsSaidWithoutItsPassword) {
    const DatabaseAddress address("postgresql://station:pa%zzss@db/units");
    EXPECT_NE(address.Invalid(), "");
    EXPECT_EQ(address.Invalid().find("pa%zzss"), std::string::npos) << address.Invalid();
}

}  // namespace
}  // namespace quillmar
