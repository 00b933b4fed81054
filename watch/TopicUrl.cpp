/*
 * Builds a topic's page address from the settings and the record, and works out the start value to
 * open it at.
 */
#include "watch/TopicUrl.h"

#include "watch/FieldText.h"

namespace vigilo {

std::string TopicUrl(const SSetupInfo& settings, const SPostInfo& post, int32_t start) {
    std::string url(FieldText(settings.forumUrl));
    url += '?';
    url += FieldText(settings.extraVars);
    url += '&';
    url += FieldText(settings.topicVar);
    url += '=';
    url += std::to_string(post.id);
    // Drops a parameter whole, name and value, when the settings leave its name blank.
    auto appendPiece = [&url](std::string_view name, const std::string& value) {
        if (name.empty()) return;
        url += '&';
        url += name;
        url += '=';
        url += value;
    };
    appendPiece(FieldText(settings.forumVar), std::to_string(post.forum));
    appendPiece(FieldText(settings.startVar), std::to_string(start));
    const std::string_view session = FieldText(post.session);
    if (!session.empty()) appendPiece(FieldText(settings.sessionVar), std::string(session));
    return url;
}

int32_t PageStart(int32_t replies) {
    // Integer division drops the remainder: 65 replies give 60, and 29 give 0.
    return replies / kRepliesPerPage * kRepliesPerPage;
}

int32_t DoubleClickStart(const SPostInfo& post) {
    // With 42 of 65 replies viewed this gives 42; with all 65 viewed, 60.
    return post.viewed < post.replies ? post.viewed : PageStart(post.replies);
}

}  // namespace vigilo
