#include "desktop/singleinstance.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// One connection of another start: its socket, what it sent so far, closed with the object.
class TInstancePeer : public QObject {
public:
    TInstancePeer(int fd, QObject* parent)
        : QObject(parent), Fd(fd), Notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
    }
    ~TInstancePeer() override
    {
        Notifier->setEnabled(false);
        ::close(Fd);
    }
    TInstancePeer(const TInstancePeer&) = delete;
    TInstancePeer& operator=(const TInstancePeer&) = delete;
    // The answer line, sent whole (it is short; the other start waits for it).
    void Send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        const QDeadlineTimer deadline(1000);
        while (sent < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::send(Fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{Fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return; // the other start has gone
            }
        }
    }
    const int Fd;
    QSocketNotifier* const Notifier;
    QByteArray Received;
};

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

// The socket's address; false for a path too long for one.
bool SocketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Only the user who runs this program may hand it a file.
bool PeerIsThisUser(int fd)
{
#ifdef SO_PEERCRED
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
#else
    Q_UNUSED(fd);
    return true;
#endif
}

// Sends the request and reads the answer line of the program that runs here, at most
// `waitMs` long; empty when it gave none.
QByteArray Exchange(int fd, const QByteArray& request, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return {};
    }
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= TSingleInstance::MaxRequestBytes && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // closed without a whole answer
        reply.append(buffer, n);
    }
    return reply;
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
    if (FServerFd < 0)
        return;
    delete FServerNotifier;
    ::close(FServerFd);
    ::unlink(QFile::encodeName(FPath).constData());
}

bool TSingleInstance::Listening() const
{
    return FServerFd >= 0;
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

namespace {
// Held while a start looks for a program to hand over to and, finding none, begins to listen.
// An flock() on a file that stays: the kernel lets it go when the holder ends in any way, so
// no lock is ever left behind, and taking it writes nothing to the disk. Without the lock (a
// folder that refuses it) the start goes on all the same.
class TStartLock {
public:
    TStartLock(const QString& path, int waitMs)
    {
        const mode_t mask = ::umask(077);
        FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::umask(mask);
        if (FFd < 0)
            return;
        const QDeadlineTimer deadline(waitMs);
        while (::flock(FFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               !deadline.hasExpired())
            ::usleep(2000);
    }
    ~TStartLock()
    {
        if (FFd >= 0)
            ::close(FFd); // and with it the lock
    }
    TStartLock(const TStartLock&) = delete;
    TStartLock& operator=(const TStartLock&) = delete;

private:
    int FFd = -1;
};
} // namespace

TSingleInstance::TOutcome TSingleInstance::Start(const QString& file, QString& answer)
{
    answer.clear();
    sockaddr_un address;
    if (FPath.isEmpty() || !SocketAddress(FPath, address))
        return TOutcome::First;
    // Two starts at the same moment: one of them listens, the other hands over to it.
    // Its own name: earlier versions took a lock file of the socket's name + ".lock" that may
    // still lie there.
    const TStartLock lock(FPath + QStringLiteral(".start"), 3000);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const QByteArray reply = Exchange(fd, RequestLine(file), AnswerWaitMs);
            ::close(fd);
            const QByteArray line = reply.left(reply.indexOf('\n'));
            if (reply.contains('\n') && line == AnswerOk)
                return TOutcome::HandedOver;
            if (reply.contains('\n') && line.startsWith(AnswerFailed))
                answer = QString::fromUtf8(line.mid(AnswerFailed.size()));
            else
                answer = QStringLiteral("Das LT604-Programm, das in diesem Datenordner läuft, antwortet nicht.");
            return TOutcome::Refused;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Nobody listens: a socket left behind by a program that crashed goes, this one listens.
    const QByteArray name = QFile::encodeName(FPath);
    ::unlink(name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return TOutcome::First;       // on its own, as with --neue-instanz
    const mode_t mask = ::umask(077); // the socket is this user's from its first moment
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd, 16) != 0) {
        ::close(fd);
        return TOutcome::First;
    }
    ::chmod(name.constData(), 0600);
    FServerFd = fd;
    FServerNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FServerNotifier, &QSocketNotifier::activated, this, &TSingleInstance::Accept);
    return TOutcome::First;
}

void TSingleInstance::SetHandler(THandler handler)
{
    FHandler = std::move(handler);
    const QList<TPending> pending = std::exchange(FPending, {});
    for (const TPending& each : pending)
        Answer(each.Peer, each.File);
}

void TSingleInstance::Accept()
{
    for (;;) {
        const int fd = ::accept4(FServerFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // nobody else waiting (EAGAIN), or a failure the next start retries
        }
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* peer = new TInstancePeer(fd, this);
        connect(peer->Notifier, &QSocketNotifier::activated, this, [this, peer] { Read(peer); });
        QTimer::singleShot(RequestWaitMs, peer, [peer] { peer->deleteLater(); });
        Read(peer);
    }
}

void TSingleInstance::Read(TInstancePeer* peer)
{
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::recv(peer->Fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            peer->Received.append(buffer, n);
            if (peer->Received.size() > MaxRequestBytes + 2 && !peer->Received.contains('\n')) {
                peer->deleteLater();
                peer->Notifier->setEnabled(false);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && !peer->Received.contains('\n')) { // gone without a request
            peer->Notifier->setEnabled(false);
            peer->deleteLater();
            return;
        }
        break; // EAGAIN: all there is for now
    }
    const qsizetype end = peer->Received.indexOf('\n');
    if (end < 0)
        return;
    const QByteArray line = peer->Received.left(end + 1);
    peer->Notifier->setEnabled(false); // one request per connection
    QString file;
    if (line.size() > MaxRequestBytes + 2 || !ParseRequest(line, file)) {
        peer->Send(AnswerFailed + QByteArrayLiteral("Die Anfrage nennt keine Datei.\n"));
        peer->deleteLater();
        return;
    }
    if (!FHandler) {
        FPending.append({peer, file});
        return;
    }
    Answer(peer, file);
}

void TSingleInstance::Answer(TInstancePeer* peer, const QString& file)
{
    const QPointer<TInstancePeer> guard(peer);
    if (!guard)
        return; // the other start gave up waiting
    QString failure;
    try {
        failure = FHandler(file);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The handler opens a file and may run events meanwhile, in which the peer can go.
    // cppcheck-suppress identicalConditionAfterEarlyExit
    if (!guard)
        return;
    failure.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    guard->Send(failure.isEmpty() ? AnswerOk + '\n' : AnswerFailed + failure.toUtf8() + '\n');
    guard->deleteLater();
}
