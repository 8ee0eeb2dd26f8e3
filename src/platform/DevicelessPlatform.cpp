#include "platform/DevicelessPlatform.h"

#include "platform/SystemClock.h"

namespace quillmar {
namespace {

class NoSerialPorts : public SerialPortOpener, public SerialPortEnumerator {
public:
    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t,
                                     std::string& error) override {
        error = "cannot open " + portText + ": no serial ports here";
        return nullptr;
    }
    bool Probe(const std::string& portText, std::string& error) override {
        error = "cannot open " + portText + ": no serial ports here";
        return false;
    }
    std::vector<SerialPortInfo> Enumerate() override { return {}; }
};

class NoHid : public HidBus {
public:
    std::vector<HidInterfaceInfo> Enumerate() override { return {}; }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
        error = "cannot open " + path + ": no HID interfaces here";
        return nullptr;
    }
};

class NoMonitor : public DeviceMonitor {
public:
    int Fd() const override { return -1; }
    std::vector<DeviceEvent> TakeChanges() override { return {}; }
    bool EventsArrive() const override { return false; }
};

class SilentTone : public Tone {
public:
    explicit SilentTone(Clock& clock) : clock_(clock) {}
    // Sleeps for the tone's length, so the caller still waits as long as the tone would last.
    void Play(std::uint32_t, std::uint32_t durationMs) override { clock_.SleepMs(durationMs); }

private:
    Clock& clock_;
};

}  // namespace

const Platform& DevicelessPlatform() {
    static NoSerialPorts serialPorts;
    static NoHid hid;
    static NoMonitor monitor;
    static SystemClock clock;
    // Keeps a reference to `clock`, which therefore has to be declared before it.
    static SilentTone tone(clock);
    // `serialPorts` appears twice because one object is both the opener and the enumerator.
    static const Platform platform{serialPorts, serialPorts, hid, monitor, clock, tone};
    return platform;
}

}  // namespace quillmar
