#include "notices/NoticeActivation.h"

namespace vigilo {

void ActivateNotice(NoticeHost& host, const Notice& notice) {
    // The summary stands for many topics: it leads to the window.
    if (notice.kind == ekHeldSummary || notice.kind == ekCheckerLost ||
        notice.kind == ekCheckerBack) {
        host.BringForward();
        return;
    }
    if (!notice.clickable) return;
    host.MarkSeen(notice.post);
    host.UpdateTrayIcon();
    host.SavePosts();
    host.OpenPage(notice.url);
}

}  // namespace vigilo
