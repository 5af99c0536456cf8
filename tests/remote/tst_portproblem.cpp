#include "remote/portproblem.h"
#include "settings/portmap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PortOpenFailure::State)

namespace {

// Expected only where the port is missing and no denied device was found; a denied or busy port
// gets no such reassurance.
const QString kMonitoringGoesOn =
    QStringLiteral("PLC の監視は動きます。使えないのはハンディターミナルだけです。");
const QString kNotChosen = QStringLiteral("COM ポートが選ばれていません。");

} // namespace

class TestPortProblem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureIsToldInPlainWords_data();
    void failureIsToldInPlainWords();
    void devicesAreLookedAtNotOpened();
    void deviceThisUserMayNotOpenIsFoundWhenNothingWasChosen();
};

void TestPortProblem::failureIsToldInPlainWords_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<PortOpenFailure::State>("state");
    QTest::addColumn<QString>("deniedPath");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("expected");
    using S = PortOpenFailure::State;
    // The advice names both the user and the group, so it is expected only in rows that have a
    // group.
    const QString join =
        "ユーザー op を dialout グループに入れ（sudo adduser op dialout）、ログインし直してください。";

    QTest::newRow("chosen, this user may not open it")
        << true << S::Denied << ""
        << "dialout"
        << "COM3 (/dev/ttyUSB2) を開く権限がありません。" + join;
    // With an empty group, joining one would not help, so the text stops after the missing
    // permission.
    QTest::newRow("chosen, nobody but its owner may open it")
        << true << S::Denied << ""
        << ""
        << "COM3 (/dev/ttyUSB2) を開く権限がありません。";
    QTest::newRow("chosen adapter unplugged")
        << true << S::Missing << ""
        << ""
        << "COM3 (/dev/ttyUSB2) がありません（アダプタが抜けていませんか）。" + kMonitoringGoesOn;
    // For a port that is present, the driver's own message is passed on unchanged, and nothing is
    // added to it.
    QTest::newRow("chosen, busy") << true << S::Present << ""
                                  << ""
                                  << "COM3 (/dev/ttyUSB2): Device or resource busy";
    QTest::newRow("nothing chosen, no port at all")
        << false << S::Missing << ""
        << "" << kNotChosen + "既定の COM3 (/dev/ttyUSB2) もありません。" + kMonitoringGoesOn;
    // The default port is missing, but another device exists that this user may not open. That
    // device is named, and the advice on the group takes the place of the sentence about
    // monitoring.
    QTest::newRow("nothing chosen, an adapter this user may not open")
        << false << S::Missing << "/dev/ttyUSB0"
        << "dialout"
        << kNotChosen +
               "既定の COM3 (/dev/ttyUSB2) もありません。/dev/ttyUSB0 はありますが、開く権限がありません。" +
               join;
    QTest::newRow("nothing chosen, default port denied")
        << false << S::Denied << ""
        << "dialout" << kNotChosen + "COM3 (/dev/ttyUSB2) を開く権限がありません。" + join;
    QTest::newRow("nothing chosen, default port busy")
        << false << S::Present << ""
        << "" << kNotChosen + "COM3 (/dev/ttyUSB2): Device or resource busy";
}

void TestPortProblem::failureIsToldInPlainWords()
{
    QFETCH(bool, chosen);
    QFETCH(PortOpenFailure::State, state);
    QFETCH(QString, deniedPath);
    QFETCH(QString, group);
    QFETCH(QString, expected);
    PortOpenFailure f;
    f.chosen = chosen;
    f.comNumber = 3;
    f.devicePath = "/dev/ttyUSB2";
    f.state = state;
    // Set for every row, though only the Present rows expect it; the exact comparison shows that
    // it does not leak into the other texts.
    f.driverError = "COM3 (/dev/ttyUSB2): Device or resource busy";
    f.deniedPath = deniedPath;
    f.group = group;
    f.user = "op";
    QCOMPARE(describePortOpenFailure(f), expected);
}

void TestPortProblem::devicesAreLookedAtNotOpened()
{
    QTemporaryDir dir;
    // The three entries cover three cases: a path that exists, one that does not because the
    // directory is new and empty, and an empty one.
    const PortMap ports({{"COM1", "/dev/null"}, {"COM2", dir.filePath("ttyUSB1")}, {"COM3", ""}});
    QCOMPARE(portOpenProblem(true, 1, ports, "COM1 (/dev/null): Inappropriate ioctl for device"),
             QString("COM1 (/dev/null): Inappropriate ioctl for device"));
    // The driver text "ignored" must not show up, because a missing file is explained in the
    // program's own words.
    QCOMPARE(portOpenProblem(true, 2, ports, "ignored"),
             QString("COM2 (%1) がありません（アダプタが抜けていませんか）。").arg(dir.filePath("ttyUSB1")) +
                 kMonitoringGoesOn);
    // Without a path, the name stands alone, with no empty parentheses after it.
    QVERIFY(portOpenProblem(true, 3, ports, "ignored").startsWith("COM3 がありません"));
}

void TestPortProblem::deviceThisUserMayNotOpenIsFoundWhenNothingWasChosen()
{
    QTemporaryDir dir;
    const QString locked = dir.filePath("ttyUSB0");
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions({}));
    // Permission bits do not stop root, so the denied state cannot be produced under that account
    // and the test is skipped.
    if (file.open(QIODevice::ReadWrite)) QSKIP("root may open any device");

    QList<QPair<QString, QString>> section;
    // Every port gets an entry, and only COM7 points to a file that exists. Asking for COM4 below
    // therefore finds it only if the other ports in the map are looked at too.
    for (int n = 1; n <= PortMap::kPortCount; ++n)
        section.append({QString("COM%1").arg(n), n == 7 ? locked : dir.filePath("none")});
    const QString text = portOpenProblem(false, 4, PortMap(section), "ignored");
    QVERIFY2(text.contains(locked + " はありますが、開く権限がありません。"), qPrintable(text));
    QVERIFY2(!text.contains(kMonitoringGoesOn), qPrintable(text));
    // Chosen, the same device is named as the port that could not be opened.
    QVERIFY(portOpenProblem(true, 7, PortMap(section), "ignored")
                .startsWith(QString("COM7 (%1) を開く権限").arg(locked)));
}

QTEST_GUILESS_MAIN(TestPortProblem)
#include "tst_portproblem.moc"
