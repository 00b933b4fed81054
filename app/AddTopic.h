#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "app/PostIdInput.h"
#include "platform/HttpClient.h"
#include "watch/SPostInfo.h"
#include "watch/WatchState.h"

namespace vigilo {

enum class AddOutcome {
    Added,           // the record is ready to be listed
    AlreadyWatched,  // the number is in the list already; nothing was asked
    Unreachable,     // a checker request failed
    NoSuchTopic,     // an empty title, or a count of -1
    Abandoned,       // the program is ending: given up as if cancelled
};

struct PreparedTopic {
    AddOutcome outcome = AddOutcome::Added;
    std::unique_ptr<SPostInfo> record;  // only with Added
};

// The whole-request limit of the add command's client. Its requests block the
// window, so a checker that never answers gives up sooner than the listener's
// (HttpClient::kTotalTimeout); the connect limit is the client's usual one.
inline constexpr std::chrono::milliseconds kAddRequestTimeout{10000};

// The add command up to the point where the topic joins the table and the
// list: the duplicate check, the title and count requests through http, the
// trimmed session, the time of the addition (`now`, read once both answers
// are in). User-interface thread.
PreparedTopic PrepareNewTopic(WatchState& state, HttpClient& http, const PostIdChoice& choice,
                              const std::function<double()>& now);

// The error message of a failed addition; empty for Added.
QString AddFailureText(AddOutcome outcome, int32_t id);

}  // namespace vigilo
