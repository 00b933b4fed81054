/*
 * Prepares the record of a topic to be watched, without listing it. A lookup in memory comes
 * first, then the title request, then the count request, and the first that fails ends the work.
 * The record reaches the caller only when all have passed; on the other paths it is destroyed
 * here. AddFailureText then words the outcome.
 */
#include "app/AddTopic.h"

#include <mutex>

#include "checking/CheckerProtocol.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"

namespace vigilo {

PreparedTopic PrepareNewTopic(WatchState& state, HttpClient& http, const PostIdChoice& choice,
                              const std::function<double()>& now) {
    // Asked after a request has failed, so that giving up at the program's end is not reported as
    // an unreachable site.
    const auto failed = [&http] {
        return PreparedTopic{http.abandoned() ? AddOutcome::Abandoned : AddOutcome::Unreachable,
                             nullptr};
    };
    auto record = std::make_unique<SPostInfo>();
    record->forum = static_cast<uint32_t>(choice.forum);
    record->id = static_cast<uint32_t>(choice.id);

    {
        // Only this thread changes the list's structure; the lock costs nothing here.
        std::lock_guard lock(state.watchLock);
        // This lock is released with the block, before the requests, so it is not held while the
        // network answers.
        if (state.posts.FindById(record->id)) return {AddOutcome::AlreadyWatched, nullptr};
    }

    const std::optional<std::string> titleBody = QueryName(http, state, choice.id);
    if (!titleBody) return failed();
    const std::optional<std::string> title = ReadTitle(*titleBody);
    if (!title) return {AddOutcome::NoSuchTopic, nullptr};
    SetFieldText(record->name, *title);

    const std::optional<int32_t> count = QueryCount(http, state, choice.id);
    if (!count) return failed();
    if (*count == -1) return {AddOutcome::NoSuchTopic, nullptr};
    record->replies = *count;

    if (!choice.session.isEmpty())
        SetFieldText(record->session, TrimControls(ToCp1251(choice.session)));
    record->lastQuery = now();
    return {AddOutcome::Added, std::move(record)};
}

QString AddFailureText(AddOutcome outcome, int32_t id) {
    switch (outcome) {
        case AddOutcome::AlreadyWatched:
            return QStringLiteral("Этот пост уже занесён в список слежения!");
        case AddOutcome::Unreachable:
            return QStringLiteral("Невозможно подключиться к сайту форума!");
        case AddOutcome::NoSuchTopic:
            return QStringLiteral("Пост с ID=%1 не существует!").arg(id);
        case AddOutcome::Added:
        case AddOutcome::Abandoned:
            break;
    }
    return {};
}

}  // namespace vigilo
