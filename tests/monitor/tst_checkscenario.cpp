#include "comments/commenttablemodel.h"
#include "monitor/checkcontroller.h"
#include "monitor/checkpage.h"
#include "monitor/monitorfeatures.h"
#include "plc/simulatedplc.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "speech/speechvoice.h"
#include "support/heldvoice.h"
#include "support/monitorfixture.h"
#include "support/plcsim.h"
#include "support/pseudoterminal.h"
#include "ui_Unit4.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

// A whole guided check as an engineer with a handheld runs it at the machine, against plcsim: 16 inputs,
// two pairs of crossed wires, a point confirmed while still held, a remark with a pass, a look at another
// station halfway, and a sensor passed while the voice is still speaking. The check's file and its report
// say for every point what happened.
class TestCheckScenario : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { releaseSpeechVoice(); }
    void aGuidedCheckAtTheMachine();
};

void TestCheckScenario::aGuidedCheckAtTheMachine()
{
    PlcSim sim({QStringLiteral("--scenario"), QStringLiteral("None")});
    QVERIFY(sim.port() != 0);
    const auto voice = std::make_shared<HeldVoice::Log>();
    installSpeechVoice(std::make_unique<HeldVoice>(voice));
    MonitorFixture f;
    PseudoTerminal handheld;
    QVERIFY(handheld.isValid());
    QVERIFY(QFile::link(handheld.slavePath(), f.path("com1")));
    f.writeSettings("[Station0]\nKind=SLMP\nHost=127.0.0.1\nPort=" + QByteArray::number(sim.port()) +
                    "\n[Station1]\nKind=Simulator\nScenario=None\n[Check]\nHandheld=1\n[Ports]\nCOM1=" +
                    f.path("com1").toUtf8() + "\n[COM]\nPortNo=COM1.\n");
    TForm4 &form = f.open();
    CheckController &check = *form.features().check;
    CheckPage &page = *check.page();
    form.xComments().setRowCountWithHeader(17);
    for (int n = 0; n < 16; ++n) {
        form.xComments().setCell(n + 1, 0, QStringLiteral("X%1").arg(n, 3, 8, QLatin1Char('0')));
        if (n != 7) form.xComments().setCell(n + 1, 1, QStringLiteral("センサ %1").arg(n));
    }
    const auto open = [&](int station) {
        form.ui->ComboBox3->setCurrentIndex(station);
        form.Button5Click();
        form.Timer1Timer();
    };
    const auto set = [&](const QString &device, int level) {
        QCOMPARE(sim.command("set " + device.toLatin1() + ' ' + QByteArray::number(level)), QByteArray("OK"));
        form.Timer1Timer();
    };
    const auto ask = [&](const QByteArray &line) {
        form.ui->Edit7->clear();
        handheld.write(line + "\r\n");
        if (!QTest::qWaitFor([&] { return !form.ui->Edit7->text().isEmpty(); })) return QByteArray("(none)");
        return handheld.readLines(1).value(0).trimmed();
    };
    open(0);
    page.setOperatorName(QStringLiteral("山田"));
    page.setGuided(true);
    page.setScope(2);
    page.setRange(QStringLiteral("X000"), QStringLiteral("X017"));
    page.startButton->click();
    QCOMPARE(check.session()->points().size(), 16);
    form.Timer1Timer();

    // Whose sensor moves which bit: X12 and X13 swapped, X15 and X16 too.
    const QHash<QString, QString> wiredTo = {
        {"X012", "X013"}, {"X013", "X012"}, {"X015", "X016"}, {"X016", "X015"}};
    for (int due = check.session()->expected(); due >= 0; due = check.session()->expected()) {
        const QString device = check.session()->points()[due].device;
        const QString moved = wiredTo.value(device, device);
        if (device == u"X003") {
            // Confirmed while the button is still held, then let go.
            set(moved, 1);
            set(moved, 0);
            set(moved, 1);
            QCOMPARE(ask("OK"), QByteArray("OK X003"));
            set(moved, 0);
            continue;
        }
        if (device == u"X010") {
            // The voice is still saying the first change when the sensor is passed for one tick.
            form.ui->CheckBox2->setChecked(true);
            set(moved, 1);
            QVERIFY(voice->started.tryAcquire(1, 10000));
            set(moved, 0);
            QCOMPARE(voice->finish.available(), 0);
            QCOMPARE(check.session()->points()[due].status, PointStatus::SeenOnOff);
            voice->finish.release(2);
            QVERIFY(voice->started.tryAcquire(1, 10000));
            form.ui->CheckBox2->setChecked(false);
        } else {
            set(moved, 1);
            set(moved, 0);
        }
        if (device == u"X005") {
            page.setRemark(QStringLiteral("端子 TB2 増し締め"));
            page.passButton->click();
        } else if (wiredTo.contains(device)) {
            QCOMPARE(ask("NG crossed with " + moved.toLatin1()), "OK " + device.toLatin1());
        } else {
            QCOMPARE(ask("OK"), "OK " + device.toLatin1());
        }
        if (device == u"X007") {
            // A look at another station: the check waits and records nothing of it.
            open(1);
            QVERIFY(check.isPaused());
            QCOMPARE(f.plc(1).setDevice("X11", 1), 0);
            form.Timer1Timer();
            QCOMPARE(f.plc(1).setDevice("X11", 0), 0);
            form.Timer1Timer();
            open(0);
            QVERIFY(!check.isPaused());
            QCOMPARE(check.session()->points()[9].onCount, 0);
        }
    }
    QVERIFY(check.session()->isComplete());
    voice->finish.release(100); // nothing is left waiting for the voice when the window goes
    f.dialogs->answers = {true};
    page.closeButton->click();
    QVERIFY(check.session()->isClosed());

    // The file and the report, point by point.
    const QStringList files = QDir(f.checkFolder()).entryList({QStringLiteral("*.check")});
    QCOMPARE(files.size(), 1);
    const QString path = f.checkFolder() + u'/' + files.first();
    const std::unique_ptr<CheckSession> read = CheckFile::load(path);
    QCOMPARE(read->points(), check.session()->points());
    QProcess report;
    report.start(PlcSim::toolPath("corvessa-report"), {path, QStringLiteral("--csv"), f.path("check.csv"),
                                                       QStringLiteral("--pdf"), f.path("check.pdf")});
    QVERIFY(report.waitForFinished(60000));
    QCOMPARE(report.exitCode(), 0);
    QFile csv(f.path("check.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QStringList rows = QString::fromUtf8(csv.readAll()).remove(u'\uFEFF').split(QStringLiteral("\r\n"));
    rows.removeFirst();
    rows.removeAll(QString());
    QStringList expected;
    for (int n = 0; n < 16; ++n) {
        const QString device = QStringLiteral("X%1").arg(n, 3, 8, QLatin1Char('0'));
        const bool crossed = wiredTo.contains(device);
        const QString flags = crossed  ? QStringLiteral("unexpected")
                              : n == 7 ? QStringLiteral("no comment")
                                       : "";
        const QString remark = device == u"X005" ? QStringLiteral("端子 TB2 増し締め")
                               : crossed         ? "crossed with " + wiredTo[device]
                                                 : QString();
        // A crossed point was seen when its partner's sensor moved it.
        const int times = device == u"X003" ? 2 : 1;
        expected.append(QStringList{device, crossed ? "fail" : "pass", QString::number(times),
                                    QString::number(times), flags, remark}
                            .join(u'|'));
    }
    QStringList got;
    for (const QString &row : std::as_const(rows)) {
        const QStringList c = row.split(u',');
        QVERIFY2(c.size() >= 12, qPrintable(row));
        got.append(QStringList{c[0], c[3], c[7], c[8], c[10], c[11]}.join(u'|'));
    }
    QCOMPARE(got, expected);
}

QTEST_MAIN(TestCheckScenario)
#include "tst_checkscenario.moc"
