#pragma once

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {

// A sound server of the test's own: PulseAudio with a null sink in a
// temporary folder, reached through PULSE_SERVER. It counts the streams that
// programs open on it (sink inputs), one for each sound played.
class PrivatePulseAudio {
public:
    PrivatePulseAudio();
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // Whether the server answers (false: it could not start here).
    bool ready() const { return ready_; }
    // For PULSE_SERVER.
    std::string server() const { return "unix:" + dir_.file("native"); }
    // Sink inputs made since the server started.
    int SinkInputsMade() const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> subscription_;
    bool ready_ = false;
};

}  // namespace vigilo::test
