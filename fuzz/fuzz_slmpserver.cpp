// The simulator server's request parser on arbitrary byte streams, cut into pieces and joined as TCP
// delivers them: every reply is a well-formed 3E frame with an end code a PLC gives, and the replies
// do not depend on how the stream was cut.
#include "fuzzsupport.h"

#include "plc/simulatedplc.h"
#include "slmp/slmpframe.h"
#include "slmp/slmpserver.h"

using namespace slmp;

namespace {

// The requests of one TCP connection, answered in order as the server's client reader does; the
// stream ends where no frame of ours can be found.
QList<QByteArray> serve(SlmpServer &server, fuzz::PieceCutter &cutter)
{
    QList<QByteArray> replies;
    QByteArray buffer;
    while (!cutter.atEnd()) {
        buffer += cutter.next();
        for (;;) {
            const RequestParse parsed = parseRequest(buffer);
            if (parsed.status == ParseStatus::Incomplete) break;
            FUZZ_CHECK(parsed.consumed <= buffer.size());
            if (parsed.consumed == 0) return replies;
            buffer.remove(0, parsed.consumed);
            replies.append(parsed.status == ParseStatus::Malformed
                               ? errorResponseFrame(parsed.request, kEndLengthMismatch)
                               : server.reply(parsed.request));
        }
    }
    return replies;
}

void checkReply(const QByteArray &frame)
{
    const ResponseParse parsed = parseResponse(frame);
    FUZZ_CHECK(parsed.status == ParseStatus::Complete);
    FUZZ_CHECK(parsed.consumed == frame.size());
    FUZZ_CHECK(quint8(frame[0]) == 0xD0 && frame[1] == 0);
    const quint16 e = parsed.response.endCode;
    FUZZ_CHECK(e == kEndOk || e == kEndOutOfRange || e == kEndUnknownCommand || e == kEndWrongUnit ||
               e == kEndLengthMismatch);
    // An error reply names the request in its information block.
    FUZZ_CHECK(e == kEndOk || parsed.response.errorInfo.has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString cpu =
        (data[0] & 1) ? QStringLiteral("Q03UDVCPU") : QString::fromLatin1(SimulatedPlc::kDefaultCpuName);

    SimulatedPlc cutPlc(cpu, SimulatedPlc::Scenario::None);
    SimulatedPlc wholePlc(cpu, SimulatedPlc::Scenario::None);
    SlmpServer cutServer(cutPlc);
    SlmpServer wholeServer(wholePlc);
    cutServer.setTypeNameAnswered(data[0] & 2);
    wholeServer.setTypeNameAnswered(data[0] & 2);

    fuzz::PieceCutter cut(stream, data[0]);
    const QList<QByteArray> replies = serve(cutServer, cut);
    QList<QByteArray> wholeReplies;
    {
        // The same stream in one piece.
        QByteArray buffer = stream;
        for (;;) {
            const RequestParse parsed = parseRequest(buffer);
            if (parsed.status == ParseStatus::Incomplete || parsed.consumed == 0) break;
            buffer.remove(0, parsed.consumed);
            wholeReplies.append(parsed.status == ParseStatus::Malformed
                                    ? errorResponseFrame(parsed.request, kEndLengthMismatch)
                                    : wholeServer.reply(parsed.request));
        }
    }
    FUZZ_CHECK(replies == wholeReplies);
    for (const QByteArray &reply : replies)
        checkReply(reply);
    return 0;
}
