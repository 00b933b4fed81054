#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
    int skipped = 0;  // in the list already, unknown to the checker, or a malformed line
    int failed = 0;   // the checker could not be asked, or the list could not be saved
    bool cancelled = false;
    // One line for each malformed line and each topic not added, in order.
    std::vector<std::string> lines;
    // The same lines for the window, in Russian.
    std::vector<QString> shownLines;

    // Counts one topic's outcome and says why it was not added.
    void Count(const ListedTopic& topic, AddOutcome outcome);
    // "added 3, skipped 2, failed 1" and, when cancelled, how many were not tried.
    std::string Summary(std::size_t total) const;
    // The same for the window, in Russian.
    QString SummaryText(std::size_t total) const;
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
// job's end) ends a request under way at once.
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
    bool cancelled() const { return abort_->Raised(); }
    const std::vector<ListedTopic>& topics() const { return topics_; }

private:
    void Run();

    WatchState& state_;
    const std::vector<ListedTopic> topics_;
    TopicDone topicDone_;
    std::function<void()> finished_;
    std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
    // Read and cleared on the main thread only, where the queued calls run.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread thread_;
};

}  // namespace vigilo
