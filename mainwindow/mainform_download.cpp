// Main window: the stored-data download ("Download"). The session does the exchange; the
// window shows the busy cursor and the progress and stays usable meanwhile.
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include <QApplication>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <memory>

namespace {
// The checks of downloads against the recordings have threads of their own: on Qt's global
// pool a check would hold up the raster engine's fills, which wait there for a free thread (for
// the one thread of a machine with one core, or of the start). Two at least, so that a newer
// download's check need not wait for an older one's.
QThreadPool& AgreementPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("LT604-Abgleich"));
        return p;
    }();
    return *pool;
}
} // namespace

void TMainForm::ReadMesswerteButtonClick()
{
    if (FTesterResponds && !FDownloadRunning)
        NeedWindows();
    if (!FTesterResponds || FDownloadRunning || !FMesswertForm || FMesswertForm->isVisible())
        return;
    FDownloadRunning = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressBar->setValue(0);
    ProgressBar->show();
    // While the download runs, nothing else may go to the tester: the commands that would
    // wait behind it are not offered.
    const QList<QWidget*> held = {TestParameterGroupBox, StartTestButton, StopTestButton,
                                  ReadMesswerteButton,   SetupToolButton, ToolButton3};
    for (QWidget* w : held)
        w->setEnabled(false);
    TDownloadRequest request;
    request.Nennspannung = FNennspannung;
    request.TestName = TestNameEdit->text();
    FSession.RequestDownload(request);
}

void TMainForm::DownloadProgress(int position)
{
    ProgressBar->setValue(position);
}

void TMainForm::DownloadFinished(const QStringList& lines, const QString& testName)
{
    DownloadEnded();
    NeedWindows();
    if (!FMesswertForm)
        return;
    // With the session on its own thread the window stays responsive while the text fills in.
    FMesswertForm->SetMeasurementText(lines, testName, FSession.thread() != thread());
    // The recording on the PC next to the tester's memory: which of the two to trust. The
    // window opens at once; the note follows when the check is done.
    FMesswertForm->SetAgreementText(QString());
    const int generation = ++FAgreementGeneration;
    if (std::function<QString()> check = FAgreementCheck ? FAgreementCheck(lines) : nullptr) {
        auto promise = std::make_shared<QPromise<QString>>();
        auto* watcher = new QFutureWatcher<QString>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
            watcher->deleteLater();
            if (generation == FAgreementGeneration && FMesswertForm && watcher->future().resultCount() > 0)
                FMesswertForm->SetAgreementText(watcher->result());
        });
        watcher->setFuture(promise->future());
        AgreementPool().start([promise, check = std::move(check)] {
            promise->start();
            try {
                promise->addResult(check());
            } catch (const std::exception& e) { // a file that went away meanwhile, say
                promise->addResult(QString::fromUtf8(e.what()));
            }
            promise->finish();
        });
    }
    FMesswertForm->show();
    FMesswertForm->raise();
    FMesswertForm->activateWindow();
}

void TMainForm::DownloadEnded()
{
    if (!FDownloadRunning)
        return;
    FDownloadRunning = false;
    ProgressBar->hide();
    QApplication::restoreOverrideCursor();
    // The next tick sets the buttons of the test state again; these two it does not touch.
    ToolButton3->setEnabled(true);
    TestParameterGroupBox->setEnabled(FLastElapsed == 0);
    SetupToolButton->setEnabled(FLastElapsed == 0);
}
