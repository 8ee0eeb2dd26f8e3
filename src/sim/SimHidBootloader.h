#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimHidBus.h"
#include "sim/SimHidHandler.h"
#include "sim/SimRestartGate.h"
#include "upgrade/ProtocolSettings.h"

namespace quillmar::sim {

// What a simulated HID bootloader gets wrong on purpose. A fault with a count strikes that many
// times and then the device behaves; a count of -1 strikes every time.
struct HidBootloaderFaults {
    enum class Reply { Normal, Nak, Silence, Garbage };
    // Where the device comes back after a restart. SameIndex: at its socket, at the place in
    // the interface list it left; OtherIndex: at its socket, behind another maker's interface
    // that took its place; OtherSerial: at its socket with another serial number; OtherSocket:
    // at a socket it never had (once; from there it restarts as usual); Never: not at all.
    enum class ComeBack { SameIndex, OtherIndex, OtherSerial, OtherSocket, Never };

    Reply typeCheck = Reply::Normal;
    int typeCheckTimes = 0;
    Reply start = Reply::Normal;  // Garbage here: a reply whose check word is wrong
    int startTimes = 0;
    int answerNaks = 0;
    Reply block = Reply::Normal;  // Nak or Silence on block `blockIndex`
    std::size_t blockIndex = 0;
    int blockTimes = 0;
    ComeBack comeBack = ComeBack::SameIndex;
    // After the body's last block the device restarts into its firmware and never comes back.
    bool goneAfterBody = false;
    // After the body's last block the device stays on the bus as it is and never restarts.
    bool neverLeaves = false;
    // When not 0: how long it stays listed after the body's last block, in place of the
    // restart timing's (a charger slow to restart into its firmware).
    std::uint32_t listedAfterBodyMs = 0;
    std::uint32_t replyDelayMs = 0;  // every reply is held back this long
};

// The device side of the HID bootloader exchange: it checks every record, packet and block it
// receives, unmasks the body the way the device does and keeps it. After it has accepted a type
// check, and after the body's last block, it restarts on its own time (SimRestartTiming): it
// stays listed a moment, leaves the bus and comes back under a new node, by default at its
// socket and place with the same serial number. Its exchange is driven by one thread at a time (the
// one that has it open); what it received may be read once that thread is done with it. How a
// simulated charger restarts, as a real one does: after the reply that ends a step it stays listed
// a moment, then is off the bus for its restart, then comes back under a new node.
struct SimRestartTiming {
    std::uint32_t listedAfterMs = 150;
    std::uint32_t offBusMs = 1000;
};

class SimHidBootloader : public SimHidHandler,
                         public std::enable_shared_from_this<SimHidBootloader> {
public:
    struct Config {
        std::uint8_t deviceType = 0;
        std::uint32_t protocolWord = 0;
        WireMask wireMask{};
        HidBootloaderFaults faults;
        SimRestartTiming restart;
    };

    SimHidBootloader(Clock& clock, Config config);

    // Puts the device on `bus` at `index`; returns its id there.
    int AttachTo(SimHidBus& bus, std::size_t index, SimHidIdentity identity);
    // Takes the device off its bus for good: pulled out in the middle of a restart, it does not
    // come back.
    void Unplug();

    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) override;
    std::optional<HidReport> TakeInputReport() override;

    HidBootloaderFaults& Faults() { return config_.faults; }
    // From now on a restart that comes back with the same serial number waits for the gate's
    // other devices to restart too, and comes back at another one's place.
    void JoinRestartGate(std::shared_ptr<SimRestartGate> gate) { restartGate_ = std::move(gate); }
    // The body of the last transfer that ran to its last block.
    const std::vector<std::uint8_t>& Body() const { return body_; }
    bool Complete() const { return complete_; }
    // Transfers that ran to their last block, the last one's body in Body().
    int CompletedTransfers() const { return completedTransfers_; }
    // The data blocks of the last transfer exactly as they came over the wire, whole blocks.
    const std::vector<std::uint8_t>& WireBytes() const { return wire_; }
    std::uint32_t TransferMode() const { return transferMode_; }
    int TypeChecks() const { return typeChecks_; }
    int StartPackets() const { return startPackets_; }
    int Answers() const { return answers_; }
    int Restarts() const { return restarts_; }
    std::vector<std::uint32_t> Challenges() const { return challenges_; }
    // The reasons this device refused something, for tests to show when they fail.
    const std::vector<std::string>& Complaints() const { return complaints_; }
    std::optional<std::size_t> CurrentIndex() const;
    int BusId() const { return id_; }
    // The socket it is plugged into (or was, while off the bus).
    std::string Location() const;
    SimRestartTiming& Timing() { return config_.restart; }

private:
    enum class State { Idle, AwaitAnswer, Data };

    void OnTypeCheck(std::span<const std::uint8_t> data);
    void OnStart(std::span<const std::uint8_t> data);
    void OnAnswer(std::span<const std::uint8_t> data);
    void OnBlock(std::span<const std::uint8_t> data);
    void Reply(HidReport report, bool restartAfter = false);
    void ReplyByte(std::uint8_t byte, bool restartAfter = false);
    bool Strike(HidBootloaderFaults::Reply fault, int& times);
    void Complain(std::string text);
    void Restart();
    // Puts the device back on the bus at `index` with `identity`, under a new node.
    void ComeBackAt(std::size_t index, SimHidIdentity identity);

    Clock& clock_;
    Config config_;
    std::shared_ptr<SimRestartGate> restartGate_;
    SimHidBus* bus_ = nullptr;
    std::atomic<int> id_ = 0;
    std::atomic<bool> unplugged_ = false;
    mutable std::mutex identityMutex_;  // the restart's moments run on the bus's timeline
    SimHidIdentity identity_;

    State state_ = State::Idle;
    std::uint64_t lastReportMs_ = 0;
    struct Pending {
        HidReport report;
        std::uint64_t readyAtMs;
        bool restartAfter;
    };
    std::optional<Pending> pending_;
    bool intoFirmware_ = false;  // the restart due is the one into the new firmware

    std::uint32_t bodyLength_ = 0;
    std::uint32_t transferMode_ = 0;
    std::uint32_t challenge_ = 0;
    std::uint32_t expectedAnswer_ = 0;
    std::uint32_t maskWord_ = 0;
    std::size_t nextBlock_ = 0;
    std::vector<std::uint8_t> receiving_;
    std::vector<std::uint8_t> wireReceiving_;
    std::vector<std::uint8_t> body_;
    std::vector<std::uint8_t> wire_;
    bool complete_ = false;
    int completedTransfers_ = 0;

    int typeChecks_ = 0;
    int startPackets_ = 0;
    int answers_ = 0;
    int restarts_ = 0;
    std::vector<std::uint32_t> challenges_;
    std::vector<std::string> complaints_;
};

}  // namespace quillmar::sim
