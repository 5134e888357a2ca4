// "Über LT604...": the two firmware queries on the in-memory port and the information window.
#include "tests/calibration/calibbench.h"
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Checks the information window of the main form and the two queries that fill it, with a
// recording port, sleeper and dialogs in a TBench. init builds a new bench for each test and data
// row, so recorded traffic and stored texts start fresh. Three tests go through clickInformation,
// which presses the real button, reads the window while it is open and closes it; they then
// compare the result with what the bench recorded. The design and closing tests work on the window
// directly.
class TstAboutForm : public QObject {
    Q_OBJECT
private slots:
    void init() { b = std::make_unique<TBench>(); }
    void cleanup()
    {
        // A failed check returns from its test at once and can leave the window open, as in
        // closing; it is closed while the bench still exists.
        if (b && b->about->isVisible())
            b->about->done(QDialog::Rejected);
        b.reset();
    }

    void design();
    void query_data();
    void query();
    void testerNotResponding();
    void serialErrorShowsNoWindow();
    void closing_data();
    void closing();

private:
    struct TShown {
        bool visible = false;
        QString label;
    };
    // Clicks "Über LT604..." and reads the window while it is open, then closes it.
    TShown clickInformation();
    std::unique_ptr<TBench> b;
};

TstAboutForm::TShown TstAboutForm::clickInformation()
{
    TShown shown;
    TAbout_Form* about = b->about;
    // The shot is queued before the click because the click does not return while the window is
    // open: it fires in the window's own event loop, reads the state and clicks the exit button.
    // It writes to the local shown by reference, so it has to run before this function returns.
    QTimer::singleShot(0, about, [&shown, about] {
        shown.visible = about->isVisible() && about->isModal();
        shown.label = about->FirmwareCopyrightLabel->text();
        if (about->isVisible())
            about->ExitButton->click();
    });
    b->main->ToolButton3->click(); // the modal window blocks until "Fertig"
    QTest::qWait(0);               // the single shot has run even when no window opened
    return shown;
}

void TstAboutForm::design()
{
    TAbout_Form* a = b->about;
    QCOMPARE(a->windowTitle(), QStringLiteral("Über LT604"));
    QCOMPARE(a->size(), QSize(345, 246));
    QVERIFY(a->isModal());
    QCOMPARE(a->Image1->size(), QSize(171, 227));
    QCOMPARE(a->Image1->pixmap().deviceIndependentSize().toSize(), QSize(171, 227));
    QCOMPARE(a->FirmwareCopyrightLabel->text(), QStringLiteral("Copyrightinformationen"));
    QVERIFY(a->FirmwareCopyrightLabel->font().bold());
    QVERIFY(a->Memo1->isReadOnly());
    QVERIFY(a->Memo1->toPlainText().contains(QStringLiteral("LT604-Team")));
    QCOMPARE(a->ExitButton->text(), QStringLiteral("Fertig"));
    QVERIFY(a->ExitButton->font().bold());
    for (QWidget* w :
         {static_cast<QWidget*>(a->Image1), static_cast<QWidget*>(a->Memo1), static_cast<QWidget*>(a->ExitButton)})
        QVERIFY(!w->accessibleName().isEmpty());
    // The copyright label is read as the text it shows, its purpose as description.
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(a->FirmwareCopyrightLabel);
    QVERIFY(label);
    QCOMPARE(label->text(QAccessible::Name), a->FirmwareCopyrightLabel->text());
    QCOMPARE(label->text(QAccessible::Description), QStringLiteral("Copyrightinformationen des Akkutesters"));
}

void TstAboutForm::query_data()
{
    QTest::addColumn<QByteArray>("versionReply");
    QTest::addColumn<QByteArray>("copyrightReply");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("label");
    const QByteArray text = QByteArray("LT604\0Firmware\0(C)\0Team", 24) + QByteArray(32, '\0');
    const QString shown = QStringLiteral("LT604 Firmware (C) Team") + QString(33, QLatin1Char(' '));
    // The version byte holds two 4-bit numbers, each written in decimal: 0x21 gives 2.1, and 0x1A
    // gives 1.10 because its low half is 10.
    QTest::newRow("0x21 and a text") << QByteArray("\x21", 1) << text << "2.1" << shown;
    QTest::newRow("0x1A") << QByteArray("\x1A", 1) << text << "1.10" << shown;
    QTest::newRow("no reply") << QByteArray() << QByteArray() << "?.?"
                              << "kein Akkutester angeschlossen!";
    QTest::newRow("short text") << QByteArray("\x15", 1) << QByteArray("abc") << "1.5"
                                << QStringLiteral("abc") + QString(53, QLatin1Char(' '));
}

void TstAboutForm::query()
{
    QFETCH(QByteArray, versionReply);
    QFETCH(QByteArray, copyrightReply);
    QFETCH(QString, version);
    QFETCH(QString, label);
    b->versionReply = versionReply;
    b->copyrightReply = copyrightReply;
    const TShown shown = clickInformation();
    QVERIFY(shown.visible);
    QCOMPARE(shown.label, label);
    QCOMPARE(b->about->FirmwareVersion(), version);
    QCOMPARE(b->about->FirmwareCopyright(), label);
    QCOMPARE(b->port.events, (QList<QByteArray>{"CLEAR", "$V*", "CLEAR", "$C*"}));
    QCOMPARE(b->port.readRequests, (QList<int>{1, 56}));
    QCOMPARE(b->sleeper.sleeps, (QList<int>{20, 200, 20}));
    QVERIFY(b->main->TesterResponds()); // neither exchange changes it
    QVERIFY(b->dialogs.reports.isEmpty());
    QVERIFY(!b->about->isVisible());
}

void TstAboutForm::testerNotResponding()
{
    b->setResponding(false);
    TShown shown = clickInformation();
    QVERIFY(shown.visible);
    // No text has been queried in this new bench, so the label is empty; opening the window
    // replaces the placeholder that design finds.
    QCOMPARE(shown.label, QString());
    QVERIFY(b->port.events.isEmpty());

    // The text of the last query stays.
    b->setResponding(true);
    b->copyrightReply = QByteArray(56, 'z');
    clickInformation();
    b->setResponding(false);
    b->port.forget();
    shown = clickInformation();
    QVERIFY(shown.visible);
    QCOMPARE(shown.label, QString(56, QLatin1Char('z')));
    QVERIFY(b->port.events.isEmpty());
}

void TstAboutForm::serialErrorShowsNoWindow()
{
    b->port.failRead = true;
    const TShown shown = clickInformation();
    QVERIFY(!shown.visible);
    QCOMPARE(b->dialogs.reports.size(), 1);
    QVERIFY(b->main->TesterResponds());
}

void TstAboutForm::closing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Fertig") << false;
    QTest::newRow("Escape") << true;
}

void TstAboutForm::closing()
{
    QFETCH(bool, escape);
    TAbout_Form* a = b->about;
    // open returns at once, unlike the click on the toolbar button, so the test itself can act on
    // the window.
    a->open();
    QVERIFY(QTest::qWaitForWindowExposed(a));
    if (escape)
        QTest::keyClick(a, Qt::Key_Escape);
    else
        a->ExitButton->click();
    QVERIFY(!a->isVisible());
}

QTEST_MAIN(TstAboutForm)
#include "tst_aboutform.moc"
