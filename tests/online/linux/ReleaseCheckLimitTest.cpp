#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "online/NewReleaseCheck.h"
#include "platform/linux/FileDescriptor.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

// The window opens only once the start-up release check has ended, so the check must end
// within its limit, plus the little it takes to give up, whatever the catalogue servers do:
// a server that takes the connection and never answers, a name that never resolves.

namespace quillmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLimit = 600ms;
// What giving up may add to the limit: the transfer's own clock and a busy machine (the
// sanitizer build on two cores). A look-up waited for lasts the resolver's 5 s, far above it.
constexpr std::chrono::milliseconds kMargin = 2000ms;

sockaddr_in LoopbackAddress(const char* address, int port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &socketAddress.sin_addr);
    return socketAddress;
}

// A port on 127.0.0.1 whose connections the system completes but nobody takes: the request
// is sent and no byte ever comes back.
class SilentListener {
public:
    SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = LoopbackAddress("127.0.0.1", 0);
        socklen_t length = sizeof address;
        if (socket_.Get() < 0 ||
            ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_.Get(), 8) != 0 ||
            ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error(std::string("no listening port: ") + std::strerror(errno));
        }
        port_ = ntohs(address.sin_port);
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/UploadFiles/ZentarisUpdateInfo.inf";
    }
    // Connections made to it so far; each is taken (and closed) as it is counted.
    int Connections() const {
        int count = 0;
        for (int fd; (fd = ::accept(socket_.Get(), nullptr, nullptr)) >= 0;) {
            ::close(fd);
            ++count;
        }
        return count;
    }

private:
    FileDescriptor socket_;
    int port_ = 0;
};

// A name server on a loopback address, port 53, that takes every question and answers none.
class SilentNameServer {
public:
    // Nothing when port 53 cannot be opened (it needs the superuser).
    static std::optional<SilentNameServer> Open() {
        for (const char* address : {"127.0.0.153", "127.0.1.153", "127.0.2.153"}) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in socketAddress = LoopbackAddress(address, 53);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress),
                                  sizeof socketAddress) == 0) {
                return std::optional<SilentNameServer>(std::in_place, fd, address);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return std::nullopt;
    }
    SilentNameServer(int fd, std::string address) : socket_(fd), address_(std::move(address)) {}

    const std::string& Address() const { return address_; }

    // The names asked so far, in order, one per question (a look-up asks for IPv4 and IPv6).
    std::vector<std::string> Questions() const {
        std::vector<std::string> names;
        unsigned char packet[512];
        for (ssize_t size;
             (size = ::recv(socket_.Get(), packet, sizeof packet, MSG_DONTWAIT)) > 0;) {
            // The question's name follows the 12-byte header as length-prefixed labels.
            std::string name;
            for (ssize_t at = 12; at < size && packet[at] != 0 && at + packet[at] < size;
                 at += packet[at] + 1) {
                name += (name.empty() ? "" : ".") +
                        std::string(reinterpret_cast<const char*>(packet + at + 1), packet[at]);
            }
            names.push_back(name);
        }
        return names;
    }

private:
    FileDescriptor socket_;
    std::string address_;
};

struct Outcome {
    std::chrono::milliseconds took{};
    std::string failure;  // empty when the check did not fail
};

Outcome TimedCheck(const std::string& primary, const std::string& secondary) {
    const DownloadService service;
    const auto started = Clock::now();
    const ReleaseCheck check = CheckNewRelease(service, primary, secondary, "maker", kLimit);
    return Outcome{std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started),
                   check.failure ? check.failure->text : std::string()};
}

std::string TimeLimitText(const std::string& url) {
    return url + ": no complete answer within the 600 ms a catalogue fetch may take";
}

TEST(ReleaseCheckLimitTest, ServersThatTakeTheConnectionAndNeverAnswer) {
    const SilentListener primary;
    const SilentListener secondary;
    const Outcome outcome = TimedCheck(primary.Url(), secondary.Url());
    EXPECT_LE(outcome.took, kLimit + kMargin);
    EXPECT_EQ(outcome.failure, TimeLimitText(secondary.Url()));
    // The stalled primary left the secondary its turn.
    EXPECT_EQ(primary.Connections(), 1);
    EXPECT_EQ(secondary.Connections(), 1);
}

// The system's resolver waits for a name server as long as its own settings say, far longer
// than the limit here; the check must not wait with it. The resolver is pointed at the silent
// name server in a mount namespace of a child process of its own, where that server replaces
// /etc/resolv.conf.
TEST(ReleaseCheckLimitTest, NamesThatNeverResolve) {
    std::optional<SilentNameServer> nameServer = SilentNameServer::Open();
    if (!nameServer) {
        GTEST_SKIP() << "a name server of its own needs port 53, which only the superuser opens";
    }
    const sim::TemporaryFolder folder("quillmar-resolver");
    const std::filesystem::path resolverSettings = folder.Path() / "resolv.conf";
    testing::WriteText(resolverSettings,
                       "nameserver " + nameServer->Address() + "\noptions timeout:5 attempts:1\n");
    const SilentListener listener;
    const std::string unresolved =
        "http://catalogue.quillmar.test/UploadFiles/ZentarisUpdateInfo.inf";
    const std::string unresolvedToo =
        "http://mirror.quillmar.test/UploadFiles/ZentarisUpdateInfo.inf";
    // Both names stall; then a stalled name ahead of a server that is reached.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {unresolved, unresolvedToo},
        {unresolved, listener.Url()},
    };

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    constexpr int kNoNamespace = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // A child that hangs is ended rather than holding the test for ever.
        ::alarm(60);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(resolverSettings.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(kNoNamespace);
        }
        std::ostringstream report;
        for (const auto& [primary, secondary] : cases) {
            const Outcome outcome = TimedCheck(primary, secondary);
            report << outcome.took.count() << '\t' << outcome.failure << '\n';
        }
        const std::string text = report.str();
        const bool written =
            ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // The look-ups the transfers left behind are ended with the process.
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t size; (size = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(size));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no mount namespace of its own here (it needs the superuser)";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::istringstream lines(text);
    for (const auto& [primary, secondary] : cases) {
        SCOPED_TRACE(primary + " then " + secondary);
        long took = -1;
        std::string failure;
        ASSERT_TRUE(lines >> took);
        lines.ignore(1);
        std::getline(lines, failure);
        EXPECT_LE(std::chrono::milliseconds(took), kLimit + kMargin);
        EXPECT_EQ(failure, TimeLimitText(secondary));
    }
    // Each name was asked, the secondary's too: the stalled look-up of the primary did not
    // take the secondary's turn.
    const std::vector<std::string> questions = nameServer->Questions();
    for (const std::string name : {"catalogue.quillmar.test", "mirror.quillmar.test"}) {
        EXPECT_NE(std::find(questions.begin(), questions.end(), name), questions.end()) << name;
    }
    EXPECT_EQ(listener.Connections(), 1);
}

}  // namespace
}  // namespace quillmar
