// Runs under tests/support/with-keyring.sh: a private HOME and session bus
// with an unlocked keyring. A child process saves settings with a proxy
// password and loads them back through the real keyring; meanwhile and
// afterwards the password, in any of its encodings, is looked for in every
// process's arguments, in everything the child printed, and in every file
// of the working directory, HOME and the runtime directory.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>

#include "platform/KeychainCredentialStore.h"
#include "platform/TextCodec.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

namespace vigilo::test {
namespace {

constexpr const char* kPassword = "Пароль-прокси-7Qx9!z";  // UTF-8
constexpr const char* kChildVariable = "VIGILO_SECRETS_CHILD_DIR";
constexpr const char* kChildDone = "child: saved and loaded back";

struct Form {
    std::string name;
    std::string bytes;
};

// base64 of text standing at any offset inside a longer encoded run: the
// groups that hold password bytes only, for each of the three alignments.
void AddBase64(std::vector<Form>& forms, const std::string& name, const std::string& text) {
    for (int offset = 0; offset < 3; ++offset) {
        const std::string padded = std::string(static_cast<std::size_t>(offset), '\0') + text;
        const QByteArray encoded =
            QByteArray(padded.data(), static_cast<qsizetype>(padded.size())).toBase64();
        const std::size_t skip = offset == 0 ? 0 : 4;       // the group holding the pad bytes
        const std::size_t whole = (padded.size() / 3) * 4;  // the last group may be partial
        forms.push_back({name + " in base64 at offset " + std::to_string(offset),
                         encoded.toStdString().substr(skip, whole - skip)});
    }
}

std::vector<Form> PasswordForms() {
    const QString password = QString::fromUtf8(kPassword);
    std::vector<Form> forms{{"UTF-8", kPassword}, {"Windows-1251", ToCp1251(password)}};
    std::string le, be;
    for (QChar c : password) {
        const char16_t u = c.unicode();
        le += {static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
        be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xff)};
    }
    forms.push_back({"UTF-16LE", le});
    forms.push_back({"UTF-16BE", be});
    AddBase64(forms, "UTF-8", kPassword);
    AddBase64(forms, "Windows-1251", ToCp1251(password));
    return forms;
}

// The names of the forms found in bytes; never the bytes themselves, so that
// a failure message cannot leak the password either.
std::set<std::string> FormsIn(const std::string& bytes) {
    std::set<std::string> found;
    for (const Form& form : PasswordForms())
        if (bytes.find(form.bytes) != std::string::npos) found.insert(form.name);
    return found;
}

std::string Join(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Every regular file under dir with a form of the password: "path: forms".
std::vector<std::string> FilesWithPassword(const std::string& dir, std::size_t& filesRead) {
    std::vector<std::string> hits;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator
             it(dir, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
        if (error) break;
        if (!it->is_regular_file(error)) continue;
        ++filesRead;
        const auto found = FormsIn(test::ReadFile(it->path().string()).value_or(""));
        if (!found.empty()) hits.push_back(it->path().string() + ": " + Join(found));
    }
    return hits;
}

// The arguments of every process that shows them to us, with a form of the
// password: "pid: forms". seen counts the processes read.
void ScanArguments(std::set<std::string>& hits, std::set<int>& seen) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string arguments =
            test::ReadFile("/proc/" + std::string(entry->d_name) + "/cmdline").value_or("");
        if (arguments.empty()) continue;
        seen.insert(pid);
        const auto found = FormsIn(arguments);
        if (!found.empty()) hits.insert(std::to_string(pid) + ": " + Join(found));
    }
    ::closedir(proc);
}

// The child's part: what the program does with a proxy password.
int RunChild(const char* dir) {
    int argc = 1;
    char name[] = "secrets-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);  // the keychain jobs need one
    if (::chdir(dir) != 0) return 2;

    SettingsGrid grid;
    grid.setValue(SettingsGrid::ProxyHost, QStringLiteral("proxy.example"));
    grid.setValue(SettingsGrid::ProxyPort, QStringLiteral("3128"));
    grid.setValue(SettingsGrid::ProxyUser, QStringLiteral("vigilo-user"));
    grid.setValue(SettingsGrid::ProxyPassword, QString::fromUtf8(kPassword));
    WatchState state;
    KeychainCredentialStore store;
    if (SaveSetup(state, grid, store, ".") != 0) return 3;
    if (store.lastOutcome() != KeychainCredentialStore::Outcome::Done) return 4;

    WatchState loaded;
    SettingsGrid loadedGrid;
    KeychainCredentialStore freshStore;
    if (LoadSetup(loaded, loadedGrid, freshStore, ".") != 0) return 5;
    if (loadedGrid.value(SettingsGrid::ProxyPassword) != QString::fromUtf8(kPassword)) return 6;
    std::printf("%s\n", kChildDone);
    return 0;
}

// The scan finds each form wherever it stands, or the checks below could
// never fail.
TEST(Secrets, TheScanFindsEveryFormOfThePassword) {
    const QByteArray utf8(kPassword);
    const QByteArray cp1251 = QByteArray::fromStdString(ToCp1251(QString::fromUtf8(kPassword)));
    for (const Form& form : PasswordForms())
        EXPECT_EQ(FormsIn("junk " + form.bytes + " junk").count(form.name), 1u) << form.name;
    for (int offset = 0; offset < 3; ++offset) {
        const QByteArray prefix(offset + 3, 'p');
        const std::string inUtf8 = (prefix + utf8 + "suffix").toBase64().toStdString();
        const std::string inCp1251 = (prefix + cp1251 + "tail").toBase64().toStdString();
        EXPECT_FALSE(FormsIn(inUtf8).empty()) << "UTF-8 at offset " << offset;
        EXPECT_FALSE(FormsIn(inCp1251).empty()) << "Windows-1251 at offset " << offset;
    }
    TempDir dir;
    std::ofstream(dir.file("leak.bin"), std::ios::binary) << "x" << PasswordForms()[3].bytes;
    std::size_t filesRead = 0;
    EXPECT_EQ(FilesWithPassword(dir.path(), filesRead).size(), 1u);
}

TEST(Secrets, ThePasswordAppearsInNoFileArgumentOrOutput) {
    const char* home = std::getenv("HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(home && runtime && std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        << "run under tests/support/with-keyring.sh";
    TempDir work;

    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kChildVariable, work.path().c_str(), 1);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::execl("/proc/self/exe", "secrets_test", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);

    // Arguments are read over and over while the child and whatever it
    // starts are alive; its output is collected at the same time.
    std::string printed;
    std::set<std::string> argumentHits;
    std::set<int> seen;
    int scans = 0;
    for (bool open = true; open;) {
        ScanArguments(argumentHits, seen);
        ++scans;
        pollfd p{output[0], POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(output[0], buffer, sizeof buffer);
            if (n > 0)
                printed.append(buffer, static_cast<std::size_t>(n));
            else
                open = false;
        }
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const auto printedForms = FormsIn(printed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed with status " << status
        << (printedForms.empty() ? "; it printed:\n" + printed : std::string());
    EXPECT_NE(printed.find(kChildDone), std::string::npos) << "the child's output was not captured";
    EXPECT_TRUE(printedForms.empty()) << "the output shows the password: " << Join(printedForms);
    EXPECT_TRUE(seen.count(child)) << "the child's arguments were never read";
    EXPECT_TRUE(argumentHits.empty())
        << "process arguments with the password: " << *argumentHits.begin();

    // The keyring keeps its items on disk under HOME; reading them must be part of the scan.
    std::size_t keyringFiles = 0;
    EXPECT_TRUE(
        FilesWithPassword(std::string(home) + "/.local/share/keyrings", keyringFiles).empty());
    EXPECT_GT(keyringFiles, 0u) << "no keyring file to look into";
    std::size_t filesRead = 0;
    for (const std::string& dir : {work.path(), std::string(home), std::string(runtime)})
        for (const std::string& hit : FilesWithPassword(dir, filesRead))
            ADD_FAILURE() << "a file holds the password: " << hit;
    RecordProperty("files_read", std::to_string(filesRead));
    RecordProperty("argument_scans", std::to_string(scans));
    std::cout << "secrets: " << filesRead << " files read, arguments of " << seen.size()
              << " processes read in " << scans << " scans, " << printed.size()
              << " bytes of output read" << std::endl;
}

}  // namespace
}  // namespace vigilo::test

int main(int argc, char** argv) {
    if (const char* dir = std::getenv(vigilo::test::kChildVariable))
        return vigilo::test::RunChild(dir);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
