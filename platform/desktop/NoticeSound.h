#pragma once

struct ca_context;

namespace vigilo {

// The desktop's sound for a new message ("message-new-instant" of its sound
// theme), played through libcanberra and so through PulseAudio or PipeWire.
// User-interface thread.
class NoticeSound {
public:
    NoticeSound() = default;
    ~NoticeSound();
    NoticeSound(const NoticeSound&) = delete;
    NoticeSound& operator=(const NoticeSound&) = delete;

    // Starts the sound and returns at once: 0, or libcanberra's error code
    // (CA_ERROR_NOTAVAILABLE where no sound server runs).
    int Play();

private:
    ca_context* context_ = nullptr;
};

}  // namespace vigilo
