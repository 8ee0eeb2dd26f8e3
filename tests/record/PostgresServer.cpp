#include "PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/RunProgram.h"

namespace quillmar::testing {
namespace {

// The folder of the server's programs: pg_config's answer, else the newest of Debian's.
std::string ServerPrograms() {
    if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
        std::array<char, 512> line{};
        const bool read = std::fgets(line.data(), line.size(), pipe) != nullptr;
        ::pclose(pipe);
        std::string folder = read ? line.data() : "";
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) {
            folder.pop_back();
        }
        if (!folder.empty() && std::filesystem::exists(folder + "/initdb")) {
            return folder;
        }
    }
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        if (std::filesystem::exists(entry.path() / "bin" / "initdb") &&
            name.find_first_not_of("0123456789") == std::string::npos) {
            found.emplace_back(std::stoi(name), (entry.path() / "bin").string());
        }
    }
    if (found.empty()) {
        throw std::runtime_error(
            "no PostgreSQL server programs (initdb): install postgresql (scripts/install-deps)");
    }
    return std::max_element(found.begin(), found.end())->second;
}

bool AsRoot() {
    return ::geteuid() == 0;
}

const passwd& Nobody() {
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr) {
        throw std::runtime_error("no user \"nobody\" to run the test server as");
    }
    return *user;
}

}  // namespace

PostgresServer::PostgresServer(int tcpPort) : bin_(ServerPrograms()), tcpPort_(tcpPort) {
    char folder[] = "/tmp/quillmar-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error("cannot make a folder for the test server");
    }
    folder_ = folder;
    std::ofstream(folder_ + "/pw") << kSuperuserPassword << "\n";
    if (AsRoot()) {
        for (const std::string& path : {folder_, folder_ + "/pw"}) {
            if (::chown(path.c_str(), Nobody().pw_uid, Nobody().pw_gid) != 0) {
                throw std::runtime_error("cannot give " + path + " to nobody");
            }
        }
    }

    // The watchman: waits for the end of the pipe, which comes with the end of this program.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the watchman's pipe");
    }
    watchmanPid_ = ::fork();
    if (watchmanPid_ == 0) {
        ::dup2(pipe[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setsid();  // not in the test program's process group: a signal to it does not end this
        const std::string stop = (AsRoot() ? "runuser -u nobody -- " : "") + bin_ +
                                 "/pg_ctl -D \"$1\" -m immediate -w stop";
        const std::string script = "cat; " + stop + "; rm -rf \"$2\"";
        const std::string data = folder_ + "/data";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", data.c_str(), folder_.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[0]);
    watchman_ = pipe[1];

    RunAsOwner({Tool("initdb"), "-D", folder_ + "/data", "-U", kSuperuser,
                "--pwfile=" + folder_ + "/pw", "--auth=scram-sha-256", "-E", "UTF8", "--locale=C",
                "--no-sync"});
    if (tcpPort_ > 0) {
        // The root signs the server's certificate, whose names are those a client may give.
        std::ofstream(folder_ + "/names.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes"};
        std::vector<std::string> root = {"openssl", "req", "-x509", "-days", "2", "-subj",
                                         "/CN=quillmar test root", "-keyout", "root.key", "-out",
                                         "root.crt"};
        root.insert(root.begin() + 2, key.begin(), key.end());
        RunAsOwner(root);
        std::vector<std::string> request = {"openssl", "req", "-subj", "/CN=localhost",
                                            "-keyout", "server.key", "-out", "server.csr"};
        request.insert(request.begin() + 2, key.begin(), key.end());
        RunAsOwner(request);
        RunAsOwner({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "root.crt", "-CAkey",
                    "root.key", "-CAcreateserial", "-days", "2", "-extfile", "names.cnf", "-out",
                    "server.crt"});
        // The socket in the folder as before; on the loopback TLS or nothing.
        std::ofstream(folder_ + "/data/pg_hba.conf")
            << "local all all scram-sha-256\n"
            << "hostssl all all 127.0.0.1/32 scram-sha-256\n"
            << "hostnossl all all 127.0.0.1/32 reject\n";
    }
    Start();
}

PostgresServer::~PostgresServer() {
    try {
        if (running_) {
            Stop();
        }
    } catch (const std::exception&) {
        // The watchman stops it all the same.
    }
    ::close(watchman_);
    ::waitpid(watchmanPid_, nullptr, 0);
}

std::string PostgresServer::Tool(const std::string& name) const {
    return bin_ + "/" + name;
}

void PostgresServer::RunAsOwner(std::vector<std::string> arguments) const {
    if (AsRoot()) {
        arguments.insert(arguments.begin(), {"runuser", "-u", "nobody", "--"});
    }
    std::vector<char*> argv = testing::ArgumentVector(arguments);
    const std::string log = folder_ + "/tools.log";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (::chdir(folder_.c_str()) != 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream text(log);
        throw std::runtime_error(arguments.at(AsRoot() ? 4 : 0) + " failed:\n" +
                                 std::string(std::istreambuf_iterator<char>(text), {}));
    }
}

void PostgresServer::Start() {
    std::string options = "-k " + folder_ + " -c fsync=off";
    if (tcpPort_ > 0) {
        options += " -c listen_addresses=127.0.0.1 -p " + std::to_string(tcpPort_) +
                   " -c ssl=on -c ssl_cert_file=" + folder_ + "/server.crt -c ssl_key_file=" +
                   folder_ + "/server.key";
    } else {
        options += " -c listen_addresses=";
    }
    RunAsOwner({Tool("pg_ctl"), "-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w", "-o",
                options, "start"});
    running_ = true;
}

void PostgresServer::Stop() {
    RunAsOwner({Tool("pg_ctl"), "-D", folder_ + "/data", "-m", "fast", "-w", "stop"});
    running_ = false;
}

std::vector<pid_t> PostgresServer::Processes() const {
    std::ifstream pidFile(folder_ + "/data/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) {
        throw std::runtime_error("the test server has no postmaster.pid");
    }
    std::vector<pid_t> processes{postmaster};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The parent is the fourth field of stat, after the name in parentheses.
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(text.c_str() + end + 1, " %c %d", &state, &parent) == 2 &&
            parent == postmaster) {
            processes.push_back(std::stoi(name));
        }
    }
    return processes;
}

void PostgresServer::Pause() {
    for (const pid_t process : Processes()) {
        ::kill(process, SIGSTOP);
    }
}

void PostgresServer::Resume() {
    for (const pid_t process : Processes()) {
        ::kill(process, SIGCONT);
    }
}

int FreeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    if (!bound) {
        throw std::runtime_error("no free port on the loopback");
    }
    return ntohs(address.sin_port);
}

std::string PostgresServer::Uri(const std::string& user, const std::string& password,
                                const std::string& database) const {
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + database +
           "?host=" + folder_ + (tcpPort_ > 0 ? "&port=" + std::to_string(tcpPort_) : "");
}

void PostgresServer::AddRole(const std::string& role, const std::string& password) const {
    if (Sql("postgres", "SELECT 1 FROM pg_roles WHERE rolname = '" + role + "'").empty()) {
        Sql("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
    }
}

std::vector<std::vector<std::string>> PostgresServer::Sql(const std::string& database,
                                                          const std::string& statement) const {
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
        PQconnectdb(Uri(kSuperuser, kSuperuserPassword, database).c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(connection.get()));
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(), statement.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(statement + ": " + PQresultErrorMessage(result.get()));
    }
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::vector<std::string> fields;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            fields.emplace_back(PQgetvalue(result.get(), row, column));
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

PostgresServer& SharedServer() {
    static PostgresServer server;
    return server;
}

}  // namespace quillmar::testing
