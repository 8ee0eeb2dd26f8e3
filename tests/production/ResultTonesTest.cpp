/*
 * Checks the order in which ResultTones plays its sounds, with a tone that holds the first note
 * until released. While that note is held, a test can queue further results knowing that none of
 * them has begun.
 */
#include "production/ResultTones.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmar {
namespace {

using Notes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Notes what it plays; the first note waits until the test lets it end.
class HeldTone : public Tone {
public:
    void Play(std::uint32_t frequencyHz, std::uint32_t durationMs) override {
        std::unique_lock lock(mutex_);
        notes_.emplace_back(frequencyHz, durationMs);
        changed_.notify_all();
        // Waiting gives up the mutex, so WaitForFirstNote and Release can take it meanwhile.
        // released_ stays true, so later notes return at once.
        changed_.wait(lock, [this] { return released_; });
    }
    void WaitForFirstNote() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !notes_.empty(); });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    Notes Played() {
        const std::lock_guard lock(mutex_);
        return notes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Notes notes_;
    bool released_ = false;
};

TEST(ResultTonesTest, EachResultSoundsInTurnAndAWaitingSoundIsNotQueuedTwice) {
    HeldTone tone;
    {
        ResultTones tones(tone);
        tones.Failed();
        tone.WaitForFirstNote();  // the alarm is sounding
        tones.Passed();
        tones.Passed();
        // The alarm is sounding, no longer waiting, so it is queued once more; the second and
        // third Passed find one already waiting and add nothing.
        tones.Failed();
        tones.Passed();
        tone.Release();
    }
    // Read after tones is destroyed: the alarm's two notes, one pass note, then the alarm again.
    EXPECT_EQ(tone.Played(), (Notes{{532, 32}, {987, 128}, {2500, 1000}, {532, 32}, {987, 128}}));
}

TEST(ResultTonesTest, SilenceDropsWhatWaits) {
    HeldTone tone;
    {
        ResultTones tones(tone);
        tones.Passed();
        tone.WaitForFirstNote();
        tones.Failed();
        tones.Silence();
        tone.Release();
    }
    // The pass note had already begun and stays; the waiting alarm is dropped.
    EXPECT_EQ(tone.Played(), (Notes{{2500, 1000}}));
}

}  // namespace
}  // namespace quillmar
