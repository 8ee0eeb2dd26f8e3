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
        {"host=db.line2 port=6543 dbname=units user=station password=kv-secret",
         "database units on db.line2:6543 as station", "kv-secret"},
        {"host = /run/pg dbname=units user=line password='it\\'s \\\\ q' sslmode=disable",
         "database units on /run/pg port 5432 as line", "it's \\ q"},
        {"dbname=units user=line password = 'a b\\'c' host=db", "database units on db:5432 as line",
         "a b'c"},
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

// A connection string the client library cannot read is refused with its reason, without any
// piece of the password the library's words would quote.
TEST(DatabaseAddressTest, AnUnreadableStringIsSaidWithoutItsPassword) {
    const struct {
        const char* text;
        const char* secret;
    } cases[] = {
        {"postgresql://station:pa%zzss@db/units", "pa%zzss"},
        {"host=db dbname=units password=two words", "words"},
        {"host=db password='never closed", "never closed"},
    };
    for (const auto& c : cases) {
        const DatabaseAddress address(c.text);
        EXPECT_NE(address.Invalid(), "") << c.text;
        EXPECT_EQ(address.Invalid().find(c.secret), std::string::npos) << address.Invalid();
        EXPECT_EQ(address.Server().find(c.secret), std::string::npos) << address.Server();
    }
}

// A database is told from a file by the client library's parser: URIs and key/value strings
// are databases, however they are spelled; anything else, a file.
TEST(DatabaseAddressTest, TheLibrarysParserTellsADatabaseFromAFile) {
    const struct {
        const char* text;
        bool database;
    } cases[] = {
        {"postgresql://station@db.line2/units", true},
        {"postgres://db.line2/units", true},
        {"host=db.line2 dbname=units", true},
        {"  dbname = units", true},
        {"service=line2", true},
        {"host=db password=two words", true},  // unreadable, and said as a database's
        {"units.jsonl", false},
        {"/var/lib/line2/units.jsonl", false},
        {"./host=db.jsonl", false},
        {"shift=2.jsonl", false},
        {"postgresql:/units", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDatabaseUri(c.text), c.database) << c.text;
    }
}

}  // namespace
}  // namespace quillmar
