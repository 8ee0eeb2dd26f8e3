#pragma once

#include <atomic>
#include <functional>
#include <ostream>

#include "platform/Platform.h"
#include "settings/Settings.h"

namespace quillmar::sim {
struct DemoFaults;
}

namespace quillmar::cli {

// What a run of the command line runs in: for the program its own standard streams, console
// and signals, for a test running the commands in process streams of its own, a simulated bench
// on its own clock and a stop it raises itself.
struct CliHost {
    std::ostream& out;
    std::ostream& err;
    // Whether the stream is a terminal, where a progress bar redraws itself and a table is laid
    // out for reading.
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    // The devices --simulate runs on, made from the settings and the faults the options name and
    // kept by the maker for as long as the run lasts. Unset: the demo bench on the real clock,
    // made on first use and kept until the program ends.
    std::function<const Platform&(const Settings& settings, const sim::DemoFaults& faults)>
        simulatedBench;
    // A stop asked for from outside the signals, as the number of the signal it stands for (0
    // while none was asked): the run takes it as it takes SIGINT or SIGTERM.
    const std::atomic<int>* stop = nullptr;
};

}  // namespace quillmar::cli
