#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "production/StationPresence.h"
#include "record/DatabaseAddress.h"
#include "record/StationTable.h"

namespace quillmar {

// The station's row in the stations' table, kept by a thread of its own: written at the start,
// at each change of state and every kBeatEvery (a sign of life, which a board of the line
// takes without reading the record again). Set never waits for the database; while it does
// not answer, the thread tries again every kRetryEvery and writes the state it has then.
class StationBeacon : public StationPresence {
public:
    static constexpr std::chrono::seconds kBeatEvery{5};
    static constexpr std::chrono::seconds kRetryEvery{2};

    StationBeacon(std::string uri, StationRow row);
    ~StationBeacon() override;
    StationBeacon(const StationBeacon&) = delete;
    StationBeacon& operator=(const StationBeacon&) = delete;

    void Set(StationMode mode) override;
    void Close(std::chrono::milliseconds limit) override;

private:
    void Run();

    const DatabaseAddress address_;
    std::mutex mutex_;
    std::condition_variable changed_;
    StationRow row_;
    std::uint64_t changes_ = 1;  // the start is the first change
    std::uint64_t written_ = 0;  // of them, the last one written
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillmar
