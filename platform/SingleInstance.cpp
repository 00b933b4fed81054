#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace vigilo {

const QByteArray SingleInstance::kRaiseMessage = QByteArrayLiteral("vigilo raise 1\n");
const QByteArray SingleInstance::kPresenceMessage = QByteArrayLiteral("vigilo present 1\n");
const QByteArray SingleInstance::kRaiseAnswer = QByteArrayLiteral("ok\n");

namespace {

constexpr int kKeyLength = 32;  // hex digits: 128 bits of SHA-256
const QString kSocketSuffix = QStringLiteral(".socket");
const QString kLockSuffix = QStringLiteral(".lock");

// The longest name we put in the directory: "vigilo-<key>.socket".
constexpr qsizetype kLongestName = 7 + kKeyLength + 7;

bool FitsSocketAddress(const QString& directory) {
    return QFile::encodeName(directory).size() + 1 + kLongestName <
           static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

bool IsPrivateDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString SocketPathIn(const QString& directory, const QString& key) {
    return directory + QStringLiteral("/vigilo-") + key + kSocketSuffix;
}

// The longest record the lock file holds: a folder name and a line end.
constexpr qsizetype kLongestRecord = sizeof(sockaddr_un::sun_path) + 1;

int OpenLockFile(const QByteArray& path, bool mayCreate) {
    int fd =
        ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mayCreate ? O_CREAT : 0), 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        // A folder we may not write to: an existing lock file still locks when
        // opened for reading.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

}  // namespace

SingleInstance::SingleInstance(const QByteArray& folder) : SingleInstance(folder, Options()) {}

SingleInstance::SingleInstance(const QByteArray& folder, Options options)
    : folder_(folder), folderText_(QFile::decodeName(folder)), options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
    // The socket goes while the lock is still held, so that it never takes
    // away the socket of an instance that started after us.
    if (server_) server_->close();
    // Empty by now unless something else was put there, which stays.
    if (!ownDirectory_.isEmpty()) ::rmdir(QFile::encodeName(ownDirectory_).constData());
    if (lockFd_ >= 0) ::close(lockFd_);
    if (privateLockFd_ >= 0) ::close(privateLockFd_);
}

bool SingleInstance::listening() const {
    return server_ && server_->isListening();
}

std::optional<QString> SingleInstance::PrivateDirectory(const QByteArray& runtimeDirectory,
                                                        const QString& fallbackParent) {
    if (runtimeDirectory.startsWith('/')) {
        struct stat st {};
        const QString candidate = QFile::decodeName(runtimeDirectory);
        // The local socket takes its name as text: a name that is not UTF-8
        // would not come back as the same bytes.
        if (QFile::encodeName(candidate) == runtimeDirectory &&
            ::stat(runtimeDirectory.constData(), &st) == 0 && IsPrivateDirectory(st) &&
            FitsSocketAddress(candidate))
            return candidate;
    }
    const QString fallback =
        fallbackParent + QStringLiteral("/vigilo-") + QString::number(::geteuid());
    if (!FitsSocketAddress(fallback)) return std::nullopt;
    const QByteArray path = QFile::encodeName(fallback);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Anyone may create names in /tmp: accept only a real directory of ours
    // (not a link), and close it to others if it was left open.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return std::nullopt;
    return fallback;
}

QString SingleInstance::FolderKey(const QByteArray& folder) {
    // Bytes all the way: a text round trip would change a name that is not UTF-8.
    const std::unique_ptr<char, decltype(&std::free)> canonical(
        ::realpath(folder.isEmpty() ? "." : folder.constData(), nullptr), &std::free);
    struct stat st {};
    if (!canonical || ::stat(canonical.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray(canonical.get()), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(kKeyLength));
}

bool SingleInstance::OpenLock() {
    lockFd_ = OpenLockFile(folder_ + '/' + kLockFileName, true);
    // A read-only folder without a lock file: lock beside the socket instead,
    // under the same key, so that every start in this folder still meets.
    if (lockFd_ < 0 && !socketDirectory_.isEmpty())
        lockFd_ = OpenLockFile(
            QFile::encodeName(socketDirectory_ + QStringLiteral("/vigilo-") + key_ + kLockSuffix),
            true);
    return lockFd_ >= 0;
}

namespace {

bool TryFlock(int fd) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

bool SingleInstance::TryLock() {
    if (!TryFlock(lockFd_)) return false;
    if (privateLockFd_ < 0 || TryFlock(privateLockFd_)) return true;
    // The folder's lock file was taken from under its holder (removed by
    // someone else who may write there): the private lock says it still runs.
    ::flock(lockFd_, LOCK_UN);
    return false;
}

void SingleInstance::OpenPrivateLock() {
    // The folder's identity, not its name: every spelling and every link to
    // it meets at the same file.
    struct stat st {};
    if (socketDirectory_.isEmpty() ||
        ::stat(folder_.isEmpty() ? "." : folder_.constData(), &st) != 0)
        return;
    const QString name = QStringLiteral("/vigilo-%1-%2.instance")
                             .arg(static_cast<qulonglong>(st.st_dev), 0, 16)
                             .arg(static_cast<qulonglong>(st.st_ino), 0, 16);
    privateLockFd_ = ::open(QFile::encodeName(socketDirectory_ + name).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

SingleInstance::Outcome SingleInstance::Claim(bool bringForward) {
    message_ = bringForward ? kRaiseMessage : kPresenceMessage;
    key_ = FolderKey(folder_);
    if (key_.isEmpty()) {
        error_ = QStringLiteral("the working directory %1 cannot be resolved").arg(folderText_);
        return Outcome::Unavailable;
    }
    if (!options_.socketDirectory.isEmpty())
        socketDirectory_ = options_.socketDirectory;
    else
        socketDirectory_ =
            PrivateDirectory(options_.runtimeDirectory.value_or(qgetenv("XDG_RUNTIME_DIR")),
                             options_.fallbackParent)
                .value_or(QString());
    if (!socketDirectory_.isEmpty()) socketPath_ = SocketPathIn(socketDirectory_, key_);

    if (!OpenLock()) {
        error_ = QStringLiteral("cannot open a lock file for %1: %2")
                     .arg(folderText_, QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Unavailable;
    }
    OpenPrivateLock();

    // The holder may be between taking the lock and listening, or just
    // ending: keep trying both until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + options_.answerLimit;
    for (;;) {
        if (TryLock()) {
            if (socketDirectory_.isEmpty()) UseOwnDirectory();
            RecordDirectory();
            Listen();
            return Outcome::Primary;
        }
        if (AskHolder(deadline)) return Outcome::HandedOver;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const QString recorded = RecordedDirectory();
    const QString asked =
        socketPath_.isEmpty() && !recorded.isEmpty() ? SocketPathIn(recorded, key_) : socketPath_;
    error_ = asked.isEmpty() ? QStringLiteral(
                                   "another Vigilo runs in %1, and no private directory for "
                                   "its socket is available")
                                   .arg(folderText_)
                             : QStringLiteral("another Vigilo holds %1 but does not answer on %2")
                                   .arg(folderText_, asked);
    return Outcome::NoAnswer;
}

QString SingleInstance::RecordedDirectory() const {
    // Only a lock file of this user's own tells where its sockets are.
    struct stat st {};
    if (::fstat(lockFd_, &st) != 0 || st.st_uid != ::geteuid()) return {};
    QByteArray record(kLongestRecord, '\0');
    const ssize_t n = ::pread(lockFd_, record.data(), static_cast<size_t>(record.size()), 0);
    if (n <= 0) return {};
    record.truncate(n);
    const qsizetype end = record.indexOf('\n');
    if (end < 0) return {};
    record.truncate(end);
    const QString directory = QFile::decodeName(record);
    // A folder this user alone may enter (so a socket in it is this user's),
    // and never a link to one.
    if (!record.startsWith('/') || QFile::encodeName(directory) != record ||
        !FitsSocketAddress(directory) || ::lstat(record.constData(), &st) != 0 ||
        !IsPrivateDirectory(st))
        return {};
    return directory;
}

void SingleInstance::RecordDirectory() {
    if (socketDirectory_.isEmpty()) return;
    struct stat st {};
    const QByteArray record = QFile::encodeName(socketDirectory_) + '\n';
    const bool recorded =
        ::fstat(lockFd_, &st) == 0 && st.st_uid == ::geteuid() && ::ftruncate(lockFd_, 0) == 0 &&
        ::pwrite(lockFd_, record.constData(), static_cast<size_t>(record.size()), 0) ==
            record.size();
    if (!recorded && !ownDirectory_.isEmpty())
        warning_ += QStringLiteral(
            ", and later starts here cannot find it: the lock file "
            "cannot be written");
}

void SingleInstance::UseOwnDirectory() {
    const QString shared =
        options_.fallbackParent + QStringLiteral("/vigilo-") + QString::number(::geteuid());
    // One that a killed holder made here is taken over (never a folder of
    // any other kind, which the end would remove); else a new one.
    QString directory = RecordedDirectory();
    const QString prefix = shared + QStringLiteral("-");
    if (!directory.startsWith(prefix) || directory.size() != prefix.size() + 6) directory.clear();
    if (directory.isEmpty()) {
        QByteArray pattern = QFile::encodeName(shared + QStringLiteral("-XXXXXX"));
        if (!FitsSocketAddress(QFile::decodeName(pattern)) || !::mkdtemp(pattern.data())) {
            warning_ = QStringLiteral(
                           "%1 is not a private folder of this user, and no other "
                           "could be made: later starts here cannot reach this one")
                           .arg(shared);
            return;
        }
        directory = QFile::decodeName(pattern);
    }
    ownDirectory_ = socketDirectory_ = directory;
    socketPath_ = SocketPathIn(directory, key_);
    warning_ =
        QStringLiteral("%1 is not a private folder of this user: the instance socket is in %2")
            .arg(shared, directory);
}

bool SingleInstance::AskHolder(std::chrono::steady_clock::time_point deadline) {
    if (!socketPath_.isEmpty() && AskAt(socketPath_, deadline)) return true;
    // The holder may have had to put its socket elsewhere: it says where.
    const QString recorded = RecordedDirectory();
    if (recorded.isEmpty()) return false;
    const QString path = SocketPathIn(recorded, key_);
    return path != socketPath_ && AskAt(path, deadline);
}

bool SingleInstance::AskAt(const QString& socketPath,
                           std::chrono::steady_clock::time_point deadline) {
    auto left = [deadline] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1));
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(left())) return false;
    socket.write(message_);
    if (!socket.waitForBytesWritten(left())) return false;
    QByteArray answer;
    while (answer.size() < kRaiseAnswer.size() && std::chrono::steady_clock::now() < deadline) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) break;
        answer += socket.read(kRaiseAnswer.size() - answer.size());
    }
    return answer == kRaiseAnswer;
}

void SingleInstance::Listen() {
    if (socketPath_.isEmpty()) {
        error_ = QStringLiteral("no private directory for the instance socket");
        return;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file there is a leftover of a killed holder.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        error_ = server_->errorString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) Serve(caller);
    });
}

void SingleInstance::Serve(QLocalSocket* caller) {
    connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
    // A caller that never finishes its message is dropped.
    QTimer::singleShot(options_.callerLimit, caller, [caller] {
        caller->abort();
        caller->deleteLater();
    });
    auto received = std::make_shared<QByteArray>();
    auto read = [this, caller, received] {
        while (caller->bytesAvailable() > 0) {
            // Never more than one byte past the longer message: enough to
            // refuse a message with more after it.
            const qsizetype longest = std::max(kRaiseMessage.size(), kPresenceMessage.size());
            *received += caller->read(longest - received->size() + 1);
            if (!kRaiseMessage.startsWith(*received) && !kPresenceMessage.startsWith(*received)) {
                caller->abort();
                caller->deleteLater();
                return;
            }
            if (*received == kRaiseMessage || *received == kPresenceMessage) {
                if (*received == kRaiseMessage) emit raiseRequested();
                caller->write(kRaiseAnswer);
                caller->disconnectFromServer();
                return;
            }
        }
    };
    connect(caller, &QLocalSocket::readyRead, this, read);
    // Bytes that came with the connection itself.
    if (caller->bytesAvailable() > 0) read();
}

}  // namespace vigilo
