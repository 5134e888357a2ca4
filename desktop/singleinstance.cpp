#include "desktop/singleinstance.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that belongs to this user alone: nobody else can put a socket there, or read one.
bool OwnPrivateFolder(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

QString PrivateFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && OwnPrivateFolder(runtime))
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/lt604-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700); // there already: checked below
    return OwnPrivateFolder(fallback) ? fallback : QString();
}

// Only the user who runs this program may hand it a file.
bool PeerIsThisUser(const QLocalSocket& socket)
{
#ifdef SO_PEERCRED
    ucred peer = {};
    socklen_t size = sizeof peer;
    const auto fd = int(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

const QByteArray AnswerOk = QByteArrayLiteral("OK");
const QByteArray AnswerFailed = QByteArrayLiteral("FEHLER ");

} // namespace

QString TSingleInstance::SocketPath(const QString& workDir)
{
    const QString folder = PrivateFolder();
    if (folder.isEmpty())
        return {};
    QString key = QFileInfo(workDir).canonicalFilePath();
    if (key.isEmpty())
        key = QDir(workDir).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/lt604-") + QString::fromLatin1(hash) + QStringLiteral(".socket");
}

TSingleInstance::TSingleInstance(QString socketPath, QObject* parent) : QObject(parent), FPath(std::move(socketPath)) {}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close(); // removes the socket file
}

bool TSingleInstance::Listening() const
{
    return FServer && FServer->isListening();
}

QByteArray TSingleInstance::RequestLine(const QString& file)
{
    if (file.isEmpty())
        return QByteArrayLiteral("\n");
    return QUrl::fromLocalFile(file).toEncoded() + '\n';
}

bool TSingleInstance::ParseRequest(const QByteArray& line, QString& file)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    file.clear();
    if (text.isEmpty())
        return true;
    if (text.size() > MaxRequestBytes || text.contains('\n') || text.contains('\r'))
        return false;
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
        return false;
    file = QDir::cleanPath(path);
    return true;
}

TSingleInstance::TOutcome TSingleInstance::Start(const QString& file, QString& answer)
{
    answer.clear();
    if (FPath.isEmpty())
        return TOutcome::First;
    // Two starts at the same moment: one of them listens, the other hands over to it.
    QLockFile lock(FPath + QStringLiteral(".lock"));
    lock.tryLock(3000); // without the lock (a folder that refuses it) all the same
    {
        QLocalSocket socket;
        socket.connectToServer(FPath);
        if (socket.waitForConnected(1000)) {
            socket.write(RequestLine(file));
            socket.flush();
            QByteArray reply;
            const QDeadlineTimer deadline(AnswerWaitMs);
            while (!reply.contains('\n') && !deadline.hasExpired()) {
                if (!socket.bytesAvailable() &&
                    !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))) &&
                    socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
                    break;
                reply += socket.readAll();
                if (reply.size() > MaxRequestBytes)
                    break;
            }
            const QByteArray line = reply.left(reply.indexOf('\n'));
            if (reply.contains('\n') && line == AnswerOk)
                return TOutcome::HandedOver;
            if (reply.contains('\n') && line.startsWith(AnswerFailed))
                answer = QString::fromUtf8(line.mid(AnswerFailed.size()));
            else
                answer = QStringLiteral("Das LT604-Programm, das in diesem Datenordner läuft, antwortet nicht.");
            return TOutcome::Refused;
        }
    }
    // Nobody listens: a socket left behind by a program that crashed goes, this one listens.
    QLocalServer::removeServer(FPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FPath))
        return TOutcome::First; // on its own, as with --neue-instanz
    ::chmod(QFile::encodeName(FPath).constData(), 0600);
    connect(server.get(), &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    FServer = std::move(server);
    return TOutcome::First;
}

void TSingleInstance::SetHandler(THandler handler)
{
    FHandler = std::move(handler);
    const QList<TPending> pending = std::exchange(FPending, {});
    for (const TPending& each : pending)
        Answer(each.Socket, each.File);
}

void TSingleInstance::Accept()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        QTimer::singleShot(RequestWaitMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable())
            Read(socket);
    }
}

void TSingleInstance::Read(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(MaxRequestBytes + 2);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr); // one request per connection
    QString file;
    if (!ParseRequest(line, file)) {
        socket->write(AnswerFailed + QByteArrayLiteral("Die Anfrage nennt keine Datei.\n"));
        socket->disconnectFromServer();
        return;
    }
    if (!FHandler) {
        FPending.append({socket, file});
        return;
    }
    Answer(socket, file);
}

void TSingleInstance::Answer(QLocalSocket* socket, const QString& file)
{
    const QPointer<QLocalSocket> guard(socket);
    if (!guard)
        return; // the other start gave up waiting
    QString failure;
    try {
        failure = FHandler(file);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The handler opens a file and may run events meanwhile, in which the socket can go.
    // cppcheck-suppress identicalConditionAfterEarlyExit
    if (!guard || guard->state() != QLocalSocket::ConnectedState)
        return;
    failure.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    guard->write(failure.isEmpty() ? AnswerOk + '\n' : AnswerFailed + failure.toUtf8() + '\n');
    guard->flush();
    guard->disconnectFromServer();
}
