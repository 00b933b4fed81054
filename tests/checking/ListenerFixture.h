#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "checking/ListenerControl.h"
#include "checking/ListenerScreen.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/QtApp.h"
#include "watch/FieldText.h"
#include "watch/Notice.h"
#include "watch/WatchState.h"

namespace vigilo::test {

// Records what the listener's pass-change calls do to the screen, and the
// notices it hands over, in order. Every member runs on the main thread.
class RecordingScreen : public ListenerScreen, public NoticeSink {
public:
    struct Flags {
        uint8_t notify, increased, foreign;
    };
    struct Hint {
        std::string url;
        QString text;
        PostRef post;
        bool clickable;
        int kind;
        std::chrono::steady_clock::time_point at;
    };

    explicit RecordingScreen(WatchState& state) : state_(state) {}

    void RefreshPostRow(SPostInfo& post) override {
        log.push_back("refresh " + std::to_string(post.id));
        if (control && control->listenerThread) {
            const CListenerThread& t = *control->listenerThread;
            flags.push_back({t.notify, t.increased, t.foreign});
        }
        if (onRefresh) onRefresh(post);
    }
    void SetRowImage(SPostInfo& post, int image) override {
        log.push_back("image " + std::to_string(post.id) + " " + std::to_string(image));
    }
    void UpdateTrayIcon() override {
        // Like the real one: it takes the lock itself, so a listener holding
        // it here would deadlock the test.
        std::lock_guard lock(state_.watchLock);
        log.push_back("tray");
    }
    int SavePosts() override {
        { std::lock_guard lock(state_.watchLock); }
        log.push_back("save");
        if (onSave) onSave();
        return 0;
    }
    void SetCountdownText(const QString& text) override {
        // The first countdown of a wait: a pass has just ended.
        const bool passEnded =
            countdowns.empty() || countdowns.back() == QStringLiteral(">>>>>>>Проверка>>>>>>>>");
        countdowns.push_back(text);
        if (passEnded) {
            ++passEnds;
            if (onPassEnd) onPassEnd(passEnds);
        }
        log.push_back("countdown " + text.toStdString());
        if (onCountdown) onCountdown(countdowns.size());
    }
    void SetOutageLine(const QString& line) override {
        outageLines.push_back(line);
        log.push_back("outage line " + line.toStdString());
    }
    void TakeNotices(std::vector<Notice> notices) override {
        ++handovers;
        for (const Notice& n : notices) {
            hints.push_back(
                {n.url, n.text, n.post, n.clickable, n.kind, std::chrono::steady_clock::now()});
            log.push_back("hint " + std::to_string(n.kind));
        }
    }

    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }

    ListenerControl* control = nullptr;
    std::vector<std::string> log;
    std::vector<Flags> flags;
    std::vector<QString> countdowns;
    std::vector<QString> outageLines;  // each SetOutageLine, in order
    std::vector<Hint> hints;
    int handovers = 0;  // calls of TakeNotices
    int passEnds = 0;   // passes ended, told by the first countdown of each wait
    // Told on the main thread at each pass's end, while the listener waits.
    std::function<void(int)> onPassEnd;
    std::function<void(SPostInfo&)> onRefresh;
    std::function<void()> onSave;
    std::function<void(std::size_t)> onCountdown;

private:
    WatchState& state_;
};

// A watch list, a scripted checker on 127.0.0.1 and a listener that is fast
// enough for tests.
class ListenerFixture : public ::testing::Test {
protected:
    ListenerFixture() : screen(state) {
        EnsureQtApp();
        server.setHandler("/forums/post_test.php",
                          [this](const LocalHttpServer::Request& r) { return AnswerFor(r); });
        SetFieldText(state.settings.checkerUrl, server.url("/forums/post_test.php"));
        SetFieldText(state.settings.postVar, "post_id");
        SetFieldText(state.settings.nameKey, "name");
        SetFieldText(state.settings.countKey, "how_many");
        SetFieldText(state.settings.forumUrl, "http://forum.test/forums/index.php");
        SetFieldText(state.settings.topicVar, "t");
        SetFieldText(state.settings.forumVar, "f");
        SetFieldText(state.settings.sessionVar, "s");
        SetFieldText(state.settings.startVar, "st");
        SetFieldText(state.settings.extraVars, "act=ST");
        state.settings.interval = 1000;
        timing.step = std::chrono::milliseconds(5);
        timing.requestTimeout = std::chrono::milliseconds(500);
    }

    SPostInfo* AddTopic(uint32_t id, int32_t replies, int32_t viewed = 0, uint8_t isNew = 0,
                        uint8_t expected = 0) {
        auto record = std::make_unique<SPostInfo>();
        record->id = id;
        record->forum = 3;
        record->replies = replies;
        record->viewed = viewed;
        record->isNew = isNew;
        record->expected = expected;
        SetFieldText(record->name, "Topic " + std::to_string(id));
        std::lock_guard lock(state.watchLock);
        return state.posts.append(std::move(record));
    }

    void RemoveTopic(uint32_t id) {
        std::lock_guard lock(state.watchLock);
        state.posts.remove(state.posts.FindById(id));  // freed here
    }

    // What the checker answers for a topic from now on.
    void Answer(uint32_t id, LocalHttpServer::Reply reply) {
        std::lock_guard lock(answersMutex_);
        answers_[id] = [reply](int) { return reply; };
    }
    void Answer(uint32_t id, const std::string& body) {
        Answer(id, LocalHttpServer::Reply{200, body});
    }
    // An answer computed from how many times the topic was asked before.
    void AnswerBy(uint32_t id, std::function<LocalHttpServer::Reply(int)> answer) {
        std::lock_guard lock(answersMutex_);
        answers_[id] = std::move(answer);
    }
    int RequestsFor(uint32_t id) const {
        std::lock_guard lock(answersMutex_);
        auto it = asked_.find(id);
        return it == asked_.end() ? 0 : it->second;
    }

    void StartListener() {
        control = std::make_unique<ListenerControl>(state, screen, screen, timing, restartDelay,
                                                    conditions);
        screen.control = control.get();
        control->Start();
    }
    // Runs one pass with its ShowEvents and stops after the first step of the wait.
    void RunOnePass() {
        const std::size_t before = screen.countdowns.size();
        StartListener();
        ASSERT_TRUE(PumpUntil([&] { return screen.countdowns.size() > before; }));
        StopListener();
    }
    void StopListener() {
        control->StopAndWait();
        screen.control = nullptr;
    }
    // The settings' interval, in the wait's steps (seconds in the program).
    void SetInterval(uint32_t steps) {
        std::lock_guard lock(state.watchLock);
        state.settings.interval = steps;
    }
    // Lets the wait take `steps` more steps (each shows the countdown).
    bool PumpSteps(std::size_t steps) {
        const std::size_t until = screen.countdowns.size() + steps;
        return PumpUntil([&] { return screen.countdowns.size() >= until; });
    }

    WatchState state;
    RecordingScreen screen;
    LocalHttpServer server;
    ListenerTiming timing;
    std::chrono::milliseconds restartDelay{20};
    // The machine's sleep and network as the listener is told them; none by default.
    PassConditions conditions;
    std::unique_ptr<ListenerControl> control;

private:
    LocalHttpServer::Reply AnswerFor(const LocalHttpServer::Request& r) {
        // "post_id=<n>&how_many"
        const auto eq = r.query.find('='), amp = r.query.find('&');
        const uint32_t id = static_cast<uint32_t>(std::stoul(r.query.substr(eq + 1, amp - eq - 1)));
        std::function<LocalHttpServer::Reply(int)> answer;
        int asked;
        {
            std::lock_guard lock(answersMutex_);
            asked = asked_[id]++;
            auto it = answers_.find(id);
            if (it == answers_.end()) return {404, "no script for this topic"};
            answer = it->second;
        }
        return answer(asked);
    }

    mutable std::mutex answersMutex_;
    std::map<uint32_t, std::function<LocalHttpServer::Reply(int)>> answers_;
    std::map<uint32_t, int> asked_;
};

}  // namespace vigilo::test
