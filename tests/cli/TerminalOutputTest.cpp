// Text from catalogues, servers and image headers on a terminal: never a raw control
// character. And JSON output that survives any bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/CliInProcess.h"
#include "support/OnlineTestSupport.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::TempDir;
using testing::WriteText;

testing::CommandResult Cli(const std::vector<std::string>& arguments) {
    return testing::CliInProcess().Run(arguments);
}

// The first control character, C1 control (in UTF-8) or DEL in `text` other than a line
// break, or npos.
std::size_t FindRawControl(const std::string& text) {
    // The cast matters because plain char may be signed: 0xC2 would then be negative and pass for
    // a byte below 0x20.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Tab and carriage return count as controls here; the line feed alone is let through,
        // since the output consists of lines.
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            return i;
        }
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte decides. C2 9B is
        // reported, while C2 A0, the no-break space, passes. A C2 as the last byte has no second
        // byte to look at and passes too.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            return i;
        }
    }
    return std::string::npos;
}

// One text as it stands in a catalogue and as the terminal must show it.
struct EscapeCase {
    std::string raw;
    std::string shown;
};

const std::vector<EscapeCase> kEscapeCases = {
    {"clear\x1b[2Jscreen", "clear\\x1b[2Jscreen"},
    {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
    {"link\x1b]8;;http://elsewhere\x1b\\here", "link\\x1b]8;;http://elsewhere\\x1b\\here"},
    {"csi\xC2\x9B"
     "31m",
     "csi\\u009b31m"},
    {"next\xC2\x85line", "next\\u0085line"},
    {"del\x7f"
     "ete",
     "del\\x7fete"},
    {"back\x08\x08up", "back\\x08\\x08up"},
    {"tab\tbed", "tab\\x09bed"},
    {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
};

// Writes the settings and catalogue that the program under test reads. gtest builds a new fixture
// object for each test, so no test works in another's dir_.
class TerminalOutputTest : public ::testing::Test {
protected:
    // Settings whose catalogue addresses both name `catalogue`.
    std::string SettingsFor(const std::string& catalogueUrl) {
        const std::string settings = dir_.File("settings.ini");
        // With both addresses the same, it doesn't matter which one the program asks, or whether
        // it tries the second after the first.
        WriteText(settings, "[Online]\nPrimaryCatalogueUrl=" + catalogueUrl +
                                "\nSecondaryCatalogueUrl=" + catalogueUrl + "\n");
        return settings;
    }
    std::string CatalogueFile(const std::string& text) {
        const std::string path = dir_.File("catalogue.inf");
        WriteText(path, text);
        return "file://" + path;
    }

    TempDir dir_;
};

TEST_F(TerminalOutputTest, CatalogueRowsShowControlCharactersEscaped) {
    std::string catalogue = "[File List]\nCountEx=" + std::to_string(kEscapeCases.size()) + "\n";
    for (std::size_t i = 0; i < kEscapeCases.size(); ++i) {
        catalogue += "Type" + std::to_string(i) + "=" + kEscapeCases[i].raw + "\n";
        catalogue += "Note" + std::to_string(i) + "=" + kEscapeCases[i].raw + "\n";
    }
    const std::string settings = SettingsFor(CatalogueFile(catalogue));

    const auto result = Cli({"--settings", settings, "catalogue"});

    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(FindRawControl(result.output), std::string::npos) << result.output;
    for (std::size_t i = 0; i < kEscapeCases.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(kEscapeCases[i].raw));
        const std::string shown = kEscapeCases[i].shown;
        EXPECT_NE(result.output.find(std::to_string(i) + "  " + shown + "  "), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("  " + shown + "\n"), std::string::npos) << result.output;
    }
}

TEST_F(TerminalOutputTest, CheckUpdateShowsTheReleaseTextsEscaped) {
    const std::string settings = SettingsFor(
        CatalogueFile("[Software]\nVer=V9\x1b[2J\nURL=http://example.com/\x1b]8;;x\x07\n"));

    const auto result = Cli({"--settings", settings, "check-update"});

    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output,
              "a newer release is available: V9\\x1b[2J at http://example.com/\\x1b]8;;x\\x07\n");
}

TEST_F(TerminalOutputTest, ImageHeaderTextsAreShownEscaped) {
    const std::string body = dir_.File("body.raw");
    const std::string image = dir_.File("image.bin");
    testing::WriteFile(body, testing::RandomBytes(64, 3));
    const auto pack =
        Cli({"--simulate", "pack", "--body", body, "-o", image, "--version", "V1\x1b[2J", "--type",
             "up\x1b[1A\rforged", "--memo", "\x1b]0;owned\x07\x7f"});
    ASSERT_EQ(pack.status, 0) << pack.errors;

    const auto info = Cli({"--simulate", "info", image});

    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_EQ(FindRawControl(info.output), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("version:      V1\\x1b[2J\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("type:         up\\x1b[1A\\x0dforged\n"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("memo:         \\x1b]0;owned\\x07\\x7f\n"), std::string::npos)
        << info.output;
}

// A web server on the loopback interface that answers every request with one fixed reply.
class FixedReplyServer {
public:
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back. If a step fails, port_ stays 0 and no thread is started.
    explicit FixedReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The socket is already listening, so a client that connects before the thread first polls
        // waits in the queue instead of being refused.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FixedReplyServer() {
        // The order counts: set the flag, join, then close. Closing first would leave Serve
        // polling a descriptor number that the process may already have given to something else.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    // The thread holds `this` and the object owns the socket, so it has to stay one object at one
    // address. Deleting the copies also rules out moves.
    FixedReplyServer(const FixedReplyServer&) = delete;
    FixedReplyServer& operator=(const FixedReplyServer&) = delete;

    std::string Url() const {
        // The path has no effect on the reply, because Serve never looks at what was requested.
        return "http://127.0.0.1:" + std::to_string(port_) + "/UploadFiles/ZentarisUpdateInfo.inf";
    }

private:
    // Handles one connection at a time: wait, read the request headers, send the reply, close.
    void Serve() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            // The 50 ms limit brings the loop back to stop_ when no client comes. A blocking
            // accept would leave the destructor waiting in join.
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::string request;
            char chunk[1024];
            ssize_t got = 0;
            // An empty line ends the request headers. Reading up to it matters because closing a
            // socket with unread data can reset the connection before the client has the reply. A
            // closed or failed connection ends the loop as well.
            while (request.find("\r\n\r\n") == std::string::npos &&
                   (got = ::recv(client, chunk, sizeof chunk, 0)) > 0) {
                request.append(chunk, static_cast<std::size_t>(got));
            }
            // MSG_NOSIGNAL turns a client that has already gone into an error return; otherwise
            // SIGPIPE could end the whole test process. The result is ignored because the test
            // judges the program's own output.
            [[maybe_unused]] const ssize_t sent =
                ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    // Set before the thread starts and only read afterwards, so it needs no lock.
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while Serve reads it on the other thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(TerminalOutputTest, AServersReasonPhraseIsShownEscaped) {
    const FixedReplyServer server(
        "HTTP/1.1 404 Not\x1b[2J Found\x1b]0;owned\x07\r\nContent-Length: 0\r\n"
        "Connection: close\r\n\r\n");
    const std::string settings = SettingsFor(server.Url());

    const auto result = Cli({"--settings", settings, "catalogue"});

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("HTTP 404 Not\\x1b[2J Found\\x1b]0;owned\\x07"), std::string::npos)
        << result.errors;
    EXPECT_EQ(FindRawControl(result.errors), std::string::npos) << result.errors;
}

// A byte sequence put into a catalogue note and the UTF-8 text expected back from the JSON output.
struct Utf8Case {
    std::string raw;
    std::string json;  // what --json shows: the text read as Windows-1252

    friend void PrintTo(const Utf8Case& c, std::ostream* os) {
        *os << ::testing::PrintToString(c.raw);
    }
};

// TerminalOutputTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class JsonTextTest : public TerminalOutputTest, public ::testing::WithParamInterface<Utf8Case> {};

// Byte patterns that look like UTF-8 but are not must not reach the JSON writer as UTF-8.
TEST_P(JsonTextTest, CatalogueValuesThatAreNotUtf8AreReadAsWindows1252) {
    const std::string settings =
        SettingsFor(CatalogueFile("[File List]\nCountEx=1\nNote0=<" + GetParam().raw + ">\n"));

    const auto result = Cli({"--settings", settings, "--json", "catalogue"});

    ASSERT_EQ(result.status, 0) << result.errors;
    const auto document = nlohmann::json::parse(result.output);
    EXPECT_EQ(document.at("rows").at(0).at("note"), "<" + GetParam().json + ">");
}

// ED A0 80 would decode to U+D800, and F4 90 80 80 to 0x110000, one past the last code point. C0
// 80 spends two bytes on a value that fits in one. E2 82 is the euro sign without its third byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextTest,
    ::testing::Values(Utf8Case{"\xED\xA0\x80",
                               "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},      // a surrogate: í, NBSP, €
                      Utf8Case{"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},  // overlong NUL: À€
                      // above U+10FFFF: ô, an unassigned position (U+FFFD), €, €
                      Utf8Case{"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
                      Utf8Case{"ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},  // cut short: â‚
                      Utf8Case{"caf\xC3\xA9", "caf\xC3\xA9"}));          // UTF-8 stays as it is

TEST_F(TerminalOutputTest, JsonOutputSurvivesAPathThatIsNotUtf8) {
    const std::string body = dir_.File("body.raw");
    testing::WriteFile(body, testing::RandomBytes(64, 4));
    const std::string output = dir_.File("image\xFF\xED\xA0\x80.bin");

    const auto result = Cli({"--simulate", "--json", "pack", "--body", body, "-o", output});

    ASSERT_EQ(result.status, 0) << result.errors;
    const auto document = nlohmann::json::parse(result.output);
    EXPECT_TRUE(document.at("output").get<std::string>().ends_with(
        "image\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.bin"))
        << result.output;
}

TEST_F(TerminalOutputTest, APathThatIsNotUtf8ShowsItsBytesEscaped) {
    const std::string body = dir_.File("body.raw");
    testing::WriteFile(body, testing::RandomBytes(64, 4));
    const std::string output = dir_.File("image\xFF\x1b[2J.bin");

    const auto result = Cli({"--simulate", "pack", "--body", body, "-o", output});

    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("image\\xff\\x1b[2J.bin ("), std::string::npos) << result.output;
}

}  // namespace
}  // namespace quillmar
