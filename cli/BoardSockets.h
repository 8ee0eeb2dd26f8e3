#pragma once

#include <microhttpd.h>

#include <string>
#include <vector>

namespace quillmar::cli {

// What the board's server does with its sockets itself, beside the HTTP library: one body per
// system.

// A socket bound to HOST:PORT and listening, which no program the station starts inherits and
// which never blocks; MHD_INVALID_SOCKET when the address is not this machine's or the port is
// taken. "::" takes IPv4 too. Port 0 takes a free one (PortOfSocket tells it).
MHD_socket ListenOn(const std::string& host, int port);

// The port a socket is bound to; -1 when it cannot be told.
int PortOfSocket(MHD_socket socket);

// Shuts a connection both ways, which the library then sees as its client gone; the socket
// itself stays the library's to close.
void ShutSocket(MHD_socket socket);

// Which of the connections have something to read or their reader gone, without waiting: a
// reader of an event stream sends nothing, so either means it has left.
std::vector<bool> ReadersStirred(const std::vector<MHD_socket>& sockets);

}  // namespace quillmar::cli
