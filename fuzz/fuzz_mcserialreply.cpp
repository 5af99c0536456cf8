// The reply parser of the MC protocol on a serial line on arbitrary bytes after each request it sends, in
// every frame (1C, 3C, 4C), format (1, 4) and sum setting, cut into pieces as a serial line delivers
// them: a reply is taken as soon as it is complete and never before, a taken read has exactly the data
// its request asked for, and the station's side reads any bytes without reading past them.
#include "fuzzsupport.h"

#include "slmp/mcserialframe.h"

using namespace mcserial;

namespace {

Header headerOf(quint8 mode)
{
    Header header;
    header.format.frame = mode % 3 == 0 ? Frame::C1 : mode % 3 == 1 ? Frame::C3 : Frame::C4;
    header.format.crLf = (mode & 0x08) != 0;
    header.format.sum = (mode & 0x10) != 0;
    header.octalInputs = (mode & 0x20) != 0;
    return header;
}

slmp::Request sentRequest(quint8 mode)
{
    const slmp::Device x{0x9C, 0, true};
    const slmp::Device d{0xA8, 100, false};
    switch ((mode >> 6) % 4) {
    case 0:
        return slmp::readRequest({}, x, 8, false);
    case 1:
        return slmp::readRequest({}, x, 1, true);
    case 2:
        return slmp::writeBitsRequest({}, x, {true});
    default:
        return mode % 3 == 0 ? slmp::readRequest({}, d, 2, false) : slmp::typeNameRequest({});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const Header header = headerOf(data[0]);
    const slmp::Request sent = sentRequest(data[0]);
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::PieceCutter cutter(stream, data[0]);
    QByteArray buffer;
    while (!cutter.atEnd()) {
        buffer += cutter.next();
        const Reply reply = parseReply(header, sent, buffer);
        FUZZ_CHECK(reply.consumed >= 0 && reply.consumed <= buffer.size());
        if (reply.status == ReplyStatus::Incomplete) {
            FUZZ_CHECK(reply.consumed == 0);
            continue;
        }
        if (reply.status == ReplyStatus::Data) {
            FUZZ_CHECK(sent.command != slmp::kBatchWrite);
            if (sent.command == slmp::kReadTypeName) {
                FUZZ_CHECK(slmp::typeNameFromData(reply.data).has_value());
            } else if (sent.subcommand == slmp::kBitUnits) {
                FUZZ_CHECK(slmp::bitsFromData(reply.data, slmp::get16(sent.data, 4)).has_value());
            } else {
                FUZZ_CHECK(slmp::wordsFromData(reply.data, slmp::get16(sent.data, 4)).has_value());
            }
            const QByteArray frame = buffer.left(reply.consumed);
            for (qsizetype n = 0; n < frame.size(); n += 1 + frame.size() / 8)
                FUZZ_CHECK(parseReply(header, sent, frame.left(n)).status == ReplyStatus::Incomplete);
        } else {
            FUZZ_CHECK(reply.data.isEmpty());
        }
        if (reply.status == ReplyStatus::Ack) FUZZ_CHECK(sent.command == slmp::kBatchWrite);
        if (reply.consumed == 0) break;
        buffer.remove(0, reply.consumed);
    }
    QByteArray requests = stream;
    while (!requests.isEmpty()) {
        const RequestParse parsed = parseRequest(header.format, header.octalInputs, requests);
        if (parsed.status == RequestParse::Status::Incomplete) break;
        FUZZ_CHECK(parsed.consumed > 0 && parsed.consumed <= requests.size());
        requests.remove(0, parsed.consumed);
    }
    return 0;
}
