#include "instance_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QLockFile>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "handover.h"
#include "startup_failure.h"

namespace halvane::app {
namespace {

// Generous on a loaded machine: a window that is alive answers its socket within milliseconds.
constexpr int kConnectMs = 1000;
constexpr int kLockMs = 5000;
// A peer gets this long to say what it has to say.
constexpr int kPeerMs = 2000;

bool privateFolderOfMine(const QByteArray& path) {
    struct stat info {};
    return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Hands the message to the window listening on `path`; false when no window listens there.
bool handOver(const QString& path, const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMs)) {
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectMs)) {
        failStartup("the Halvane window open on this profile did not take the hand-over");
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kConnectMs);
    }
    return true;
}

}  // namespace

QString InstanceChannel::privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateFolderOfMine(runtime)) {
        return QString::fromLocal8Bit(runtime);
    }
    const QByteArray own =
        QDir(QDir::tempPath()).filePath(QStringLiteral("halvane-%1").arg(geteuid())).toLocal8Bit();
    if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // A folder that someone else made in its place, or opened to others, is not used.
    return privateFolderOfMine(own) ? QString::fromLocal8Bit(own) : QString();
}

QString InstanceChannel::socketPath(const QString& folder, const QString& profile) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(profile).toUtf8(), QCryptographicHash::Sha256);
    return QDir(folder).filePath(QStringLiteral("halvane-%1.socket")
                                     .arg(QString::fromLatin1(digest.toHex().left(16))));
}

std::unique_ptr<InstanceChannel> InstanceChannel::claim(const QString& profile,
                                                        const QString& invitation) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) {
        failStartup("no private folder for the window's socket: set XDG_RUNTIME_DIR to a folder "
                    "only you can open, or remove " +
                    QDir::tempPath().toStdString() + "/halvane-" + std::to_string(geteuid()));
    }
    const QString path = socketPath(folder, profile);
    // Two launches at once must not both find no window and both listen.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockMs)) {
        failStartup("another Halvane launch on this profile holds " + lock.fileName().toStdString());
    }
    const QByteArray message = handOverMessage(invitation);
    if (!readHandOver(message)) {
        std::cerr << "Halvane: the argument is no Halvane invitation" << std::endl;
        std::exit(2);
    }
    if (handOver(path, message)) {
        return nullptr;
    }
    // Nobody listens: what is left there belongs to a window that was killed.
    QLocalServer::removeServer(path);
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel());
    channel->server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!channel->server_.listen(path)) {
        failStartup("cannot listen on " + path.toStdString() + ": " +
                    channel->server_.errorString().toStdString());
    }
    QObject::connect(&channel->server_, &QLocalServer::newConnection, channel.get(),
                     &InstanceChannel::accept);
    return channel;
}

void InstanceChannel::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        auto* received = new QByteArray();
        QObject::connect(peer, &QObject::destroyed, [received] { delete received; });
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, received] {
            received->append(peer->readAll());
            // Longer than any invitation: dropped without reading on.
            if (received->size() > kMaxInvitationLength + 1) {
                received->clear();
                peer->abort();
            }
        });
        QObject::connect(peer, &QLocalSocket::disconnected, this, [this, peer, received] {
            received->append(peer->readAll());
            if (const auto invitation = readHandOver(*received)) {
                Q_EMIT handedOver(*invitation);
            }
            peer->deleteLater();
        });
        QTimer::singleShot(kPeerMs, peer, [peer] { peer->abort(); });
    }
}

}  // namespace halvane::app
