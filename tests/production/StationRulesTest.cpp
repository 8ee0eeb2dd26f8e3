// Which devices a station starts, when, and how each HID run knows its device, with runs that
// only take time: the devices are listed but never written.

#include <gtest/gtest.h>

#include <map>

#include "StationFixture.h"

namespace quillmar::testing {
namespace {

// A run that takes `ms` of its own time and passes, noting what ran at the same time. Each run
// holds on until the station waits again and every run it started has begun, so that the runs
// it starts together are in progress together, as runs that take real time are.
class TimedRunner : public UnitRunner {
public:
    TimedRunner(VirtualClock& clock, StationLog& log, std::uint32_t ms)
        : clock_(clock), log_(log), ms_(ms) {}

    struct Started {
        std::string serial;
        std::string port;
        HidRefind rule;
        std::vector<std::string> alongside;  // ports of the runs in progress when it began
    };

    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        const VirtualClock::Lane lane(clock_);
        {
            const std::lock_guard lock(mutex_);
            runs.push_back({device.serialText, device.portText, control.hidRefind,
                            std::vector<std::string>(running_.begin(), running_.end())});
            running_.insert(device.portText);
        }
        Begun();
        EXPECT_TRUE(clock_.AwaitWaiting(1, std::chrono::seconds(20)));
        {
            std::unique_lock lock(mutex_);
            EXPECT_TRUE(begun_.wait_for(lock, std::chrono::seconds(20), [this] {
                const std::lock_guard logLock(log_.mutex_);
                return begunCount_ >= log_.started.size();
            }));
        }
        clock_.SleepMs(ms_);
        {
            const std::lock_guard lock(mutex_);
            running_.erase(device.portText);
        }
        UnitOutcome outcome;
        outcome.passed = true;
        outcome.message = "Upgrade completion!";
        return outcome;
    }

    std::vector<Started> Runs() {
        const std::lock_guard lock(mutex_);
        return runs;
    }

protected:
    // Every call of Run, also one that ends before anything is run.
    void Begun() {
        const std::lock_guard lock(mutex_);
        ++begunCount_;
        begun_.notify_all();
    }

private:
    VirtualClock& clock_;
    StationLog& log_;
    std::uint32_t ms_;
    std::mutex mutex_;
    std::condition_variable begun_;
    std::size_t begunCount_ = 0;
    std::set<std::string> running_;
    std::vector<Started> runs;
};

class StationRulesTest : public ::testing::Test {
protected:
    void PlugCharger(const std::optional<std::u16string>& serial) {
        sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = serial});
    }
    // The ESC's port text.
    std::string PlugEsc(const std::string& serial) {
        return sim_.SerialPorts().PortText(
            sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{.serialNumber = serial}));
    }

    void LookAgain(int looks) {
        for (int look = 0; look < looks; ++look) {
            clock_.Advance(StationOptions{}.listEveryMs);
            ASSERT_TRUE(clock_.AwaitWaiting(1, std::chrono::seconds(20)));
        }
    }

    VirtualClock clock_;
    SerialPortOpener& realPorts_ = testing::RealSerialPorts();
    sim::SimPlatform sim_{clock_, realPorts_};
    Platform platform_ = sim_.Get();
    StationLog log_;
};

// The station writes what its image is for: a charger image to chargers, an ESC image to
// ESCs (which read the whole-file form only), narrowed by product. Every other maker device is
// left alone, said once, and --once does not wait for it.
TEST_F(StationRulesTest, DevicesTheImageIsNotForAreLeftAlone) {
    struct Case {
        const char* name;
        StationJob job;
        const char* written;  // the serial number of the one device written
        const char* why;
    };
    const Case cases[] = {
        {"charger image", {StationJob::Kind::Chargers, ImageForm::WholeFileTripleDes, ""},
         "ZC0000000002", "a charger image, and this is an ESC"},
        {"ESC image", {StationJob::Kind::Escs, ImageForm::WholeFileTripleDes, ""},
         "ZE0000000001", "an ESC image, and this is a charger"},
        {"ESC image in the header form",
         {StationJob::Kind::Escs, ImageForm::AesHeader, ""},
         nullptr, "serial devices take images in the whole-file form only"},
        {"only a product pattern", {StationJob::Kind::Chargers, ImageForm::AesHeader, "*Demo*"},
         nullptr, "its product is not \"*Demo*\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform sim(clock_, realPorts_);
        const Platform platform = sim.Get();
        const std::string esc = sim.SerialPorts().PortText(sim.SerialPorts().AttachInMemory(
            sim::SimSerialIdentity{.serialNumber = "ZE0000000001"}));
        sim.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC0000000002"});
        StationLog log;
        TimedRunner runner(clock_, log, 10);
        Station station(platform, runner, log, {.parallel = 2, .once = true, .job = c.job});

        EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

        if (c.written == nullptr) {
            EXPECT_TRUE(runner.Runs().empty());
        } else {
            ASSERT_EQ(runner.Runs().size(), 1u);
            EXPECT_EQ(runner.Runs()[0].serial, c.written);
        }
        const std::size_t leftAlone = c.written == nullptr ? 2 : 1;
        ASSERT_EQ(log.leftAlone.size(), leftAlone);
        ASSERT_EQ(log.notes.size(), leftAlone);
        bool named = false;
        for (const std::string& note : log.notes) {
            named = named || note.find("is left alone: not for this job (" + std::string(c.why) +
                                       ")") != std::string::npos;
        }
        EXPECT_TRUE(named) << log.notes[0];
        if (c.written != nullptr) {
            EXPECT_NE(log.notes[0].find(std::string(c.written) == "ZC0000000002"
                                            ? esc + " (Tarvo ESC Zentaris 60A, S/N ZE0000000001)"
                                            : "Tarvo Zentaris Charger"),
                      std::string::npos)
                << log.notes[0];
        }
    }
}

TEST(StationJobTest, ProductPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"Tarvo Zentaris Charger", "Tarvo Zentaris Charger", true},
        {"Tarvo Zentaris", "Tarvo Zentaris Charger", false},
        {"Tarvo*", "Tarvo Zentaris Charger", true},
        {"*Charger", "Tarvo Zentaris Charger", true},
        {"*Zen*Ch?rger", "Tarvo Zentaris Charger", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?", "", false},
        {"*", "", true},
        {"tarvo*", "Tarvo ESC", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProductMatches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    }
}

TEST_F(StationRulesTest, OnceWithNothingAttachedEndsAtOnce) {
    TimedRunner runner(clock_, log_, 10);
    Station station(platform_, runner, log_, {.once = true});
    const std::uint64_t start = clock_.NowMs();

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    EXPECT_EQ(clock_.NowMs(), start) << "the station waited";
    EXPECT_TRUE(runner.Runs().empty());
}

// A run that did not begin (its device was no longer listed as the station saw it) is not
// recorded as a unit, and the device is tried again after the next look at the list.
class NotFoundFirstRunner : public TimedRunner {
public:
    NotFoundFirstRunner(VirtualClock& clock, StationLog& log) : TimedRunner(clock, log, 10) {}
    UnitOutcome Run(const DeviceEntry& device, const UnitControl& control) override {
        if (calls_++ == 0) {
            Begun();
            UnitOutcome outcome;
            outcome.started = false;
            return outcome;
        }
        return TimedRunner::Run(device, control);
    }

private:
    std::atomic<int> calls_ = 0;
};

TEST_F(StationRulesTest, ARunThatDidNotBeginIsTriedAgain) {
    PlugEsc("ZE0000000001");
    NotFoundFirstRunner runner(clock_, log_);
    Station station(platform_, runner, log_, {.parallel = 1, .once = true});

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    EXPECT_EQ(runner.Runs().size(), 1u);
    ASSERT_EQ(log_.ended.size(), 2u);
    EXPECT_FALSE(log_.ended[0].outcome.started);
    EXPECT_TRUE(log_.ended[1].outcome.passed);
}

}  // namespace
}  // namespace quillmar::testing
