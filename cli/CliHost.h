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
    // Whether stderr is a terminal that takes the escape sequences that move the cursor, where
    // the station's board redraws itself in place (asked by the command that draws one: on
    // Windows asking switches the console to take them), and its width in columns at each
    // draw. Unset: it does not, and 80 columns.
    std::function<bool()> errTakesEscapes;
    std::function<int()> errColumns;
    // Whether a station reads the keys typed on standard input's terminal (the program; never
    // a test that runs the commands in its own process).
    bool readsKeys = false;
    // The devices --simulate runs on, made from the settings and the faults the options name and
    // kept by the maker for as long as the run lasts. Unset: the demo bench on the real clock,
    // made on first use and kept until the program ends.
    std::function<const Platform&(const Settings& settings, const sim::DemoFaults& faults)>
        simulatedBench;
    // A stop asked for from outside the signals, as the number of the signal it stands for (0
    // while none was asked): the run takes it as it takes SIGINT or SIGTERM.
    const std::atomic<int>* stop = nullptr;
    // Runs one unit of a station, on the unit's thread. Unset: `run` as it is. A bench on a
    // virtual clock gives each unit a time of its own there, so units side by side each see
    // their own waits pass, as they would on the real clock.
    std::function<void(const std::function<void()>& run)> runUnit;
};

}  // namespace quillmar::cli
