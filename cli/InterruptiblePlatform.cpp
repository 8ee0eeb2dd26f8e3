/*
 * Wraps a platform's clock, serial port opener and HID bus in forwarding classes that call
 * ThrowIfInterrupted around pauses, opens and transfers, so a noted signal becomes an exception at
 * the next such point. Ports and devices opened through them come back wrapped too; those wrappers
 * own the inner object, so unwinding destroys it. The clock, opener and bus are held by reference
 * and must outlive the wrapping platform.
 */
#include "InterruptiblePlatform.h"

#include <algorithm>

#include "InterruptSignals.h"

namespace quillmar::cli {
namespace {

// The longest sleep between two checks: a pause of 120 ms runs as 50, 50 and 20.
constexpr std::uint32_t kPauseStepMs = 50;

class StoppingSerialPort : public SerialPort {
public:
    explicit StoppingSerialPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

    bool Purge() override {
        ThrowIfInterrupted();
        return inner_->Purge();
    }
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        ThrowIfInterrupted();
        const bool ok = inner_->Read(buffer, timeoutMs);
        // A signal that came during the read throws here even if the read succeeded, so the caller
        // does not go on to act on the bytes.
        ThrowIfInterrupted();
        return ok;
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<void()>& pump) override {
        ThrowIfInterrupted();
        // The check inside the pump lets a stop end a long wait from within the inner read. The
        // lambda holds `pump` by reference, so the inner port must not keep it beyond this call.
        const bool ok = inner_->ReadPumping(buffer, timeoutMs, [&pump] {
            ThrowIfInterrupted();
            pump();
        });
        ThrowIfInterrupted();
        return ok;
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        ThrowIfInterrupted();
        const bool ok = inner_->Write(bytes);
        ThrowIfInterrupted();
        return ok;
    }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<SerialPort> inner_;
};

class StoppingHidDevice : public HidDevice {
public:
    explicit StoppingHidDevice(std::unique_ptr<HidDevice> inner) : inner_(std::move(inner)) {}

    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        ThrowIfInterrupted();
        inner_->StartWrite(data);
    }
    // A stop in the middle of a write leaves it to the device's own close, which waits for
    // the write to end.
    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        // There is no check before this wait, unlike in ReadReport: the write has already been
        // started, so it gets its wait first.
        const WriteProgress progress = inner_->AwaitWrite(waitMs);
        ThrowIfInterrupted();
        return progress;
    }
    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        ThrowIfInterrupted();
        const bool ok = inner_->ReadReport(data, timeoutMs);
        ThrowIfInterrupted();
        return ok;
    }
    std::optional<std::u16string> SerialNumber() const override { return inner_->SerialNumber(); }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<HidDevice> inner_;
};

}  // namespace

class InterruptiblePlatform::StoppingClock : public Clock {
public:
    explicit StoppingClock(Clock& inner) : inner_(inner) {}

    std::uint64_t NowMs() const override { return inner_.NowMs(); }
    void SleepMs(std::uint32_t ms) override {
        ThrowIfInterrupted();
        // A pause of 0 skips the loop after the one check above. As a step is at most `ms`, the
        // unsigned subtraction cannot wrap.
        while (ms > 0) {
            const std::uint32_t step = std::min(ms, kPauseStepMs);
            inner_.SleepMs(step);
            ms -= step;
            ThrowIfInterrupted();
        }
    }
    void BusyWaitOneMs() override { inner_.BusyWaitOneMs(); }

private:
    Clock& inner_;
};

class InterruptiblePlatform::SerialPorts : public SerialPortOpener {
public:
    explicit SerialPorts(SerialPortOpener& inner) : inner_(inner) {}

    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override {
        ThrowIfInterrupted();
        std::unique_ptr<SerialPort> port = inner_.Open(portText, baudRate, error);
        // A failed open stays null; a wrapper around null would look like an open port to a caller
        // that tests the pointer.
        return port ? std::make_unique<StoppingSerialPort>(std::move(port)) : nullptr;
    }
    bool Probe(const std::string& portText, std::string& error) override {
        return inner_.Probe(portText, error);
    }

private:
    SerialPortOpener& inner_;
};

// Inside this class the plain name HidBus means the class itself, so the interface is spelled with
// its namespace.
class InterruptiblePlatform::HidBus : public quillmar::HidBus {
public:
    explicit HidBus(quillmar::HidBus& inner) : inner_(inner) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        ThrowIfInterrupted();
        std::unique_ptr<HidDevice> device = inner_.Open(path, error);
        return device ? std::make_unique<StoppingHidDevice>(std::move(device)) : nullptr;
    }

private:
    quillmar::HidBus& inner_;
};

// Members are built in the order the class declares them, so the three wrappers exist before
// `interruptible_` refers to them; keep it declared last. The enumerator, device monitor and tone
// are passed on unwrapped.
InterruptiblePlatform::InterruptiblePlatform(const Platform& inner)
    : clock_(std::make_unique<StoppingClock>(inner.clock)),
      serialPorts_(std::make_unique<SerialPorts>(inner.serialPorts)),
      hid_(std::make_unique<HidBus>(inner.hid)),
      interruptible_{*serialPorts_, inner.serialPortEnumerator, *hid_, inner.deviceMonitor, *clock_,
                     inner.tone} {}

// Defaulted here because unique_ptr needs the complete nested classes to delete them, and the
// header only declares those.
InterruptiblePlatform::~InterruptiblePlatform() = default;

}  // namespace quillmar::cli
