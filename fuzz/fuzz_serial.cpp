// The serial line: arbitrary bytes in arbitrary pieces through the line reader into the request
// units, against the simulated PLC, the way the monitor window's line handler uses them. Every reply
// must be one of the protocol's forms, and no line may be delivered while another one is handled.
#include "fuzzsupport.h"

#include "app/error.h"
#include "comments/commenttablemodel.h"
#include "numbering/numbering.h"
#include "plc/actutltype.h"
#include "plc/stationdirectory.h"
#include "remote/linereader.h"
#include "remote/requesthandler.h"
#include "settings/textcodec.h"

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

// The state the window keeps for the line service, reduced to what the request units need.
struct Terminal;
bool isAllowedReply(const QByteArray &bytes, const Terminal &t);

struct Terminal
{
    std::shared_ptr<StationDirectory> stations;
    std::unique_ptr<ActUtlType> plc;
    CommentTableModel xTable, yTable;
    TextCodec codec = TextCodec::defaultCodec();
    QString cpuText;      // Edit9: filled by the first polling tick
    QString lastChange;   // Edit3: the bit that changed last
    QString letter = "X"; // GB_DeviceHead
    int start = 0;        // GB_DeviceStartNo
    bool fx = true;
    TWordAry wordsNew{}, wordsOld{};
    TBitAry bitsOld{};
    QList<QByteArray> replies;

    void send(const QString &text);

    // A polling tick: the block's words, and the bit that changed last.
    void tick()
    {
        if (cpuText.isEmpty()) {
            int code = 0;
            plc->GetCpuType(cpuText, code);
        }
        for (int w = 0; w < 8; ++w) {
            qint16 word = 0;
            wordsNew[w] = plc->ReadDeviceBlock2(wordReadName(letter, start, w, fx), 1, &word) == 0 ? word : 0;
        }
        const TBitAry bits = expandWords(wordsNew);
        for (int i = 0; i < 128; ++i)
            if (bits[i] != bitsOld[i]) lastChange = letter + bitNumberText(start, i, fx);
        bitsOld = bits;
    }

    // One request line, as the window's line handler answers it; false when no reply is owed.
    bool handle(const QByteArray &data)
    {
        const QString line = trimRequest(decodeRequest(data, codec));
        switch (recognizeCommand(line)) {
        case RemoteCommand::Cpu:
            send(cpuText);
            break;
        case RemoteCommand::Read: {
            const QString comment =
                lastChange.isEmpty() ? QString() : deviceComment(lastChange, xTable, yTable);
            send(readReply(wordsNew, wordsOld, letter, start, comment));
            wordsOld = wordsNew;
            break;
        }
        case RemoteCommand::Write:
            send(answerWrite(*plc, line));
            break;
        case RemoteCommand::Choose:
            if (const auto choice = chooseBlock(line, fx)) {
                send(QString::fromUtf16(kChooseReply));
                letter = choice->letterIndex == 0 ? QStringLiteral("X") : QStringLiteral("Y");
                start = startFromListIndex(choice->startIndex, fx);
                wordsOld = {};
                bitsOld = {};
                lastChange.clear();
                return true;
            }
            return false;
        case RemoteCommand::Unknown:
            send(QString::fromUtf16(kUnknownReply));
            break;
        }
        return true;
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
    t.plc = std::make_unique<ActUtlType>(t.stations);
    t.plc->setActLogicalStationNumber(0);
    FUZZ_CHECK(t.plc->Open() == 0);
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
        const bool owed = t.handle(line);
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
        // Every complete line was delivered once, in order, and nothing else.
        FUZZ_CHECK(timedOut == 0);
        const QByteArray delivered = lines.join();
        FUZZ_CHECK(stream.startsWith(delivered));
        FUZZ_CHECK(!stream.sliced(delivered.size()).contains("\r\n"));
    }
    FUZZ_CHECK(t.replies.size() + errors <= lines.size());
    return 0;
}
