#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "app/AddTopic.h"
#include "platform/AbortSignal.h"
#include "platform/HttpClient.h"
#include "watch/TopicListFile.h"
#include "watch/WatchState.h"

namespace vigilo {

// What an import of a list file came to, for its closing report.
struct ImportTally {
    int added = 0;
    int skipped = 0;    // in the list already, unknown to the checker, or a malformed line
    int failed = 0;     // the checker could not be asked, or the list could not be saved
    int malformed = 0;  // of skipped: lines that are no topic
    bool cancelled = false;
    bool saveFailed = false;  // posts.dat could not be written after a topic was added
    // One line for each malformed line and each topic not added, in order.
    std::vector<std::string> lines;
    // The same lines for the window, in Russian.
    std::vector<QString> shownLines;

    // Takes the file's malformed lines: counted as skipped, listed as read.
    void CountMalformed(const TopicListText& read);
    // Counts one topic's outcome and says why it was not added.
    void Count(const ListedTopic& topic, AddOutcome outcome);
    // "added 3, skipped 2, failed 1" and, when cancelled, how many were not tried.
    std::string Summary(std::size_t total) const;
    // The same for the window, in Russian.
    QString SummaryText(std::size_t total) const;

private:
    // Topics of the file with an outcome so far (malformed lines are none).
    std::size_t TopicsDone() const {
        return static_cast<std::size_t>(added + skipped + failed - malformed);
    }
};

// The add command's choice for a topic of a list file.
PostIdChoice ImportChoice(const ListedTopic& topic);

// Sets up a client as the add command's own: its headers and its limits.
void ConfigureAddClient(HttpClient& http);

// Asks the checker about each topic of a list file, one after another, on a
// thread of its own with a client of its own, through the add command's own
// questions (PrepareNewTopic). Each outcome, and the end, is handed to the
// main thread (MainThreadCalls), in order; the job only
// prepares records, the receiver lists and saves them. Cancel (or the
// job's end) ends a request under way at once. A number twice in the file
// is asked about again only when its first line was not added.
class ListImportJob : public QObject {
    Q_OBJECT

public:
    // `index` counts the topics from 0; `record` is set only for Added.
    using TopicDone = std::function<void(std::size_t index, AddOutcome outcome,
                                         std::shared_ptr<SPostInfo> record)>;

    ListImportJob(WatchState& state, std::vector<ListedTopic> topics, TopicDone topicDone,
                  std::function<void()> finished, QObject* parent = nullptr);
    // Cancels and waits for the thread, which ends at once.
    ~ListImportJob() override;
    ListImportJob(const ListImportJob&) = delete;
    ListImportJob& operator=(const ListImportJob&) = delete;

    void Start();
    // From the job's own thread: no further topic is asked about.
    void Cancel();
    // Cancels and waits for the thread (main thread): then DeliverPending
    // hands over every outcome that came before, as the closing sequence
    // needs before its save.
    void Stop();
    // Hands the outcomes not handed over yet to the receiver, in order (main
    // thread). The queued calls do it too.
    void DeliverPending();
    bool cancelled() const { return abort_->Raised(); }
    const std::vector<ListedTopic>& topics() const { return topics_; }

private:
    struct Outcome {
        std::size_t index;
        AddOutcome outcome;
        std::shared_ptr<SPostInfo> record;
    };

    void Run();

    WatchState& state_;
    const std::vector<ListedTopic> topics_;
    TopicDone topicDone_;
    std::function<void()> finished_;
    std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
    // Read and cleared on the main thread only, where the queued calls run.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::mutex pendingLock_;
    std::deque<Outcome> pending_;  // from the job's thread to the main thread
    std::thread thread_;
};

}  // namespace vigilo
