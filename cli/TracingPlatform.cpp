/*
 * Wraps a platform's serial port opener and HID bus so that traffic through them is also written
 * to stderr. Opening through a wrapper gives a traced port or device that owns the real one; its
 * reads and writes go to the real one first and then through Trace. Purge, probe, enumeration and
 * error texts are forwarded without a line. The wrappers keep references to the inner opener, bus
 * and clock, so these must outlive whatever is opened here.
 */
#include "TracingPlatform.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <span>

#include "TerminalText.h"

namespace quillmar::cli {
namespace {

// Builds one line per transfer, such as "1520 ms COM3 > 01 AB", with " (failed)" at the end when
// ok is false.
void Trace(const Clock& clock, const std::string& what, std::span<const std::uint8_t> bytes,
           bool ok) {
    std::string line = std::to_string(clock.NowMs()) + " ms " + what;
    for (const std::uint8_t byte : bytes) {
        // A space, two hex digits and the terminating null fill the four bytes exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    if (!ok) {
        line += " (failed)";
    }
    // Port names and device paths are part of the line, so it goes through the escaping printer.
    PrintLine(std::cerr, line);
}

class TracedSerialPort : public SerialPort {
public:
    TracedSerialPort(std::unique_ptr<SerialPort> inner, std::string name, const Clock& clock)
        : inner_(std::move(inner)), name_(std::move(name)), clock_(clock) {}

    bool Purge() override { return inner_->Purge(); }
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        const bool ok = inner_->Read(buffer, timeoutMs);
        // The stamp is taken after the read has ended, so it includes the wait. A failed read
        // shows no bytes, since the buffer need not hold a reply.
        Trace(clock_, name_ + " <",
              ok ? std::span<const std::uint8_t>(buffer) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<bool()>& pump) override {
        const bool ok = inner_->ReadPumping(buffer, timeoutMs, pump);
        Trace(clock_, name_ + " <",
              ok ? std::span<const std::uint8_t>(buffer) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        const bool ok = inner_->Write(bytes);
        // A failed write still shows the whole request, which does not mean that all of it went
        // out.
        Trace(clock_, name_ + " >", bytes, ok);
        return ok;
    }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<SerialPort> inner_;
    std::string name_;
    const Clock& clock_;
};

class TracedHidDevice : public HidDevice {
public:
    TracedHidDevice(std::unique_ptr<HidDevice> inner, std::string name, const Clock& clock)
        : inner_(std::move(inner)), name_(std::move(name)), clock_(clock) {}

    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        // AwaitWrite is not given the bytes, and the caller's span may be gone by then, so the
        // report is copied before the write starts.
        std::copy(data.begin(), data.end(), writing_.begin());
        inner_->StartWrite(data);
    }
    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        const WriteProgress progress = inner_->AwaitWrite(waitMs);
        // A caller may poll many times for one write. Pending, Pending, Written gives a single
        // line, and an ending other than Written is marked as failed.
        if (progress != WriteProgress::Pending) {
            Trace(clock_, name_ + " >", writing_, progress == WriteProgress::Written);
        }
        return progress;
    }
    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        const bool ok = inner_->ReadReport(data, timeoutMs);
        Trace(clock_, name_ + " <",
              ok ? std::span<const std::uint8_t>(data) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    std::optional<std::u16string> SerialNumber() const override { return inner_->SerialNumber(); }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::string name_;
    const Clock& clock_;
    std::array<std::uint8_t, kReportSize> writing_{};  // traced once its write has ended
};

}  // namespace

class TracingPlatform::SerialPorts : public SerialPortOpener {
public:
    SerialPorts(SerialPortOpener& inner, const Clock& clock) : inner_(inner), clock_(clock) {}

    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override {
        std::unique_ptr<SerialPort> port = inner_.Open(portText, baudRate, error);
        // Logged before the port is moved into its wrapper, because the line tests the pointer.
        // The error text is added only when the open failed.
        PrintLine(std::cerr, std::to_string(clock_.NowMs()) + " ms open " + portText + " at " +
                                 std::to_string(baudRate) + (port ? "" : ": " + error));
        // A failed open stays null, so the caller sees the same result and error text as without
        // tracing.
        return port ? std::make_unique<TracedSerialPort>(std::move(port), portText, clock_)
                    : nullptr;
    }
    bool Probe(const std::string& portText, std::string& error) override {
        return inner_.Probe(portText, error);
    }

private:
    SerialPortOpener& inner_;
    const Clock& clock_;
};

// The nested class hides the interface of the same name, hence the quillmar:: qualifier on the
// base and the inner bus.
class TracingPlatform::HidBus : public quillmar::HidBus {
public:
    HidBus(quillmar::HidBus& inner, const Clock& clock) : inner_(inner), clock_(clock) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        std::unique_ptr<HidDevice> device = inner_.Open(path, error);
        PrintLine(std::cerr, std::to_string(clock_.NowMs()) + " ms open " + path +
                                 (device ? "" : ": " + error));
        return device ? std::make_unique<TracedHidDevice>(std::move(device), path, clock_)
                      : nullptr;
    }

private:
    quillmar::HidBus& inner_;
    const Clock& clock_;
};

// The header declares traced_ after both wrappers, so they exist when it is built from them.
// Moving it ahead of them would dereference pointers not yet set.
TracingPlatform::TracingPlatform(const Platform& inner)
    : serialPorts_(std::make_unique<SerialPorts>(inner.serialPorts, inner.clock)),
      hid_(std::make_unique<HidBus>(inner.hid, inner.clock)),
      traced_{*serialPorts_, inner.serialPortEnumerator, *hid_, inner.deviceMonitor, inner.clock,
              inner.tone} {}

// Defined here because unique_ptr needs the complete nested classes to delete them.
TracingPlatform::~TracingPlatform() = default;

}  // namespace quillmar::cli
