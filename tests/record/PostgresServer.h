#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillmar::testing {

// A PostgreSQL server of the tests' own, from the system's packages: a cluster made with
// initdb in a temporary folder, listening on a Unix socket in that folder alone, with password
// logins. Run as root, the server runs as the unprivileged user "nobody", which owns the folder.
//
// A watchman process stops the server and removes the folder when the test program ends,
// however it ends: the pipe it waits on closes with the program.
//
// Made with a TCP port, the server also listens on the loopback at that port, and takes
// logins there over TLS alone, with a certificate for "localhost" and 127.0.0.1 that a root
// certificate of its own signs (made with the openssl program in the folder).
class PostgresServer {
public:
    static constexpr const char* kSuperuser = "postgres";
    static constexpr const char* kSuperuserPassword = "cluster-pw-5821";

    // Makes the cluster and starts the server; throws when it cannot.
    explicit PostgresServer(int tcpPort = 0);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    void Start();
    void Stop();
    bool Running() const { return running_; }
    // Stops every process of the server with SIGSTOP, as a machine that hangs or a network
    // path that forwards nothing would: connections stay open and nothing answers. Resume
    // sends SIGCONT to them.
    void Pause();
    void Resume();

    // The folder of the server's socket.
    const std::string& SocketFolder() const { return folder_; }
    // The root certificate a client checks the server's with (TCP servers only).
    std::string RootCertificate() const { return folder_ + "/root.crt"; }
    int TcpPort() const { return tcpPort_; }
    // "postgresql://USER:PASSWORD@/DATABASE?host=FOLDER" (and "&port=PORT" for a TCP server,
    // whose socket has the port in its name)
    std::string Uri(const std::string& user, const std::string& password,
                    const std::string& database) const;
    // Runs SQL as the superuser in `database`; throws with the server's words when it fails.
    // Gives the rows, each field as text.
    std::vector<std::vector<std::string>> Sql(const std::string& database,
                                              const std::string& statement) const;
    // A role that may log in with `password`, made unless the server has it already.
    void AddRole(const std::string& role, const std::string& password) const;

private:
    std::string Tool(const std::string& name) const;
    std::vector<pid_t> Processes() const;
    void RunAsOwner(std::vector<std::string> arguments) const;

    std::string bin_;
    std::string folder_;
    int watchman_ = -1;  // the write end of the watchman's pipe
    pid_t watchmanPid_ = -1;
    bool running_ = false;
    int tcpPort_ = 0;
};

// A TCP port on the loopback that nothing listens on now.
int FreeLoopbackPort();

// The server the whole test program shares, started at its first use.
PostgresServer& SharedServer();

}  // namespace quillmar::testing
