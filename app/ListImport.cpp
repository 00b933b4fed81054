/*
 * Counts what became of each line of an imported list, and runs the questions to the checker on a
 * thread of their own. Run prepares one topic after another, puts each outcome into pending_ under
 * the lock and queues a call to the main thread, where DeliverPending passes the outcomes to the
 * receiver. Cancel raises a signal shared with the HTTP client, so it stops both the loop and a
 * request under way. Stop also joins the thread, after which no new outcome can arrive.
 */
#include "app/ListImport.h"

#include <unordered_set>

#include "platform/MainThreadCalls.h"
#include "watch/DateTime.h"

namespace vigilo {

void ImportTally::CountMalformed(const TopicListText& read) {
    // Malformed lines enter both counters: skipped is what the user sees, and TopicsDone subtracts
    // malformed again because these lines are not topics.
    malformed += static_cast<int>(read.malformedLines);
    skipped += static_cast<int>(read.malformedLines);
    lines.insert(lines.end(), read.problems.begin(), read.problems.end());
    for (const std::string& problem : read.problemsShown)
        shownLines.push_back(QString::fromStdString(problem));
    // problems may list fewer lines than were malformed: 25 malformed with 20 listed adds "and 5
    // more malformed lines". The subtraction is unsigned, so problems must not hold more entries
    // than malformedLines.
    const std::size_t unlisted = read.malformedLines - read.problems.size();
    if (unlisted > 0) {
        lines.push_back("and " + std::to_string(unlisted) + " more malformed lines");
        shownLines.push_back(QStringLiteral("и ещё %1 строк с ошибками").arg(unlisted));
    }
}

void ImportTally::Count(const ListedTopic& topic, AddOutcome outcome) {
    // Each call raises one counter and adds one line to both lists, which keeps the English and
    // the Russian report in step.
    const auto notAdded = [&](int& counter, const char* english, const char* russian) {
        ++counter;
        lines.push_back("topic " + std::to_string(topic.id) + ": " + english);
        shownLines.push_back(
            QStringLiteral("тема %1: %2").arg(topic.id).arg(QString::fromUtf8(russian)));
    };
    switch (outcome) {
        case AddOutcome::Added:
            ++added;
            return;
        case AddOutcome::AlreadyWatched:
            notAdded(skipped, "in the list already", "уже в списке");
            return;
        case AddOutcome::NoSuchTopic:
            notAdded(skipped, "the checker does not know it", "скрипт-чекер её не знает");
            return;
        case AddOutcome::Unreachable:
            notAdded(failed, "the checker could not be asked", "не удалось спросить скрипт-чекер");
            return;
        // Not counted, so that the summary of a cancelled import has this topic among those not
        // tried.
        case AddOutcome::Abandoned:
            return;
    }
}

std::string ImportTally::Summary(std::size_t total) const {
    std::string text = "added " + std::to_string(added) + ", skipped " + std::to_string(skipped) +
                       ", failed " + std::to_string(failed);
    const std::size_t done = TopicsDone();
    // With added 3, skipped 2 (one of them malformed) and failed 1, done is 5; of 8 topics, 3 were
    // not tried. The comparison also keeps the unsigned difference from wrapping, and leaves the
    // clause out when the cancel came after the last topic.
    if (cancelled && done < total)
        text += "; cancelled, " + std::to_string(total - done) + " not tried";
    return text;
}

QString ImportTally::SummaryText(std::size_t total) const {
    QString text = QStringLiteral("Добавлено: %1, пропущено: %2, не удалось: %3.")
                       .arg(added)
                       .arg(skipped)
                       .arg(failed);
    const std::size_t done = TopicsDone();
    if (cancelled && done < total)
        text += QStringLiteral("\nИмпорт прерван, не проверено: %1.").arg(total - done);
    return text;
}

PostIdChoice ImportChoice(const ListedTopic& topic) {
    return {static_cast<int32_t>(topic.id), static_cast<int32_t>(topic.forum),
            QString::fromStdString(topic.session)};
}

void ConfigureAddClient(HttpClient& http) {
    http.setAccept("text/plain");
    http.setUserAgent("Quillmark Post");
    http.setTimeouts(HttpClient::kConnectTimeout, kAddRequestTimeout);
}

ListImportJob::ListImportJob(WatchState& state, std::vector<ListedTopic> topics,
                             TopicDone topicDone, std::function<void()> finished, QObject* parent)
    : QObject(parent),
      state_(state),
      topics_(std::move(topics)),
      topicDone_(std::move(topicDone)),
      finished_(std::move(finished)) {}

ListImportJob::~ListImportJob() {
    // The thread uses the members, so it must be joined before they go; destroying a std::thread
    // that is still joinable would end the process.
    Stop();
    // Calls still queued find the job gone and do nothing.
    *alive_ = false;
}

void ListImportJob::Start() {
    PrepareMainThreadCalls();
    thread_ = std::thread([this] { Run(); });
}

void ListImportJob::Cancel() {
    abort_->Raise();
}

void ListImportJob::Stop() {
    Cancel();
    // joinable is false before Start and after an earlier Stop, so both the closing sequence and
    // the destructor may call this.
    if (thread_.joinable()) thread_.join();
}

void ListImportJob::DeliverPending() {
    for (;;) {
        Outcome next;
        {
            // The lock covers only taking one outcome out. The receiver runs without it, so the
            // job's thread can go on adding outcomes while the receiver saves.
            std::lock_guard lock(pendingLock_);
            if (pending_.empty()) return;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        topicDone_(next.index, next.outcome, std::move(next.record));
    }
}

void ListImportJob::Run() {
    HttpClient http;
    ConfigureAddClient(http);
    http.setAbortSignal(abort_);
    // Topics this job added are not in the list yet: the receiver lists them
    // later. A number added once is in the list already for a second line.
    std::unordered_set<uint32_t> added;
    // The signal is looked at before each topic, so a cancel between two requests starts no
    // further one.
    for (std::size_t i = 0; i < topics_.size() && !abort_->Raised(); ++i) {
        const ListedTopic& topic = topics_[i];
        PreparedTopic prepared;
        if (added.contains(topic.id))
            prepared.outcome = AddOutcome::AlreadyWatched;
        else
            prepared = PrepareNewTopic(state_, http, ImportChoice(topic), &NowAsDateTime);
        // No outcome is handed over for an abandoned topic; the loop ends and the closing call
        // below is still queued.
        if (prepared.outcome == AddOutcome::Abandoned) break;
        if (prepared.outcome == AddOutcome::Added) added.insert(topic.id);
        {
            std::lock_guard lock(pendingLock_);
            pending_.push_back({i, prepared.outcome, std::move(prepared.record)});
        }
        // Through our own queue, which ThreadSanitizer can follow.
        Queue([this, alive = alive_] {
            // The call holds its own share of alive_, so the flag can be read after the job is
            // gone; this must not be touched before that check. One call may deliver several
            // outcomes, and the later calls then find the queue empty.
            if (*alive) DeliverPending();
        });
    }
    // Queued after a cancel as well, so finished_ follows either way as long as the job still
    // exists. Delivering first makes sure that the receiver has every outcome before it hears of
    // the end.
    Queue([this, alive = alive_] {
        if (!*alive) return;
        DeliverPending();
        finished_();
    });
}

}  // namespace vigilo
