#include "tests/app/AppFixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <sstream>

#include "tests/support/CheckerQuery.h"
#include "tests/support/QtApp.h"

namespace vigilo::test {

namespace {

constexpr const char* kCheckerPath = "/forums/post_test.php";

}  // namespace

void AppFixture::SetUp() {
    EnsureQtApp<QApplication>();
    QApplication::setQuitOnLastWindowClosed(false);

    dir_ = std::make_unique<TempDir>();
    browserDir_ = std::make_unique<TempDir>();
    formerDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_->path())));

    // xdg-open with no desktop and no display hands the address to $BROWSER.
    const std::string script = browserDir_->file("browser.sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << browserDir_->file("calls.log") << "'\n";
    }
    ::chmod(script.c_str(), 0755);
    ::setenv("BROWSER", script.c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        ::unsetenv(name);

    checker_ = std::make_unique<LocalHttpServer>();
    checker_->setHandler(kCheckerPath, [this](const LocalHttpServer::Request& request) {
        uint32_t id = 0;
        std::string key;
        if (!ParseCheckerQuery(request.query, id, key)) return LocalHttpServer::Reply{400, ""};
        const CheckerTopic topic = Lookup(id);
        if (key == "name") return LocalHttpServer::Reply{topic.titleStatus, topic.title};
        LocalHttpServer::Reply reply{topic.countStatus, topic.count};
        reply.delay = topic.countDelay;
        return reply;
    });
}

void AppFixture::TearDown() {
    if (window_ && window_->started() && !closed_) CloseWindow();
    dialog_.reset();
    window_.reset();
    hints_.reset();
    relay_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checker_.reset();
    QDir::setCurrent(formerDir_);
    ::unsetenv("BROWSER");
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
    test::WritePosts(Path("posts.dat"), topics);
}

void AppFixture::StartWindow(Options options) {
    relay_ = std::make_unique<NoticeHostRelay>();
    hints_ = std::make_unique<CHintManager>(*relay_, [] { return QRect(0, 0, 1024, 768); });
    TmainWnd::Environment environment;
    environment.timing.step = std::chrono::milliseconds(50);
    environment.timing.eventPause = std::chrono::milliseconds(1);
    environment.timing.connectTimeout = std::chrono::seconds(2);
    environment.timing.requestTimeout = std::chrono::seconds(5);
    environment.store = &store_;
    environment.watchSignals = options.watchSignals;
    if (options.tray) environment.trayAvailable = [tray = *options.tray] { return tray; };
    environment.onClosed = [this] {
        closed_ = true;
        ++closings_;
    };
    window_ = std::make_unique<TmainWnd>(*hints_, *relay_, std::move(environment));
    if (!window_->started()) return;
    dialog_ = std::make_unique<TPostIdWnd>(window_.get());
    window_->setPostIdWnd(dialog_.get());
    // As start-up does: the window shows when the event loop starts.
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The first pass has ended once the wait has shown its first second.
    ASSERT_TRUE(PumpUntil([this] { return !window_->Edit1->text().isEmpty(); }));
}

void AppFixture::CloseWindow() {
    window_->N1Click();
    // The closing sequence runs from the event loop, not inside the handler.
    ASSERT_TRUE(PumpUntil([this] { return closed_; }));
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
    for (const RecordedRequest& request : checker_->requests())
        n += !request.header("User-Agent").has_value();
    return n;
}

std::vector<std::string> AppFixture::BrowserCalls() const {
    std::vector<std::string> calls;
    std::ifstream in(browserDir_->file("calls.log"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

bool AppFixture::WaitForBrowserCalls(std::size_t count) const {
    return PumpUntil([&] { return BrowserCalls().size() >= count; });
}

}  // namespace vigilo::test
