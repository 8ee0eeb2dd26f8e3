#include "record/DatabaseSession.h"

#include <libpq-fe.h>

#include <algorithm>

namespace quillmar {
namespace {

// The library's words on one line, without the severity it puts before a server's message.
std::string Trimmed(const char* text) {
    // Line breaks and tabs become single spaces, while plain spaces stay as they are, so the two
    // spaces that end each severity below still match. "FATAL:  no such role" followed by a line
    // break comes out as "no such role".
    std::string trimmed;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!trimmed.empty() && trimmed.back() != ' ') {
                trimmed += ' ';
            }
        } else {
            trimmed += *c;
        }
    }
    while (!trimmed.empty() && trimmed.back() == ' ') {
        trimmed.pop_back();
    }
    for (const std::string severity : {"FATAL:  ", "ERROR:  "}) {
        // The search goes on from the same place, since the erased text's successor has moved
        // there. A message that lists several failed attempts loses the severity in each of them.
        for (std::size_t at = trimmed.find(severity); at != std::string::npos;
             at = trimmed.find(severity, at)) {
            trimmed.erase(at, severity.size());
        }
    }
    return trimmed.empty() ? std::string("no reason given") : trimmed;
}

enum class Wait { Ready, TimedOut, Cancelled };

// Waits until the connection's socket is ready for `events`, `deadline` passes or `cancel` is
// raised.
Wait WaitForSocket(pg_conn* connection, int events,
                   std::chrono::steady_clock::time_point deadline, const CancelSignal* cancel) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Wait::TimedOut;
        }
        switch (quillmar::WaitForSocket(PQsocket(connection), events, left, cancel)) {
            case SocketWait::Ready:
                return Wait::Ready;
            case SocketWait::Cancelled:
                return Wait::Cancelled;
            case SocketWait::Failed:
                return Wait::TimedOut;
            case SocketWait::TimedOut:
                break;
        }
    }
}

std::string Seconds(std::chrono::seconds limit) {
    return std::to_string(limit.count()) + " s";
}

}  // namespace

DatabaseSession::~DatabaseSession() {
    PQfinish(connection_);
}

DatabaseSession::Reach DatabaseSession::Connect(const DatabaseAddress& address,
                                                std::unique_ptr<DatabaseSession>& session,
                                                std::string& reason, const CancelSignal* cancel) {
    session.reset();
    if (!address.Invalid().empty()) {
        reason = address.Invalid();
        return Reach::Refused;
    }
    // The URI's own time limit, bounded: one it gives that would wait for ever does not.
    const std::string timeout = std::to_string(address.ConnectSeconds());
    const std::string userTimeout = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout).count());
    // What comes before the connection string are defaults it may override; what comes after
    // holds. The attempt is bounded by a deadline of its own below, of the same length.
    const char* keywords[] = {"application_name",
                              "tcp_user_timeout",
                              "keepalives_idle",
                              "dbname",
                              "client_encoding",
                              "connect_timeout",
                              nullptr};
    const char* values[] = {"quillmar station",
                            userTimeout.c_str(),
                            "10",
                            address.Uri().c_str(),
                            "UTF8",
                            timeout.c_str(),
                            nullptr};
    pg_conn* connection = PQconnectStartParams(keywords, values, 1);
    if (connection != nullptr && PQstatus(connection) != CONNECTION_BAD) {
        const std::chrono::seconds limit(address.ConnectSeconds());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
        while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
            const Wait wait = WaitForSocket(
                connection, polled == PGRES_POLLING_READING ? kSocketReadable : kSocketWritable, deadline, cancel);
            if (wait != Wait::Ready) {
                PQfinish(connection);
                reason = wait == Wait::Cancelled
                             ? "the station stopped before the server answered"
                             : "the server did not answer within " + Seconds(limit);
                return Reach::Away;
            }
            polled = PQconnectPoll(connection);
        }
    }
    if (connection != nullptr && PQstatus(connection) == CONNECTION_OK) {
        // The server's notices ("relation ... already exists, skipping") are for a person at
        // a database console, not for an operator at a station: libpq would print them.
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        session.reset(new DatabaseSession(address, connection, cancel));
        return Reach::Connected;
    }
    reason = address.Scrub(
        Trimmed(connection != nullptr ? PQerrorMessage(connection) : "out of memory"));
    PQfinish(connection);
    // Whether a server answered at all: the library's ping, bounded by connect_timeout, which
    // here comes last and holds.
    switch (PQpingParams(keywords, values, 1)) {
        case PQPING_OK:
        case PQPING_NO_ATTEMPT:
            return Reach::Refused;
        case PQPING_REJECT:
        case PQPING_NO_RESPONSE:
            break;
    }
    return Reach::Away;
}

DatabaseSession::Reply DatabaseSession::Failed(std::string error, bool lost) {
    Reply reply;
    reply.error = address_.Scrub(std::move(error));
    reply.lost = lost || PQstatus(connection_) != CONNECTION_OK;
    // Once set, the flag stays set: a lost session is not revived, and the caller has to Connect
    // anew.
    lost_ = lost_ || reply.lost;
    return reply;
}

DatabaseSession::Reply DatabaseSession::WaitFailed(int wait) {
    return Failed(static_cast<Wait>(wait) == Wait::Cancelled
                      ? "the station stopped before the server answered"
                      : "the server did not answer within " + Seconds(kReplyTimeout),
                  true);
}

std::optional<DatabaseSession::Reply> DatabaseSession::Flush(
    std::chrono::steady_clock::time_point deadline) {
    for (int flushed = PQflush(connection_); flushed != 0; flushed = PQflush(connection_)) {
        if (flushed < 0) {
            return Failed(Trimmed(PQerrorMessage(connection_)), true);
        }
        if (const Wait wait = WaitForSocket(connection_, kSocketReadable | kSocketWritable, deadline, cancel_);
            wait != Wait::Ready) {
            return WaitFailed(static_cast<int>(wait));
        }
        if (PQconsumeInput(connection_) == 0) {
            return Failed(Trimmed(PQerrorMessage(connection_)), true);
        }
    }
    return std::nullopt;
}

std::optional<DatabaseSession::Reply> DatabaseSession::AwaitResult(
    std::chrono::steady_clock::time_point deadline) {
    while (PQisBusy(connection_) != 0) {
        if (const Wait wait = WaitForSocket(connection_, kSocketReadable, deadline, cancel_);
            wait != Wait::Ready) {
            return WaitFailed(static_cast<int>(wait));
        }
        if (PQconsumeInput(connection_) == 0) {
            return Failed(Trimmed(PQerrorMessage(connection_)), true);
        }
    }
    return std::nullopt;
}

void DatabaseSession::Take(pg_result* result, Reply& reply) const {
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); ++row) {
            std::vector<std::string> fields;
            for (int column = 0; column < PQnfields(result); ++column) {
                fields.emplace_back(PQgetvalue(result, row, column),
                                    static_cast<std::size_t>(PQgetlength(result, row, column)));
            }
            reply.rows.push_back(std::move(fields));
        }
    } else if (status != PGRES_COMMAND_OK && status != PGRES_COPY_IN && reply.ok) {
        reply.ok = false;
        // The server's own words without the statement's text and the place in it.
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        reply.error =
            address_.Scrub(Trimmed(primary != nullptr ? primary : PQresultErrorMessage(result)));
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        reply.state = state != nullptr ? state : "";
    }
    PQclear(result);
}

DatabaseSession::Reply DatabaseSession::Finish(Reply reply) {
    if (!reply.ok || PQstatus(connection_) != CONNECTION_OK) {
        Reply failed =
            Failed(reply.error.empty() ? Trimmed(PQerrorMessage(connection_)) : reply.error, false);
        failed.state = reply.state;
        return failed;
    }
    return reply;
}

DatabaseSession::Reply DatabaseSession::Run(const std::string& statement,
                                            const std::vector<std::string>& parameters) {
    if (lost_) {
        return Failed("the connection is gone", true);
    }
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    // Sent without waiting, so that a server that stops answering costs kReplyTimeout at most.
    if (PQsetnonblocking(connection_, 1) != 0 ||
        PQsendQueryParams(connection_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0) == 0) {
        return Failed(Trimmed(PQerrorMessage(connection_)), false);
    }
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    if (auto failed = Flush(deadline)) {
        return *failed;
    }
    Reply reply;
    reply.ok = true;
    for (;;) {
        if (auto failed = AwaitResult(deadline)) {
            return *failed;
        }
        PGresult* result = PQgetResult(connection_);
        if (result == nullptr) {
            break;
        }
        Take(result, reply);
    }
    return Finish(std::move(reply));
}

DatabaseSession::Reply DatabaseSession::Copy(const std::string& statements, std::string_view rows) {
    if (lost_) {
        return Failed("the connection is gone", true);
    }
    if (PQsetnonblocking(connection_, 1) != 0 ||
        PQsendQuery(connection_, statements.c_str()) == 0) {
        return Failed(Trimmed(PQerrorMessage(connection_)), false);
    }
    // Each piece that goes out gives the server kReplyTimeout more: a slow link is no silent
    // server.
    auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    if (auto failed = Flush(deadline)) {
        return *failed;
    }
    Reply reply;
    reply.ok = true;
    bool copying = false;
    while (!copying) {
        if (auto failed = AwaitResult(deadline)) {
            return *failed;
        }
        PGresult* result = PQgetResult(connection_);
        if (result == nullptr) {
            return Finish(std::move(reply));  // a statement before the COPY failed
        }
        copying = PQresultStatus(result) == PGRES_COPY_IN;
        Take(result, reply);
    }
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    for (std::size_t at = 0; at < rows.size();) {
        const std::size_t size = std::min(kPiece, rows.size() - at);
        const int put = PQputCopyData(connection_, rows.data() + at, static_cast<int>(size));
        if (put < 0) {
            return Failed(Trimmed(PQerrorMessage(connection_)), true);
        }
        if (put == 0) {
            if (const Wait wait = WaitForSocket(connection_, kSocketReadable | kSocketWritable, deadline, cancel_);
                wait != Wait::Ready) {
                return WaitFailed(static_cast<int>(wait));
            }
            if (PQconsumeInput(connection_) == 0) {
                return Failed(Trimmed(PQerrorMessage(connection_)), true);
            }
            continue;
        }
        at += size;
        deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    }
    for (int ended = PQputCopyEnd(connection_, nullptr); ended != 1;
         ended = PQputCopyEnd(connection_, nullptr)) {
        if (ended < 0) {
            return Failed(Trimmed(PQerrorMessage(connection_)), true);
        }
        if (const Wait wait = WaitForSocket(connection_, kSocketReadable | kSocketWritable, deadline, cancel_);
            wait != Wait::Ready) {
            return WaitFailed(static_cast<int>(wait));
        }
    }
    if (auto failed = Flush(deadline)) {
        return *failed;
    }
    for (;;) {
        if (auto failed = AwaitResult(deadline)) {
            return *failed;
        }
        PGresult* result = PQgetResult(connection_);
        if (result == nullptr) {
            break;
        }
        Take(result, reply);
    }
    return Finish(std::move(reply));
}

}  // namespace quillmar
