// The serial line: arbitrary bytes in arbitrary pieces through the line reader into the request
// units, against the simulated PLC, the way the monitor window's line handler uses them. Every reply
// must be one of the protocol's forms, and no line may be delivered while another one is handled.
#include "fuzzsupport.h"

#include "base/error.h"
#include "base/textcodec.h"
#include "comments/commenttablemodel.h"
#include "monitoring/blockpoll.h"
#include "numbering/numbering.h"
#include "plc/actutltype.h"
#include "plc/stationdirectory.h"
#include "remote/linereader.h"
#include "remote/requesthandler.h"
#include "remote/requestservice.h"

#include <QIODevice>
#include <QRegularExpression>

#include <memory>

namespace {

// A serial port as the reader sees it: bytes appear when the test feeds them.
class FeedDevice : public QIODevice
{
public:
    FeedDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    void feed(const QByteArray &bytes)
    {
        m_pending += bytes;
        Q_EMIT readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_pending.size());
        std::copy_n(m_pending.constData(), n, data);
        m_pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pending;
};

// The window as the line service sees it: the block, the last samples and the displays, with a
// polling tick that fills them the way the timer does.
struct Terminal
{
    std::shared_ptr<StationDirectory> stations;
    std::unique_ptr<ActUtlType> simulator;
    CommentTableModel xTable, yTable;
    TextCodec codec = TextCodec::defaultCodec();
    QString cpuText;    // filled by the first polling tick
    QString lastChange; // the bit that changed last
    MonitoredBlock block{QStringLiteral("X"), 0, true};
    TWordAry wordsNew{}, wordsOld{};
    TBitAry bitsOld{};
    WordStates wordStates;
    QList<QByteArray> replies;

    void send(const QString &text);

    RequestContext context()
    {
        return {wordsNew,     wordsOld,
                block.letter, block.start,
                block.fx,     cpuText,
                lastChange,   [this](const QString &device) { return deviceComment(device, xTable, yTable); },
                *simulator};
    }

    // The line handler of the window, without its displays.
    void answer(const QByteArray &line)
    {
        const Request request = readRequest(line, codec);
        if (request.command == RemoteCommand::Unknown) {
            send(QString::fromUtf16(kUnknownReply));
            return;
        }
        const RequestAnswer answer = answerRequest(request, context());
        if (answer.reply) send(*answer.reply);
        if (answer.takeWords) wordsOld = wordsNew;
        if (answer.block) {
            block.letter = answer.block->letterIndex == 0 ? QStringLiteral("X") : QStringLiteral("Y");
            block.start = startFromListIndex(answer.block->startIndex, block.fx);
            wordsOld = {};
            bitsOld = {};
            wordStates = {};
            lastChange.clear();
        }
    }

    // A polling tick: the block's words, and the bit that changed last.
    void tick()
    {
        if (cpuText.isEmpty()) {
            int code = 0;
            simulator->GetCpuType(cpuText, code);
        }
        const BlockPoll poll = pollBlock(*simulator, block, wordsNew, wordStates, bitsOld);
        wordStates = poll.states;
        wordsNew = poll.words;
        bitsOld = poll.bits;
        if (const auto edge = poll.lastChange()) lastChange = block.deviceName(edge->flag);
    }
};

bool isAllowedReply(const QByteArray &bytes, const Terminal &t)
{
    static const QRegularExpression readForm(
        QStringLiteral("^[0-9A-F]{64} [XY] [0-9A-F]{4,}( [^\\r\\n]+)?$"));
    if (!bytes.endsWith("\r\n")) return false;
    const std::optional<QString> text = t.codec.decode(bytes.chopped(2));
    if (!text) return false;
    static const QStringList fixed = {"??", "OK", "ON", "OFF", "NG"};
    return fixed.contains(*text) || *text == t.cpuText || readForm.match(*text).hasMatch();
}

void Terminal::send(const QString &text)
{
    replies.append(encodeReply(text, codec));
    FUZZ_CHECK(isAllowedReply(replies.back(), *this));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    // The first byte seeds the cut into pieces and picks the code page and the time-out trials.
    const quint8 mode = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool timeOuts = mode & 0x80;

    Terminal t;
    t.stations = std::make_shared<StationDirectory>(
        StationDefinitions{{0, {{"kind", "Simulator"}, {"scenario", "None"}}}});
    t.simulator = std::make_unique<ActUtlType>(t.stations);
    t.simulator->setActLogicalStationNumber(0);
    FUZZ_CHECK(t.simulator->Open() == 0);
    if (mode & 1) t.codec = *TextCodec::fromSetting(QStringLiteral("65001"));
    // A name that is no hexadecimal number makes the comment lookup of RD fail behind X1.
    t.xTable.replaceEntries({{"X0", "X1", "XG", "X2"}, {"入力", "ﾃｽﾄ,start", "bad", "☃ snow"}});
    t.yTable.replaceEntries({{"Y0", "Y1"}, {"出力", "lamp"}});

    qint64 now = 0;
    FeedDevice port;
    LineReader reader;
    reader.setClock([&now] { return now; });
    reader.attach(&port);
    fuzz::PieceCutter cutter(stream, mode);

    bool handling = false;
    int errors = 0;
    int timedOut = 0;
    QList<QByteArray> lines;
    QObject::connect(&reader, &LineReader::timedOut, [&] { ++timedOut; });
    reader.setErrorHandler([&](const std::exception &e) {
        FUZZ_CHECK(dynamic_cast<const Error *>(&e));
        ++errors;
    });
    reader.setLineHandler([&](const QByteArray &line) {
        FUZZ_CHECK(!handling);
        FUZZ_CHECK(line.endsWith("\r\n") && line.indexOf("\r\n") == line.size() - 2);
        lines.append(line);
        handling = true;
        // Bytes that arrive while a handler waits in an event loop must wait for it.
        if ((cutter.choice() & 3) == 0 && !cutter.atEnd()) port.feed(cutter.next());
        struct Done
        {
            bool &flag;
            ~Done() { flag = false; }
        } done{handling};
        const qsizetype repliesBefore = t.replies.size();
        // Only a CF line whose letter has no blank behind it goes unanswered.
        const QString request = trimRequest(decodeRequest(line, t.codec));
        const RemoteCommand command = recognizeCommand(request);
        const bool owed = command != RemoteCommand::Choose || chooseBlock(request, t.block.fx);
        t.answer(line);
        FUZZ_CHECK(t.replies.size() - repliesBefore == (owed ? 1 : 0));
        t.tick();
    });
    reader.setEnabled(true);

    while (!cutter.atEnd()) {
        if (timeOuts) {
            // Now and then the terminal pauses long enough for the reader to give up.
            now += (cutter.choice() & 7) == 0 ? 30000 : 100;
            reader.checkTimeOut();
            if (!reader.isEnabled()) reader.setEnabled(true); // the operator presses PLC OPEN again
        }
        port.feed(cutter.next());
    }
    FUZZ_CHECK(!handling);

    if (!timeOuts) {
        // Every complete line was delivered once, in order, and nothing else; a line over the cap as an
        // empty line, as soon as it was over the cap.
        FUZZ_CHECK(timedOut == 0);
        QList<QByteArray> expected;
        qsizetype from = 0;
        for (qsizetype end; (end = stream.indexOf("\r\n", from)) >= 0; from = end + 2)
            expected.append(end - from > LineReader::kMaxLineLength ? QByteArray("\r\n")
                                                                    : stream.sliced(from, end - from + 2));
        const QByteArray rest = stream.sliced(from);
        if (rest.size() - (rest.endsWith('\r') ? 1 : 0) > LineReader::kMaxLineLength) expected.append("\r\n");
        FUZZ_CHECK(lines == expected);
    }
    FUZZ_CHECK(t.replies.size() + errors <= lines.size());
    return 0;
}
