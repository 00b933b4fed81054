/*
 * Logs host calls in order, so a test can compare a whole sequence at once, and changes the watch
 * list only in MarkSeen. MarkSeen takes watchLock itself, while UpdateTrayIcon and SavePosts only
 * probe it, so a notice must call all three without holding the lock.
 */
#include "tests/notices/RecordingHost.h"

#include <mutex>

#include <QTreeWidgetItem>

#include "notices/NoticePictures.h"

namespace vigilo::test {

RecordingHost::RecordingHost(WatchState& state) : state_(state) {
    for (int kind = 0; kind < 4; ++kind) pictures_[kind] = NoticePictures::background(kind);
}

// Probes without waiting: a taken lock becomes an entry in calls in place of the plain name, which
// then breaks the expected sequence.
bool RecordingHost::lockFree(const char* who) {
    if (state_.watchLock.try_lock()) {
        state_.watchLock.unlock();
        return true;
    }
    calls.push_back(std::string(who) + ":lock held by caller");
    return false;
}

void RecordingHost::MarkSeen(PostRef post) {
    std::unique_lock lock(state_.watchLock, std::try_to_lock);
    if (!lock) {
        calls.push_back("MarkSeen:lock held by caller");
        return;
    }
    // A stale or empty reference resolves to null here and is logged as gone.
    SPostInfo* record = state_.posts.Resolve(post);
    if (!record) {
        calls.push_back("MarkSeen:gone");
        return;
    }
    record->isNew = 0;
    if (record->item) record->item->setData(0, kRowImageRole, 0);
    calls.push_back("MarkSeen:" + std::to_string(record->id));
}

void RecordingHost::UpdateTrayIcon() {
    if (lockFree("UpdateTrayIcon")) calls.push_back("UpdateTrayIcon");
}

int RecordingHost::SavePosts() {
    if (lockFree("SavePosts")) calls.push_back("SavePosts");
    return saveResult;
}

void RecordingHost::OpenPage(const std::string& url) {
    calls.push_back("OpenPage:" + url);
}

void RecordingHost::BringForward() {
    calls.push_back("BringForward");
}

const QImage& RecordingHost::NoticeBackground(int kind) {
    // at() throws for a kind outside 0 to 3.
    return pictures_.at(kind);
}

}  // namespace vigilo::test
