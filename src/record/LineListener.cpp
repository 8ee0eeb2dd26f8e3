#include "record/LineListener.h"

#include <libpq-fe.h>

#include "platform/SocketWait.h"
#include "record/DatabaseSession.h"
#include "record/StationTable.h"

namespace quillmar {
namespace {

std::string OneLine(const char* text) {
    std::string line;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        line += (*c == '\n' || *c == '\t') ? ' ' : *c;
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line.empty() ? std::string("no reason given") : line;
}

}  // namespace

LineListener::~LineListener() {
    Close();
}

void LineListener::Close() {
    PQfinish(connection_);
    connection_ = nullptr;
}

bool LineListener::Open(std::string& reason) {
    Close();
    if (!address_.Invalid().empty()) {
        reason = address_.Invalid();
        return false;
    }
    const std::string timeout = std::to_string(address_.ConnectSeconds());
    const std::string userTimeout = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(DatabaseSession::kReplyTimeout)
            .count());
    // Keep-alives a few seconds apart: a server gone without a word (its machine off, the
    // network cut) is found out by the connection that only waits, too.
    const char* keywords[] = {"application_name",    "tcp_user_timeout", "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "dbname",
                              "client_encoding",     "connect_timeout",  nullptr};
    const char* values[] = {
        "quillmar line", userTimeout.c_str(), "5",    "2", "3", address_.Uri().c_str(),
        "UTF8",          timeout.c_str(),     nullptr};
    pg_conn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        reason = address_.Scrub(
            OneLine(connection != nullptr ? PQerrorMessage(connection) : "out of memory"));
        PQfinish(connection);
        return false;
    }
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    PGresult* listened = PQexec(connection, "LISTEN quillmar_line");
    const bool ok = PQresultStatus(listened) == PGRES_COMMAND_OK;
    if (!ok) {
        reason = address_.Scrub(OneLine(PQerrorMessage(connection)));
    }
    PQclear(listened);
    if (!ok) {
        PQfinish(connection);
        return false;
    }
    connection_ = connection;
    return true;
}

void LineListener::Collect(std::vector<std::string>& payloads) {
    while (PGnotify* notice = PQnotifies(connection_)) {
        payloads.emplace_back(notice->extra != nullptr ? notice->extra : "");
        PQfreemem(notice);
    }
}

bool LineListener::Wait(std::chrono::milliseconds timeout, std::vector<std::string>& payloads,
                        std::string& reason) {
    if (connection_ == nullptr) {
        reason = "not connected";
        return false;
    }
    Collect(payloads);
    if (!payloads.empty()) {
        return true;
    }
    const SocketWait ready = WaitForSocket(PQsocket(connection_), kSocketReadable, timeout);
    if (ready == SocketWait::Failed) {
        reason = "cannot wait for the server";
        Close();
        return false;
    }
    if (ready == SocketWait::Ready && PQconsumeInput(connection_) == 0) {
        reason = address_.Scrub(OneLine(PQerrorMessage(connection_)));
        Close();
        return false;
    }
    if (PQstatus(connection_) != CONNECTION_OK) {
        reason = "the connection is gone";
        Close();
        return false;
    }
    Collect(payloads);
    return true;
}

}  // namespace quillmar
