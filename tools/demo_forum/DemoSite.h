#pragma once

#include <chrono>

#include "tools/demo_forum/DemoForum.h"
#include "tools/demo_forum/DemoRequest.h"
#include "tools/demo_forum/DemoResponse.h"

namespace vigilo {

// The demo forum's addresses:
//   GET  /forums/post_test.php?post_id=N&how_many   the count, or "-1"
//   GET  /forums/post_test.php?post_id=N&name       the title in Windows-1251, or empty
//   GET  /forums/index.php?act=ST&t=N&f=F&st=S      a topic page (the index without t)
//   GET  /control, /control/state                   the control page, the state as JSON
//   POST /control/{reply,remove,delete,restore}?t=N[&count=K]
// Control requests are answered only for a loopback peer that names a loopback
// Host; a change asked by a page of another site (its Origin, Referer or
// Sec-Fetch-Site says so) is refused.
class DemoSite {
public:
    explicit DemoSite(DemoForum& forum) : forum_(forum) {}

    // The caller serialises calls; `now` dates the replies a request adds.
    DemoResponse Handle(const DemoRequest& request, DemoForum::Clock::time_point now);

private:
    DemoResponse Checker(const DemoRequest& request) const;
    DemoResponse ForumPage(const DemoRequest& request) const;
    DemoResponse Control(const DemoRequest& request, DemoForum::Clock::time_point now);

    DemoForum& forum_;
};

}  // namespace vigilo
