/*
 * Drives a LineReader from an in-memory device and checks which byte sequences become lines and
 * when the reader is on, off or held up. Bytes go from the device into the reader, and finished
 * lines go to a handler that mostly just collects them in a list. Time is a plain number that the
 * tests advance, so deadlines are tested to the unit without waiting. The default time-out seen
 * here is 27500 units, counted from the last arming. Arming has to come before feeding, because
 * bytes that arrive while the reader is off are dropped.
 */
#include "remote/linereader.h"

#include "base/error.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A byte source that the test fills; like a serial port, it may receive bytes without signalling them
// while its owner is busy.
class FeedDevice : public QIODevice
{
public:
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so whatever the
    // reader has not asked for stays in m_bytes and waiting() can count it.
    FeedDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() + QIODevice::bytesAvailable(); }

    // The signal goes out even for an empty array. A test uses that to announce bytes that were
    // fed silently before.
    void feed(const QByteArray &bytes)
    {
        m_bytes += bytes;
        Q_EMIT readyRead();
    }
    void feedSilently(const QByteArray &bytes) { m_bytes += bytes; }

    // Replies the device has not sent yet; sending them signals bytesWritten.
    qint64 bytesToWrite() const override { return m_unsent; }
    void queueReply(qint64 size) { m_unsent += size; }
    void sendAll()
    {
        // The count is zeroed before the signal, so a reader that resumes inside bytesWritten
        // already sees nothing unsent, and replies queued during the signal are not wiped out
        // afterwards.
        const qint64 sent = std::exchange(m_unsent, 0);
        Q_EMIT bytesWritten(sent);
    }
    qsizetype waiting() const { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With nothing stored this returns 0, which for a sequential device means "nothing now";
        // -1 would report an end or an error.
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size());
        std::copy_n(m_bytes.constData(), n, data);
        m_bytes.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_unsent = 0;
};

// A reader on a fed device with a clock that moves only when told.
struct Fixture
{
    Fixture()
    {
        // The clock is set before any test arms the reader, so deadlines count from now = 0. Both
        // lambdas hold this, so a Fixture must stay where it was built.
        reader.setClock([this] { return now; });
        reader.attach(&device);
        reader.setLineHandler([this](const QByteArray &line) { lines << line; });
    }

    FeedDevice device;
    LineReader reader;
    qint64 now = 0;
    QList<QByteArray> lines;
};

} // namespace

class TestLineReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesEndAtTheFirstCrLf_data();
    void linesEndAtTheFirstCrLf();
    void nothingIsDeliveredBeforeTheFirstArming();
    void switchingOffDiscardsAPartialLine();
    void closingTheDeviceSwitchesTheReaderOff();
    void timeOutDiscardsAndSwitchesOff();
    void linesWaitingInTheDeviceAtALateCheckAreInTime_data();
    void linesWaitingInTheDeviceAtALateCheckAreInTime();
    void timeOutCountsFromTheEndOfHandling();
    void rearmingKeepsThePartialLineAndRestartsTheTimeOut();
    void readersOwnTimerSwitchesItOff();
    void noLineIsDeliveredInsideARunningHandler();
    void bytesTakenInsideTheHandlerAreNotLost();
    void errorIsShownAndTheNextLineFollows();
    void unsentRepliesHoldTheReaderUpUntilTheyHaveGone();
};

void TestLineReader::linesEndAtTheFirstCrLf_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    QTest::newRow("one piece") << L{"CPU\r\n"} << L{"CPU\r\n"};
    QTest::newRow("in pieces, CR and LF apart") << L{"R", "D\r", "\n"} << L{"RD\r\n"};
    QTest::newRow("LF and CR alone belong to the line") << L{"RD\nCPU\r\n"} << L{"RD\nCPU\r\n"};
    QTest::newRow("LF CR is no end") << L{"A\n\rB\r\n"} << L{"A\n\rB\r\n"};
    QTest::newRow("CR CR LF ends at its LF") << L{"CPU\r\r\n"} << L{"CPU\r\r\n"};
    // Only the CR directly before the LF belongs to the end; the two before it are content, even
    // though each CR comes in a piece of its own and could have been the start of an end.
    QTest::newRow("CR CR LF in pieces") << L{"CPU\r", "\r", "\r", "\n"} << L{"CPU\r\r\r\n"};
    QTest::newRow("two lines in one burst") << L{"RD\r\nCPU\r\n"} << L{"RD\r\n", "CPU\r\n"};
    QTest::newRow("the rest waits for its end") << L{"RD\r\nCP", "U", "\r\n"} << L{"RD\r\n", "CPU\r\n"};
    QTest::newRow("an incomplete line is not delivered") << L{"RD\r\nCPU\r"} << L{"RD\r\n"};
    QTest::newRow("empty line") << L{"\r\n", "\r\n"} << L{"\r\n", "\r\n"};
    // The explicit length 4 is needed because the literal starts with a NUL, at which a plain
    // conversion from a C string would stop.
    QTest::newRow("any bytes") << L{QByteArray("\0\xff\r\n", 4)} << L{QByteArray("\0\xff\r\n", 4)};

    // No request comes near the cap; a longer line is answered as one that no command matches.
    const QByteArray longest(LineReader::kMaxLineLength, 'A');
    // The cap counts the content only: kMaxLineLength bytes plus CR LF are still delivered whole.
    QTest::newRow("longest line") << L{longest + "\r\n"} << L{longest + "\r\n"};
    // The CR is byte kMaxLineLength + 1 here. The reader may not call the line too long until it
    // knows whether an LF follows.
    QTest::newRow("longest line, its CR LF apart") << L{longest + "\r", "\n"} << L{longest + "\r\n"};
    // An overlong line reaches the handler as an empty one, "\r\n", and none of its content is
    // passed on. The line after it is intact.
    QTest::newRow("one byte too long") << L{longest + "B\r\nCPU\r\n"} << L{"\r\n", "CPU\r\n"};
    QTest::newRow("too long, its CR LF apart") << L{longest + "B\r", "\nCPU\r\n"} << L{"\r\n", "CPU\r\n"};
    const QByteArray megabyte(1 << 20, '\x82');
    L pieces;
    // 999 does not divide 1048576, so this makes 1049 full pieces and a last one of 625 bytes. The
    // cap is passed early and nearly all pieces arrive while the reader is already dropping.
    for (qsizetype i = 0; i < megabyte.size(); i += 999)
        pieces << megabyte.mid(i, 999);
    // L(pieces) is a copy, and the parentheses make << append to that copy instead of adding
    // another column to the row. The next row needs pieces unchanged.
    QTest::newRow("a megabyte in pieces is answered once")
        << (L(pieces) << "\r\nRD\r\n") << L{"\r\n", "RD\r\n"};
    // While dropping, the reader still has to remember a CR at the end of one piece, or it would
    // miss the LF that opens the next and swallow the CPU line too.
    QTest::newRow("the rest is dropped up to a split CR LF") << (L(pieces) << "RD\r"
                                                                           << "\nCPU\r\n")
                                                             << L{"\r\n", "CPU\r\n"};
}

void TestLineReader::linesEndAtTheFirstCrLf()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, lines);
    Fixture f;
    f.reader.setEnabled(true);
    for (const QByteArray &piece : pieces)
        f.device.feed(piece);
    QCOMPARE(f.lines, lines);
}

void TestLineReader::nothingIsDeliveredBeforeTheFirstArming()
{
    Fixture f;
    f.device.feed("RD\r\nCP");
    // These bytes wait unsignalled in the device when the reader is armed, so arming has to clear
    // the device as well. Otherwise a stale line would be delivered ahead of the real "CPU\r\n".
    f.device.feedSilently("U\r\n");
    QVERIFY(!f.reader.isEnabled());
    f.reader.setEnabled(true);
    f.device.feed("CPU\r\n");
    QCOMPARE(f.lines, QList<QByteArray>{"CPU\r\n"});
}

void TestLineReader::switchingOffDiscardsAPartialLine()
{
    Fixture f;
    f.reader.setEnabled(true);
    f.device.feed("RD");
    // Off and on again starts with an empty line: had "RD" survived, the handler would get
    // "RD\r\n" instead of "\r\n". Arming a reader that is already on behaves differently and keeps
    // the partial line.
    f.reader.setEnabled(false);
    f.reader.setEnabled(true);
    f.device.feed("\r\n");
    QCOMPARE(f.lines, QList<QByteArray>{"\r\n"});
}

void TestLineReader::closingTheDeviceSwitchesTheReaderOff()
{
    Fixture f;
    f.reader.setEnabled(true);
    f.device.feed("RD");
    // No event loop runs between close() and the check, so the reader has to switch off within the
    // call itself.
    f.device.close();
    QVERIFY(!f.reader.isEnabled());
}

void TestLineReader::timeOutDiscardsAndSwitchesOff()
{
    Fixture f;
    QSignalSpy timedOut(&f.reader, &LineReader::timedOut);
    f.reader.setEnabled(true);
    f.now = 10000;
    // A partial line does not move the deadline. The reader was armed at 0, so it is still on at
    // 27499 and off at 27500, not at 37500.
    f.device.feed("RD");
    f.now = 27499;
    f.reader.checkTimeOut();
    QVERIFY(f.reader.isEnabled());
    f.now = 27500;
    f.reader.checkTimeOut();
    QVERIFY(!f.reader.isEnabled());
    QCOMPARE(timedOut.count(), 1);

    // The line end would complete the "RD" from before the time-out. Neither that line nor the
    // full one after it may appear, now or after the next arming.
    f.device.feed("\r\nCPU\r\n");
    QVERIFY(f.lines.isEmpty());

    f.reader.setEnabled(true);
    f.device.feed("CPU\r\n");
    QCOMPARE(f.lines, QList<QByteArray>{"CPU\r\n"});
}

void TestLineReader::linesWaitingInTheDeviceAtALateCheckAreInTime_data()
{
    // The window was busy past the deadline, so the device could not signal the bytes in time.
    QTest::addColumn<bool>("signalledFirst");
    QTest::newRow("the time-out is checked first") << false;
    QTest::newRow("the bytes are signalled first") << true;
}

void TestLineReader::linesWaitingInTheDeviceAtALateCheckAreInTime()
{
    QFETCH(bool, signalledFirst);
    Fixture f;
    f.reader.setEnabled(true);
    f.device.feed("CP");
    f.now = 20000;
    // The deadline is 27500. These bytes arrive at 20000 but nobody is told, and the first look at
    // the device is at 30000. The reader must therefore read what waits before it judges the time:
    // "CP" is completed to CPU, RD follows, and "WR" stays partial.
    f.device.feedSilently("U\r\nRD\r\nWR");
    f.now = 30000;
    // An empty feed only emits readyRead. The lines are then handled at 30000, and the check below
    // meets a reader that has just been armed again.
    if (signalledFirst) f.device.feed(QByteArray());
    f.reader.checkTimeOut();
    QCOMPARE(f.lines, (QList<QByteArray>{"CPU\r\n", "RD\r\n"}));
    QVERIFY(f.reader.isEnabled()); // armed again when the last line was handled

    // Nothing waited that completes a line: the time-out discards the rest.
    f.now += 27500;
    f.device.feedSilently(" Y10");
    f.reader.checkTimeOut();
    QVERIFY(!f.reader.isEnabled());
    f.device.feed(" 1\r\n");
    QCOMPARE(f.lines.size(), 2);
}

void TestLineReader::timeOutCountsFromTheEndOfHandling()
{
    Fixture f;
    f.reader.setLineHandler([&f](const QByteArray &line) {
        f.lines << line;
        f.now += 20000; // a slow handler
    });
    f.reader.setEnabled(true);
    f.now = 20000;
    f.device.feed("RD\r\n");
    QCOMPARE(f.now, 40000);
    // The handler ran from 20000 to 40000, so the deadline is 67500; counted from its start it
    // would be 47500. This feed comes one unit before the deadline.
    f.now = 40000 + 27499;
    f.device.feed("CPU\r\n");
    QCOMPARE(f.lines, (QList<QByteArray>{"RD\r\n", "CPU\r\n"}));
    // The second handler call has moved the clock to 87499, so the check happens at 114999, just
    // on the new deadline.
    f.now += 27500;
    f.reader.checkTimeOut();
    QVERIFY(!f.reader.isEnabled());
}

void TestLineReader::rearmingKeepsThePartialLineAndRestartsTheTimeOut()
{
    Fixture f;
    f.reader.setEnabled(true);
    f.device.feed("CP");
    f.now = 20000;
    // Arming at 20000 moves the deadline from 27500 to 47500, so the line end at 40000 is in time,
    // and it finds "CP" still there.
    f.reader.setEnabled(true);
    f.now = 40000;
    f.device.feed("U\r\n");
    QCOMPARE(f.lines, QList<QByteArray>{"CPU\r\n"});
}

void TestLineReader::readersOwnTimerSwitchesItOff()
{
    LineReader reader;
    FeedDevice device;
    reader.attach(&device);
    reader.setTimeOut(50ms);
    QSignalSpy timedOut(&reader, &LineReader::timedOut);
    reader.setEnabled(true);
    // No clock is set and checkTimeOut() is not called, so the signal has to come from the
    // reader's own timer. The five seconds are only an upper limit; wait() returns as soon as the
    // signal arrives.
    QVERIFY(timedOut.wait(5000));
    QVERIFY(!reader.isEnabled());
}

void TestLineReader::noLineIsDeliveredInsideARunningHandler()
{
    Fixture f;
    QStringList log;
    f.reader.setLineHandler([&](const QByteArray &line) {
        const QString name = QString::fromLatin1(line.trimmed());
        log << "begin " + name;
        if (name == "RD") {
            // A handler that lets pending events through, as a modal dialog does.
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                // The signal for both lines arrives while the RD handler is still on the stack.
                // The reader has to keep them and deliver them once that handler has returned, so
                // "begin CPU" may not come before "end RD".
                f.device.feed("CPU\r\nWR Y10 1\r\n");
                loop.quit();
            });
            loop.exec();
            QVERIFY(f.reader.isHandling());
        }
        log << "end " + name;
    });
    f.reader.setEnabled(true);
    f.device.feed("RD\r\n");
    QCOMPARE(log,
             (QStringList{"begin RD", "end RD", "begin CPU", "end CPU", "begin WR Y10 1", "end WR Y10 1"}));
    QVERIFY(!f.reader.isHandling());
}

void TestLineReader::bytesTakenInsideTheHandlerAreNotLost()
{
    // A serial port reads inside the handler's event loop but does not signal readyRead again while
    // its previous signal is still being handled.
    Fixture f;
    f.reader.setLineHandler([&f](const QByteArray &line) {
        f.lines << line;
        // No signal announces these bytes, and none follows later. The reader finds them only if
        // it looks at the device again after the handler returns.
        if (line == "RD\r\n") f.device.feedSilently("CPU\r\n");
    });
    f.reader.setEnabled(true);
    f.device.feed("RD\r\n");
    QCOMPARE(f.lines, (QList<QByteArray>{"RD\r\n", "CPU\r\n"}));
}

void TestLineReader::errorIsShownAndTheNextLineFollows()
{
    Fixture f;
    QStringList log;
    f.reader.setLineHandler([&](const QByteArray &line) {
        log << "line " + QString::fromLatin1(line.trimmed());
        // The exception ends this call of the handler and goes to the error handler; it must not
        // escape through feed(), which is emitting readyRead at this moment.
        if (line == "RD\r\n") throw Error("bad comment");
    });
    f.reader.setErrorHandler([&](const std::exception &error) {
        log << "error " + errorMessage(error);
        QEventLoop box;
        QTimer::singleShot(0, &box, [&] {
            // The next line arrives while the error box is open. It has to wait until the box is
            // closed, just as it would wait for a running line handler.
            f.device.feed("CPU\r\n");
            box.quit();
        });
        box.exec();
        log << "box closed";
    });
    f.reader.setEnabled(true);
    f.device.feed("RD\r\n");
    QCOMPARE(log, (QStringList{"line RD", "error bad comment", "box closed", "line CPU"}));
    QVERIFY(f.reader.isEnabled());
}

void TestLineReader::unsentRepliesHoldTheReaderUpUntilTheyHaveGone()
{
    Fixture f;
    // One reply stays within kMaxUnsent, while two exceed it by one or two bytes, so the reader
    // stops exactly after the second RD.
    const qint64 reply = LineReader::kMaxUnsent / 2 + 1;
    f.reader.setLineHandler([&f, reply](const QByteArray &line) {
        f.lines << line;
        if (line.startsWith("RD")) f.device.queueReply(reply);
    });
    f.reader.setEnabled(true);
    f.device.feed("RD\r\nRD\r\nCPU\r\nCP");
    QCOMPARE(f.lines.size(), 2); // the second reply takes what is unsent over the limit
    QVERIFY(f.reader.isHeldUp());
    f.device.feed("U\r\n");
    // The first feed was taken whole, so "CPU\r\nCP" already lies in the reader. While held up it
    // takes nothing more, which leaves just the three bytes of "U\r\n" here.
    QCOMPARE(f.device.waiting(), 3); // left in the device
    f.now = 60000;                   // no time-out while the replies hold the reader up
    f.reader.checkTimeOut();
    QVERIFY(f.reader.isEnabled());

    // The delivery happens inside this call: the signal releases the reader, which handles the CPU
    // it kept and then fetches "U\r\n" to complete the second one.
    f.device.sendAll();
    QCOMPARE(f.lines, (QList<QByteArray>{"RD\r\n", "RD\r\n", "CPU\r\n", "CPU\r\n"}));
    QVERIFY(!f.reader.isHeldUp());
    QCOMPARE(f.device.waiting(), 0);
    // The replies went at 60000, so 87499 is the last moment before the new deadline.
    f.now += 27499; // armed again when the replies had gone
    f.reader.checkTimeOut();
    QVERIFY(f.reader.isEnabled());
}

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
