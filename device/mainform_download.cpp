// Main window: the stored-data download ("Download").
#include "device/downloadtext.h"
#include "device/protocol.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <exception>

namespace {
// Puts the normal cursor back however the download ends.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
} // namespace

void TMainForm::ReadMesswerteButtonClick()
{
    if (!FTesterResponds || !FMesswertForm || FMesswertForm->isVisible())
        return;
    const TBusyCursor busy;

    TRecordStore store = ZeroedRecordStore();
    ProgressBar->setValue(0);
    ProgressBar->show();

    try {
        ComPort.clear();
        ComPort.write(Protocol::Download);
        Sleeper.sleep(Protocol::DownloadWait);
        const uint16_t announced = DecodeRecordCount(ComPort.read(2));
        const uint8_t interval = DecodeStorageInterval(ComPort.read(1));
        // Never more than the store holds, whatever the tester announces.
        const uint32_t n = RecordsToRead(announced);

        for (const int position : DownloadProgressPositions(n)) {
            Sleeper.sleep(DownloadStepWait);
            ProgressBar->setValue(position);
            ProgressBar->repaint(); // the event loop does not run during the download
        }
        ProgressBar->hide();

        if (n > 0)
            FillRecordStore(store, ComPort.read(int(n) * StoredRecordSize));

        TDownloadHeader header;
        header.Block = FBlock;
        header.Nennspannung = FNennspannung;
        header.TestName = TestNameEdit->text();
        FMesswertForm->SetMeasurementText(BuildDownloadText(header, announced, interval, store), header.TestName);
        FMesswertForm->show();
        FMesswertForm->raise();
        FMesswertForm->activateWindow();
    } catch (const std::exception&) {
        // A failed exchange ends the download without a message; the window stays hidden.
        ProgressBar->hide();
    }
}
