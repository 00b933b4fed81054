// The window's "Список" menu: the watch list to a file and back.

#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTreeWidget>
#include <mutex>

#include "app/ListImport.h"
#include "app/UserMessages.h"
#include "app/main.h"
#include "platform/FileOperations.h"
#include "watch/TopicListFile.h"

namespace vigilo {

namespace {

const char* const kListFilter = "Список Vigilo (*.txt);;Все файлы (*)";
// A report box lists this many of the lines' and topics' problems.
constexpr std::size_t kReportLines = 20;

// Gives the path in the encoding the file system uses, because the list functions take the name as
// bytes.
std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void TmainWnd::ExportListClick() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт списка"),
                                                      QStringLiteral("vigilo-list.txt"),
                                                      QString::fromUtf8(kListFilter));
    if (!path.isEmpty()) ExportList(path);
}

void TmainWnd::ImportListClick() {
    // Refuses before the file dialog opens. ImportList asks again, since that dialog runs an event
    // loop of its own in which things can change.
    if (importJob_) return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Импорт списка"),
                                                      QString(), QString::fromUtf8(kListFilter));
    if (!path.isEmpty()) ImportList(path);
}

// Copies the topics out under watchLock and writes them after it is released, so a slow disk does
// not hold up whoever waits for the list. A failed write is shown to the user before false is
// returned.
bool TmainWnd::ExportList(const QString& path) {
    std::vector<ListedTopic> topics;
    {
        std::lock_guard lock(state_.watchLock);
        topics = ListedTopics(state_.posts);
    }
    if (SaveTopicList(topics, FileName(path)) == kFileOk) return true;
    ShowError(QStringLiteral("Невозможно записать файл %1").arg(path));
    return false;
}

// Prepares one import and starts it; results then come back through the job's two callbacks,
// ImportedTopic for a topic and ImportEnded for the finish. A refused file leaves no tally, dialog
// or job behind.
void TmainWnd::ImportList(const QString& path) {
    if (importJob_) return;
    TopicListText read = LoadTopicList(FileName(path));
    if (!read.refusal.empty()) {
        ShowError(QStringLiteral("Файл %1 не принят: %2")
                      .arg(path, QString::fromStdString(read.refusalShown)));
        return;
    }
    // Made before the job, because both callbacks use the tally without checking it.
    importTally_ = std::make_unique<ImportTally>();
    importTally_->CountMalformed(read);
    const int total = static_cast<int>(read.topics.size());
    importProgress_ = new QProgressDialog(QStringLiteral("Импорт списка..."),
                                          QStringLiteral("Отмена"), 0, total, this);
    importProgress_->setObjectName(QStringLiteral("importProgress"));
    importProgress_->setWindowTitle(QStringLiteral("Импорт списка"));
    importProgress_->setWindowModality(Qt::WindowModal);
    // With these two on, a setValue that reaches the maximum would reset and hide the dialog; here
    // ImportEnded takes it away.
    importProgress_->setAutoClose(false);
    importProgress_->setAutoReset(false);
    importProgress_->setMinimumDuration(0);
    // Kept in a member so that ImportedTopic can move the bar directly: setValue on a modal
    // QProgressDialog also processes events, which could run other handlers in the middle of a
    // topic. The dialog owns the bar.
    importBar_ = new QProgressBar(importProgress_);
    importProgress_->setBar(importBar_);
    importProgress_->setValue(0);
    importJob_ = std::make_unique<ListImportJob>(
        state_, std::move(read.topics),
        [this](std::size_t index, AddOutcome outcome, std::shared_ptr<SPostInfo> record) {
            ImportedTopic(index, static_cast<int>(outcome), record);
        },
        [this] { ImportEnded(); });
    // The request under way ends at once; what came back before stays listed.
    connect(importProgress_, &QProgressDialog::canceled, importJob_.get(), &ListImportJob::Cancel);
    importJob_->Start();
    importProgress_->show();
}

void TmainWnd::ImportedTopic(std::size_t index, int outcomeCode,
                             const std::shared_ptr<SPostInfo>& record) {
    auto outcome = static_cast<AddOutcome>(outcomeCode);
    const ListedTopic& topic = importJob_->topics()[index];
    if (outcome == AddOutcome::Added && record) {
        // The record is shared with the job, while the list holds its topics by unique_ptr, so the
        // list gets its own copy.
        auto owned = std::make_unique<SPostInfo>(*record);
        bool listed;
        {
            // Added by hand meanwhile: the list keeps that one.
            std::lock_guard lock(state_.watchLock);
            listed = state_.posts.FindById(owned->id) != nullptr;
        }
        if (listed) {
            outcome = AddOutcome::AlreadyWatched;
        } else {
            // The row is made first, while owned still points to the topic; the move into the list
            // leaves it null.
            AddRow(*owned);
            {
                std::lock_guard lock(state_.watchLock);
                state_.posts.append(std::move(owned));
            }
            // Saved topic by topic: a cancel, an exit or a crash keeps what came so far.
            if (SavePosts() != kFileOk) importTally_->saveFailed = true;
        }
    }
    // Counts the corrected outcome, so a topic found in the list meanwhile is not reported as
    // added.
    importTally_->Count(topic, outcome);
    if (importBar_) importBar_->setValue(static_cast<int>(index) + 1);
}

void TmainWnd::ImportEnded() {
    const std::size_t total = importJob_->topics().size();
    importTally_->cancelled = importJob_->cancelled();
    QString report = importTally_->SummaryText(total);
    const std::vector<QString>& shown = importTally_->shownLines;
    // With 25 lines, 20 are listed and the line after them says 5 more.
    for (std::size_t i = 0; i < shown.size() && i < kReportLines; ++i)
        report += QLatin1Char('\n') + shown[i];
    if (shown.size() > kReportLines)
        report += QStringLiteral("\n... и ещё %1").arg(shown.size() - kReportLines);
    if (importTally_->saveFailed)
        report += QStringLiteral(
            "\nНе удалось сохранить posts.dat: добавленные темы в списке, но не на диске.");
    // The job is inside its own call: it goes from the event loop.
    importJob_.release()->deleteLater();
    // Not earlier: shown refers to lines inside the tally.
    importTally_.reset();
    if (importProgress_) importProgress_->deleteLater();
    importProgress_ = nullptr;
    importBar_ = nullptr;
    // The job, tally and dialog members are empty by now, so a receiver can already begin another
    // import.
    emit listImported(report);
    // An exit cancelled it: no box may hold up the closing sequence.
    if (life_ && life_->exitRequested()) return;
    ShowInformation(report);
}

}  // namespace vigilo
