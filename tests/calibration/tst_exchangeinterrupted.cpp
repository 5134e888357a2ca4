// Every exchange a button starts, with the tester gone in the middle of it: the failure is
// reported at most, and the button works again once the tester is back.
#include "files/messwertform.h"
#include "tests/calibration/calibbench.h"
#include <QPushButton>
#include <QTest>
#include <QToolButton>

class TstExchangeInterrupted : public QObject {
    Q_OBJECT
private slots:
    void buttonWorksAgain_data();
    void buttonWorksAgain();
};

void TstExchangeInterrupted::buttonWorksAgain_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("frame"); // the first frame of the button's exchange
    QTest::newRow("Über LT604...") << "about" << Protocol::Version;
    QTest::newRow("Download") << "download" << Protocol::Download;
    QTest::newRow("Parameter senden") << "send" << Protocol::WriteParamsHead;
    QTest::newRow("Parameter lesen") << "read" << Protocol::ReadParams;
    QTest::newRow("calibration window: reset") << "reset" << Protocol::FullReset;
}

void TstExchangeInterrupted::buttonWorksAgain()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, frame);
    TBench b;
    b.versionReply = QByteArray(1, char(0x21));
    b.copyrightReply = QByteArray(56, 'z');
    b.poll(0);
    QVERIFY(b.main->TesterResponds());

    bool aboutShown = false;
    const auto press = [&] {
        aboutShown = false;
        if (button == "about") {
            TAbout_Form* about = b.about;
            QTimer::singleShot(0, about, [&aboutShown, about] {
                aboutShown = about->isVisible();
                if (about->isVisible())
                    about->ExitButton->click();
            });
            b.main->ToolButton3->click(); // the modal window blocks until "Fertig"
            QTest::qWait(0);
        } else if (button == "download") {
            b.main->ReadMesswerteButtonClick();
        } else if (button == "send") {
            b.main->SendParameterButtonClick();
        } else if (button == "reset") {
            b.kalib->ResetParameterButtonClick();
        } else {
            b.main->ReadParameterButtonClick();
        }
    };

    // The tester goes away during the exchange's first wait.
    bool vanished = false;
    b.sleeper.hook = [&](int) {
        if (!vanished) {
            vanished = true;
            b.port.vanish();
        }
    };
    b.port.forget();
    press();
    QVERIFY(vanished);
    QVERIFY(b.port.events.contains(frame));
    QVERIFY(!aboutShown);
    QVERIFY(!b.main->TesterResponds());
    b.sleeper.hook = nullptr;
    if (b.shell->MesswertForm->isVisible())
        b.shell->MesswertForm->hide();

    // Back: the retry opens the port, the next poll hears the tester.
    b.shell->Session->RetryTick();
    b.poll(0);
    QVERIFY(b.main->TesterResponds());
    b.port.forget();
    press();
    QVERIFY2(b.port.events.contains(frame), qPrintable(button));
    if (button == "about")
        QVERIFY(aboutShown);
    if (button == "download")
        QTRY_VERIFY(b.shell->MesswertForm->isVisible());
    // And once more: nothing is left waiting.
    if (b.shell->MesswertForm->isVisible())
        b.shell->MesswertForm->hide();
    b.port.forget();
    press();
    QVERIFY2(b.port.events.contains(frame), qPrintable(button));
}

QTEST_MAIN(TstExchangeInterrupted)
#include "tst_exchangeinterrupted.moc"
