#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "RunCli.h"
#include "platform/VirtualClock.h"
#include "sim/DemoBench.h"
#include "support/RunCommand.h"

namespace quillmar::testing {

// quillmar-cli run in this process: what `quillmar-cli ARGUMENTS` exits with and writes on
// stdout and stderr, with neither a terminal. Each run with --simulate gets a bench of its own
// (the faults --simulate-fault names included), in memory and on this object's virtual clock,
// so the devices' real-world timing costs no real time; the bench stays for the test to look
// at until the next run.
class CliInProcess {
public:
    CliInProcess() = default;
    CliInProcess(const CliInProcess&) = delete;
    CliInProcess& operator=(const CliInProcess&) = delete;

    CommandResult Run(const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        errors_ = &err;
        const cli::CliHost host{
            .out = out,
            .err = err,
            .simulatedBench = [this](const Settings& settings,
                                     const sim::DemoFaults& faults) -> const Platform& {
                platform_.reset();
                bench_.reset();
                bench_ = std::make_unique<sim::DemoBench>(clock_, settings, faults);
                platform_.emplace(bench_->Get());
                return *platform_;
            },
            .stop = &stop_,
            .runUnit =
                [this](const std::function<void()>& run) {
                    const VirtualClock::Lane lane(clock_);
                    run();
                }};
        CommandResult result;
        result.status = cli::RunCli(arguments, host);
        errors_ = nullptr;
        result.output = out.str();
        result.errors = err.str();
        return result;
    }

    // The same, run in `folder` as the working directory.
    CommandResult RunIn(const std::filesystem::path& folder,
                        const std::vector<std::string>& arguments) {
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        CommandResult result = Run(arguments);
        std::filesystem::current_path(before);
        return result;
    }

    VirtualClock& Clock() { return clock_; }
    // The bench of the last run with --simulate; null before there was one.
    sim::DemoBench* Bench() const { return bench_.get(); }
    // What the run in progress has written on stderr so far (empty between runs): for a clock
    // observer that waits for a line.
    std::string ErrorsSoFar() const { return errors_ != nullptr ? errors_->str() : std::string(); }
    // Asks the runs to stop from now on as `signal` would (0: no longer).
    void Stop(int signal) { stop_ = signal; }

private:
    VirtualClock clock_;
    std::unique_ptr<sim::DemoBench> bench_;
    std::optional<Platform> platform_;
    std::atomic<int> stop_{0};
    const std::ostringstream* errors_ = nullptr;
};

}  // namespace quillmar::testing
