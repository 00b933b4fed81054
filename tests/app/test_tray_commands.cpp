// The tray menu's commands besides "Выход", and a start hidden in the tray:
// the whole program in this process against a checker on 127.0.0.1.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/StartAtLogin.h"
#include "platform/desktop/AutostartEntry.h"
#include "tests/app/AppFixture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/Widgets.h"
#include "watch/WatchState.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Counts the saves of posts.dat in a folder: each one renames a finished
// temporary over it.
class SaveCounter {
public:
    explicit SaveCounter(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~SaveCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return fd_ >= 0; }
    int saves() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, "posts.dat") == 0) ++saves_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return saves_;
    }

private:
    int fd_;
    int saves_ = 0;
};

class TrayCommandsTest : public AppFixture {
protected:
    // Three topics with unseen changes and one without; the checker agrees
    // with every count, so the listener changes nothing.
    void WriteFourTopics() {
        WriteSetup(Setup());
        WritePosts({
            {kNotebook, 16, 101, 75, 70, "", 45365.5, 1, 0},
            {kNotebook, 16, 102, 31, 31, "", 45364.9, 0, 0},
            {kNotebook, 16, 103, 9, 2, "", 45364.9, 1, 0},
            {kNotebook, 16, 104, -1, 5, "", 45364.9, 1, 0},
        });
        SetTopic(101, {kNotebook, "75"});
        SetTopic(102, {kNotebook, "31"});
        SetTopic(103, {kNotebook, "9"});
    }
    // The one entry in the test's autostart folder (named after the data folder).
    std::string EntryFile() const {
        const std::string folder = Path("config/autostart");
        const std::vector<std::string> names = Entries(folder);
        return names.size() == 1 ? folder + "/" + names[0] : folder + "/none";
    }
};

TEST_F(TrayCommandsTest, MarkAllSeenClearsEveryMarkQuietsTheTrayAndSavesOnce) {
    WriteFourTopics();
    StartWindow();
    window_->UpdateTrayIcon();  // as the listener's next change would
    ASSERT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);
    SaveCounter counter(dir_->path());
    ASSERT_TRUE(counter.ready());

    tray_->markAllSeenItem().trigger();

    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Quiet);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(TmainWnd::RowImage(ListView1()->topLevelItem(row)), 0) << row;
        std::lock_guard lock(window_->watch().watchLock);
        EXPECT_EQ(TmainWnd::RowPost(ListView1()->topLevelItem(row))->isNew, 0) << row;
    }
    const std::string posts = PostsFile().value_or("");
    ASSERT_EQ(posts.size(), 4 * kRecord);
    for (int record = 0; record < 4; ++record) EXPECT_EQ(posts[record * kRecord + 538], 0);
    EXPECT_EQ(counter.saves(), 1);

    // Nothing left to clear: nothing is written.
    window_->MarkEverythingSeen();
    EXPECT_EQ(counter.saves(), 1);
}

// Deleting a topic leaves the tray as it is, so a topic deleted while unseen
// leaves it asking for attention with no mark left to clear. "Отметить все
// просмотренными" must still bring the icon into line with the list: one
// quiet frame, then stillness.
TEST_F(TrayCommandsTest, MarkAllSeenQuietsTheTrayAfterTheUnseenTopicWasDeleted) {
    WriteSetup(Setup());
    WritePosts({
        {kNotebook, 16, 101, 75, 70, "", 45365.5, 1, 0},
        {kBaikal, 19, 102, 31, 31, "", 45364.9, 0, 0},
    });
    SetTopic(101, {kNotebook, "75"});
    SetTopic(102, {kBaikal, "31"});
    StartWindow();
    window_->UpdateTrayIcon();
    ASSERT_EQ(tray_->animation().images(), TrayAnimation::Images::Attention);

    ListView1()->setCurrentItem(ListView1()->topLevelItem(0));
    {
        ModalAnswers yes({ModalAnswers::Press(QMessageBox::Yes)});
        window_->BitBtn2Click();
    }
    ASSERT_EQ(ListView1()->topLevelItemCount(), 1);
    ASSERT_TRUE(tray_->animation().stepping()) << "the deletion left the tray as it was";
    const std::string saved = PostsFile().value_or("");
    SaveCounter counter(dir_->path());
    ASSERT_TRUE(counter.ready());

    using Frame = std::pair<TrayAnimation::Images, int>;
    std::vector<Frame> frames;
    {
        QObject listener;
        QObject::connect(&tray_->animation(), &TrayAnimation::frameChanged, &listener,
                         [&frames](TrayAnimation::Images images, int index) {
                             frames.emplace_back(images, index);
                         });
        tray_->markAllSeenItem().trigger();
        // Six steps of the animation, were it still running.
        PumpUntil([] { return false; }, 600ms);
    }
    ASSERT_FALSE(frames.empty()) << "the icon kept its attention frames";
    EXPECT_EQ(frames, std::vector<Frame>{Frame(TrayAnimation::Images::Quiet, 0)});
    EXPECT_FALSE(tray_->animation().stepping());
    EXPECT_EQ(tray_->icon().icon().cacheKey(), tray_->quietImages()[0].cacheKey());
    // No mark changed, so nothing is written.
    EXPECT_EQ(counter.saves(), 0);
    EXPECT_EQ(PostsFile().value_or(""), saved);
}

TEST_F(TrayCommandsTest, WithoutATrayTheWindowsMenuOffersTheSameCommands) {
    WriteFourTopics();
    StartWindow({.tray = false});
    QMenu& commands = window_->commandsMenu();
    EXPECT_TRUE(commands.menuAction()->isVisible());
    // The tray menu's items but the separator and "Выход", in the same order,
    // the "Не беспокоить" and "Экран для уведомлений" submenus among them.
    QList<QAction*> trays;
    for (QAction* action : tray_->menu().actions())
        if (!action->isSeparator() && action->objectName() != QStringLiteral("N1"))
            trays.push_back(action);
    ASSERT_EQ(trays.size(), 8);
    EXPECT_EQ(commands.actions(), trays);
    EXPECT_EQ(commands.actions()[0], &tray_->markAllSeenItem());
    EXPECT_EQ(commands.actions()[1], &tray_->startAtLoginItem());
    EXPECT_EQ(commands.actions()[4]->menu(), &tray_->quietMenu());
    EXPECT_EQ(commands.actions()[5], &tray_->desktopNoticesItem());
    EXPECT_EQ(commands.actions()[6], &tray_->tellOutageItem());
    EXPECT_EQ(commands.actions()[7]->menu(), &tray_->screenMenu());
    commands.actions()[0]->trigger();
    EXPECT_EQ(tray_->animation().images(), TrayAnimation::Images::Quiet);
}

TEST_F(TrayCommandsTest, TheStartAtLoginItemWritesAndRemovesTheEntryAndFollowsTheFile) {
    WriteFourTopics();
    StartWindow();
    QAction& item = tray_->startAtLoginItem();
    ASSERT_TRUE(item.isEnabled()) << item.toolTip().toStdString();
    EXPECT_FALSE(item.isChecked());

    item.trigger();
    EXPECT_TRUE(item.isChecked());
    const std::string file = EntryFile();
    const std::string entry = ReadFile(file).value_or("");
    EXPECT_NE(entry.find("--hidden"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Path=" + dir_->path() + "\n"), std::string::npos) << entry;

    // Changed behind the program's back: the menu shows the file's word.
    WriteFile(file, entry + "Hidden=true\n");
    emit tray_->menu().aboutToShow();
    EXPECT_FALSE(item.isChecked());
    WriteFile(file, entry);
    emit window_->commandsMenu().aboutToShow();
    EXPECT_TRUE(item.isChecked());

    item.trigger();
    EXPECT_FALSE(item.isChecked());
    EXPECT_FALSE(ReadFile(file).has_value());
}

// A folder whose name needs the entry's escapes: GLib's launcher reads it,
// dex does not, and the item says so while it stays usable.
TEST(StartAtLoginItem, ItsTooltipWarnsOfAFolderNameDexCannotRead) {
    EnsureQtApp<QApplication>();
    struct TooltipCase {
        const char* folder;
        bool warned;
    };
    const TooltipCase cases[] = {
        {"plain", false},          {"Данные и $HOME", false}, {R"(back\slash)", true},
        {"trailing space ", true}, {"tab\there", true},
    };
    TempDir root;
    const AutostartPlaces places{QByteArray::fromStdString(root.file("home")),
                                 QByteArray::fromStdString(root.file("config")), QByteArray()};
    for (const TooltipCase& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::create_directories(root.file(c.folder));
        QAction item;
        StartAtLogin login(
            item, AutostartEntry("/usr/bin/vigilo", QByteArray::fromStdString(root.file(c.folder)),
                                 places));
        EXPECT_TRUE(item.isEnabled());
        if (c.warned) {
            EXPECT_TRUE(item.toolTip().contains(QStringLiteral("dex")))
                << item.toolTip().toStdString();
            EXPECT_TRUE(item.toolTip().startsWith(QStringLiteral("Имя папки данных")));
        } else {
            EXPECT_TRUE(item.toolTip().isEmpty()) << item.toolTip().toStdString();
        }
    }
}

TEST_F(TrayCommandsTest, AHiddenStartShowsNoWindowWhileATrayIsThere) {
    WriteFourTopics();
    StartWindow({.tray = true, .hidden = true, .trayWait = 100ms});
    // The listener polls all the same.
    EXPECT_GT(ListenerRequests(), 0u);
    PumpUntil([] { return false; }, 400ms);
    EXPECT_TRUE(window_->isHidden());
    tray_->TrayIcon2MouseUp();
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(TrayCommandsTest, AHiddenStartWithoutATrayGoesToTheTaskbarAfterTheWait) {
    WriteFourTopics();
    StartWindow({.tray = false, .hidden = true, .trayWait = 300ms});
    EXPECT_TRUE(window_->isHidden()) << "no window before the wait is over";
    ASSERT_TRUE(PumpUntil([&] { return window_->isVisible(); }, 10s));
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_TRUE(Child<QAction>(*window_, "exitMenuItem")->isVisible());
}

}  // namespace
}  // namespace vigilo::test
