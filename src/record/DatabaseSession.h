#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/DatabaseAddress.h"

struct pg_conn;

namespace quillmar {

// One connection to the database through its client library, every exchange bounded in time
// so that a server that stops answering never holds the station. Every text it gives is
// scrubbed of the password.
class DatabaseSession {
public:
    // How a connection attempt ended.
    enum class Reach {
        Connected,
        // No server answers (not running, not reachable, starting up or shutting down):
        // waiting may cure it.
        Away,
        // A server answers but does not take this connection: a wrong password, no such
        // database or user, a URI it cannot read. Waiting does not cure it.
        Refused,
    };

    struct Reply {
        bool ok = false;
        // The connection is gone (the server went away, or did not answer in time).
        bool lost = false;
        std::string error;  // the library's or the server's words
        std::vector<std::vector<std::string>> rows;
    };

    static constexpr std::chrono::seconds kConnectTimeout{5};
    static constexpr std::chrono::seconds kReplyTimeout{20};

    ~DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    // Connects; on failure `reason` holds the library's words and the reach tells whether a
    // server answered at all.
    static Reach Connect(const DatabaseAddress& address, std::unique_ptr<DatabaseSession>& session,
                         std::string& reason);

    // Runs one statement with its parameters passed apart from its text, all as text.
    Reply Run(const std::string& statement, const std::vector<std::string>& parameters = {});
    bool Lost() const { return lost_; }

private:
    DatabaseSession(const DatabaseAddress& address, pg_conn* connection)
        : address_(address), connection_(connection) {}
    Reply Failed(std::string error, bool lost);

    const DatabaseAddress& address_;
    pg_conn* connection_;
    bool lost_ = false;
};

}  // namespace quillmar
