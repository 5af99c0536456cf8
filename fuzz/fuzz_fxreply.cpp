// The reply parser of the FX programming port on arbitrary bytes after each request it sends, cut into
// pieces as a serial line delivers them: a reply is taken as soon as it is complete and never before, a
// taken read has exactly the bytes it asked for, and nothing is taken from outside the buffer.
#include "fuzzsupport.h"

#include "slmp/fxframe.h"

using namespace fx;

namespace {

Request sentRequest(quint8 mode)
{
    const slmp::Device x{0x9C, 0, true};
    const slmp::Device d{0xA8, 8001, false};
    const slmp::Device m{0x90, 1024, true};
    switch (mode % 6) {
    case 0:
        return *readRequest(x, 8);
    case 1:
        return *readRequest(d, 1);
    case 2:
        return *byteReadRequest(slmp::Device{0x9D, 7, true});
    case 3:
        return *forceRequest(x, true);
    case 4:
        return *writeWordsRequest(slmp::Device{0xA8, 100, false}, {0x1234});
    default:
        return *readRequest(m, 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const Request sent = sentRequest(data[0]);
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::PieceCutter cutter(stream, data[0]);
    QByteArray buffer;
    while (!cutter.atEnd()) {
        buffer += cutter.next();
        const Reply reply = parseReply(sent, buffer);
        FUZZ_CHECK(reply.consumed >= 0 && reply.consumed <= buffer.size());
        if (reply.status == ReplyStatus::Incomplete) {
            FUZZ_CHECK(reply.consumed == 0);
            continue;
        }
        if (reply.status == ReplyStatus::Data) {
            FUZZ_CHECK(sent.command == Command::Read && reply.data.size() == sent.bytes);
            const QByteArray frame = buffer.left(reply.consumed);
            for (qsizetype n = 0; n < frame.size(); n += 1 + frame.size() / 8)
                FUZZ_CHECK(parseReply(sent, frame.left(n)).status == ReplyStatus::Incomplete);
            // The port's side writes the same bytes back as a reply that reads the same.
            const Reply again = parseReply(sent, dataReply(reply.data));
            FUZZ_CHECK(again.status == ReplyStatus::Data && again.data == reply.data);
        } else {
            FUZZ_CHECK(reply.data.isEmpty());
        }
        if (reply.status == ReplyStatus::Ack) FUZZ_CHECK(sent.command != Command::Read);
        // The client drops the buffer after a failure; it goes on after what it passes over or takes.
        if (reply.consumed == 0) break;
        buffer.remove(0, reply.consumed);
    }
    // The port's side takes any bytes without reading past them.
    QByteArray requests = stream;
    while (!requests.isEmpty()) {
        const RequestParse parsed = parseRequest(requests);
        if (parsed.status == RequestParse::Status::Incomplete) break;
        FUZZ_CHECK(parsed.consumed > 0 && parsed.consumed <= requests.size());
        if (parsed.status == RequestParse::Status::Request) {
            // What it read is what a client would have sent.
            const RequestParse again = parseRequest(requestBytes(parsed.request));
            FUZZ_CHECK(again.status == RequestParse::Status::Request && again.request == parsed.request);
        }
        requests.remove(0, parsed.consumed);
    }
    return 0;
}
