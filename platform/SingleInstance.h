#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vigilo {

// One running Vigilo per data folder. The first start in a folder takes an
// exclusive flock on <folder>/vigilo.instance for the rest of its life and
// listens on a local socket named after the folder; a later start in the same
// folder finds the lock taken, asks the running one over the socket to come
// forward and steps aside. Only the lock holder removes a leftover socket file
// and listens, so a killed instance cannot block the next start and two starts
// at the same moment cannot both win. The holder writes its socket's folder
// into the lock file, so that a later start finds it even where it could not
// work the folder out itself (a private folder the holder had to make).
// Anyone who may write to the data folder may remove that lock file; so the
// holder also locks vigilo-<device>-<inode>.instance in the private folder of
// its socket, named by the data folder's identity, and a start that gets the
// folder's lock but not that one hands over all the same.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,     // this process holds the folder: it runs the program
        HandedOver,  // the running instance was asked to come forward
        NoAnswer,    // the folder is held, but its holder did not answer in time
        Unavailable  // no lock could be taken at all; error() says why
    };

    struct Options {
        // Where the socket lives; empty: the user's private runtime directory,
        // as PrivateDirectory chooses it from the two below.
        QString socketDirectory;
        // Nothing: $XDG_RUNTIME_DIR.
        std::optional<QByteArray> runtimeDirectory;
        // The shared folder of the fallback <fallbackParent>/vigilo-<uid>. When
        // that cannot be had (another user made it first), the holder makes a
        // private folder of its own there with mkdtemp.
        QString fallbackParent = QStringLiteral("/tmp");
        // How long a later start tries to reach the running instance.
        std::chrono::milliseconds answerLimit{5000};
        // How long the running instance waits for a caller's message.
        std::chrono::milliseconds callerLimit{2000};
    };

    // The lock file kept in the data folder; distinct from the lock that
    // guards the data files during a load or save.
    static constexpr const char* kLockFileName = "vigilo.instance";
    // The two messages the running instance acts on: come forward, or only
    // say that you are there; and its one answer.
    static const QByteArray kRaiseMessage;
    static const QByteArray kPresenceMessage;
    static const QByteArray kRaiseAnswer;

    // folder: the data folder's name as the system gives it, bytes that need
    // not be UTF-8 ("." for the current directory).
    explicit SingleInstance(const QByteArray& folder);
    SingleInstance(const QByteArray& folder, Options options);
    // Stops listening (the socket file goes, and the private folder this
    // instance made for it), then releases the lock.
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the folder or hands over to its holder, which comes forward
    // unless `bringForward` is false. Blocks up to answerLimit.
    Outcome Claim(bool bringForward = true);

    QString error() const { return error_; }
    // What a Primary outcome had to settle for, one line for the user; empty
    // when nothing.
    QString warning() const { return warning_; }
    // The socket's full path, once Claim has worked out where it lives.
    QString socketPath() const { return socketPath_; }
    // Primary and its socket accepts callers.
    bool listening() const;

    // $XDG_RUNTIME_DIR when it is a directory of this user that nobody else
    // may enter, else <fallbackParent>/vigilo-<uid>, made 0700 when missing.
    // A candidate whose socket paths would not fit a socket address is passed
    // over. Nothing when neither can be had safely.
    static std::optional<QString> PrivateDirectory(const QByteArray& runtimeDirectory,
                                                   const QString& fallbackParent);
    // The part of the file names that stands for a folder: a hash of its
    // canonical absolute path, taken as bytes. Empty for a folder that does
    // not exist.
    static QString FolderKey(const QByteArray& folder);

signals:
    // A later start in the same folder asked this one to come forward.
    void raiseRequested();

private:
    bool OpenLock();
    // The lock beside the socket, where only this user can reach it; none
    // where the socket's folder is not known before the lock is taken.
    void OpenPrivateLock();
    // Both locks, or neither.
    bool TryLock();
    // The socket folder the holder wrote into the lock file, when it is still
    // a private folder of this user; empty otherwise.
    QString RecordedDirectory() const;
    void RecordDirectory();
    // Without a usable shared fallback: a private folder of this instance's own.
    void UseOwnDirectory();
    bool AskHolder(std::chrono::steady_clock::time_point deadline);
    // What AskHolder sends: kRaiseMessage or kPresenceMessage.
    QByteArray message_;
    bool AskAt(const QString& socketPath, std::chrono::steady_clock::time_point deadline);
    void Listen();
    void Serve(QLocalSocket* caller);

    QByteArray folder_;
    // For messages only: a name that is not UTF-8 shows replacement characters.
    QString folderText_;
    Options options_;
    QString socketDirectory_;
    QString socketPath_;
    QString key_;
    QString error_;
    QString warning_;
    // The folder UseOwnDirectory made or took over: removed at the end.
    QString ownDirectory_;
    int lockFd_ = -1;
    int privateLockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace vigilo
