#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"

namespace vigilo::test {

// A checker script on 127.0.0.1 whose topics keep changing under the
// listener: before it answers a count request of the listener, it may move
// that topic's count up or down, take the topic away or bring it back, and
// do the same to any one of its topics. The window's own requests (the add
// command) read the state as it stands and are logged, so that a test knows
// what the command was told.
//
//   ChangingChecker checker(7, 5);
//   checker.setTopic(12, {"Title", 30});
//   // checker.url() + "?post_id=12&how_many" reads 30, or a changed count
class ChangingChecker {
public:
    struct Topic {
        std::string title;  // body of the title request, Windows-1251
        int32_t count = 0;
        bool gone = false;  // the count request reads -1
    };

    // One answer given to the window's own client.
    struct Answer {
        uint32_t id = 0;
        std::string key;  // "name" or "how_many"
        std::string body;
    };

    // changePercent: the chance that a listener's count request changes its
    // topic first, and the chance that it changes a topic picked at random.
    ChangingChecker(uint32_t seed, int changePercent);

    // "http://127.0.0.1:<port>/forums/post_test.php"
    std::string url() const;

    // Numbers never set answer an empty title and -1.
    void setTopic(uint32_t id, Topic topic);
    // From now on every topic keeps its state.
    void freeze();
    // What a count request for this number reads now.
    std::string countBody(uint32_t id) const;

    std::vector<Answer> windowAnswers() const;
    // Count requests of the listener, for one topic and in all.
    std::size_t listenerRequests(uint32_t id) const;
    std::size_t listenerRequests() const;
    // Changes made so far.
    std::size_t changes() const;

private:
    LocalHttpServer::Reply Respond(const LocalHttpServer::Request& request);
    void Change(Topic& topic);
    std::string CountBodyLocked(uint32_t id) const;

    mutable std::mutex mutex_;
    std::mt19937 random_;
    const int changePercent_;
    bool frozen_ = false;
    std::map<uint32_t, Topic> topics_;
    std::vector<Answer> windowAnswers_;
    std::map<uint32_t, std::size_t> listenerRequests_;
    std::size_t allListenerRequests_ = 0;
    std::size_t changes_ = 0;
    // Last, so that it stops before the state it serves goes.
    LocalHttpServer server_;
};

}  // namespace vigilo::test
