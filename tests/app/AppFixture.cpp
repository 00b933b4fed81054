/*
 * Runs the program's window against a local HTTP checker that answers from topics_, a map the
 * tests fill through SetTopic. SetUp must come first, since the setup data takes its address from
 * the running checker. The recorded requests are then told apart by their User-Agent header.
 */
#include "tests/app/AppFixture.h"

#include <QLineEdit>

#include "tests/support/CheckerQuery.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingBrowser.h"

namespace vigilo::test {

namespace {

constexpr const char* kCheckerPath = "/forums/post_test.php";

}  // namespace

void AppFixture::SetUp() {
    SetUpHarness();
    // A fatal assertion inside SetUpHarness only leaves that function, so it has to be looked for
    // here before going on.
    if (HasFatalFailure()) return;

    checker_ = std::make_unique<LocalHttpServer>();
    checker_->setHandler(kCheckerPath, [this](const LocalHttpServer::Request& request) {
        uint32_t id = 0;
        std::string key;
        if (!ParseCheckerQuery(request.query, id, key)) return LocalHttpServer::Reply{400, ""};
        // A copy made under the lock, so a SetTopic during the request cannot mix old and new
        // fields in one reply.
        const CheckerTopic topic = Lookup(id);
        if (key == "name") {
            LocalHttpServer::Reply reply{topic.titleStatus, topic.title};
            reply.delay = topic.titleDelay;
            return reply;
        }
        LocalHttpServer::Reply reply{topic.countStatus, topic.count};
        reply.delay = topic.countDelay;
        return reply;
    });
}

void AppFixture::TearDown() {
    if (window_ && window_->started() && !closed_) CloseWindow();
    TearDownHarness();
    // Not left to the destructor: checker_ is declared before topicsMutex_ and topics_, so it
    // would outlive the map its handler reads.
    checker_.reset();
}

void AppFixture::SetTopic(uint32_t id, CheckerTopic topic) {
    std::lock_guard lock(topicsMutex_);
    topics_[id] = std::move(topic);
}

CheckerTopic AppFixture::Lookup(uint32_t id) const {
    std::lock_guard lock(topicsMutex_);
    const auto found = topics_.find(id);
    return found != topics_.end() ? found->second : CheckerTopic{"", "-1"};
}

SetupBytes AppFixture::Setup() const {
    SetupBytes setup;
    setup.checkerUrl = checker_->url(kCheckerPath);
    return setup;
}

void AppFixture::WriteSetup(const SetupBytes& setup) {
    WriteFile(Path("setup.dat"), SetupFileBytes(setup));
}

void AppFixture::WritePosts(const std::vector<TopicBytes>& topics) {
    // Qualified because the member of the same name hides the free function.
    test::WritePosts(Path("posts.dat"), topics);
}

void AppFixture::WriteThreeTopics() {
    WriteSetup(Setup());
    WritePosts({
        {kNotebook, 16, 1345, 75, 40, "", 45365.5, 1, 0},
        {kBaikal, 19, 2207, 31, 31, "a7f3", 45364.9, 0, 2},
        {kBicycle, 6, 90012, -1, -1, "", 45363.7, 0, 0},
    });
    // The counts equal those written above (75 and 31). 90012 gets no entry, so Lookup's fallback
    // "-1" matches its stored -1.
    SetTopic(1345, {kNotebook, "75"});
    SetTopic(2207, {kBaikal, "31"});
}

void AppFixture::StartWindow(Options options) {
    Program::Environment environment;
    environment.life.timing.step = std::chrono::milliseconds(50);
    environment.notices.spacing = std::chrono::milliseconds(1);
    environment.life.timing.connectTimeout = std::chrono::seconds(2);
    environment.life.timing.requestTimeout = std::chrono::seconds(5);
    environment.life.watchSignals = options.watchSignals;
    environment.window.store = options.store;
    environment.hidden = options.hidden;
    environment.trayWait = options.trayWait;
    // The value is captured by copy, as the function may be called after options is gone; with no
    // value, trayAvailable stays as it was.
    if (options.tray) environment.trayAvailable = [tray = *options.tray] { return tray; };
    // Runs last, so a test can override any setting made above.
    if (options.adjust) options.adjust(environment);
    MakeWindow(std::move(environment));
    // A start that failed is no test failure here: the test checks started() itself.
    if (!window_->started() || HasFatalFailure()) return;
    // The first pass has ended once the wait has shown its first second.
    ASSERT_TRUE(PumpUntil([this] { return !Edit1()->text().isEmpty(); }));
}

std::vector<RecordedRequest> AppFixture::WindowRequests() const {
    std::vector<RecordedRequest> mine;
    for (const RecordedRequest& request : checker_->requests())
        if (request.header("User-Agent") == std::optional<std::string>("Quillmark Post"))
            mine.push_back(request);
    return mine;
}

std::size_t AppFixture::ListenerRequests() const {
    std::size_t n = 0;
    // Adds 1 for a request without the header and 0 for one with it, whichever key was asked for.
    for (const RecordedRequest& request : checker_->requests())
        n += !request.header("User-Agent").has_value();
    return n;
}

std::vector<std::string> AppFixture::BrowserCalls() const {
    return RecordedAddresses(BrowserLog());
}

bool AppFixture::WaitForBrowserCalls(std::size_t count) const {
    // Reaching the count is enough, so more calls than expected also pass; a test that needs the
    // exact number compares BrowserCalls afterwards.
    return PumpUntil([&] { return BrowserCalls().size() >= count; });
}

}  // namespace vigilo::test
