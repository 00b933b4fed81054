#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AppHarness.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"

namespace vigilo::test {

// Topic titles of the window tests, in Windows-1251 as posts.dat holds them.
inline constexpr const char* kNotebook = "\xCD\xEE\xF3\xF2\xE1\xF3\xEA";         // "Ноутбук"
inline constexpr const char* kBaikal = "\xC1\xE0\xE9\xEA\xE0\xEB";               // "Байкал"
inline constexpr const char* kBicycle = "\xC2\xE5\xEB\xEE\xF1\xE8\xEF\xE5\xE4";  // "Велосипед"

// What the test checker answers for one topic number.
struct CheckerTopic {
    std::string title;  // body of the title request
    std::string count;  // body of the count request
    int titleStatus = 200;
    int countStatus = 200;
    std::chrono::milliseconds countDelay{0};  // the count's answer comes this late
    std::chrono::milliseconds titleDelay{0};  // the title's answer comes this late
};

// The program's harness with the data files and a checker on 127.0.0.1, the
// window started with a fast listener.
class AppFixture : public ::testing::Test, protected AppHarness {
protected:
    void SetUp() override;
    void TearDown() override;

    // The checker answers unknown numbers with an empty title and -1.
    void SetTopic(uint32_t id, CheckerTopic topic);
    SetupBytes Setup() const;
    void WriteSetup(const SetupBytes& setup);
    void WritePosts(const std::vector<TopicBytes>& topics);
    // Three watched topics: kNotebook (1345) with an unseen change, kBaikal
    // (2207) with own replies expected, kBicycle (90012) deleted on the
    // server. The checker agrees with every count, so passes change nothing.
    void WriteThreeTopics();

    // Makes the window (and the dialog); waits for the listener's first
    // pass to end unless the start failed.
    struct Options {
        bool watchSignals = false;
        std::optional<bool> tray;          // pretend a tray is (not) there; unset: ask the desktop
        CredentialStore* store = nullptr;  // unset: no store at all
        bool hidden = false;               // started at login
        std::chrono::milliseconds trayWait{60000};
        // Last changes to what the program is made with.
        std::function<void(Program::Environment&)> adjust = {};
    };
    void StartWindow(Options options);
    void StartWindow() { StartWindow(Options{}); }

    // Requests of the window's own client (the listener's sends no user agent).
    std::vector<RecordedRequest> WindowRequests() const;
    // Count requests of the listener.
    std::size_t ListenerRequests() const;
    // Addresses the recording browser was given, in order.
    std::vector<std::string> BrowserCalls() const;
    bool WaitForBrowserCalls(std::size_t count) const;

    std::optional<std::string> PostsFile() const { return ReadFile(Path("posts.dat")); }

    std::unique_ptr<LocalHttpServer> checker_;

private:
    CheckerTopic Lookup(uint32_t id) const;

    mutable std::mutex topicsMutex_;
    std::map<uint32_t, CheckerTopic> topics_;
};

}  // namespace vigilo::test
