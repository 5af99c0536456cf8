#include "remote/comport.h"

#include "base/error.h"
#include "remote/linereader.h"
#include "support/pseudoterminal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QByteArray receive(ComPort &port, qsizetype size)
{
    QIODevice *device = port.device();
    QSignalSpy readyRead(device, &QIODevice::readyRead);
    QByteArray bytes = device->readAll();
    while (bytes.size() < size && readyRead.wait(5000))
        bytes += device->readAll();
    return bytes;
}

} // namespace

class TestComPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheLineSettingsAndCarriesBytesBothWays();
    void openingAgainKeepsTheSameNumberAndSwitchesToAnother();
    void portThatCannotBeOpenedThrowsAndStaysClosed();
    void sendingOnAClosedPortThrows();
    void vanishedPortIsReportedOnceClosedAndComesBack();
    void portLostWhileALineIsHandledRaisesNoFurtherError();
};

void TestComPort::opensWithTheLineSettingsAndCarriesBytesBothWays()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    ComPort port;
    // The pseudo-terminal refuses DTR and RTS; that must not count as a failed open.
    port.open(4, pty.slavePath());
    QVERIFY(port.isOpen());
    QCOMPARE(port.comNumber(), 4);

    const auto *serial = qobject_cast<QSerialPort *>(port.device());
    QVERIFY(serial);
    QCOMPARE(serial->baudRate(), 9600);
    QCOMPARE(serial->dataBits(), QSerialPort::Data8);
    QCOMPARE(serial->parity(), QSerialPort::NoParity);
    QCOMPARE(serial->stopBits(), QSerialPort::OneStop);
    QCOMPARE(serial->flowControl(), QSerialPort::NoFlowControl);

    port.putString("OK\r\n");
    QCOMPARE(pty.read(4), QByteArray("OK\r\n"));
    QVERIFY(pty.write("CPU\r\n"));
    QCOMPARE(receive(port, 5), QByteArray("CPU\r\n"));

    port.close();
    QVERIFY(!port.isOpen());
    QCOMPARE(port.comNumber(), 0);
}

void TestComPort::openingAgainKeepsTheSameNumberAndSwitchesToAnother()
{
    PseudoTerminal first, second;
    QVERIFY(first.isValid() && second.isValid());
    ComPort port;
    port.open(4, first.slavePath());
    port.open(4, second.slavePath());
    port.putString("A\r\n");
    QCOMPARE(first.read(3), QByteArray("A\r\n"));

    port.open(5, second.slavePath());
    QCOMPARE(port.comNumber(), 5);
    port.putString("B\r\n");
    QCOMPARE(second.read(3), QByteArray("B\r\n"));
}

void TestComPort::portThatCannotBeOpenedThrowsAndStaysClosed()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    ComPort port;
    port.open(4, pty.slavePath());
    QVERIFY_THROWS_EXCEPTION(Error, port.open(6, dir.filePath("ttyMissing")));
    QVERIFY(!port.isOpen());
}

void TestComPort::sendingOnAClosedPortThrows()
{
    ComPort port;
    QVERIFY_THROWS_EXCEPTION(Error, port.putString("OK\r\n"));
}

void TestComPort::vanishedPortIsReportedOnceClosedAndComesBack()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyCOM7");
    auto first = std::make_unique<PseudoTerminal>();
    QVERIFY(first->isValid());
    QVERIFY(QFile::link(first->slavePath(), link));

    ComPort port;
    QSignalSpy lost(&port, &ComPort::lost);
    port.open(7, link);
    first->closeMaster();
    QVERIFY(lost.wait(5000));
    QVERIFY(!port.isOpen());
    QVERIFY(lost.first().first().toString().startsWith("COM7: "));

    // The driver keeps failing a hung-up line for as long as it is open; nothing may spin now.
    const qint64 cpuBefore = processCpuMs();
    QVERIFY(!lost.wait(300));
    QVERIFY2(processCpuMs() - cpuBefore < 100, "busy after the port was lost");
    QCOMPARE(lost.count(), 1);
    port.putString("late reply\r\n");

    PseudoTerminal second;
    QVERIFY(second.isValid());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.slavePath(), link));
    port.close();
    port.open(7, link);
    QVERIFY(port.isOpen());
    QVERIFY(second.write("RD\r\n"));
    QCOMPARE(receive(port, 4), QByteArray("RD\r\n"));
    port.putString("OK\r\n");
    QCOMPARE(second.read(4), QByteArray("OK\r\n"));
    QCOMPARE(lost.count(), 1);
}

void TestComPort::portLostWhileALineIsHandledRaisesNoFurtherError()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    ComPort port;
    LineReader reader;
    reader.attach(port.device());
    QSignalSpy lost(&port, &ComPort::lost);
    QStringList errors;
    reader.setErrorHandler([&](const std::exception &e) { errors << errorMessage(e); });
    reader.setLineHandler([&](const QByteArray &) {
        // The far end goes away while the handler waits in an event loop (a PLC call, a dialog).
        pty.closeMaster();
        QVERIFY(lost.wait(5000));
        port.putString("OK\r\n");
    });
    port.open(3, pty.slavePath());
    reader.setEnabled(true);
    QVERIFY(pty.write("CPU\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(errors, QStringList{});
    QVERIFY(!port.isOpen());
    QVERIFY(!reader.isEnabled());
}

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
