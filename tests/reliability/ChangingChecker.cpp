/*
 * Answers topic queries over a local HTTP server while the topics' reply counts shift at random. A
 * count request without a User-Agent is tallied and may first change topics; one with a User-Agent
 * changes nothing, and its answer is recorded. The handler and the public accessors share this
 * state under one mutex. After freeze, only setTopic alters what countBody and the server report.
 */
#include "tests/reliability/ChangingChecker.h"

#include <algorithm>
#include <iterator>

#include "tests/support/CheckerQuery.h"

namespace vigilo::test {

namespace {

constexpr const char* kPath = "/forums/post_test.php";

}  // namespace

ChangingChecker::ChangingChecker(uint32_t seed, int changePercent)
    : random_(seed), changePercent_(changePercent) {
    server_.setHandler(
        kPath, [this](const LocalHttpServer::Request& request) { return Respond(request); });
}

std::string ChangingChecker::url() const {
    return server_.url(kPath);
}

void ChangingChecker::setTopic(uint32_t id, Topic topic) {
    std::lock_guard lock(mutex_);
    topics_[id] = std::move(topic);
}

// Waits on the mutex for a request already being answered, so no random change lands after this
// returns.
void ChangingChecker::freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
}

std::string ChangingChecker::countBody(uint32_t id) const {
    std::lock_guard lock(mutex_);
    return CountBodyLocked(id);
}

// Takes no lock, so the caller must hold mutex_. An unknown id and a gone topic both give "-1".
std::string ChangingChecker::CountBodyLocked(uint32_t id) const {
    const auto found = topics_.find(id);
    if (found == topics_.end() || found->second.gone) return "-1";
    return std::to_string(found->second.count);
}

std::vector<ChangingChecker::Answer> ChangingChecker::windowAnswers() const {
    std::lock_guard lock(mutex_);
    return windowAnswers_;
}

std::size_t ChangingChecker::listenerRequests(uint32_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = listenerRequests_.find(id);
    return found == listenerRequests_.end() ? 0 : found->second;
}

std::size_t ChangingChecker::listenerRequests() const {
    std::lock_guard lock(mutex_);
    return allListenerRequests_;
}

std::size_t ChangingChecker::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

// Needs mutex_ held. A present topic gains replies for 0–59, loses them for 60–87 and goes for
// 88–99. Its count survives going: gone at 5, with by = 3, it returns at 8 or, from 70 up, at 2.
void ChangingChecker::Change(Topic& topic) {
    const int what = static_cast<int>(random_() % 100);
    const int by = 1 + static_cast<int>(random_() % 3);
    if (topic.gone) {
        // A topic taken away comes back, now and then with fewer replies.
        topic.gone = false;
        topic.count = what < 70 ? topic.count + by : std::max(0, topic.count - by);
    } else if (what < 60) {
        topic.count += by;
    } else if (what < 88) {
        topic.count = std::max(0, topic.count - by);
    } else {
        topic.gone = true;
    }
    // Counts even a loss that leaves a topic at 0.
    ++changes_;
}

LocalHttpServer::Reply ChangingChecker::Respond(const LocalHttpServer::Request& request) {
    uint32_t id = 0;
    std::string key;
    if (!test::ParseCheckerQuery(request.query, id, key)) return {400, ""};
    // The listener's client sends no user agent; the window's does.
    const bool fromWindow = request.header("User-Agent").has_value();

    std::lock_guard lock(mutex_);
    std::string body;
    if (key == "name") {
        const auto found = topics_.find(id);
        body = found == topics_.end() ? std::string() : found->second.title;
    } else {
        if (!fromWindow) {
            ++allListenerRequests_;
            // Tallied for unknown ids and after freeze too.
            ++listenerRequests_[id];
            const auto found = topics_.find(id);
            if (!frozen_ && found != topics_.end() &&
                static_cast<int>(random_() % 100) < changePercent_)
                Change(found->second);
            // Topics nobody asks about change too, so that one gone while
            // unwatched can come back and be added again.
            if (!frozen_ && !topics_.empty() && static_cast<int>(random_() % 100) < changePercent_)
                Change(std::next(topics_.begin(), random_() % topics_.size())->second);
        }
        // Read after the changes, so the reply already shows any this request caused.
        body = CountBodyLocked(id);
    }
    if (fromWindow) windowAnswers_.push_back({id, key, body});
    return {200, body};
}

}  // namespace vigilo::test
