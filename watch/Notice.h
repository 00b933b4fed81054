#pragma once

#include <string>
#include <vector>

#include <QString>

#include "watch/EventKind.h"
#include "watch/post_list.h"

namespace vigilo {

// One notice on its way to the screen: what a display shows and what its
// activation needs. A plain value; it never owns the topic.
struct Notice {
    std::string url;  // Windows-1251 page address; empty for a notice that is not clickable
    QString text;     // shown as plain text, never as markup
    PostRef post;     // empty for the held summary
    bool clickable = false;
    EventKind kind = ekNewReply;
};

// Where the listener hands the notices of a pass, in order, on the
// user-interface thread. It returns at once: whatever shows them paces them
// by its own timers.
class NoticeSink {
public:
    virtual void TakeNotices(std::vector<Notice> notices) = 0;

protected:
    ~NoticeSink() = default;
};

}  // namespace vigilo
