#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoardServer.h"
#include "LineRequest.h"
#include "record/DatabaseAddress.h"
#include "record/LineState.h"

namespace quillmar::cli {

// What the line's boards show: the last state read from the record, the stations heard from
// since (a station that says nothing for the request's quiet period is "quiet") and how the
// board reaches the database. Safe from several threads; every change counts up the version,
// and the JSON of a version is made once for every browser.
class LineBoard : public BoardContent {
public:
    using SteadyClock = std::chrono::steady_clock;

    enum class Link {
        Connecting,
        Live,     // listening: changes come as they are committed
        Polling,  // the listening connection is gone: the record is read every kPollEvery
        Away,     // the database does not answer: the last state read is shown
    };

    explicit LineBoard(const LineRequest& request);

    void Update(LineState state);
    // The station said that it lives.
    void Beat(const std::string& station);
    void SetLink(Link link, const std::string& reason = {});
    // Looks for stations that have gone quiet, or spoke again.
    void Tick();
    void CountRead() { ++reads_; }

    Link CurrentLink() const;
    std::uint64_t Reads() const { return reads_; }
    nlohmann::json Json() const;
    // The table on a terminal, each line at most `columns` wide and safe to print.
    std::vector<std::string> TableLines(int columns, bool colour) const;

    Files Page() const override;
    State Take() const override;
    std::string Metrics() const override;
    std::uint64_t WaitForChange(std::uint64_t seen, std::uint64_t timeoutMs) const override;

private:
    bool QuietLocked(const LineState::Station& station, SteadyClock::time_point now) const;
    void ChangedLocked();
    nlohmann::json JsonLocked() const;

    const LineRequest request_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    LineState state_;
    bool read_ = false;  // whether a state has been read at all
    std::map<std::string, SteadyClock::time_point> seen_;
    std::set<std::string> quiet_;
    Link link_ = Link::Connecting;
    std::string linkReason_;
    std::string readAt_;  // UTC time of the last read
    std::uint64_t version_ = 0;
    std::string json_;
    std::atomic<std::uint64_t> reads_{0};
};

// Keeps a board of the line up to date: a connection that listens for the stations' notices
// and another that reads the record once for each batch of them, and every kPollEvery while
// the listening one is gone; both tried again every kRetryEvery while the database is away.
class LineWatch {
public:
    static constexpr std::chrono::milliseconds kGather{150};
    static constexpr std::chrono::seconds kPollEvery{5};
    static constexpr std::chrono::seconds kRetryEvery{2};

    LineWatch(const LineRequest& request, LineBoard& board);
    ~LineWatch();
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

private:
    void Run();

    const LineRequest request_;
    const DatabaseAddress address_;
    LineBoard& board_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quillmar::cli
