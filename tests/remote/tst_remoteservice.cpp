/*
 * Runs the monitor window against a pseudo-terminal and checks the replies and their effects on
 * the window and the simulated PLC. Each test starts with a new window fixture and a new terminal;
 * openWithPort() writes the settings, opens the window and presses the button that opens the port
 * and arms the reader. Requests written to the far end pass through the window's reader to its
 * command handling, and the replies are read back from the same terminal. The reader's clock is
 * m_now, so its time-out moves only when a test says so, while Timer1 runs in real time unless it
 * is switched off.
 */
#include "comments/commenttablemodel.h"
#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "support/pseudoterminal.h"
#include "ui_Unit4.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// A terminal on the far end of the serial line talks to the running monitor window.
class TestRemoteService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void requestsAreAnsweredAsTheProtocolSays_data();
    void requestsAreAnsweredAsTheProtocolSays();
    void readReportsTheLastChangesComment();
    void writeInvertsTheDeviceEachTime();
    void chooseSelectsTheBlockAfterAnsweringOk();
    void aBurstOfRequestsIsAnsweredInOrder();
    void silenceLongerThanTheTimeOutSwitchesTheServiceOff();
    void aVanishedPortIsReportedOnceAndComesBackWithPlcOpen();
    void anUnopenablePortIsReportedAndThePlcStillOpens_data();
    void anUnopenablePortIsReportedAndThePlcStillOpens();
    void anErrorInTheBlockSelectionEndsTheRequest();
    void aTerminalAskingEvery100msDoesNotStopPolling();
    void aTooLongLineIsAnsweredOnceAndTheNextRequestFollows();
    void aTerminalThatDoesNotReadIsHeldUpAndLosesNothing();

private:
    TForm4 &openWithPort();
    void pointPortAt(const PseudoTerminal &pty);
    QList<QByteArray> ask(const QByteArray &bytes, int replies = 1);

    std::unique_ptr<MonitorFixture> m_f;
    std::unique_ptr<PseudoTerminal> m_pty;
    qint64 m_now = 0;
};

void TestRemoteService::init()
{
    m_f = std::make_unique<MonitorFixture>();
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY(m_pty->isValid());
    // The link is made in the fixture's directory and has to exist before a test opens the window,
    // which looks the port up through it.
    pointPortAt(*m_pty);
    m_now = 0;
}

void TestRemoteService::cleanup()
{
    // The window goes first. If the terminal went first, the open port would vanish under the
    // window, which it reports as an error.
    m_f.reset();
    m_pty.reset();
}

void TestRemoteService::pointPortAt(const PseudoTerminal &pty)
{
    const QString link = m_f->path("com1");
    // The settings name this link and not the terminal, so a test can swap the terminal without
    // touching the settings. QFile::link does not replace an existing file, so the old link has to
    // be removed first.
    QFile::remove(link);
    QVERIFY(QFile::link(pty.slavePath(), link));
}

TForm4 &TestRemoteService::openWithPort()
{
    m_f->writeSettings("[Station0]\nScenario=None\n[Ports]\nCOM1=" + m_f->path("com1").toUtf8() +
                       "\n[COM]\nPortNo=COM1.\n");
    TForm4 &form = m_f->open();
    // The clock must be in place before Button5Click() arms the reader, or the first deadline
    // would be taken from the real time.
    form.ApdDataPacket1.setClock([this] { return m_now; });
    // QVERIFY cannot be used in a function that returns a value, so a broken setup ends the whole
    // run here.
    if (form.ui->ComboBox4->currentText() != "COM1.") qFatal("the pseudo-terminal is not in the port list");
    form.Button5Click();
    return form;
}

// The result may be shorter than asked for when replies fail to come. Tests that look at one reply
// use value(0), which then gives an empty array instead of reading past the end.
QList<QByteArray> TestRemoteService::ask(const QByteArray &bytes, int replies)
{
    if (!m_pty->write(bytes)) qFatal("cannot write to the pseudo-terminal");
    return m_pty->readLines(replies);
}

void TestRemoteService::requestsAreAnsweredAsTheProtocolSays_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("edit5");
    QTest::addColumn<bool>("timerAfter");
    // A report carries 64 hex digits: 32 for the current words and 32 for the previous ones, four
    // digits to a word.
    const QByteArray zeros(64, '0');
    QTest::newRow("CPU before the first tick")
        << false << QByteArrayList{"CPU\r\n"} << QByteArrayList{"\r\n"} << "" << true;
    QTest::newRow("CPU in pieces") << true << QByteArrayList{"C", "PU\r", "\n"}
                                   << QByteArrayList{"FX5U-32MR/ES\r\n"} << "FX5U-32MR/ES" << true;
    QTest::newRow("CPU with blanks") << true << QByteArrayList{"  CPU \t\r\n"}
                                     << QByteArrayList{"FX5U-32MR/ES\r\n"} << "FX5U-32MR/ES" << true;
    // The LF alone does not end the line, so this is a single request. It is handled as RD, and
    // the CPU after the LF gets no answer.
    QTest::newRow("RD LF CPU is one RD")
        << false << QByteArrayList{"RD\nCPU\r\n"} << QByteArrayList{zeros + " X 0000\r\n"}
        << QString(zeros + " X 0000") << true;
    QTest::newRow("two requests in one burst")
        << true << QByteArrayList{"CPU\r\nCPU\r\n"} << QByteArrayList{"FX5U-32MR/ES\r\n", "FX5U-32MR/ES\r\n"}
        << "FX5U-32MR/ES" << true;
    QTest::newRow("CR CR LF ends at the LF") << true << QByteArrayList{"CPU\r\r\n"}
                                             << QByteArrayList{"FX5U-32MR/ES\r\n"} << "FX5U-32MR/ES" << true;
    QTest::newRow("lower case") << false << QByteArrayList{"cpu\r\n"} << QByteArrayList{"??\r\n"} << ""
                                << false;
    QTest::newRow("CPUX") << false << QByteArrayList{"CPUX\r\n"} << QByteArrayList{"??\r\n"} << "" << false;
    QTest::newRow("empty line") << false << QByteArrayList{"\r\n"} << QByteArrayList{"??\r\n"} << "" << false;
    QTest::newRow("WR without a blank")
        << false << QByteArrayList{"WR Y10\r\n"} << QByteArrayList{"NG\r\n"} << "NG" << true;
    QTest::newRow("WR without a separator")
        << false << QByteArrayList{"WRY10 1\r\n"} << QByteArrayList{"NG\r\n"} << "NG" << true;
}

void TestRemoteService::requestsAreAnsweredAsTheProtocolSays()
{
    QFETCH(bool, tick);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, edit5);
    QFETCH(bool, timerAfter);
    TForm4 &form = openWithPort();
    // The CPU name is known only after a tick has read it, so rows that expect the name run one by
    // hand.
    if (tick) form.Timer1Timer();
    // The timer is stopped so that timerAfter can tell whether the request started it again.
    form.Timer1.setEnabled(false);
    for (const QByteArray &piece : pieces) {
        QVERIFY(m_pty->write(piece));
        // The wait runs the event loop, so the window sees each piece separately and not all of
        // them joined into one read.
        QTest::qWait(20);
    }
    QCOMPARE(m_pty->readLines(int(replies.size())), replies);
    QCOMPARE(m_pty->readFor(50), QByteArray());
    QCOMPARE(form.ui->Edit5->text(), edit5);
    QCOMPARE(form.Timer1.isEnabled(), timerAfter);
}

void TestRemoteService::readReportsTheLastChangesComment()
{
    TForm4 &form = openWithPort();
    form.xComments().setRowCountWithHeader(2);
    form.xComments().setCell(1, 0, "X0005");
    form.xComments().setCell(1, 1, QString::fromUtf8("非常停止ø"));
    m_f->plc().setDevice("X5", 1);
    form.Timer1Timer();
    // X5 is bit 5 of the first word, 0x20, hence "0020" followed by seven zero words.
    const QByteArray current = QByteArray("0020") + QByteArray(28, '0');
    QCOMPARE(ask("RD\r\n").value(0),
             current + QByteArray(32, '0') + " X 0000 " + QByteArray::fromHex("94f18fed92e28e7e") + "?\r\n");
    QCOMPARE(form.ui->Edit7->text(), QString("RD"));
    // The second report's halves are equal: the first one moved the words into the previous half.
    QCOMPARE(ask("RD\r\n").value(0).left(64), current + current);

    // The comment in a report comes from this field, so clearing it makes the report end after the
    // block number.
    form.ui->Edit3->clear();
    QCOMPARE(ask("RD 1\r\n").value(0), current + current + " X 0000\r\n");
}

void TestRemoteService::writeInvertsTheDeviceEachTime()
{
    TForm4 &form = openWithPort();
    qint32 value = -1;
    QCOMPARE(ask("WR Y10 1\r\n"), QByteArrayList{"ON\r\n"});
    QCOMPARE(m_f->plc().getDevice("Y10", value), 0);
    QCOMPARE(value, 1);
    // The same request switches the device off again, so the value in the request does not decide
    // the new state.
    QCOMPARE(ask("WR Y10 1\r\n"), QByteArrayList{"OFF\r\n"});
    QCOMPARE(m_f->plc().getDevice("Y10", value), 0);
    QCOMPARE(value, 0);
    m_f->plc().setDevice("D7", 5);
    QCOMPARE(ask("WR D7 x\r\n"), QByteArrayList{"OFF\r\n"});
    QCOMPARE(m_f->plc().getDevice("D7", value), 0);
    // 5 is 101 in binary and 4 is 100: only the lowest bit is inverted, and the reply names its
    // new state. The word is not cleared.
    QCOMPARE(value, 4);
    QCOMPARE(ask("WR  Y10 1\r\n"), QByteArrayList{"NG\r\n"}); // an empty device name
    QCOMPARE(form.ui->Edit5->text(), QString("NG"));
}

void TestRemoteService::chooseSelectsTheBlockAfterAnsweringOk()
{
    TForm4 &form = openWithPort();
    m_f->plc().setDevice("X0", 1);
    form.Timer1Timer();
    QCOMPARE(ask("CF X 20\r\n"), QByteArrayList{"OK\r\n"});
    // The number in the request is hexadecimal, so 20 means 32. Edit6 shows the same number in
    // octal, as 040.
    QCOMPARE(form.GB_DeviceStartNo, 32);
    QCOMPARE(form.ui->Edit6->text(), QString("X040"));
    QVERIFY(form.Timer1.isEnabled());
    // The words still come from the previous block until the next tick; the previous half is zero.
    QCOMPARE(ask("RD\r\n").value(0), "0001" + QByteArray(60, '0') + " X 0020\r\n");

    form.ui->CheckBox1->setChecked(false);
    // A number inside a block selects the block's start: 0x25 goes down to 0x20.
    QCOMPARE(ask("CF Y 25\r\n"), QByteArrayList{"OK\r\n"});
    QCOMPARE(std::pair(form.GB_DeviceHead, form.GB_DeviceStartNo), std::pair(QString("Y"), 0x20));
    // A lower-case y is not taken as Y; every head other than Y in these requests selects X. A
    // number that cannot be read, such as zz below, counts as 0.
    QCOMPARE(ask("CF y 40\r\n"), QByteArrayList{"OK\r\n"});
    QCOMPARE(std::pair(form.GB_DeviceHead, form.GB_DeviceStartNo), std::pair(QString("X"), 0x40));
    QCOMPARE(ask("CF Z zz\r\n"), QByteArrayList{"OK\r\n"});
    QCOMPARE(std::pair(form.GB_DeviceHead, form.GB_DeviceStartNo), std::pair(QString("X"), 0));
    QCOMPARE(ask("CF X 7FFFFFFF\r\n"), QByteArrayList{"OK\r\n"}); // beyond the list: its last block
    QCOMPARE(form.GB_DeviceStartNo, 0x1FE0);

    form.Timer1.setEnabled(false);
    // Without a blank before the number there is no reply at all, so ask() would wait in vain. The
    // restarted timer shows that the request has been handled, and the block stays as it was.
    QVERIFY(m_pty->write("CF X20\r\n"));
    QTRY_VERIFY(form.Timer1.isEnabled());
    QCOMPARE(m_pty->readFor(50), QByteArray());
    QCOMPARE(form.GB_DeviceStartNo, 0x1FE0);
}

void TestRemoteService::aBurstOfRequestsIsAnsweredInOrder()
{
    TForm4 &form = openWithPort();
    form.Timer1Timer();
    QList<QByteArray> expected, received;
    for (int chunk = 0; chunk < 10; ++chunk) {
        QByteArray burst;
        for (int i = 0; i < 100; ++i) {
            const bool cpu = i % 2 == 0;
            burst += cpu ? "CPU\r\n" : "WR Y7 1\r\n";
            // Each chunk holds 50 WR requests, so chunk * 50 + i / 2 is the running number of the
            // write. In chunk 1, i = 3 gives 51, which is odd, so Y7 goes OFF. One lost or doubled
            // request would shift all later answers.
            expected.append(cpu ? "FX5U-32MR/ES\r\n"
                                : ((chunk * 50 + i / 2) % 2 == 0 ? "ON\r\n" : "OFF\r\n"));
        }
        QVERIFY(m_pty->write(burst));
        received += m_pty->readLines(100);
    }
    QCOMPARE(received.size(), 1000);
    QCOMPARE(received, expected);
}

void TestRemoteService::silenceLongerThanTheTimeOutSwitchesTheServiceOff()
{
    TForm4 &form = openWithPort();
    QCOMPARE(ask("CPU\r\n"), QByteArrayList{"\r\n"});
    // The reader was armed again at 0 when the answer was done, so this is the last moment at
    // which it is still on.
    m_now += 27499;
    form.ApdDataPacket1.checkTimeOut();
    // The beginning of a request does not extend the time; only a handled line does.
    QVERIFY(m_pty->write("CP"));
    QTest::qWait(20);
    m_now += 1; // 27.5 s since the reader was armed again
    form.ApdDataPacket1.checkTimeOut();
    // These bytes would complete the request begun above and add another one. Both must go
    // unanswered, because the reader is off and has dropped its partial line.
    QVERIFY(m_pty->write("U\r\nCPU\r\n"));
    QCOMPARE(m_pty->readFor(200), QByteArray());

    form.Button5Click(); // the port stays open; the reader is armed again
    QCOMPARE(ask("CPU\r\n"), QByteArrayList{"\r\n"});
    QVERIFY(m_f->dialogs->messages.isEmpty());
}

void TestRemoteService::aVanishedPortIsReportedOnceAndComesBackWithPlcOpen()
{
    TForm4 &form = openWithPort();
    QCOMPARE(ask("CPU\r\n"), QByteArrayList{"\r\n"});
    m_pty->closeMaster();
    QTRY_COMPARE(m_f->dialogs->errors.size(), 1);
    QTRY_VERIFY(!form.ApdComPort1.isOpen());
    // A closed far end can go on raising errors on the port. This pause gives a second report time
    // to appear before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(m_f->dialogs->errors.size(), 1);

    m_pty = std::make_unique<PseudoTerminal>();
    // The new terminal may have another path, so the link is moved to it. The settings still name
    // the link, and pressing the buttons finds the port without restarting the window.
    pointPortAt(*m_pty);
    form.Button6Click();
    form.Button5Click();
    QVERIFY(form.ApdComPort1.isOpen());
    QCOMPARE(ask("CPU\r\n"), QByteArrayList{"\r\n"});
    QVERIFY(m_f->dialogs->messages.isEmpty());
}

void TestRemoteService::anUnopenablePortIsReportedAndThePlcStillOpens_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason"); // how the box's second line begins
    QTest::newRow("not a serial port") << "/dev/null"
                                       << "COM2 (/dev/null): ";
    QTest::newRow("adapter unplugged") << "gone"
                                       << "COM2 (%1) がありません";
}

void TestRemoteService::anUnopenablePortIsReportedAndThePlcStillOpens()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    // A plain name becomes a path in the fixture's own directory, where no such file exists.
    if (!device.startsWith('/')) device = m_f->path(device);
    m_f->writeSettings("[Station0]\nScenario=None\n[Ports]\nCOM2=" + device.toUtf8() + "\n");
    TForm4 &form = m_f->open();
    // The port is added to the list by hand, at the end, so count() - 1 selects it.
    form.ui->ComboBox4->addItem("COM2.");
    form.ui->ComboBox4->setCurrentIndex(form.ui->ComboBox4->count() - 1);
    form.Button5Click();
    QCOMPARE(m_f->dialogs->messages.size(), 1);
    const QStringList lines = m_f->dialogs->messages.front().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString("ComPort Open Error"));
    // Only the beginning is compared, because the rest of the line is up to the system or the
    // explanation of the port. arg() fills %1 in the second row only; the first row has none.
    QVERIFY2(lines[1].startsWith(reason.arg(device)), qPrintable(lines[1]));
    // A failed port does not keep the PLC from being polled.
    QVERIFY(form.Timer1.isEnabled());
    QVERIFY(!form.ApdComPort1.isOpen());
}

void TestRemoteService::anErrorInTheBlockSelectionEndsTheRequest()
{
    TForm4 &form = openWithPort();
    form.Timer1.setEnabled(false);
    form.ui->StringGrid1->setCurrentRow(2); // the block selection moves it back, which runs the click
    form.xComments().setCell(1, 0, "X 1");
    QCOMPARE(ask("CF X 20\r\n"), QByteArrayList{"OK\r\n"});
    QTRY_COMPARE(m_f->dialogs->errors.size(), 1);
    // The new block was already stored when the error occurred, and it is not taken back. The OK
    // had gone out even earlier, so the terminal learns nothing of the error.
    QCOMPARE(form.GB_DeviceStartNo, 32);
    QVERIFY(!form.Timer1.isEnabled()); // the request ended where the error occurred
    // The error ended one request, not the service: the reader is still armed and answers the next
    // line.
    QCOMPARE(ask("CPU\r\n"), QByteArrayList{"\r\n"});
    QCOMPARE(m_f->dialogs->errors.size(), 1);
}

void TestRemoteService::aTerminalAskingEvery100msDoesNotStopPolling()
{
    TForm4 &form = openWithPort();
    QVERIFY(form.Timer1.isEnabled());
    QSignalSpy ticks(&form.Timer1, &PollTimer::timeout);
    QByteArray last;
    for (int i = 0; i < 20; ++i) {
        // The device changes halfway through, so the last report can start with 0020 only if a
        // tick has read the PLC during the second half.
        if (i == 10) m_f->plc().setDevice("X5", 1);
        last = ask("RD\r\n").value(0);
        QTest::qWait(100);
    }
    // About eight ticks in two seconds; every request used to put the next one off.
    QVERIFY2(ticks.count() >= 4, qPrintable(QString::number(ticks.count())));
    QVERIFY(last.startsWith("0020"));
}

void TestRemoteService::aTooLongLineIsAnsweredOnceAndTheNextRequestFollows()
{
    TForm4 &form = openWithPort();
    // A megabyte of undecodable bytes without a line end, as fast as the line takes it.
    QByteArray rest(1 << 20, '\x82');
    const QDeadlineTimer deadline(20000);
    while (!rest.isEmpty() && !deadline.hasExpired()) {
        rest.remove(0, m_pty->writeSome(rest));
        // The window runs in the same thread, so it can read only while the test waits. Without
        // this the line would fill up and take no more.
        QTest::qWait(1);
    }
    QVERIFY(rest.isEmpty());
    QCOMPARE(m_pty->readLines(1), QByteArrayList{"??\r\n"}); // answered before its end came
    QVERIFY(m_pty->write("\r\nCPU\r\n"));
    // The CPU name, empty until a tick has read it.
    const QByteArrayList reply = m_pty->readLines(1);
    QCOMPARE(reply.size(), 1);
    // Timer1 is running, so the reply may or may not hold the name. What matters is that the
    // request was recognised.
    QVERIFY(reply.first() != "??\r\n");
    QCOMPARE(m_pty->readFor(50), QByteArray());
    QCOMPARE(form.ui->Edit7->text(), QString("CPU"));
}

void TestRemoteService::aTerminalThatDoesNotReadIsHeldUpAndLosesNothing()
{
    TForm4 &form = openWithPort();
    form.Timer1.setEnabled(false);
    constexpr int kRequests = 2000;
    QByteArray requests = QByteArray("RD\r\n").repeated(kRequests);

    // Sends what the line takes and reads nothing, until the line takes no more.
    qint64 mostUnsent = 0;
    // Each accepted write restarts the half second, so the loop ends once the line has been stuck
    // that long, or earlier if all requests are out.
    QDeadlineTimer quiet(500);
    while (!requests.isEmpty() && !quiet.hasExpired()) {
        const qint64 written = m_pty->writeSome(requests);
        if (written > 0) {
            requests.remove(0, written);
            quiet.setRemainingTime(500);
        }
        QTest::qWait(5);
        // Measured after the wait, when the window has handled what it read and has queued its
        // replies.
        mostUnsent = std::max(mostUnsent, form.ApdComPort1.device()->bytesToWrite());
    }
    QVERIFY(form.ApdDataPacket1.isHeldUp());
    // The limit is checked between requests, so one reply can go past it. A reply here has 64
    // digits and 9 more bytes, 73 in all, which fits in the allowance of 100.
    QVERIFY2(mostUnsent <= LineReader::kMaxUnsent + 100, qPrintable(QString::number(mostUnsent)));

    // Once the terminal reads, every request is answered.
    int answered = 0;
    QDeadlineTimer deadline(30000);
    while (answered < kRequests && !deadline.hasExpired()) {
        // Requests the line refused earlier are still to be sent. Reading replies frees the window
        // to read again, which makes room for them, so both directions must advance in the same
        // loop.
        if (!requests.isEmpty()) requests.remove(0, std::max<qint64>(0, m_pty->writeSome(requests)));
        for (const QByteArray &reply : m_pty->readLines(100)) {
            QVERIFY(reply.endsWith(" X 0000\r\n"));
            ++answered;
        }
    }
    // Requests still waiting in the line or in the reader during the hold-up must all be answered,
    // or the count stays short until the deadline.
    QCOMPARE(answered, kRequests);
    QVERIFY(!form.ApdDataPacket1.isHeldUp());
}

// The monitor window needs a full GUI application, unlike a test that gets by with
// QTEST_GUILESS_MAIN.
QTEST_MAIN(TestRemoteService)
#include "tst_remoteservice.moc"
