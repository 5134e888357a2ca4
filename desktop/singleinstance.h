#pragma once
// One program per user and data folder. A start in a folder where the program already runs
// (from the menu, a terminal, or a double-clicked measurement file) hands its file to the
// running program, which opens it in the evaluation window, and ends. Two programs on two
// different data folders are two benches with their own settings and ports; they run side
// by side. `--neue-instanz` starts a program that neither hands over nor listens.
//
// The link is a local socket of the user's own: "$XDG_RUNTIME_DIR/lt604-<folder key>.socket"
// (or a folder "lt604-<uid>" of the temporary folder, mode 0700, when there is no runtime
// folder), mode 0600, and only a peer of the same user is heard. The request is one line, the
// file's "file://" URL (empty: only come to the front); the answer is one line, "OK" or
// "FEHLER " and the German reason. The running program checks what it gets: a local,
// absolute path, opened as a measurement file like any other (a regular file, no command).
// No widgets.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class TInstancePeer;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket of the program that runs in `workDir` for this user; empty where no private
    // place for it can be found (then every start runs on its own).
    static QString SocketPath(const QString& workDir);

    explicit TSingleInstance(QString socketPath, QObject* parent = nullptr);
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    enum class TOutcome {
        First,      // nobody runs here: this program listens from now on
        HandedOver, // the running program took the file (or came to the front)
        Refused,    // the running program could not open it, or did not answer; see `answer`
    };
    // Hands `file` (an absolute path; empty: only come to the front) to the program that
    // runs here, and waits for its answer (at most AnswerWaitMs). Without one, listens.
    TOutcome Start(const QString& file, QString& answer);
    bool Listening() const;

    // What the running program does with a handed file: open it and return an empty text, or
    // return the German reason why not. Requests that came before it was set wait for it.
    using THandler = std::function<QString(const QString& file)>;
    void SetHandler(THandler handler);

    static constexpr int AnswerWaitMs = 10000;
    static constexpr int RequestWaitMs = 5000; // a peer that says nothing is dropped then
    static constexpr int MaxRequestBytes = 16384;

    // The request line for a file, and the path a request line names (empty for "only come to
    // the front"); false for a line that is no request.
    static QByteArray RequestLine(const QString& file);
    static bool ParseRequest(const QByteArray& line, QString& file);

private:
    void Accept();
    void Read(TInstancePeer* peer);
    void Answer(TInstancePeer* peer, const QString& file);
    QString FPath;
    // The listening socket (a plain Unix-domain socket: no network library is loaded for it).
    int FServerFd = -1;
    QSocketNotifier* FServerNotifier = nullptr;
    THandler FHandler;
    struct TPending {
        QPointer<TInstancePeer> Peer;
        QString File;
    };
    QList<TPending> FPending;
};
