/*
 * Puts a simulated serial bootloader behind a pseudo-terminal and reports what becomes of it. The
 * constructor builds the bootloader's configuration from the options and settings and attaches it;
 * from then on the owner calls Tend repeatedly until it returns false. Tend compares the
 * bootloader's state with what it noted at the last call, so that old news is not told again.
 */
#include "SimulatedEsc.h"

#include "platform/OutputFile.h"
#include "platform/linux/LinuxSerialPort.h"

namespace quillmar::devsim {
namespace {

// The settings must have a wire mask, since it is dereferenced unchecked; main's LoadSettings
// refuses those without one.
sim::SimSerialBootloader::Config ConfigOf(const DevsimOptions& options, const Settings& settings) {
    sim::SimSerialBootloader::Config config;
    config.deviceType = options.deviceType;
    config.wireMask = *settings.wireMask;
    if (options.silentWakes != 0) {
        config.faults.wake = sim::SerialBootloaderFaults::Reply::Silence;
        config.faults.wakeTimes = options.silentWakes;
    }
    if (options.anySpeed) {
        config.faults.wakeBaud = 0;
    }
    return config;
}

}  // namespace

SimulatedEsc::SimulatedEsc(const DevsimOptions& options, const Settings& settings)
    : serialPorts_(std::make_unique<LinuxSerialPortOpener>()),
      ports_(*serialPorts_, clock_),
      bootloader_(std::make_shared<sim::SimSerialBootloader>(clock_, ConfigOf(options, settings))),
      outPath_(options.outPath),
      unplugAfterBlocks_(options.unplugAfterBlocks) {
    id_ = ports_.AttachPty(sim::SimSerialIdentity{}, bootloader_);
    path_ = ports_.PortText(id_);
}

bool SimulatedEsc::Tend(std::ostream& log) {
    const std::vector<std::string> complaints = bootloader_->Complaints();
    // The count told so far is the index of the next new complaint: with 3 told and 5 listed,
    // entries 3 and 4 are printed.
    for (; complaintsTold_ < complaints.size(); ++complaintsTold_) {
        log << "quillmar-devsim: " << complaints[complaintsTold_] << '\n';
    }

    const bool complete = bootloader_->Complete();
    if (complete && !complete_) {
        const std::vector<std::uint8_t> body = bootloader_->Body();
        log << "quillmar-devsim: received a body of " << body.size() << " bytes\n";
        if (!outPath_.empty()) {
            // A failed write is only logged, and the device goes on serving.
            if (const std::optional<std::string> failure = OutputFile::WriteWhole(outPath_, body)) {
                log << "quillmar-devsim: " << *failure << '\n';
            }
        }
    }
    // Storing false too lets the next completed transfer count as new.
    complete_ = complete;

    // Comes last, so that complaints and a finished body are dealt with before the terminal goes.
    if (unplugAfterBlocks_ && bootloader_->BlocksAccepted() >= *unplugAfterBlocks_) {
        ports_.Detach(id_);
        log << "quillmar-devsim: unplugged after " << *unplugAfterBlocks_ << " blocks\n";
        return false;
    }
    return true;
}

}  // namespace quillmar::devsim
