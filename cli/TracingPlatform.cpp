#include "TracingPlatform.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <span>

#include "TerminalText.h"

namespace quillmar::cli {
namespace {

// Where the lines go and the time they start with.
struct TraceTo {
    std::ostream& out;
    const Clock& clock;
};

void Trace(const TraceTo& to, const std::string& what, std::span<const std::uint8_t> bytes,
           bool ok) {
    std::string line = std::to_string(to.clock.NowMs()) + " ms " + what;
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    if (!ok) {
        line += " (failed)";
    }
    PrintLine(to.out, line);
}

class TracedSerialPort : public SerialPort {
public:
    TracedSerialPort(std::unique_ptr<SerialPort> inner, std::string name, TraceTo to)
        : inner_(std::move(inner)), name_(std::move(name)), to_(to) {}

    bool Purge() override { return inner_->Purge(); }
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        const bool ok = inner_->Read(buffer, timeoutMs);
        Trace(to_, name_ + " <",
              ok ? std::span<const std::uint8_t>(buffer) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<bool()>& pump) override {
        const bool ok = inner_->ReadPumping(buffer, timeoutMs, pump);
        Trace(to_, name_ + " <",
              ok ? std::span<const std::uint8_t>(buffer) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        const bool ok = inner_->Write(bytes);
        Trace(to_, name_ + " >", bytes, ok);
        return ok;
    }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<SerialPort> inner_;
    std::string name_;
    TraceTo to_;
};

class TracedHidDevice : public HidDevice {
public:
    TracedHidDevice(std::unique_ptr<HidDevice> inner, std::string name, TraceTo to)
        : inner_(std::move(inner)), name_(std::move(name)), to_(to) {}

    void StartWrite(std::span<const std::uint8_t, kReportSize> data) override {
        std::copy(data.begin(), data.end(), writing_.begin());
        inner_->StartWrite(data);
    }
    WriteProgress AwaitWrite(std::uint32_t waitMs) override {
        const WriteProgress progress = inner_->AwaitWrite(waitMs);
        if (progress != WriteProgress::Pending) {
            Trace(to_, name_ + " >", writing_, progress == WriteProgress::Written);
        }
        return progress;
    }
    bool ReadReport(std::span<std::uint8_t, kReportSize> data, std::uint32_t timeoutMs) override {
        const bool ok = inner_->ReadReport(data, timeoutMs);
        Trace(to_, name_ + " <",
              ok ? std::span<const std::uint8_t>(data) : std::span<const std::uint8_t>(), ok);
        return ok;
    }
    std::optional<std::u16string> SerialNumber() const override { return inner_->SerialNumber(); }
    const std::string& LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::string name_;
    TraceTo to_;
    std::array<std::uint8_t, kReportSize> writing_{};  // traced once its write has ended
};

}  // namespace

class TracingPlatform::SerialPorts : public SerialPortOpener {
public:
    SerialPorts(SerialPortOpener& inner, TraceTo to) : inner_(inner), to_(to) {}

    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override {
        std::unique_ptr<SerialPort> port = inner_.Open(portText, baudRate, error);
        PrintLine(to_.out, std::to_string(to_.clock.NowMs()) + " ms open " + portText + " at " +
                               std::to_string(baudRate) + (port ? "" : ": " + error));
        return port ? std::make_unique<TracedSerialPort>(std::move(port), portText, to_) : nullptr;
    }
    bool Probe(const std::string& portText, std::string& error) override {
        return inner_.Probe(portText, error);
    }

private:
    SerialPortOpener& inner_;
    TraceTo to_;
};

class TracingPlatform::HidBus : public quillmar::HidBus {
public:
    HidBus(quillmar::HidBus& inner, TraceTo to) : inner_(inner), to_(to) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        std::unique_ptr<HidDevice> device = inner_.Open(path, error);
        PrintLine(to_.out, std::to_string(to_.clock.NowMs()) + " ms open " + path +
                               (device ? "" : ": " + error));
        return device ? std::make_unique<TracedHidDevice>(std::move(device), path, to_) : nullptr;
    }

private:
    quillmar::HidBus& inner_;
    TraceTo to_;
};

TracingPlatform::TracingPlatform(const Platform& inner, std::ostream& out)
    : serialPorts_(std::make_unique<SerialPorts>(inner.serialPorts, TraceTo{out, inner.clock})),
      hid_(std::make_unique<HidBus>(inner.hid, TraceTo{out, inner.clock})),
      traced_{*serialPorts_, inner.serialPortEnumerator, *hid_, inner.deviceMonitor, inner.clock,
              inner.tone} {}

// Defined here because unique_ptr needs the complete nested classes to delete them.
TracingPlatform::~TracingPlatform() = default;

}  // namespace quillmar::cli
