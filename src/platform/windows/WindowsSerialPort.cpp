#include "platform/windows/WindowsSerialPort.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/windows/OverlappedTransfer.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kHighestPort = 256;
// Advisory sizes for the driver's queues.
constexpr DWORD kInputQueueBytes = 1024;
constexpr DWORD kOutputQueueBytes = 512;

bool StartsWithCom(const std::string& text) {
    if (text.size() < 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != "com"[i]) {
            return false;
        }
    }
    return true;
}

UniqueHandle OpenExclusive(const std::string& portText, DWORD flags, std::string& error) {
    const std::optional<std::wstring> name = ComDeviceName(portText);
    if (!name) {
        error = "not a serial port: \"" + portText + "\"";
        return UniqueHandle();
    }
    UniqueHandle port(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!port.Valid()) {
        error = "cannot open " + portText + ": " + SystemErrorText(::GetLastError());
    }
    return port;
}

class WindowsSerialPort : public SerialPort {
public:
    WindowsSerialPort(UniqueHandle port, std::string name)
        : port_(std::move(port)), name_(std::move(name)) {}

    bool Ready(std::string& error) const {
        if (!read_.Ready() || !write_.Ready()) {
            error = "cannot open " + name_ + ": " +
                    SystemErrorText(read_.Ready() ? write_.Error() : read_.Error());
            return false;
        }
        return true;
    }

    bool Purge() override {
        if (!::PurgeComm(port_.Get(),
                         PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
            return Fail("purge " + name_ + ": " + SystemErrorText(::GetLastError()));
        }
        return true;
    }

    bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) override {
        return ReadWithin(buffer, timeoutMs, nullptr);
    }
    bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                     const std::function<bool()>& pump) override {
        return ReadWithin(buffer, timeoutMs, pump ? &pump : nullptr);
    }

    bool Write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) {
            return true;
        }
        OverlappedTransfer::State state =
            write_.StartWrite(port_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()));
        if (state == OverlappedTransfer::State::Pending) {
            state = write_.Wait(kWriteLimitMs);
        }
        if (state == OverlappedTransfer::State::Pending) {
            // A device that stops taking data (flow control held, a stalled driver) would keep
            // the write open for ever: it is given up here.
            if (write_.Cancel() != OverlappedTransfer::State::Done ||
                write_.Transferred() != bytes.size()) {
                return Fail("write " + name_ + ": not taken within " +
                            std::to_string(kWriteLimitMs) + " ms");
            }
            state = OverlappedTransfer::State::Done;
        }
        if (state == OverlappedTransfer::State::Failed) {
            return Fail("write " + name_ + ": " + SystemErrorText(write_.Error()));
        }
        if (write_.Transferred() != bytes.size()) {
            return Fail("write " + name_ + ": " + std::to_string(write_.Transferred()) + " of " +
                        std::to_string(bytes.size()) + " bytes written");
        }
        return true;
    }

    const std::string& LastError() const override { return lastError_; }

private:
    // One overlapped read of the whole count; with a pump, the wait for it is cut into slices
    // with the pump run between them.
    bool ReadWithin(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                    const std::function<bool()>* pump) {
        if (buffer.empty()) {
            return true;
        }
        // The system must be done with the caller's buffer before it goes, whatever way out.
        struct CancelOnUnwind {
            OverlappedTransfer& transfer;
            ~CancelOnUnwind() { transfer.Cancel(); }
        } cancelOnUnwind{read_};

        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        OverlappedTransfer::State state =
            read_.StartRead(port_.Get(), buffer.data(), static_cast<DWORD>(buffer.size()));
        while (state == OverlappedTransfer::State::Pending) {
            // Rounded up: a wait must not give up before its deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) {
                break;
            }
            DWORD slice = static_cast<DWORD>(left);
            if (pump != nullptr && slice > kPumpIntervalMs) {
                slice = kPumpIntervalMs;
            }
            state = read_.Wait(slice);
            if (state == OverlappedTransfer::State::Pending && pump != nullptr && !(*pump)()) {
                if (read_.Cancel() != OverlappedTransfer::State::Done ||
                    read_.Transferred() != buffer.size()) {
                    return Fail("read " + name_ + ": stopped while waiting for a reply");
                }
                state = OverlappedTransfer::State::Done;
                break;
            }
        }
        if (state == OverlappedTransfer::State::Pending) {
            state = read_.Cancel();
            if (state != OverlappedTransfer::State::Done || read_.Transferred() != buffer.size()) {
                return Fail("read " + name_ + ": no reply within " + std::to_string(timeoutMs) +
                            " ms");
            }
        }
        if (state == OverlappedTransfer::State::Failed) {
            return Fail("read " + name_ + ": " + SystemErrorText(read_.Error()));
        }
        if (read_.Transferred() != buffer.size()) {
            return Fail("read " + name_ + ": " + std::to_string(read_.Transferred()) + " of " +
                        std::to_string(buffer.size()) + " bytes");
        }
        return true;
    }

    bool Fail(std::string error) {
        lastError_ = std::move(error);
        return false;
    }

    UniqueHandle port_;
    std::string name_;
    // Declared after the port: they end their transfers before the port closes.
    OverlappedTransfer read_;
    OverlappedTransfer write_;
    std::string lastError_;
};

}  // namespace

std::optional<std::wstring> ComDeviceName(const std::string& portText) {
    // A name a user copied from elsewhere may carry the device namespace already.
    const std::string name = portText.starts_with("\\\\.\\") ? portText.substr(4) : portText;
    if (!StartsWithCom(name)) {
        return std::nullopt;
    }
    const std::string digits = name.substr(3);
    errno = 0;
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    // Compared unsigned, so a negative number counts as too high.
    if (static_cast<unsigned long>(number) > static_cast<unsigned long>(kHighestPort)) {
        return std::nullopt;
    }
    return L"\\\\.\\COM" + std::to_wstring(number);
}

std::unique_ptr<SerialPort> WindowsSerialPortOpener::Open(const std::string& portText,
                                                          std::uint32_t baudRate,
                                                          std::string& error) {
    UniqueHandle port = OpenExclusive(portText, FILE_FLAG_OVERLAPPED, error);
    if (!port.Valid()) {
        return nullptr;
    }
    DCB line{};
    line.DCBlength = sizeof line;
    if (!::GetCommState(port.Get(), &line)) {
        error = "cannot read the line settings of " + portText + ": " +
                SystemErrorText(::GetLastError());
        return nullptr;
    }
    // The line settings change, and whatever would alter bytes of the image on their way:
    // software flow control (0x11 and 0x13 occur in any body), null stripping and the error
    // character. Hardware flow control and the modem lines stay as the driver has them.
    line.DCBlength = sizeof line;
    line.BaudRate = baudRate;
    line.fBinary = TRUE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fErrorChar = FALSE;
    line.fParity = FALSE;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    if (!::SetCommState(port.Get(), &line)) {
        error = "cannot set " + std::to_string(baudRate) + " baud 8N1 on " + portText + ": " +
                SystemErrorText(::GetLastError());
        return nullptr;
    }
    // No driver time-outs: a read ends when all its bytes are there, a write when all are
    // sent, and the port's own waits bound both.
    COMMTIMEOUTS timeouts{};
    ::SetCommTimeouts(port.Get(), &timeouts);
    ::SetupComm(port.Get(), kInputQueueBytes, kOutputQueueBytes);

    auto opened = std::make_unique<WindowsSerialPort>(std::move(port), portText);
    if (!opened->Ready(error)) {
        return nullptr;
    }
    return opened;
}

bool WindowsSerialPortOpener::Probe(const std::string& portText, std::string& error) {
    return OpenExclusive(portText, 0, error).Valid();
}

}  // namespace quillmar
