// The whole program under concurrent edits: the real main window with its
// notice manager on the offscreen platform, the listener polling a checker
// whose counts keep changing, and a seeded driver that works the window's own
// commands from the event loop, as a user would, while the listener's
// synchronous calls run between them. At the end the closing sequence runs;
// posts.dat must then equal the list, and the list what the commands did.
// VIGILO_CONCURRENT_OPERATIONS sets the number of operations and
// VIGILO_CONCURRENT_SEED the seed; tools/reliability/long-run.sh runs the
// long form under both sanitizers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/PostRowText.h"
#include "app/main.h"
#include "app/postid_unit.h"
#include "notices/hint_manager_unit.h"
#include "notices/hint_unit.h"
#include "tests/reliability/ChangingChecker.h"
#include "tests/support/AppHarness.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TempDir.h"
#include "tests/support/Widgets.h"
#include "watch/ForumSections.h"
#include "watch/SettingsGrid.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Asked first in every pass: it is never deleted, so its requests count the
// passes, and the list is never empty at the close.
constexpr uint32_t kFirstTopic = 500;
// The topics the checker knows besides it, and numbers it does not know.
constexpr uint32_t kTopicBase = 1001;
constexpr uint32_t kTopicCount = 40;
constexpr uint32_t kUnknownBase = 1901;
constexpr uint32_t kUnknownCount = 5;

// How often (percent) a listener's count request first changes its own topic,
// and how often one of all the checker's topics.
constexpr int kChangePercent = 6;
constexpr auto kListenerStep = 10ms;
constexpr auto kBetweenOperations = 2ms;
// Most of an operation's time is the disk's: the program syncs every save.
constexpr long kDefaultOperations = 200;

const char* const kForumUrl = "http://forum.example/forums/index.php";

long EnvironmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end && *end == '\0' && value >= 0 ? value : fallback;
}

// "Тема <n>" in Windows-1251.
std::string TopicTitle(uint32_t id) {
    return "\xD2\xE5\xEC\xE0 " + std::to_string(id);
}

// Blanks and control characters go at both ends, as the add command trims.
std::string Trimmed(const std::string& text) {
    std::size_t from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) <= 32) ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) <= 32) --to;
    return text.substr(from, to - from);
}

// The topic number of a page address: the value after "&t=".
std::optional<uint32_t> AddressTopic(const std::string& url) {
    const auto at = url.find("&t=");
    if (at == std::string::npos) return std::nullopt;
    const auto end = url.find('&', at + 3);
    const std::string digits = url.substr(at + 3, end == std::string::npos ? end : end - at - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(digits));
}

// One topic as the commands left it: what the test knows for certain.
struct KnownTopic {
    uint32_t id = 0;
    std::string name;  // Windows-1251
    uint32_t forum = 0;
    std::string session;
};

struct Tally {
    int operations = 0;
    int added = 0, refused = 0, cancelled = 0;
    int deleted = 0, keptOnNo = 0;
    int ownReplies = 0, resets = 0, checkNows = 0, settingsSaved = 0;
    int noticesLeftClicked = 0, noticesRightClicked = 0;
    int noticesOfDeletedTopics = 0;  // clicked after their topic was deleted
    int doubleClicks = 0;
    std::array<int, 3> noticesShown{};
};

class ConcurrentEditsTest : public ::testing::Test, protected test::AppHarness {
protected:
    // Counts the notices as they show and checks what each carries.
    class NoticeWatch : public QObject {
    public:
        explicit NoticeWatch(Tally& tally) : tally_(tally) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Show) return false;
            auto* notice = qobject_cast<THintWnd*>(watched);
            if (!notice) return false;
            if (notice->kind >= 0 && notice->kind < 3) ++tally_.noticesShown[notice->kind];
            // A deleted topic's notice opens nothing; the others open their page.
            const bool deleted = notice->kind == 2;
            EXPECT_EQ(notice->clickable, !deleted);
            EXPECT_EQ(notice->url.empty(), deleted) << notice->url;
            return false;
        }

    private:
        Tally& tally_;
    };

    void SetUp() override {
        seed_ = static_cast<uint32_t>(EnvironmentNumber("VIGILO_CONCURRENT_SEED", 20261217));
        random_.seed(seed_);

        HarnessOptions harness;
        harness.openerOnPath = true;
        SetUpHarness(harness);
        if (HasFatalFailure()) return;

        checker_ = std::make_unique<ChangingChecker>(seed_ + 1, kChangePercent);
        for (uint32_t i = 0; i < kTopicCount; ++i) {
            const uint32_t id = kTopicBase + i;
            std::string title = TopicTitle(id);
            // Some titles come with blanks and a line break around them.
            if (i % 7 == 3) title = "  " + title + "\r\n";
            checker_->setTopic(id, {title, static_cast<int32_t>(random_() % 60), i % 11 == 5});
        }
        checker_->setTopic(kFirstTopic, {TopicTitle(kFirstTopic), 12});

        test::SetupBytes setup;
        setup.checkerUrl = checker_->url();
        setup.forumUrl = kForumUrl;
        setup.interval = 1;  // one step of the wait between passes
        test::WriteFile(dir_->file("setup.dat"), test::SetupFileBytes(setup));
        extraVars_ = setup.extraVars;

        // A list from an earlier run: an unseen change, own replies expected.
        const std::vector<TopicBytes> loaded{
            {TopicTitle(kFirstTopic), 3, kFirstTopic, 12, 12, "", 45365.5, 0, 0},
            {TopicTitle(kTopicBase), 16, kTopicBase, 7, 5, "s-1", 45365.25, 1, 0},
            {TopicTitle(kTopicBase + 1), 19, kTopicBase + 1, 40, 40, "", 45364.75, 0, 2},
        };
        test::WritePosts(dir_->file("posts.dat"), loaded);
        for (const TopicBytes& t : loaded) known_.push_back({t.id, t.name, t.forum, t.session});

        // The first pass may show notices as soon as the window exists.
        noticeWatch_ = std::make_unique<NoticeWatch>(tally_);
        qApp->installEventFilter(noticeWatch_.get());
        Program::Environment environment;
        environment.life.timing.step = kListenerStep;
        environment.notices.spacing = 1ms;
        environment.life.timing.connectTimeout = 2s;
        environment.life.timing.requestTimeout = 10s;
        environment.life.watchSignals = false;
        environment.trayAvailable = [] { return false; };
        MakeWindow(std::move(environment));
        ASSERT_TRUE(window_->started());
    }

    void TearDown() override {
        if (noticeWatch_) qApp->removeEventFilter(noticeWatch_.get());
        if (window_ && window_->started() && !closed_) window_->N1Click();
        TearDownHarness();
        checker_.reset();
    }

    // --- the operations ------------------------------------------------------

    // Runs the operations from the event loop, one per turn, so that the
    // listener's synchronous calls, the notices' timers and deferred
    // deletions run between them as they do for a user.
    void RunOperations(long count) {
        QEventLoop loop;
        std::function<void()> next = [&] {
            if (tally_.operations >= count || HasFailure()) {
                loop.quit();
                return;
            }
            Operate();
            ++tally_.operations;
            QTimer::singleShot(kBetweenOperations, next);
        };
        QTimer::singleShot(0, next);
        loop.exec();
    }

    void Operate() {
        const int what = static_cast<int>(random_() % 100);
        if (what < 15)
            Add(false);
        else if (what < 17)
            Add(true);
        else if (what < 23)
            Delete(true);
        else if (what < 26)
            Delete(false);
        else if (what < 38)
            OnSelected([this] { window_->BitBtn5Click(); }, tally_.ownReplies);
        else if (what < 45)
            OnSelected([this] { window_->Button1Click(); }, tally_.resets);
        else if (what < 52) {
            window_->BitBtn4Click();
            ++tally_.checkNows;
        } else if (what < 70)
            ClickNotice();
        else if (what < 82)
            DoubleClick();
        else if (what < 86)
            SaveSettings();
        // The rest: the user does nothing for a moment.
    }

    int Row(uint32_t id) const {
        for (std::size_t i = 0; i < known_.size(); ++i)
            if (known_[i].id == id) return static_cast<int>(i);
        return -1;
    }

    QTreeWidgetItem* Select(int row) {
        QTreeWidgetItem* item = ListView1()->topLevelItem(row);
        ListView1()->setCurrentItem(item);
        return item;
    }

    void Add(bool cancel) {
        uint32_t id;
        const int pick = static_cast<int>(random_() % 10);
        if (pick == 0)
            id = kUnknownBase + random_() % kUnknownCount;
        else if (pick == 1)
            id = known_[random_() % known_.size()].id;  // watched already
        else
            id = kTopicBase + random_() % kTopicCount;
        const int section = static_cast<int>(random_() % forumSections.size());
        std::string session;
        if (random_() % 2) session = " \ts-" + std::to_string(random_() % 1000) + "  ";

        const std::size_t toldBefore = checker_->windowAnswers().size();
        test::ModalAnswers answers(
            {[&](QWidget* modal) {
                 if (modal != dialog_ || cancel) {
                     modal->close();
                     return;
                 }
                 Child<QLineEdit>(*dialog_, "Edit1")->setText(QString::number(id));
                 Child<QComboBox>(*dialog_, "ComboBox1")->setCurrentIndex(section);
                 Child<QLineEdit>(*dialog_, "Edit2")->setText(QString::fromStdString(session));
                 Child<QPushButton>(*dialog_, "Button1")->click();
             },
             test::ModalAnswers::Press(QMessageBox::Ok)});
        window_->BitBtn1Click();
        ASSERT_EQ(answers.unanswered(), 0);
        const auto& seen = answers.seen();
        ASSERT_GE(seen.size(), 1u);
        std::vector<ChangingChecker::Answer> told = checker_->windowAnswers();
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(toldBefore));

        // What the checker told the command decides the outcome.
        QString refusal;
        if (cancel) {
            ++tally_.cancelled;
            EXPECT_TRUE(told.empty());
        } else if (Row(id) >= 0) {
            refusal = QStringLiteral("Этот пост уже занесён в список слежения!");
            EXPECT_TRUE(told.empty()) << "a watched number is never asked about";
        } else {
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told[0].id, id);
            EXPECT_EQ(told[0].key, "name");
            if (told[0].body.empty() || (told.size() == 2 && told[1].body == "-1"))
                refusal = QStringLiteral("Пост с ID=%1 не существует!").arg(id);
            if (told[0].body.empty()) {
                EXPECT_EQ(told.size(), 1u) << "no count asked of an unknown topic";
            } else {
                ASSERT_EQ(told.size(), 2u);
                EXPECT_EQ(told[1].id, id);
                EXPECT_EQ(told[1].key, "how_many");
            }
        }
        if (!refusal.isEmpty()) {
            ++tally_.refused;
            ASSERT_EQ(seen.size(), 2u) << refusal.toStdString();
            EXPECT_EQ(seen[1].text, refusal);
        } else if (!cancel) {
            ++tally_.added;
            EXPECT_EQ(seen.size(), 1u) << "no message box after an addition";
            known_.push_back({id, Trimmed(told[0].body),
                              forumSections[static_cast<std::size_t>(section)].number,
                              Trimmed(session)});
            everListed_.insert(id);
        }
        ASSERT_EQ(ListView1()->topLevelItemCount(), static_cast<int>(known_.size()));
    }

    void Delete(bool confirm) {
        if (known_.size() < 2) return;
        // Any topic but the first.
        const int row = 1 + static_cast<int>(random_() % (known_.size() - 1));
        QTreeWidgetItem* item = Select(row);
        const uint32_t id = known_[static_cast<std::size_t>(row)].id;
        ASSERT_EQ(item->text(kColumnId), QString::number(id)) << "rows follow the list";
        test::ModalAnswers answers(
            {test::ModalAnswers::Press(confirm ? QMessageBox::Yes : QMessageBox::No)});
        window_->BitBtn2Click();
        ASSERT_EQ(answers.seen().size(), 1u);
        if (confirm) {
            known_.erase(known_.begin() + row);
            ++tally_.deleted;
        } else {
            ++tally_.keptOnNo;
        }
        ASSERT_EQ(ListView1()->topLevelItemCount(), static_cast<int>(known_.size()));
        std::lock_guard lock(window_->watch().watchLock);
        EXPECT_EQ(window_->watch().posts.FindById(id) != nullptr, !confirm);
    }

    void OnSelected(const std::function<void()>& command, int& tally) {
        Select(static_cast<int>(random_() % known_.size()));
        command();
        ++tally;
    }

    void ClickNotice() {
        const std::vector<THintWnd*> open = hints_->hint_list();
        if (open.empty()) return;
        THintWnd* notice = open[random_() % open.size()];
        const bool left = random_() % 5 < 3;
        const bool opens = left && notice->clickable;
        const std::string url = notice->url;
        SPostInfo* post;
        {
            std::lock_guard lock(window_->watch().watchLock);
            post = window_->watch().posts.Resolve(notice->post);
        }
        QPointer<THintWnd> guard(notice);
        QTest::mouseClick(notice, left ? Qt::LeftButton : Qt::RightButton, {}, QPoint(30, 30));
        ++(left ? tally_.noticesLeftClicked : tally_.noticesRightClicked);
        if (!post) ++tally_.noticesOfDeletedTopics;

        const auto& still = hints_->hint_list();
        EXPECT_EQ(std::find(still.begin(), still.end(), notice), still.end());
        if (guard) {
            EXPECT_FALSE(guard->isVisible());
        }
        if (!opens) return;
        expectedPages_.push_back(url);
        // Nothing sets the mark again before the event loop turns: the topic,
        // if it is still watched, is seen now.
        if (post) {
            std::lock_guard lock(window_->watch().watchLock);
            EXPECT_EQ(post->isNew, 0);
            EXPECT_EQ(TmainWnd::RowImage(post->item), 0);
        }
    }

    void DoubleClick() {
        const int row = static_cast<int>(random_() % known_.size());
        QTreeWidgetItem* item = ListView1()->topLevelItem(row);
        ListView1()->scrollToItem(item);
        const QRect rect = ListView1()->visualItemRect(item);
        if (!rect.isValid()) return;
        SPostInfo* post = TmainWnd::RowPost(item);
        int32_t before;
        {
            std::lock_guard lock(window_->watch().watchLock);
            before = post->replies;
        }
        QWidget* viewport = ListView1()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, rect.center());
        ++tally_.doubleClicks;
        EXPECT_EQ(ListView1()->currentItem(), item);

        int32_t after;
        uint8_t isNew;
        {
            std::lock_guard lock(window_->watch().watchLock);
            after = post->replies;
            isNew = post->isNew;
        }
        // Without a turn of the event loop the listener records at most one
        // change meanwhile; an unchanged count is what the command saw.
        if (before != after) {
            ++uncertainOpens_;
        } else if (after != -1) {
            ++certainOpens_;
            EXPECT_EQ(isNew, 0);
            EXPECT_EQ(TmainWnd::RowImage(item), 0);
        }
    }

    void SaveSettings() {
        extraVars_ = random_() % 2 ? "act=ST" : "act=ST&view=all";
        window_->settingsGrid().setValue(SettingsGrid::ExtraVars,
                                         QString::fromStdString(extraVars_));
        window_->BitBtn3Click();
        ++tally_.settingsSaved;
    }

    // --- the end -------------------------------------------------------------

    // The table shows the list: same order, rows and records pointing at each
    // other, every cell and the row image as the record says.
    void ExpectTableShowsList() {
        std::lock_guard lock(window_->watch().watchLock);
        const post_list& posts = window_->watch().posts;
        ASSERT_EQ(ListView1()->topLevelItemCount(), static_cast<int>(posts.count()));
        int row = 0;
        for (const auto& post : posts) {
            QTreeWidgetItem* item = ListView1()->topLevelItem(row++);
            ASSERT_EQ(TmainWnd::RowPost(item), post.get());
            EXPECT_EQ(post->item, item);
            for (int column = 0; column < kPostColumnCount; ++column)
                EXPECT_EQ(item->text(column), PostCellText(*post, column))
                    << "topic " << post->id << ", column " << column;
            EXPECT_EQ(TmainWnd::RowImage(item), PostRowImage(*post)) << "topic " << post->id;
        }
    }

    std::vector<TopicBytes> ListInMemory() {
        std::vector<TopicBytes> list;
        std::lock_guard lock(window_->watch().watchLock);
        for (const auto& post : window_->watch().posts)
            list.push_back({test::FieldAt(std::string_view(post->name, sizeof post->name), 0,
                                          sizeof post->name),
                            post->forum, post->id, post->replies, post->viewed,
                            test::FieldAt(std::string_view(post->session, sizeof post->session), 0,
                                          sizeof post->session),
                            post->lastQuery, post->isNew, post->expected});
        return list;
    }

    std::vector<std::string> OpenedPages() const { return test::RecordedAddresses(BrowserLog()); }

    uint32_t seed_ = 0;
    std::mt19937 random_;
    std::unique_ptr<ChangingChecker> checker_;
    std::unique_ptr<NoticeWatch> noticeWatch_;

    std::vector<KnownTopic> known_;  // the list as the commands left it
    std::set<uint32_t> everListed_{kFirstTopic, kTopicBase, kTopicBase + 1};
    std::string extraVars_;
    std::vector<std::string> expectedPages_;  // from left clicks on notices
    int certainOpens_ = 0, uncertainOpens_ = 0;
    Tally tally_;
};

TEST_F(ConcurrentEditsTest, CommandsWhileTheListenerPolls) {
    const long operations = EnvironmentNumber("VIGILO_CONCURRENT_OPERATIONS", kDefaultOperations);
    const auto start = std::chrono::steady_clock::now();
    RunOperations(operations);
    ASSERT_FALSE(HasFailure()) << "seed " << seed_ << ", operation " << tally_.operations;
    ASSERT_EQ(tally_.operations, operations);
    EXPECT_EQ(life_->listener()->restarts(), 0) << "no synchronous call failed";
    EXPECT_TRUE(life_->listener()->running());

    // Let one whole pass run over counts that no longer change: each pass
    // asks about the first topic first, so two more of its requests mean
    // the pass between them has been shown.
    checker_->freeze();
    const std::size_t asked = checker_->listenerRequests(kFirstTopic);
    window_->BitBtn4Click();
    ASSERT_TRUE(
        PumpUntil([&] { return checker_->listenerRequests(kFirstTopic) >= asked + 2; }, 120s));

    ExpectTableShowsList();
    const std::vector<TopicBytes> memory = ListInMemory();
    ASSERT_EQ(memory.size(), known_.size());
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const TopicBytes& held = memory[i];
        const KnownTopic& known = known_[i];
        SCOPED_TRACE("topic " + std::to_string(known.id));
        EXPECT_EQ(held.id, known.id);
        EXPECT_EQ(held.name, known.name);
        EXPECT_EQ(held.forum, known.forum);
        EXPECT_EQ(held.session, known.session);
        EXPECT_EQ(std::to_string(held.replies), checker_->countBody(held.id));
        EXPECT_LE(held.isNew, 1);
        // Gone on the server: nothing was seen of the topic as it is.
        if (held.replies == -1) {
            EXPECT_EQ(held.viewed, -1);
        }
    }
    const auto passes = checker_->listenerRequests(kFirstTopic);
    const auto shownBeforeClose = tally_.noticesShown;

    window_->N1Click();
    // The exit runs from the event loop, right after this handler's turn.
    ASSERT_TRUE(PumpUntil([&] { return closed_; }, 30s));
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);

    // posts.dat is the list, record by record.
    const std::string file = test::ReadFile(dir_->file("posts.dat")).value_or("");
    ASSERT_EQ(file.size(), memory.size() * kRecord);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const std::string_view record = std::string_view(file).substr(i * kRecord, kRecord);
        const TopicBytes& held = memory[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(test::FieldAt(record, 0, 255), held.name);
        EXPECT_EQ(test::Get32(record, 255), held.forum);
        EXPECT_EQ(test::Get32(record, 259), held.id);
        EXPECT_EQ(static_cast<int32_t>(test::Get32(record, 263)), held.replies);
        EXPECT_EQ(static_cast<int32_t>(test::Get32(record, 267)), held.viewed);
        EXPECT_EQ(test::FieldAt(record, 271, 255), held.session);
        double lastQuery;
        std::memcpy(&lastQuery, record.data() + 526, sizeof lastQuery);
        EXPECT_EQ(lastQuery, held.lastQuery);
        EXPECT_EQ(static_cast<uint8_t>(record[538]), held.isNew);
        EXPECT_EQ(static_cast<uint8_t>(record[539]), held.expected);
    }
    // And setup.dat holds the settings saved last.
    const std::string setup = test::ReadFile(dir_->file("setup.dat")).value_or("");
    ASSERT_EQ(setup.size(), 2442u);
    EXPECT_EQ(test::FieldAt(setup, 1724, 255), extraVars_);

    // Every left click on a notice opened its address; a double click opened
    // a page of its topic unless the topic was gone.
    const std::size_t certain = expectedPages_.size() + static_cast<std::size_t>(certainOpens_);
    EXPECT_TRUE(PumpUntil([&] { return OpenedPages().size() >= certain; }, 30s))
        << OpenedPages().size() << " of " << certain << " pages opened";
    PumpUntil([] { return false; }, 300ms);  // a late opener still writes
    const std::vector<std::string> opened = OpenedPages();
    EXPECT_LE(opened.size(), certain + static_cast<std::size_t>(uncertainOpens_));
    std::multiset<std::string> left(opened.begin(), opened.end());
    for (const std::string& url : expectedPages_) {
        const auto found = left.find(url);
        EXPECT_NE(found, left.end()) << url;
        if (found != left.end()) left.erase(found);
    }
    for (const std::string& url : opened) {
        EXPECT_EQ(url.rfind(std::string(kForumUrl) + "?", 0), 0u) << url;
        const auto topic = AddressTopic(url);
        EXPECT_TRUE(topic && everListed_.count(*topic)) << url;
    }

    std::cout << "concurrent edits: seed " << seed_ << ", " << tally_.operations
              << " operations in " << elapsed.count() << " s; " << passes << " listener passes, "
              << checker_->listenerRequests() << " count requests, " << checker_->changes()
              << " checker changes; notices shown "
              << shownBeforeClose[0] + shownBeforeClose[1] + shownBeforeClose[2] << " (removed "
              << shownBeforeClose[0] << ", new " << shownBeforeClose[1] << ", deleted "
              << shownBeforeClose[2] << "), clicked left " << tally_.noticesLeftClicked
              << ", right " << tally_.noticesRightClicked << " (" << tally_.noticesOfDeletedTopics
              << " of deleted topics); topics added " << tally_.added << ", refused "
              << tally_.refused << ", cancelled " << tally_.cancelled << ", deleted "
              << tally_.deleted << " (kept on No " << tally_.keptOnNo << "); own replies "
              << tally_.ownReplies << ", resets " << tally_.resets << ", check now "
              << tally_.checkNows << ", double clicks " << tally_.doubleClicks
              << ", settings saved " << tally_.settingsSaved << "; pages opened " << opened.size()
              << "; " << memory.size() << " topics at the close\n";
}

}  // namespace
}  // namespace vigilo::test
