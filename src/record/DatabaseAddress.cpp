#include "record/DatabaseAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "settings/TextCodes.h"

namespace quillmar {
namespace {

// Percent-decoding as URIs use it; a malformed escape is left as it is.
std::string Decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The password as it is written in the URI, read without the client library so that a URI
// it refuses is scrubbed too: after the user in the part before '@', and any password=
// parameter.
std::vector<std::string> WrittenPasswords(std::string_view uri) {
    std::vector<std::string> found;
    const std::size_t scheme = uri.find("://");
    if (scheme != std::string_view::npos) {
        const std::string_view rest = uri.substr(scheme + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
                found.emplace_back(userInfo.substr(colon + 1));
            }
        }
    }
    for (std::size_t start = uri.find('?'); start != std::string_view::npos;) {
        const std::size_t end = uri.find('&', start + 1);
        const std::string_view pair = uri.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
        if (pair.starts_with("password=")) {
            found.emplace_back(pair.substr(9));
        }
        start = end;
    }
    std::vector<std::string> all;
    for (const std::string& password : found) {
        if (!password.empty()) {
            all.push_back(password);
            all.push_back(Decoded(password));
        }
    }
    return all;
}

// A connect_timeout as the client library reads it, bounded: it takes 0 and what is no
// number as "wait for ever".
int BoundedConnectSeconds(const std::string& given) {
    long long seconds = 0;
    const char* end = given.data() + given.size();
    const auto [stop, error] = std::from_chars(given.data(), end, seconds);
    if (error == std::errc::result_out_of_range && !given.starts_with('-')) {
        return DatabaseAddress::kMaxConnectSeconds;
    }
    if (given.empty() || error != std::errc() || stop != end || seconds <= 0) {
        return DatabaseAddress::kDefaultConnectSeconds;
    }
    return static_cast<int>(std::min<long long>(seconds, DatabaseAddress::kMaxConnectSeconds));
}

// Where Debian's client library looks for the server's socket when no host is named.
constexpr const char* kSocketFolder = "/var/run/postgresql";

}  // namespace

bool IsDatabaseUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

DatabaseAddress::DatabaseAddress(std::string uri)
    : uri_(std::move(uri)), secrets_(WrittenPasswords(uri_)) {
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(uri_.c_str(), &error), &PQconninfoFree);
    if (!options) {
        invalid_ = Scrub(error != nullptr ? error : "out of memory");
        PQfreemem(error);
        while (!invalid_.empty() && invalid_.back() == '\n') {
            invalid_.pop_back();
        }
        return;
    }
    const char* fromEnvironment = std::getenv("PGCONNECT_TIMEOUT");
    std::string connectTimeout = fromEnvironment != nullptr ? fromEnvironment : "";
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        const std::string keyword = option->keyword;
        const std::string value = option->val != nullptr ? option->val : "";
        if (keyword == "password" && !value.empty()) {
            secrets_.push_back(value);
        } else if (keyword == "host" || (keyword == "hostaddr" && host_.empty())) {
            host_ = value;
        } else if (keyword == "port") {
            port_ = value;
        } else if (keyword == "dbname") {
            database_ = value;
        } else if (keyword == "user") {
            user_ = value;
        } else if (keyword == "connect_timeout" && option->val != nullptr) {
            connectTimeout = value;
        }
    }
    connectSeconds_ = BoundedConnectSeconds(connectTimeout);
    // Longest first, so that a password holding another's text is replaced whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string DatabaseAddress::Server() const {
    // What libpq takes when the URI leaves it out: the environment, then its defaults.
    const auto orDefault = [](const std::string& given, const char* variable,
                              const std::string& fallback) {
        if (!given.empty()) {
            return given;
        }
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0' ? std::string(value) : fallback;
    };
    const std::string host = orDefault(host_, "PGHOST", kSocketFolder);
    const std::string port = orDefault(port_, "PGPORT", "5432");
    const std::string user = orDefault(user_, "PGUSER", "");
    const std::string database = orDefault(database_, "PGDATABASE", user);
    std::string text = "database " + (database.empty() ? std::string("(the user's)") : database) +
                       " on " + host + (host.starts_with('/') ? " port " : ":") + port;
    if (!user.empty()) {
        text += " as " + user;
    }
    return Scrub(text);
}

std::string DatabaseAddress::Scrub(std::string text) const {
    for (const std::string& secret : secrets_) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    return text;
}

}  // namespace quillmar
