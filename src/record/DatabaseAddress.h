#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// Whether a --record or report argument names a database rather than a file: a connection URI
// ("postgresql://…", "postgres://…") or a key/value connection string ("host=db.line2
// dbname=units"), as the client library's own parser reads it. A string that starts with one of
// the library's keywords and an '=' is a database's even when the parser refuses the rest, so
// that its error is said (without its password) rather than a file being made of that name.
bool IsDatabaseUri(std::string_view text);

// A database connection string (a URI or key/value pairs) and what may be shown of it. The
// password may come in the string itself (in a URI's user part, as a password parameter or
// keyword); it goes to the client library and nowhere else: what is shown names the server,
// the database and the user, and any text from the library is scrubbed of it before it is
// shown.
class DatabaseAddress {
public:
    explicit DatabaseAddress(std::string uri);

    // For the client library alone.
    const std::string& Uri() const { return uri_; }
    // "database units on db.line2:5432 as station", or on a socket folder ("on
    // /run/postgresql"); what the URI leaves out is named as the library's default would be.
    std::string Server() const;
    // `text` with every form of the password in it replaced by "***".
    std::string Scrub(std::string text) const;
    // How long a connection attempt may wait for the server, in whole seconds: the URI's
    // connect_timeout (or PGCONNECT_TIMEOUT's) within kMaxConnectSeconds, and
    // kDefaultConnectSeconds where neither gives one or what they give would wait without end
    // (0, a negative number, text).
    int ConnectSeconds() const { return connectSeconds_; }
    static constexpr int kDefaultConnectSeconds = 5;
    static constexpr int kMaxConnectSeconds = 60;
    // Why the URI cannot be read, scrubbed; empty when it can.
    const std::string& Invalid() const { return invalid_; }

private:
    std::string uri_;
    std::string host_;
    std::string port_;
    std::string database_;
    std::string user_;
    std::vector<std::string> secrets_;
    std::string invalid_;
    int connectSeconds_ = kDefaultConnectSeconds;
};

}  // namespace quillmar
