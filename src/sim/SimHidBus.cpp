#include "sim/SimHidBus.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/AccessHint.h"
#include "platform/EnumerationError.h"

namespace quillmar::sim {

// `attached` is atomic because the bus clears it under its own lock while open devices read it
// without that lock.
struct SimHidBus::Slot {
    int id = 0;
    SimHidIdentity identity;
    std::shared_ptr<SimHidHandler> handler;
    std::atomic<bool> attached = true;

    // Built from the id and not from the index, so a path keeps naming the same device when others
    // come and go in front of it.
    std::string Path() const { return "sim:hidraw" + std::to_string(id); }
};

// Shared by the bus and its open devices, so a setting made later also reaches interfaces opened
// earlier.
struct SimHidBus::WriteFaults {
    std::mutex mutex;
    SimHidWriteFault fault;

    // The fault the next write meets, counted down.
    SimHidWriteFault Take() {
        const std::lock_guard lock(mutex);
        // Copied before the countdown: with times = 2 two writes meet the fault, and the third
        // finds 0 and gets a default one without delay or failure. A negative count is not touched
        // and so does not run out.
        SimHidWriteFault taken = fault;
        if (fault.times == 0) {
            taken = SimHidWriteFault{};
        } else if (fault.times > 0) {
            --fault.times;
        }
        return taken;
    }
};

namespace {

class SimHidDevice : public HidDevice {
public:
    SimHidDevice(std::shared_ptr<SimHidBus::Slot> slot, Clock& clock,
                 std::shared_ptr<SimHidBus::WriteFaults> writeFaults)
        : slot_(std::move(slot)), clock_(clock), writeFaults_(std::move(writeFaults)) {}

    // Takes exactly one fault per write, however often AwaitWrite is called for it. The bytes are
    // copied because the handler sees them only later, in AwaitWrite.
    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        std::copy(data.begin(), data.end(), writing_.begin());
        const SimHidWriteFault fault = writeFaults_->Take();
        writeDueMs_ = clock_.NowMs() + fault.delayMs;
        writeFails_ = fault.fails;
        writePending_ = true;
    }

    // Sleeps for the shorter of `waitMs` and the time left. With a delay of 50 ms and waits of 20
    // ms, on a clock moved only by these sleeps, two calls return Pending and the third sleeps 10
    // ms and finishes the write.
    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        if (!writePending_) {
            return WriteProgress::Written;
        }
        const std::uint64_t now = clock_.NowMs();
        if (now < writeDueMs_) {
            clock_.SleepMs(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(waitMs, writeDueMs_ - now)));
            if (clock_.NowMs() < writeDueMs_) {
                return WriteProgress::Pending;
            }
        }
        // Cleared whatever the outcome, so a further call does not deliver the same report twice.
        writePending_ = false;
        // Looked at only when the write falls due, so a device detached during the delay fails the
        // write and its handler is not called.
        if (!slot_->attached) {
            return WriteFailed("write " + slot_->Path() + ": the device has gone");
        }
        if (writeFails_) {
            return WriteFailed("write " + slot_->Path() + ": Connection timed out");
        }
        slot_->handler->OnOutputReport(writing_);
        return WriteProgress::Written;
    }

    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        for (std::uint32_t waited = 0;; ++waited) {
            if (!slot_->attached) {
                return Fail("read " + slot_->Path() + ": the device has gone");
            }
            if (std::optional<HidReport> report = slot_->handler->TakeInputReport()) {
                std::copy(report->begin(), report->end(), data.begin());
                return true;
            }
            // Tested after the poll, so a timeout of 0 still polls once without sleeping, and a
            // timeout of 5 polls six times with five sleeps between.
            if (waited >= timeoutMs) {
                return Fail("read " + slot_->Path() + ": no report within " +
                            std::to_string(timeoutMs) + " ms");
            }
            clock_.SleepMs(1);
        }
    }

    std::optional<std::u16string> SerialNumber() const override {
        return slot_->identity.serialNumber;
    }

    const std::string& LastError() const override { return lastError_; }

private:
    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }
    WriteProgress WriteFailed(std::string error) {
        Fail(std::move(error));
        return WriteProgress::Failed;
    }

    std::shared_ptr<SimHidBus::Slot> slot_;
    Clock& clock_;
    std::shared_ptr<SimHidBus::WriteFaults> writeFaults_;
    std::string lastError_;
    HidReport writing_{};
    bool writePending_ = false;
    std::uint64_t writeDueMs_ = 0;
    bool writeFails_ = false;
};

}  // namespace

SimHidBus::SimHidBus(Clock& clock, SimDeviceMonitor* monitor)
    : clock_(clock),
      monitor_(monitor),
      writeFaults_(std::make_shared<WriteFaults>()),
      timeline_(clock) {}

SimHidBus::~SimHidBus() {
    const std::lock_guard lock(mutex_);
    for (const auto& slot : slots_) {
        slot->attached = false;  // interfaces still open fail from now on
    }
}

int SimHidBus::Attach(std::size_t index, SimHidIdentity identity,
                      std::shared_ptr<SimHidHandler> handler) {
    auto slot = std::make_shared<Slot>();
    slot->identity = std::move(identity);
    slot->handler = std::move(handler);
    {
        const std::lock_guard lock(mutex_);
        slot->id = nextId_++;
        if (slot->identity.location.empty()) {
            slot->identity.location = "1-" + std::to_string(nextSocket_++);
        }
        sockets_[slot->id] = slot->identity.location;
        slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(std::min(index, slots_.size())),
                      slot);
    }
    Post(DeviceChange::Arrival, *slot);
    return slot->id;
}

int SimHidBus::Attach(SimHidIdentity identity, std::shared_ptr<SimHidHandler> handler) {
    return Attach(std::numeric_limits<std::size_t>::max(), std::move(identity), std::move(handler));
}

void SimHidBus::Detach(int id) {
    std::shared_ptr<Slot> gone;
    {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(slots_.begin(), slots_.end(),
                                        [id](const auto& slot) { return slot->id == id; });
        if (found == slots_.end()) {
            return;
        }
        gone = *found;
        gone->attached = false;
        slots_.erase(found);
    }
    Post(DeviceChange::Removal, *gone);
}

void SimHidBus::Post(DeviceChange change, const Slot& slot) {
    if (monitor_ != nullptr) {
        monitor_->Post(DeviceEvent{change, slot.Path(),
                                   giveLocations_ ? slot.identity.location : std::string()});
    }
}

std::string SimHidBus::LocationOf(int id) const {
    const std::lock_guard lock(mutex_);
    const auto found = sockets_.find(id);
    return found != sockets_.end() ? found->second : std::string();
}

std::string SimHidBus::NewSocket() {
    const std::lock_guard lock(mutex_);
    return "1-" + std::to_string(nextSocket_++);
}

void SimHidBus::SlowWrites(SimHidWriteFault fault) {
    // A write already started keeps the fault it took; the new setting counts from the next
    // StartWrite.
    const std::lock_guard lock(writeFaults_->mutex);
    writeFaults_->fault = fault;
}

std::optional<std::size_t> SimHidBus::IndexOf(int id) {
    timeline_.RunDue();
    const std::lock_guard lock(mutex_);
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        if (slots_[index]->id == id) {
            return index;
        }
    }
    return std::nullopt;
}

std::vector<HidInterfaceInfo> SimHidBus::Enumerate() {
    if (failEnumeration_) {
        throw EnumerationError(EnumerationError::Step::InterfaceList, EIO,
                               "simulated HID enumeration failure");
    }
    timeline_.RunDue();
    std::vector<HidInterfaceInfo> interfaces;
    const std::lock_guard lock(mutex_);
    for (const auto& slot : slots_) {
        const SimHidIdentity& identity = slot->identity;
        interfaces.push_back(HidInterfaceInfo{slot->Path(), identity.vendorId, identity.productId,
                                              identity.product, identity.serialNumber,
                                              giveLocations_ ? identity.location : std::string()});
    }
    ++enumerations_;
    return interfaces;
}

std::unique_ptr<HidDevice> SimHidBus::Open(const std::string& path, std::string& error) {
    timeline_.RunDue();
    const std::lock_guard lock(mutex_);
    ++opens_;
    for (const auto& slot : slots_) {
        if (slot->Path() != path) {
            continue;
        }
        if (!slot->identity.openable) {
            error = "cannot open " + path + ": " + AccessRefusedText();
            return nullptr;
        }
        return std::make_unique<SimHidDevice>(slot, clock_, writeFaults_);
    }
    error = "cannot open " + path + ": No such device";
    return nullptr;
}

}  // namespace quillmar::sim
