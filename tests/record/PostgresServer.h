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
class PostgresServer {
public:
    static constexpr const char* kSuperuser = "postgres";
    static constexpr const char* kSuperuserPassword = "cluster-pw-5821";

    PostgresServer();  // makes the cluster and starts the server; throws when it cannot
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
    // "postgresql://USER:PASSWORD@/DATABASE?host=FOLDER"
    std::string Uri(const std::string& user, const std::string& password,
                    const std::string& database) const;
    // Runs SQL as the superuser in `database`; throws with the server's words when it fails.
    // Gives the rows, each field as text.
    std::vector<std::vector<std::string>> Sql(const std::string& database,
                                              const std::string& statement) const;

private:
    std::string Tool(const std::string& name) const;
    std::vector<pid_t> Processes() const;
    void RunAsOwner(std::vector<std::string> arguments) const;

    std::string bin_;
    std::string folder_;
    int watchman_ = -1;  // the write end of the watchman's pipe
    pid_t watchmanPid_ = -1;
    bool running_ = false;
};

// The server the whole test program shares, started at its first use.
PostgresServer& SharedServer();

}  // namespace quillmar::testing
