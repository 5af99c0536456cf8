// The simulator server's request parser on arbitrary byte streams of every frame (3E, 4E, 1E) and code,
// on a binary port, an ASCII port and the binary port of an FX3 adapter, cut into pieces and joined as TCP
// delivers them: every reply is a well-formed frame that the client reads as the answer to its request,
// with an end code a PLC gives, and the replies do not depend on how the stream was cut.
#include "fuzzsupport.h"

#include "plc/simulatedplc.h"
#include "slmp/slmpframe.h"
#include "slmp/slmpserver.h"

using namespace slmp;

namespace {

struct Served
{
    Request request;
    QByteArray reply;
};

// The requests of one TCP connection, answered in order as the server's client reader does; the
// stream ends where no frame of ours can be found or where it cannot be followed.
QList<Served> serve(SlmpServer &server, const Port &port, fuzz::PieceCutter *cutter, const QByteArray &whole)
{
    QList<Served> served;
    QByteArray buffer = cutter ? QByteArray() : whole;
    for (;;) {
        if (cutter) {
            if (cutter->atEnd()) return served;
            buffer += cutter->next();
        }
        for (;;) {
            const RequestParse parsed = parseRequest(buffer, port);
            if (parsed.status == ParseStatus::Incomplete) break;
            FUZZ_CHECK(parsed.consumed <= buffer.size());
            if (parsed.status == ParseStatus::Malformed) {
                FUZZ_CHECK(parsed.consumed == 0);
                return served;
            }
            FUZZ_CHECK(parsed.status == ParseStatus::Complete && parsed.consumed > 0);
            buffer.remove(0, parsed.consumed);
            const QByteArray reply = server.reply(parsed);
            FUZZ_CHECK(reply.isEmpty() == parsed.silent);
            if (!parsed.silent) served.append({parsed.request, reply});
            if (parsed.lost) return served;
        }
        if (!cutter) return served;
    }
}

void checkReply(const Served &served, const Port &port)
{
    const Format format = served.request.header.format;
    FUZZ_CHECK(format.code == port.code);
    const ResponseParse parsed = parseResponse(served.request, served.reply);
    FUZZ_CHECK(parsed.status == ParseStatus::Complete);
    FUZZ_CHECK(parsed.consumed == served.reply.size());
    const quint16 e = parsed.response.endCode;
    if (format.frame == Frame::E1) {
        FUZZ_CHECK(e == 0 || e == k1EUnknownCommand || e == k1ENotAscii || e == k1EOutOfRange ||
                   e == k1ELengthMismatch || e == k1EWrongUnit || e == k1EBadPcNumber);
        return;
    }
    FUZZ_CHECK(e == kEndOk || e == kEndNotAscii || e == kEndOutOfRange || e == kEndUnknownCommand ||
               e == kEndWrongUnit || e == kEndLengthMismatch);
    // An error reply names the request in its information block.
    FUZZ_CHECK(e == kEndOk || parsed.response.errorInfo.has_value());
    if (format.frame == Frame::E4) FUZZ_CHECK(parsed.response.serial == served.request.header.serial);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const quint8 mode = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString cpu =
        (mode & 1) ? QStringLiteral("Q03UDVCPU") : QString::fromLatin1(SimulatedPlc::kDefaultCpuName);

    // The servers live for the whole run, their PLCs start afresh for every input.
    static SimulatedPlc cutPlc;
    static SimulatedPlc wholePlc;
    static SlmpServer cutServer(cutPlc);
    static SlmpServer wholeServer(wholePlc);
    cutPlc = SimulatedPlc(cpu, SimulatedPlc::Scenario::None);
    wholePlc = cutPlc;
    const Port port{(mode & 4) ? Code::Ascii : Code::Binary, cutPlc.octalInputs(), (mode & 8) != 0};
    for (SlmpServer *server : {&cutServer, &wholeServer}) {
        server->setTypeNameAnswered(mode & 2);
        server->setCode(port.code);
        server->setOnly1E(port.only1E);
        // A CPU without the commands that read a whole plan.
        server->setRefusedCommands((mode & 16) ? QList<quint16>{kRandomRead, kMultiBlockRead}
                                               : QList<quint16>{});
    }

    fuzz::PieceCutter cut(stream, mode);
    const QList<Served> served = serve(cutServer, port, &cut, {});
    const QList<Served> whole = serve(wholeServer, port, nullptr, stream);
    FUZZ_CHECK(served.size() == whole.size());
    for (qsizetype i = 0; i < served.size(); ++i) {
        FUZZ_CHECK(served.at(i).reply == whole.at(i).reply);
        checkReply(served.at(i), port);
    }
    return 0;
}
