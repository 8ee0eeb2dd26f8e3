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
        // Both digits must lie within the text: \"%41\" becomes \"A\", while \"%4\" at the end
        // stays as written.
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

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The values of password keywords in a key/value string, as written and as the library reads
// them: up to the next space, or in single quotes with backslash escapes.
void KeyValuePasswords(std::string_view text, std::vector<std::string>& found) {
    for (std::size_t at = text.find("password"); at != std::string_view::npos;
         at = text.find("password", at + 1)) {
        if (at > 0 && !IsSpace(text[at - 1])) {
            continue;
        }
        std::size_t i = at + 8;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i];
            }
            found.emplace_back(text.substr(start + 1, i - start - 1));
        } else {
            for (; i < text.size() && !IsSpace(text[i]); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i];
            }
            found.emplace_back(text.substr(start, i - start));
        }
        found.push_back(value);
    }
}

// The password as it is written in the connection string, read without the client library so
// that a string it refuses is scrubbed too: in a URI after the user in the part before '@',
// and any password= parameter; in key/value pairs, the password keyword's value.
std::vector<std::string> WrittenPasswords(std::string_view uri) {
    std::vector<std::string> found;
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) {
        KeyValuePasswords(uri, found);
    } else {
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
    for (std::size_t start = scheme == std::string_view::npos ? std::string_view::npos
                                                              : uri.find('?');
         start != std::string_view::npos;) {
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

// The client library's words on a string it cannot read, which may quote a piece of it ("missing
// "=" after "xyz""): in a string that holds a password, that piece may be part of it.
std::string UnreadableReason(std::string_view text, std::string reason) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    if (text.find("password") == std::string_view::npos &&
        text.find('@') == std::string_view::npos) {
        return reason;
    }
    std::string masked;
    for (std::size_t at = 0; at < reason.size();) {
        const std::size_t open = reason.find('"', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : reason.find('"', open + 1);
        if (close == std::string::npos) {
            masked += reason.substr(at);
            break;
        }
        const std::string quoted = reason.substr(open + 1, close - open - 1);
        masked += reason.substr(at, open - at) + "\"" + (quoted == "=" ? quoted : "***") + "\"";
        at = close + 1;
    }
    return masked;
}

}  // namespace

bool IsDatabaseUri(std::string_view text) {
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
        return true;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string copy(text);
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(copy.c_str(), &error);
    PQfreemem(error);
    if (parsed != nullptr) {
        PQconninfoFree(parsed);
        return true;
    }
    std::string_view first = text.substr(0, equals);
    while (!first.empty() && IsSpace(first.front())) {
        first.remove_prefix(1);
    }
    while (!first.empty() && IsSpace(first.back())) {
        first.remove_suffix(1);
    }
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> keywords(PQconndefaults(),
                                                                                &PQconninfoFree);
    for (const PQconninfoOption* option = keywords.get(); option && option->keyword; ++option) {
        if (first == option->keyword) {
            return true;
        }
    }
    return false;
}

DatabaseAddress::DatabaseAddress(std::string uri)
    : uri_(std::move(uri)), secrets_(WrittenPasswords(uri_)) {
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(uri_.c_str(), &error), &PQconninfoFree);
    if (!options) {
        invalid_ = Scrub(UnreadableReason(uri_, error != nullptr ? error : "out of memory"));
        PQfreemem(error);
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
        // A variable that is set but empty counts as not set.
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0' ? std::string(value) : fallback;
    };
    const std::string host = orDefault(host_, "PGHOST", kSocketFolder);
    const std::string port = orDefault(port_, "PGPORT", "5432");
    const std::string user = orDefault(user_, "PGUSER", "");
    // The database defaults to the user's name, as in libpq, so the user has to be settled first.
    const std::string database = orDefault(database_, "PGDATABASE", user);
    // A socket folder is set apart from the port by a word, as in \"on /var/run/postgresql port
    // 5432\"; a host name gives \"on db.line2:5432\".
    std::string text = "database " + (database.empty() ? std::string("(the user's)") : database) +
                       " on " + host + (host.starts_with('/') ? " port " : ":") + port;
    if (!user.empty()) {
        text += " as " + user;
    }
    return Scrub(text);
}

std::string DatabaseAddress::Scrub(std::string text) const {
    for (const std::string& secret : secrets_) {
        // The search goes on after the three asterisks just written, so a password that is itself
        // made of asterisks cannot match its own replacement forever.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
        }
    }
    return text;
}

}  // namespace quillmar
