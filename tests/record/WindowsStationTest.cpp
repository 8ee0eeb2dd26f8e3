// quillmar-cli.exe of the Windows build, under Wine, recording into a PostgreSQL server of this
// side on the loopback: scram-sha-256 logins over TLS alone, the server's name checked against a
// root certificate the test made (sslmode=verify-full). The Windows build's test run names its
// program (QUILLMAR_WINDOWS_CLI, QUILLMAR_WINE_RUN, QUILLMAR_WINEPREFIX); without them the
// cases are skipped.

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PostgresServer.h"
#include "record/UnitSpool.h"
#include "support/CliProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using namespace std::chrono_literals;
using testing::CliProcess;
using testing::PostgresServer;
using testing::RunProgram;
using testing::TempDir;

constexpr const char* kPassword = "win-line-secret-17";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The name Wine gives a Linux path: its drive Z: is the root.
std::string WindowsPath(const std::string& path) {
    std::string name = "Z:" + path;
    for (char& c : name) {
        c = c == '/' ? '\\' : c;
    }
    return name;
}

// A URI's query value: everything but letters, digits and "-._~" as %XX.
std::string UriValue(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += {'%', kDigits[c >> 4], kDigits[c & 15]};
        }
    }
    return encoded;
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::set<std::string> SpoolIds(const std::string& path) {
    std::set<std::string> ids;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::string error;
        if (const auto unit = ParseSpoolLine(line, error)) {
            ids.insert(unit->id);
        }
    }
    return ids;
}

class WindowsStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (exe_.empty() || wineRun_.empty() || prefix_.empty()) {
            GTEST_SKIP() << "no Windows build named (QUILLMAR_WINDOWS_CLI, QUILLMAR_WINE_RUN, "
                            "QUILLMAR_WINEPREFIX)";
        }
        if (!Server().Running()) {
            Server().Start();  // a case before this one stopped it and failed before restarting
        }
        Server().AddRole("station", kPassword);
        static int count = 0;
        database_ = "win_units_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        Server().Sql("postgres", "CREATE DATABASE " + database_ + " OWNER station");
        const auto pack = testing::PackBenchEscImage(dir_.File("body.raw"), image_);
        ASSERT_EQ(pack.status, 0) << pack.errors;
    }

    void TearDown() override {
        if (!exe_.empty() && !Server().Running()) {
            Server().Start();
        }
    }

    // One server for the cases, on a port of its own; the other record tests use the socket.
    static PostgresServer& Server() {
        static PostgresServer server(testing::FreeLoopbackPort());
        return server;
    }

    // Through the name the certificate holds, to the address the server listens on; the
    // root certificate as the program's side names it (the server's own on Windows unless told).
    std::string Uri(const std::string& password, std::string rootCertificate = {}) const {
        if (rootCertificate.empty()) {
            rootCertificate = WindowsPath(Server().RootCertificate());
        }
        return "postgresql://station" + (password.empty() ? "" : ":" + password) +
               "@localhost:" + std::to_string(Server().TcpPort()) + "/" + database_ +
               "?hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=" + UriValue(rootCertificate);
    }

    // quillmar-cli.exe under Wine, with the demo settings and `environment` (NAME=VALUE) set.
    std::vector<std::string> Windows(const std::vector<std::string>& environment = {}) const {
        std::vector<std::string> program{"/usr/bin/env"};
        program.insert(program.end(), environment.begin(), environment.end());
        program.insert(program.end(),
                       {wineRun_, "--prefix", prefix_, exe_, "--settings",
                        WindowsPath(QUILLMAR_SOURCE_DIR "/packaging/demo/quillmar-demo.ini")});
        return program;
    }

    std::vector<std::string> Station(const std::string& uri) const {
        return {"--simulate", "station", WindowsPath(image_), "--once", "--record", uri,
                "--station-name", station_};
    }

    // The spool in its place on Windows, %LOCALAPPDATA%\Quillmar\spool\, in the Wine prefix.
    std::string DefaultSpool() const {
        std::error_code error;
        for (const auto& user :
             std::filesystem::directory_iterator(prefix_ + "/drive_c/users", error)) {
            const auto spool = user.path() / "AppData/Local/Quillmar/spool" / (station_ + ".jsonl");
            if (std::filesystem::exists(spool)) {
                return spool.string();
            }
        }
        return {};
    }

    static void ExpectNoPassword(const CliProcess& cli) {
        EXPECT_EQ(cli.Errors().find(kPassword), std::string::npos) << cli.Errors();
        EXPECT_EQ(cli.Output().find(kPassword), std::string::npos) << cli.Output();
    }

    std::string exe_ = Environment("QUILLMAR_WINDOWS_CLI");
    std::string wineRun_ = Environment("QUILLMAR_WINE_RUN");
    std::string prefix_ = Environment("QUILLMAR_WINEPREFIX");
    TempDir dir_;
    std::string database_;
    std::string image_ = dir_.File("esc.bin");
    // A station of its own per run, so that an earlier run's spool in the prefix is no other's.
    std::string station_ = "win-" + std::to_string(::getpid());
};

// The database stops while a Windows station writes: the unit waits in the spool in its
// Windows place, and the next start sends it before its own, each unit once, over TLS. The
// password comes from the URI, then from PGPASSWORD, and no output shows it.
TEST_F(WindowsStationTest, UnitsReachTheTableOnceAcrossAStoppedDatabase) {
    {
        CliProcess cli(Station(Uri(kPassword)), Windows());
        ASSERT_TRUE(cli.WaitForErrors("writing esc.bin", 60s)) << cli.Errors();
        Server().Stop();
        EXPECT_EQ(cli.Wait(60s), 0) << cli.Errors();
        EXPECT_NE(cli.Errors().find("1 unit stays in the spool"), std::string::npos)
            << cli.Errors();
        ExpectNoPassword(cli);
    }
    const std::string spool = DefaultSpool();
    ASSERT_FALSE(spool.empty()) << "no spool under %LOCALAPPDATA%\\Quillmar\\spool";
    const std::set<std::string> waiting = SpoolIds(spool);
    ASSERT_EQ(waiting.size(), 1u);

    Server().Start();
    CliProcess cli(Station(Uri("")), Windows({std::string("PGPASSWORD=") + kPassword}));
    EXPECT_EQ(cli.Wait(60s), 0) << cli.Errors();
    ExpectNoPassword(cli);
    const auto rows = Server().Sql(
        database_, "SELECT unit_id, serial, station FROM quillmar_units ORDER BY row_id");
    ASSERT_EQ(rows.size(), 2u) << cli.Errors();
    EXPECT_EQ(rows[0][0], *waiting.begin()) << "the waiting unit goes first";
    EXPECT_NE(rows[0][0], rows[1][0]);
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], "ZE2409000042");
        EXPECT_EQ(row[2], station_);
    }
    EXPECT_TRUE(SpoolIds(spool).empty());
    // The server takes no connection on the loopback but a TLS one; the station names it and
    // its spool in the Windows place.
    EXPECT_NE(cli.Errors().find("in the database " + database_ + " on localhost:" +
                                std::to_string(Server().TcpPort()) + " as station (through the "
                                "spool C:\\users\\"),
              std::string::npos)
        << cli.Errors();
    EXPECT_NE(cli.Errors().find("\\AppData\\Local\\Quillmar\\spool\\" + station_ + ".jsonl)"),
              std::string::npos)
        << cli.Errors();

    // report over the database says on Windows what it says on Linux, for every range.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--station", station_}, {"--since", "2000-01-01"}}) {
        std::vector<std::string> linux{QUILLMAR_CLI_PATH, "report",
                                       Uri(kPassword, Server().RootCertificate())};
        linux.insert(linux.end(), options.begin(), options.end());
        std::vector<std::string> windows = Windows();
        windows.insert(windows.end(), {"report", Uri(kPassword)});
        windows.insert(windows.end(), options.begin(), options.end());
        const auto onLinux = RunProgram(linux);
        const auto onWindows = RunProgram(windows);
        ASSERT_EQ(onLinux.status, 0) << onLinux.errors;
        EXPECT_EQ(onWindows.status, 0) << onWindows.errors;
        EXPECT_NE(onLinux.output.find("runs: 2 passed"), std::string::npos) << onLinux.output;
        EXPECT_EQ(WithoutCarriageReturns(onWindows.output), onLinux.output);
    }
}

// verify-full checks the server's certificate: one that another root signed is refused, with
// the reason, and the unit waits in the spool.
TEST_F(WindowsStationTest, AServerTheRootCertificateDoesNotVouchForIsRefused) {
    const std::string otherRoot = dir_.File("other-root.crt");
    const auto made = RunProgram({"/usr/bin/env", "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                  "/CN=another root", "-keyout", dir_.File("other-root.key"),
                                  "-out", otherRoot});
    ASSERT_EQ(made.status, 0) << made.errors;
    const auto report = RunProgram([&] {
        std::vector<std::string> arguments = Windows();
        arguments.insert(arguments.end(), {"report", Uri(kPassword, WindowsPath(otherRoot))});
        return arguments;
    }());
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.errors.find("certificate verify failed"), std::string::npos)
        << report.errors;
    EXPECT_EQ(report.errors.find(kPassword), std::string::npos) << report.errors;
}

// The line read from Windows: line --json shows the Windows station with its unit and image,
// and line --board serves the same to a browser, /state and /metrics.
TEST_F(WindowsStationTest, TheLineShowsTheWindowsStationOnItsTableAndItsBoard) {
    {
        CliProcess cli(Station(Uri(kPassword)), Windows());
        ASSERT_EQ(cli.Wait(60s), 0) << cli.Errors();
    }
    std::vector<std::string> once = Windows();
    once.insert(once.end(), {"--json", "line", Uri(kPassword)});
    const auto printed = RunProgram(once);
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_EQ(printed.output.find(kPassword), std::string::npos);
    const nlohmann::json line = nlohmann::json::parse(printed.output, nullptr, false);
    ASSERT_TRUE(line.is_object()) << printed.output;
    ASSERT_EQ(line["stations"].size(), 1u) << line.dump(2);
    EXPECT_EQ(line["stations"][0]["station"], station_);
    EXPECT_EQ(line["stations"][0]["units"]["passed"], 1);
    EXPECT_EQ(line["stations"][0]["units"]["failed"], 0);
    EXPECT_EQ(line["stations"][0]["image"]["name"], "esc.bin");

    const int port = testing::FreeLoopbackPort();
    CliProcess board({"line", Uri(kPassword), "--board", "127.0.0.1:" + std::to_string(port)},
                     Windows());
    ASSERT_TRUE(board.WaitForErrors("board: http://127.0.0.1:" + std::to_string(port) + "/", 60s))
        << board.Errors();
    httplib::Client client("127.0.0.1", port);
    nlohmann::json state;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end;) {
        const auto answer = client.Get("/state");
        ASSERT_TRUE(answer) << board.Errors();
        ASSERT_EQ(answer->status, 200);
        state = nlohmann::json::parse(answer->body, nullptr, false);
        if (state.is_object() && !state["stations"].empty()) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(state["stations"].size(), 1u) << state.dump(2);
    EXPECT_EQ(state["stations"][0]["station"], station_);
    EXPECT_EQ(state["stations"][0]["units"]["passed"], 1);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("</html>"), std::string::npos);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_NE(metrics->body.find("station=\"" + station_ + "\""), std::string::npos)
        << metrics->body;
    board.Signal(SIGTERM);
    EXPECT_NE(board.Wait(20s), -2) << "the line's board did not end";
    EXPECT_EQ(board.Errors().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace quillmar
