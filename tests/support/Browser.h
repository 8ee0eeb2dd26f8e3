#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace quillmar::testing {

// A free TCP port on the loopback, for a server started next.
inline int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Debian's Chromium, headless, driven by its ChromeDriver over the WebDriver protocol.
class Browser {
public:
    explicit Browser(const std::string& profile) : port_(FreePort()), driver_("127.0.0.1", port_) {
        child_ = ::fork();
        if (child_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string port = "--port=" + std::to_string(port_);
            ::execl("/usr/bin/chromedriver", "chromedriver", port.c_str(), nullptr);
            ::_exit(127);
        }
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            if (const auto status = driver_.Get("/status"); status && status->status == 200) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const nlohmann::json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"goog:chromeOptions",
                 {{"binary", "/usr/bin/chromium"},
                  {"args",
                   {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1280,900", "--user-data-dir=" + profile}}}}}}}}};
        const nlohmann::json session = Call("/session", capabilities);
        if (session.contains("sessionId")) {
            session_ = session.at("sessionId").get<std::string>();
        }
    }
    ~Browser() {
        if (!session_.empty()) {
            driver_.Delete("/session/" + session_);
        }
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
    }

    bool Ready() const { return !session_.empty(); }
    void Open(const std::string& url) { Call("/session/" + session_ + "/url", {{"url", url}}); }
    // The page as a PNG picture, base64-encoded as the driver gives it.
    std::string Screenshot() {
        driver_.set_read_timeout(60, 0);
        const auto reply = driver_.Get("/session/" + session_ + "/screenshot");
        if (!reply) {
            return {};
        }
        const nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
        return answer.is_object() && answer.contains("value") && answer["value"].is_string()
                   ? answer["value"].get<std::string>()
                   : std::string();
    }
    // What `script` (a function body) returns in the page.
    nlohmann::json Run(const std::string& script) {
        return Call("/session/" + session_ + "/execute/sync",
                    {{"script", script}, {"args", nlohmann::json::array()}});
    }

private:
    nlohmann::json Call(const std::string& path, const nlohmann::json& body) {
        driver_.set_read_timeout(60, 0);
        const auto reply = driver_.Post(path, body.dump(), "application/json");
        if (!reply) {
            return nullptr;
        }
        const nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
        return answer.is_object() && answer.contains("value") ? answer.at("value") : nullptr;
    }

    int port_;
    httplib::Client driver_;
    pid_t child_ = -1;
    std::string session_;
};

}  // namespace quillmar::testing
