/*
 * Exports and imports the watch list from the command line, on the calling thread and with an exit
 * status as the result. Both commands take the folder from DataFolder and the list from LoadList;
 * a failure leaves through Refuse, a completed run through Finish. Export only reads posts.dat.
 * Import first claims the folder, then reads the list file, setup.dat and posts.dat in that order,
 * and only then changes anything.
 */
#include "app/ListCommand.h"

#include <filesystem>

#include "app/AddTopic.h"
#include "app/ListImport.h"
#include "platform/DataFolder.h"
#include "platform/FileOperations.h"
#include "platform/HttpClient.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/SingleInstance.h"
#include "platform/Warning.h"
#include "watch/DateTime.h"
#include "watch/PostsFile.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"
#include "watch/TopicListFile.h"

namespace vigilo {

namespace {

bool PostsFileMissing(const std::string& dir) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link counts as present. An error such
    // as a denied folder gives another type than not_found, and so does not pass for a missing
    // file either.
    return std::filesystem::symlink_status(JoinPath(dir, "posts.dat"), error).type() ==
           std::filesystem::file_type::not_found;
}

// The list as posts.dat holds it: none when the file is missing or empty.
// false when it cannot be read.
bool LoadList(post_list& posts, const std::string& dir) {
    const int read = LoadPosts(posts, dir);
    // kFileFailed alone does not tell a missing file from an unreadable one. Taking an unreadable
    // list for an empty one would let the import save a nearly empty list over it.
    return read == kFileOk || read == kFileNothingToDo ||
           (read == kFileFailed && PostsFileMissing(dir));
}

int Refuse(const std::string& line, std::FILE* err) {
    WriteWarning(line, err);
    return 1;
}

int Finish(std::FILE* out) {
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; the status
    // is then 1 although the command's work is done.
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace

int ExportListCommand(const std::string& file, std::FILE* out, std::FILE* err) {
    const std::string dir = DataFolder();
    post_list posts;
    if (!LoadList(posts, dir)) return Refuse("cannot read posts.dat; nothing was exported", err);
    const std::vector<ListedTopic> topics = ListedTopics(posts);
    if (SaveTopicList(topics, file) != kFileOk) return Refuse("cannot write " + file, err);
    std::fprintf(out, "exported %zu topics to %s\n", topics.size(), file.c_str());
    return Finish(out);
}

int ImportListCommand(const std::string& file, std::FILE* out, std::FILE* err) {
    const std::string dir = DataFolder();
    // A running Vigilo keeps the list in memory and would save over ours:
    // the folder is ours alone for the length of the import, or not at all.
    SingleInstance instance(dir.c_str());
    switch (instance.Claim(false)) {
        case SingleInstance::Outcome::Primary:
            break;
        case SingleInstance::Outcome::HandedOver:
        case SingleInstance::Outcome::NoAnswer:
            return Refuse(
                "a running Vigilo uses this data folder; import through its menu \"Список\" or "
                "end it first",
                err);
        case SingleInstance::Outcome::Unavailable:
            return Refuse("cannot take the data folder: " + instance.error().toStdString(), err);
    }

    // A bad list file is turned away here, before any topic is asked about.
    const TopicListText read = LoadTopicList(file);
    if (!read.refusal.empty()) return Refuse(file + ": " + read.refusal, err);

    WatchState state;
    SettingsGrid grid;
    KeychainCredentialStore store;
    // Unlike posts.dat, a missing setup.dat is refused, since without it there is no checker to
    // ask.
    if (LoadSetup(state, grid, store, dir) != kFileOk)
        return Refuse("cannot read setup.dat, which names the checker; start Vigilo once first",
                      err);
    if (!LoadList(state.posts, dir))
        return Refuse("cannot read posts.dat; nothing was imported", err);

    ImportTally tally;
    tally.CountMalformed(read);
    // Malformed lines are printed before the first request, so they come ahead of all topic lines.
    for (const std::string& line : tally.lines) std::fprintf(out, "%s\n", line.c_str());
    HttpClient http;
    ConfigureAddClient(http);
    for (const ListedTopic& topic : read.topics) {
        // http has no abort signal here, unlike the one in ListImportJob::Run; the loop ends early
        // only when a save fails.
        PreparedTopic prepared = PrepareNewTopic(state, http, ImportChoice(topic), &NowAsDateTime);
        if (prepared.outcome == AddOutcome::Added) {
            // Saved topic by topic: an end in the middle keeps what came so far.
            SPostInfo* added = state.posts.append(std::move(prepared.record));
            if (SavePosts(state, dir) != kFileOk) {
                // append gave the pointer to the new entry, which is what takes exactly this topic
                // out of the list again.
                state.posts.remove(added);
                std::fprintf(out, "%s\n", tally.Summary(read.topics.size()).c_str());
                std::fflush(out);
                return Refuse("cannot write posts.dat; the import stopped", err);
            }
        }
        const std::size_t lines = tally.lines.size();
        tally.Count(topic, prepared.outcome);
        // Count adds a line only for a topic that was not added; starting at the old size prints
        // that line and none twice.
        for (std::size_t i = lines; i < tally.lines.size(); ++i)
            std::fprintf(out, "%s\n", tally.lines[i].c_str());
    }
    std::fprintf(out, "%s\n", tally.Summary(read.topics.size()).c_str());
    // Topics that were skipped or failed do not change the status; they show in the summary only.
    return Finish(out);
}

}  // namespace vigilo
