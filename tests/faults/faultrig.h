#pragma once
// The rig of the fault tests: the simulated tester on a pseudo-terminal, the real serial
// port and sleeper, the program's five windows and scripted dialogs, plus the probes the
// fault tests share (state of the editor, values shown, CPU time of the event loop).
#include "app/shell.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simprocess.h"
#include "tests/support/simrig.h"
#include "widgets/displaywidgets.h"
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <memory>
#include <sys/resource.h>

inline const QString NoReply = QStringLiteral("LT604 antwortet nicht...");
inline const QString NotConnected = QStringLiteral("Nicht verbunden");

class TFaultRig : public TSimRig {
public:
    using TSimRig::TSimRig;

    // The poll has shown the tester's values: it answers and a live reply has arrived.
    bool answering() const
    {
        return m && m->TesterResponds() && m->StatusText(1).isEmpty() &&
               m->StatusText(2) == QStringLiteral("Verbunden mit ") + sim.linkPath() &&
               m->ZeitLED->text() == QStringLiteral("00:00:00") && m->SpannungLED->text() != QStringLiteral("  0.000V");
    }

    // Arms a "vanish-on" of the simulator; true once it has confirmed.
    bool arm(const QString& line)
    {
        return sim.query(line, QStringLiteral("ARMED "))
            .startsWith(QStringLiteral("ARMED ") + line.section(QLatin1Char(' '), 1, 1));
    }

    // The tester's voltage in mV from its "state" line; -1 when there is none.
    int simVoltage()
    {
        const QString state = sim.query(QStringLiteral("state"), QStringLiteral("STATE "));
        const QRegularExpressionMatch u = QRegularExpression(QStringLiteral(" U=(\\d+) ")).match(state);
        return u.hasMatch() ? u.captured(1).toInt() : -1;
    }

    // How often the simulator has received exactly this frame (hex text, "24 72 2A").
    int framesReceived(const QString& hex) { return int(sim.received().count(hex)); }

    bool noMessages() const { return dialogs.errors.isEmpty() && dialogs.reports.isEmpty(); }
    QString messages() const { return (dialogs.errors + dialogs.reports).join(QLatin1String(" / ")); }
};

// The voltage the main window shows, in mV ("  5.680V" -> 5680); -1 when it is no number.
inline int ShownVoltage(const TMainForm& m)
{
    QString text = m.SpannungLED->text().trimmed();
    if (!text.endsWith(QLatin1Char('V')))
        return -1;
    text.chop(1);
    bool ok = false;
    const double volts = text.toDouble(&ok);
    return ok ? int(std::lround(volts * 1000)) : -1;
}

// What the parameter editor shows, control by control.
inline QStringList EditorState(const TMainForm& m)
{
    return {
        QStringLiteral("name=") + m.TestNameEdit->text(),
        QStringLiteral("typ=") + QString::number(m.BatterietypComboBox->currentIndex()),
        QStringLiteral("zellen=") + m.ZellenzahlEdit->text(),
        QStringLiteral("nenn=") + m.NominalspannungEdit->text(),
        QStringLiteral("kap=") + m.KapazitaetEdit->text(),
        QStringLiteral("ende=") + m.EntladespannungEdit->text(),
        QStringLiteral("modus=") + QString::number(m.TestmodusComboBox->currentIndex()),
        QStringLiteral("I=") + m.TestparameterIEdit->text(),
        QStringLiteral("P=") + m.TestparameterPEdit->text(),
        QStringLiteral("R=") + m.TestparameterREdit->text(),
        QStringLiteral("maxP=") + m.MaxPEdit->text(),
        QStringLiteral("maxI=") + m.MaxIEdit->text(),
        QStringLiteral("intervall=") + m.IntervallSpinEdit->text(),
        QStringLiteral("dauer=") + m.TestDauerSpinEdit->text(),
    };
}

// Controls of the editor that hold a value outside their range or show a text that is not
// their value; empty when all is well.
inline QStringList EditorOutOfRange(const TMainForm& m)
{
    QStringList bad;
    for (const QSpinBox* box : m.TestParameterGroupBox->findChildren<QSpinBox*>()) {
        bool ok = false;
        const int shown = box->locale().toInt(box->cleanText(), &ok);
        if (box->value() < box->minimum() || box->value() > box->maximum() || !ok || shown != box->value())
            bad << box->accessibleName() + QLatin1Char('=') + box->text();
    }
    for (const QDoubleSpinBox* box : m.TestParameterGroupBox->findChildren<QDoubleSpinBox*>()) {
        bool ok = false;
        const double shown = box->locale().toDouble(box->cleanText(), &ok);
        if (box->value() < box->minimum() || box->value() > box->maximum() || !ok ||
            std::abs(shown - box->value()) > 1e-9)
            bad << box->accessibleName() + QLatin1Char('=') + box->text();
    }
    for (const QComboBox* box : m.TestParameterGroupBox->findChildren<QComboBox*>()) {
        if (box->currentIndex() < -1 || box->currentIndex() >= box->count())
            bad << box->accessibleName() + QLatin1Char('=') + QString::number(box->currentIndex());
    }
    if (m.TestNameEdit->text().size() > m.TestNameEdit->maxLength())
        bad << QStringLiteral("name=") + m.TestNameEdit->text();
    return bad;
}

inline double CpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` of real time and returns the CPU time the process used
// meanwhile as a share of that time.
inline double CpuShareOfEventLoop(int ms)
{
    const double before = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (CpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}
