#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SocketWait.h"
#include "record/DatabaseAddress.h"

struct pg_conn;
struct pg_result;

namespace quillmar {

// One connection to the database through its client library, every exchange bounded in time
// (whatever the connection string says) so that a server that stops answering never holds the
// station, and ended at once when its cancel signal is raised. Every text it gives is scrubbed
// of the password.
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
        std::string state;  // the server's SQLSTATE for an error it gave ("22007")
        std::vector<std::vector<std::string>> rows;

        // Whether the server refused what was sent for a value in it (a data exception, a
        // constraint, a limit), rather than for something that sending again may cure.
        bool RefusedAValue() const {
            return !ok && !lost &&
                   (state.starts_with("22") || state.starts_with("23") || state.starts_with("54"));
        }
    };

    static constexpr std::chrono::seconds kConnectTimeout{5};
    static constexpr std::chrono::seconds kReplyTimeout{20};

    ~DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    // Connects; on failure `reason` holds the library's words and the reach tells whether a
    // server answered at all. `cancel`, when given, ends the attempt and every later exchange
    // of the session as soon as it is raised (as a connection lost).
    static Reach Connect(const DatabaseAddress& address, std::unique_ptr<DatabaseSession>& session,
                         std::string& reason, const CancelSignal* cancel = nullptr);

    // Runs one statement with its parameters passed apart from its text, all as text.
    Reply Run(const std::string& statement, const std::vector<std::string>& parameters = {});
    // Runs `statements` (several, in one transaction of their own: no parameters), one of
    // them a COPY ... FROM STDIN, which takes `rows` in COPY's text form.
    Reply Copy(const std::string& statements, std::string_view rows);
    bool Lost() const { return lost_; }

private:
    DatabaseSession(const DatabaseAddress& address, pg_conn* connection, const CancelSignal* cancel)
        : address_(address), connection_(connection), cancel_(cancel) {}
    Reply Failed(std::string error, bool lost);
    Reply WaitFailed(int wait);
    // Sends what the library holds; a reply when that failed.
    std::optional<Reply> Flush(std::chrono::steady_clock::time_point deadline);
    // Waits until a result has come; a reply when it did not.
    std::optional<Reply> AwaitResult(std::chrono::steady_clock::time_point deadline);
    // Adds a result's rows, or its error, to `reply`, and frees it.
    void Take(pg_result* result, Reply& reply) const;
    Reply Finish(Reply reply);

    const DatabaseAddress& address_;
    pg_conn* connection_;
    const CancelSignal* cancel_;
    bool lost_ = false;
};

}  // namespace quillmar
