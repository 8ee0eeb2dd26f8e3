#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quillmar {

// One serial port, open and held exclusively; closed when the object goes.
class SerialPort {
public:
    // Longest time a write may take before it counts as failed.
    static constexpr std::uint32_t kWriteLimitMs = 2000;
    // How often a pumping read lets the window's events run.
    static constexpr std::uint32_t kPumpIntervalMs = 20;

    virtual ~SerialPort() = default;

    // Empties both queues: bytes received or waiting to be sent before the call are gone.
    virtual bool Purge() = 0;
    // Reads exactly `buffer.size()` bytes, waiting at most `timeoutMs` in all. On a time-out or
    // an error the read is abandoned: the bytes taken so far are dropped and a byte arriving
    // later stays for the next read (which an open's purge discards).
    virtual bool Read(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs) = 0;
    // Read, with `pump` run about every kPumpIntervalMs of the wait, so a window goes on
    // handling its events while a silent device is waited for; when `pump` answers false the
    // wait is given up at once and the read fails (a stop was asked for). This fallback waits
    // in slices of Read, which is safe for one byte only (a slice that ends abandons what it
    // took); a port that can wait in its own way does so for any count.
    virtual bool ReadPumping(std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                             const std::function<bool()>& pump) {
        if (buffer.size() != 1) {
            return Read(buffer, timeoutMs);
        }
        for (;;) {
            const std::uint32_t slice = std::min(timeoutMs, kPumpIntervalMs);
            if (Read(buffer, slice)) {
                return true;
            }
            timeoutMs -= slice;
            if (timeoutMs == 0 || !pump()) {
                return false;
            }
        }
    }
    // Writes every byte and waits until the port has sent them, at most kWriteLimitMs.
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // What the last failed call ran into, naming the port ("write /dev/ttyACM0: timed out").
    virtual const std::string& LastError() const = 0;
};

// Opens serial ports by the port text the device list gives them.
class SerialPortOpener {
public:
    virtual ~SerialPortOpener() = default;

    // Opens `portText` for reading and writing, exclusively, and sets `baudRate`, 8 data bits,
    // no parity, one stop bit and raw transfer (no translation of any byte) while keeping the
    // port's other settings (hardware flow control, modem lines). Each platform decides which
    // port texts it accepts (a device path on Linux). Returns nullptr and sets `error` when the
    // text is not a port of this platform, the port cannot be opened or refuses the settings.
    virtual std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                             std::string& error) = 0;
    // Whether `portText` could be opened exclusively now: opens it without touching its
    // settings and closes it again at once. Sets `error` when it cannot.
    virtual bool Probe(const std::string& portText, std::string& error) = 0;
};

}  // namespace quillmar
