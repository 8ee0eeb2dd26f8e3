#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Tone.h"

namespace quillmar {

// The station's sounds, played one after the other on a thread of their own, so that a unit
// ending while another's alarm sounds neither waits for it nor delays the next unit: the
// success beep after a pass, the failure alarm after a fail. A sound already waiting to be
// played is not queued twice.
class ResultTones {
public:
    explicit ResultTones(Tone& tone);
    // Plays what is waiting, unless Silence() was called.
    ~ResultTones();
    ResultTones(const ResultTones&) = delete;
    ResultTones& operator=(const ResultTones&) = delete;

    void Passed();
    void Failed();
    // Drops the sounds still waiting; the one playing ends by itself.
    void Silence();

private:
    enum class Sound { Pass, Fail };

    void Queue(Sound sound);
    void Play();

    Tone& tone_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Sound> waiting_;
    bool ending_ = false;
    std::thread player_;
};

}  // namespace quillmar
