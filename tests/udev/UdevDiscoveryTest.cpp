// Discovery through the real libudev and hidapi code, against devices that umockdev mocks.
// The program runs under umockdev-wrapper (see tests/CMakeLists.txt).

#include <poll.h>
#include <umockdev.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "device/DeviceRows.h"
#include "device/FindPorts.h"
#include "platform/SystemClock.h"
#include "platform/linux/HidapiBus.h"
#include "platform/linux/LinuxSerialPort.h"
#include "platform/linux/UdevDeviceMonitor.h"
#include "platform/linux/UdevSerialPortEnumerator.h"
#include "sim/RecordingTone.h"
#include "support/RecordingView.h"

namespace quillmar {

// Failures name the fields rather than the bytes.
void PrintTo(const DeviceEvent& event, std::ostream* os) {
    const char* change = event.change == DeviceChange::Arrival   ? "Arrival"
                         : event.change == DeviceChange::Removal ? "Removal"
                                                                 : "NodesChanged";
    *os << change << " " << event.node << " at \"" << event.location << '"';
}

void PrintTo(const DeviceEntry& entry, std::ostream* os) {
    *os << '{' << entry.typeText << ", " << entry.serialText << ", " << entry.portText << " at \""
        << entry.location << "\", " << entry.node << '}';
}

namespace {

class UdevDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* preload = std::getenv("LD_PRELOAD");
        // umockdev's preloaded library sends the program's /sys and /dev accesses to the testbed.
        // Without it the tests would meet the machine's own devices, so they stop here.
        ASSERT_TRUE(preload != nullptr &&
                    std::string(preload).find("umockdev-preload") != std::string::npos)
            << "run this program under umockdev-wrapper";
        testbed_ = umockdev_testbed_new();
    }
    void TearDown() override { g_object_unref(testbed_); }

    // A USB device with one interface, plugged into `hub` (a hub's path; empty: at the top of
    // the tree); returns the interface's path.
    std::string AddUsbDevice(const std::string& name, const char* product, const char* serial,
                             const char* vendorId, const char* productId,
                             const std::string& hub = "") {
        const std::string device = Take(umockdev_testbed_add_device(
            testbed_, "usb", name.c_str(), hub.empty() ? nullptr : hub.c_str(), "idVendor",
            vendorId, "idProduct", productId, "product", product, "serial", serial, nullptr,
            "DEVTYPE", "usb_device", nullptr));
        return Take(umockdev_testbed_add_device(testbed_, "usb", (name + ":1.0").c_str(),
                                                device.c_str(), "bInterfaceNumber", "00", nullptr,
                                                "DEVTYPE", "usb_interface", nullptr));
    }

    // A hub, or a bus's root hub where `parent` is empty; returns its path, the parent of the
    // devices on its ports.
    std::string AddUsbHub(const std::string& name, const std::string& parent) {
        return Take(umockdev_testbed_add_device(
            testbed_, "usb", name.c_str(), parent.empty() ? nullptr : parent.c_str(), "idVendor",
            "1d6b", "idProduct", "0002", "bDeviceClass", "09", nullptr, "DEVTYPE", "usb_device",
            nullptr));
    }

    // The HID device of a charger's USB interface, as the HID core names it; returns its path.
    std::string AddHidDevice(const std::string& interface, const std::string& name,
                             const char* product, const char* serial) {
        return Take(umockdev_testbed_add_device(testbed_, "hid", name.c_str(), interface.c_str(),
                                                nullptr, "HID_ID", "0003:00000483:00005750",
                                                "HID_NAME", product, "HID_UNIQ", serial, nullptr));
    }

    // A hidraw node of the HID device at `hid`, where the kernel puts it; returns its path.
    std::string AddHidraw(const std::string& hid, const std::string& name) {
        return AddNode("hidraw", hid.substr(4) + "/hidraw/" + name, name);
    }

    // A tty whose device node is a pseudo-terminal, so the real serial code can open it.
    std::string AddTty(const std::string& name, const std::string& parent) {
        return AddNode("tty", (parent.empty() ? "/devices" : parent.substr(4)) + "/" + name, name);
    }

    // A device of `subsystem` at sysfs `path` with the node /dev/NAME; returns its sysfs path.
    std::string AddNode(const std::string& subsystem, const std::string& path,
                        const std::string& name) {
        const std::string record = "P: " + path + "\nN: " + name + "\nE: SUBSYSTEM=" + subsystem +
                                   "\nE: DEVNAME=/dev/" + name + "\n";
        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(testbed_, record.c_str(), &error));
        if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        return "/sys" + path;
    }

    // The serial number and ids are fixed because the tests spell them out in the paths and lines
    // they expect.
    std::string AddUsbSerialPort(const std::string& name, const char* product) {
        return AddTty(name, AddUsbDevice("usb-" + name, product, "ZE0042", "0483", "5740"));
    }

    std::string AddPnpSerialPort(const std::string& name) {
        // The PnP name takes the last character of the tty's name, so ttyS0 sits under 00:00; two
        // ports whose names end alike would collide.
        const std::string pnp = Take(umockdev_testbed_add_device(
            testbed_, "pnp", ("00:0" + name.substr(name.size() - 1)).c_str(), nullptr, nullptr,
            nullptr));
        return AddTty(name, pnp);
    }

    // Takes ownership of a GLib string: copies it, then frees it. A null pointer becomes an empty
    // string.
    static std::string Take(gchar* text) {
        std::string copy = text != nullptr ? text : "";
        g_free(text);
        return copy;
    }

    UMockdevTestbed* testbed_ = nullptr;
    // Built with the fixture, before SetUp() makes the testbed, so it has to look for devices at
    // Enumerate() rather than when it is made.
    UdevSerialPortEnumerator enumerator_;
    LinuxSerialPortOpener serialPorts_;
};

struct ProductCase {
    const char* product;
    bool maker;

    // GoogleTest finds this by argument lookup and prints the product; otherwise it would dump the
    // struct's raw bytes, pointer included.
    friend void PrintTo(const ProductCase& c, std::ostream* os) { *os << '"' << c.product << '"'; }
};

class UsbSerialProductTest : public UdevDiscoveryTest,
                             public ::testing::WithParamInterface<ProductCase> {};

TEST_P(UsbSerialProductTest, MakerIsRecognisedByTheUsbProductString) {
    AddUsbSerialPort("ttyACM0", GetParam().product);

    const std::vector<SerialPortInfo> ports = enumerator_.Enumerate();

    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].openPath, "/dev/ttyACM0");
    // Put together from the mock's own values: idVendor, idProduct, the serial number and the
    // device node.
    EXPECT_EQ(ports[0].interfacePath, "usb#vid_0483&pid_5740#ZE0042#/dev/ttyACM0");
    EXPECT_EQ(ports[0].busDescription, GetParam().product);
    EXPECT_EQ(ports[0].friendlyName, std::string(GetParam().product) + " (/dev/ttyACM0)");
    EXPECT_EQ(IsMakerBusDescription(ports[0].busDescription), GetParam().maker);
}

// The match depends on case, as "tarvo esc" shows, and "USB" somewhere in the text is not enough:
// "USB Device" passes and the CP2102 name does not.
INSTANTIATE_TEST_SUITE_P(Products, UsbSerialProductTest,
                         ::testing::Values(ProductCase{"Tarvo ESC Zentaris 60A", true},
                                           ProductCase{"tarvo esc", false},
                                           ProductCase{"USB Device", true},
                                           ProductCase{"CP2102 USB to UART", false}));

// Three ttys are present and one is listed: the tty with no parent and the one under the
// serial8250 platform device are left out, the one under a PnP device stays.
TEST_F(UdevDiscoveryTest, TtysWithoutHardwareAreNotSerialPorts) {
    AddTty("tty1", "");  // a virtual console
    const std::string placeholders = Take(
        umockdev_testbed_add_device(testbed_, "platform", "serial8250", nullptr, nullptr, nullptr));
    AddTty("ttyS3", placeholders);
    AddPnpSerialPort("ttyS0");

    const std::vector<SerialPortInfo> ports = enumerator_.Enumerate();

    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].interfacePath, "/dev/ttyS0");
    EXPECT_EQ(ports[0].busDescription, "");
    EXPECT_EQ(ports[0].friendlyName, "Serial port (/dev/ttyS0)");
}

TEST_F(UdevDiscoveryTest, HidapiListsTheMockedChargerWithItsIdsAndStrings) {
    // The chain is USB device, interface, HID device, hidraw node; each is added under the path
    // returned for the one before.
    const std::string interface =
        AddUsbDevice("usb-hid", "Tarvo Zentaris Charger", "ZC0007", "0483", "5751");
    const std::string hid =
        Take(umockdev_testbed_add_device(testbed_, "hid", "0003:0483:5751.0001", interface.c_str(),
                                         nullptr, "HID_ID", "0003:00000483:00005751", "HID_NAME",
                                         "Tarvo Zentaris Charger", "HID_UNIQ", "ZC0007", nullptr));
    Take(umockdev_testbed_add_device(testbed_, "hidraw", "hidraw0", hid.c_str(), nullptr, "DEVNAME",
                                     "/dev/hidraw0", nullptr));
    HidapiBus bus;

    const std::vector<HidInterfaceInfo> interfaces = bus.Enumerate();

    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].path, "/dev/hidraw0");
    EXPECT_EQ(interfaces[0].vendorId, 0x0483);
    EXPECT_EQ(interfaces[0].productId, 0x5751);
    EXPECT_EQ(interfaces[0].product, std::u16string(u"Tarvo Zentaris Charger"));
    EXPECT_EQ(interfaces[0].serialNumber, std::u16string(u"ZC0007"));
}

// A hidraw node whose writes the test answers: each one is held back `delayMs`, then
// completes with `result` (a byte count, or -1 with `error`).
struct SlowHidraw {
    guint delayMs = 0;
    long result = 0;
    int error = 0;
    std::atomic<int> writes = 0;
    std::atomic<int> opens = 0;
};

void CountOpen(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer data) {
    ++static_cast<SlowHidraw*>(data)->opens;
}

gboolean AnswerIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    umockdev_ioctl_client_complete(client, 0, 0);  // HIDIOCGRDESCSIZE: the open's hidraw check
    return TRUE;
}

// Returns without completing the write, so the writer stays blocked in its call until the timer
// fires `delayMs` later; that is how a slow device is played. TRUE tells umockdev that the answer
// is taken care of here.
gboolean AnswerWriteLater(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* node = static_cast<SlowHidraw*>(data);
    ++node->writes;
    struct Later {
        UMockdevIoctlClient* client;
        SlowHidraw* node;
    };
    GSource* timer = g_timeout_source_new(node->delayMs);
    // The extra reference keeps the client alive after the handler has returned, until the answer
    // is given. The callback drops that reference and frees `Later` itself, which is right because
    // it runs once: G_SOURCE_REMOVE takes the timer away.
    g_source_set_callback(
        timer,
        +[](gpointer pending) -> gboolean {
            const auto* later = static_cast<Later*>(pending);
            umockdev_ioctl_client_complete(later->client, later->node->result, later->node->error);
            g_object_unref(later->client);
            delete later;
            return G_SOURCE_REMOVE;
        },
        new Later{static_cast<UMockdevIoctlClient*>(g_object_ref(client)), node}, nullptr);
    // Attaches to the context of the thread that runs the handler, the one HidrawAnswerer
    // iterates; on a context that nobody iterates the timer would not fire.
    g_source_attach(timer, g_main_context_get_thread_default());
    g_source_unref(timer);
    return TRUE;
}

// Answers the node's requests on a thread of its own, as the kernel would, so the thread under
// test is free to block or not.
class HidrawAnswerer {
public:
    HidrawAnswerer(UMockdevTestbed* testbed, const char* node, SlowHidraw& answers)
        : context_(g_main_context_new()),
          handler_(static_cast<UMockdevIoctlBase*>(
              g_object_new(umockdev_ioctl_base_get_type(), nullptr))) {
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(AnswerIoctl), nullptr);
        g_signal_connect(handler_, "handle-write", G_CALLBACK(AnswerWriteLater), &answers);
        g_signal_connect(handler_, "client-connected", G_CALLBACK(CountOpen), &answers);
        std::promise<bool> attached;
        std::future<bool> ready = attached.get_future();
        thread_ = std::thread([this, testbed, node, &attached] {
            g_main_context_push_thread_default(context_);
            attached.set_value(umockdev_testbed_attach_ioctl(testbed, node, handler_, nullptr));
            while (!stopping_) {
                g_main_context_iteration(context_, TRUE);
            }
            g_main_context_pop_thread_default(context_);
        });
        attached_ = ready.get();
    }
    ~HidrawAnswerer() {
        stopping_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        g_object_unref(handler_);
        g_main_context_unref(context_);
    }
    HidrawAnswerer(const HidrawAnswerer&) = delete;
    HidrawAnswerer& operator=(const HidrawAnswerer&) = delete;

    bool Attached() const { return attached_; }

private:
    GMainContext* context_;
    UMockdevIoctlBase* handler_;
    std::atomic<bool> stopping_ = false;
    bool attached_ = false;
    std::thread thread_;
};

// The parameter says whether the write fails.
class HidapiWriteTest : public UdevDiscoveryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HidapiWriteTest, AWriteThatTakesItsTimeLeavesTheCallerFreeUntilItEnds) {
    const bool fails = GetParam();
    const std::string interface =
        AddUsbDevice("usb-hid", "Tarvo Zentaris Charger", "ZC0007", "0483", "5751");
    const std::string hid =
        Take(umockdev_testbed_add_device(testbed_, "hid", "0003:0483:5751.0001", interface.c_str(),
                                         nullptr, "HID_ID", "0003:00000483:00005751", nullptr));
    const std::string record = "P: " + hid.substr(4) +
                               "/hidraw/hidraw0\nN: hidraw0\nE: SUBSYSTEM=hidraw\nE: "
                               "DEVNAME=/dev/hidraw0\n";
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, record.c_str(), nullptr));
    // The write is held back 600 ms. Waited for in slices of 20 ms, that is about 30 pending
    // slices (600 / 20), well below the limit of 500, which gives up after some 10 s.
    SlowHidraw answers{.delayMs = 600, .result = fails ? -1 : 65, .error = fails ? ETIMEDOUT : 0};
    // Declared before the bus and the device, so it is destroyed after them and can still answer
    // while the device closes.
    const HidrawAnswerer answerer(testbed_, "/dev/hidraw0", answers);
    ASSERT_TRUE(answerer.Attached());

    HidapiBus bus;
    std::string openError;
    std::unique_ptr<HidDevice> device = bus.Open("/dev/hidraw0", openError);
    ASSERT_TRUE(device) << openError;
    const std::array<std::uint8_t, HidDevice::kReportSize> report{0x3A};
    device->StartWrite(report);
    int pendingSlices = 0;
    HidDevice::WriteProgress progress = HidDevice::WriteProgress::Pending;
    while ((progress = device->AwaitWrite(20)) == HidDevice::WriteProgress::Pending &&
           pendingSlices < 500) {
        ++pendingSlices;
    }

    // One write reached the node, so a failure was reported and not tried again.
    EXPECT_EQ(answers.writes, 1);
    EXPECT_GT(pendingSlices, 0);  // the caller had its thread back while the write went on
    EXPECT_LT(pendingSlices, 500);
    if (fails) {
        EXPECT_EQ(progress, HidDevice::WriteProgress::Failed);
        EXPECT_NE(device->LastError().find("/dev/hidraw0"), std::string::npos)
            << device->LastError();
    } else {
        EXPECT_EQ(progress, HidDevice::WriteProgress::Written);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HidapiWriteTest, ::testing::Bool());

// umockdev answers every ioctl on its device nodes itself, and refuses the exclusive hold, so
// the include-all probe here stands in for the real one (which the pseudo-terminal tests cover).
class ProbeAnyPort : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(const std::string&, std::uint32_t,
                                     std::string& error) override {
        error = "not opened in this test";
        return nullptr;
    }
    // Accepts any port and notes its name, so a test can see which ports were tried and in which
    // order.
    bool Probe(const std::string& portText, std::string&) override {
        probed.push_back(portText);
        return true;
    }

    std::vector<std::string> probed;
};

// The main window's device list on the real Linux discovery: udev enumeration and monitor and
// hidapi, with the tone and the clock of no interest here.
class UdevDeviceListTest : public UdevDiscoveryTest {
protected:
    void SetUp() override {
        UdevDiscoveryTest::SetUp();
        // The monitor must connect after the testbed exists, to hear its events.
        monitor_ = std::make_unique<UdevDeviceMonitor>();
        ASSERT_GE(monitor_->Fd(), 0) << monitor_->Error();
        dialog_ = std::make_unique<CQuillmarDlg>(
            view_, Platform{probe_, enumerator_, hid_, *monitor_, clock_, tone_}, Settings{});
    }

    // Waits (a bounded time) for the monitor to have news, then lets the window handle it.
    void DeliverDeviceChanges() {
        // Allows 5000 ms for the monitor's descriptor to become readable. A failed ASSERT leaves
        // this helper and not the test, whose own checks then still run.
        pollfd entry{monitor_->Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, 5000), 1) << "no uevent arrived";
        dialog_->OnDeviceMonitorReady();
    }

    ProbeAnyPort probe_;
    HidapiBus hid_;
    SystemClock clock_;
    sim::RecordingTone tone_{clock_};
    std::unique_ptr<UdevDeviceMonitor> monitor_;
    testing::RecordingView view_;
    // The last member, so it is destroyed before the view, the monitor and the other parts handed
    // to it in SetUp().
    std::unique_ptr<CQuillmarDlg> dialog_;
};

TEST_F(UdevDeviceListTest, PortWithoutUsbParentIsListedOnlyWithIncludeAll) {
    AddUsbSerialPort("ttyACM0", "Tarvo ESC Zentaris 60A");
    AddPnpSerialPort("ttyS0");

    view_.SetChecked(Control::IncludeComPorts, false);
    ASSERT_TRUE(dialog_->RefreshDeviceList());
    EXPECT_EQ(view_.Lines(), std::vector<std::string>{"Type: Tarvo ESC Zentaris 60A, S/N:ZE0042"});
    EXPECT_EQ(dialog_->DeviceRows()[0].portText, "/dev/ttyACM0");

    view_.SetChecked(Control::IncludeComPorts, true);
    dialog_->OnIncludeComPortsClicked();
    // In udev's order of the device paths.
    EXPECT_EQ(view_.Lines(),
              (std::vector<std::string>{"Serial port (/dev/ttyS0)",
                                        "Type: Tarvo ESC Zentaris 60A, S/N:ZE0042"}));
    EXPECT_EQ(dialog_->DeviceRows()[0], (DeviceEntry{"COMx", "", "/dev/ttyS0", {}, {}}));
    // Only the other ports are tried: the maker's ESC is listed whether or not it opens.
    EXPECT_EQ(probe_.probed, (std::vector<std::string>{"/dev/ttyS0"}));
}

TEST_F(UdevDeviceListTest, UeventRefreshesTheList) {
    ASSERT_TRUE(dialog_->RefreshDeviceList());
    // An empty list is shown as one line of text, not as no lines.
    ASSERT_EQ(view_.Lines(), std::vector<std::string>{"Device not found!"});

    // The port is in the testbed before its event goes out, so the refresh that follows finds it.
    const std::string port = AddUsbSerialPort("ttyACM0", "Tarvo ESC Zentaris 60A");
    umockdev_testbed_uevent(testbed_, port.c_str(), "add");
    DeliverDeviceChanges();

    EXPECT_EQ(view_.Lines(), std::vector<std::string>{"Type: Tarvo ESC Zentaris 60A, S/N:ZE0042"});

    // The event goes out while the device still exists, but the window handles it after the
    // removal, so the refresh no longer finds the port.
    umockdev_testbed_uevent(testbed_, port.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, port.c_str());
    DeliverDeviceChanges();

    EXPECT_EQ(view_.Lines(), std::vector<std::string>{"Device not found!"});
}

// Two chargers and an ESC on ports 1 to 3 of a hub, which is on port 1 of bus 1.
class UsbTopologyTest : public UdevDeviceListTest {
protected:
    static constexpr const char* kCharger = "Tarvo Zentaris Charger";

    struct Charger {
        const char* socket;
        const char* serial;
        const char* hidName;
        const char* node;
        std::string device;
        std::string interface;
        std::string hid;
        std::string hidraw;
        SlowHidraw answers;
        std::unique_ptr<HidrawAnswerer> answerer;
    };

    void SetUp() override {
        UdevDeviceListTest::SetUp();
        hub_ = AddUsbHub("1-1", AddUsbHub("usb1", ""));
        for (Charger& charger : chargers_) {
            Plug(charger, charger.hidName, charger.node);
        }
        AddTty("ttyACM0",
               AddUsbDevice("1-1.3", "Tarvo ESC Zentaris 60A", "ZE0042", "0483", "5740", hub_));
    }

    // Plugs the charger into its socket, with its HID interface and node under these names.
    void Plug(Charger& charger, const std::string& hidName, const std::string& node) {
        const std::string interface =
            AddUsbDevice(charger.socket, kCharger, charger.serial, "0483", "5750", hub_);
        charger.device = interface.substr(0, interface.rfind('/'));
        charger.interface = interface;
        charger.hid = AddHidDevice(interface, hidName, kCharger, charger.serial);
        charger.hidraw = AddHidraw(charger.hid, node);
        // Answers the open's check, so that the device list can open the node.
        charger.answerer =
            std::make_unique<HidrawAnswerer>(testbed_, ("/dev/" + node).c_str(), charger.answers);
        ASSERT_TRUE(charger.answerer->Attached()) << node;
    }

    // The monitor's changes, until `count` have come or none comes within a bounded wait.
    std::vector<DeviceEvent> AwaitChanges(std::size_t count) {
        std::vector<DeviceEvent> changes;
        while (changes.size() < count) {
            pollfd entry{monitor_->Fd(), POLLIN, 0};
            if (::poll(&entry, 1, 5000) != 1) {
                ADD_FAILURE() << "only " << changes.size() << " of " << count << " uevents came";
                break;
            }
            for (DeviceEvent& change : monitor_->TakeChanges()) {
                changes.push_back(std::move(change));
            }
        }
        return changes;
    }

    static std::vector<std::pair<std::string, std::string>> NodesAndSockets(
        const std::vector<HidInterfaceInfo>& interfaces) {
        std::vector<std::pair<std::string, std::string>> found;
        for (const HidInterfaceInfo& info : interfaces) {
            found.emplace_back(info.path, info.location);
        }
        return found;
    }

    std::string hub_;
    std::array<Charger, 2> chargers_{Charger{"1-1.1", "ZC0001", "0003:0483:5750.0001", "hidraw0"},
                                     Charger{"1-1.2", "ZC0002", "0003:0483:5750.0002", "hidraw1"}};
};

TEST_F(UsbTopologyTest, EveryDeviceIsListedAtTheSocketItIsPluggedInto) {
    EXPECT_THAT(NodesAndSockets(hid_.Enumerate()),
                ::testing::UnorderedElementsAre(::testing::Pair("/dev/hidraw0", "1-1.1"),
                                                ::testing::Pair("/dev/hidraw1", "1-1.2")));

    const std::vector<SerialPortInfo> ports = enumerator_.Enumerate();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].openPath, "/dev/ttyACM0");
    EXPECT_EQ(ports[0].location, "1-1.3");

    // The chargers are numbered in udev's order of their paths.
    const ListedDevices listed =
        ListDeviceRows(Platform{probe_, enumerator_, hid_, *monitor_, clock_, tone_}, false);
    EXPECT_THAT(listed.rows,
                ::testing::UnorderedElementsAre(
                    DeviceEntry{"Tarvo ESC Zentaris 60A", "ZE0042", "/dev/ttyACM0", "1-1.3", {}},
                    DeviceEntry{kCharger, "ZC0001", "HID0", "1-1.1", {}},
                    DeviceEntry{kCharger, "ZC0002", "HID1", "1-1.2", {}}));
}

TEST_F(UsbTopologyTest, ListingTheChargersOpensNoneOfThem) {
    hid_.Enumerate();

    // Each node's one open is the one made here, which its answer has come back from: an
    // open while listing would have been counted before it.
    for (Charger& charger : chargers_) {
        std::string error;
        EXPECT_TRUE(hid_.Open(std::string("/dev/") + charger.node, error)) << error;
        EXPECT_EQ(charger.answers.opens, 1) << charger.node;
    }
}

TEST_F(UsbTopologyTest, EachArrivalSaysItsNodeAndSocket) {
    // umockdev sends the add uevent of each node as it is made.
    EXPECT_EQ(AwaitChanges(3),
              (std::vector<DeviceEvent>{{DeviceChange::Arrival, "/dev/hidraw0", "1-1.1"},
                                        {DeviceChange::Arrival, "/dev/hidraw1", "1-1.2"},
                                        {DeviceChange::Arrival, "/dev/ttyACM0", "1-1.3"}}));
}

// The charger leaves its socket and comes back there as a new USB device, as when it restarts
// into its bootloader, with a new node; the other charger stays.
TEST_F(UsbTopologyTest, ARestartingChargerIsReportedGoneAndBackAtItsOwnSocket) {
    AwaitChanges(3);  // the devices' arrivals
    Charger& restarting = chargers_[1];
    umockdev_testbed_uevent(testbed_, restarting.hidraw.c_str(), "remove");
    restarting.answerer.reset();
    // umockdev leaves the bus's links of a removed device's children: they go one by one.
    for (const std::string* path :
         {&restarting.hidraw, &restarting.hid, &restarting.interface, &restarting.device}) {
        umockdev_testbed_remove_device(testbed_, path->c_str());
    }
    Plug(restarting, "0003:0483:5750.0003", "hidraw2");

    EXPECT_EQ(AwaitChanges(2),
              (std::vector<DeviceEvent>{{DeviceChange::Removal, "/dev/hidraw1", "1-1.2"},
                                        {DeviceChange::Arrival, "/dev/hidraw2", "1-1.2"}}));
    EXPECT_THAT(NodesAndSockets(hid_.Enumerate()),
                ::testing::UnorderedElementsAre(::testing::Pair("/dev/hidraw0", "1-1.1"),
                                                ::testing::Pair("/dev/hidraw2", "1-1.2")));
}

}  // namespace
}  // namespace quillmar
