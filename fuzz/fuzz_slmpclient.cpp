// The client's reply parser on arbitrary replies to each request it sends, in every frame (3E, 4E, 1E)
// and code (binary, ASCII), cut into pieces and joined as TCP delivers them: a reply is taken as soon as
// it is complete and never before, a taken reply has exactly the data its request asked for, and a reply
// to another request is told as such.
#include "fuzzsupport.h"

#include "slmp/slmpframe.h"
#include "slmp/slmpwire.h"

using namespace slmp;

namespace {

constexpr Format kFormats[] = {
    {Frame::E3, Code::Binary}, {Frame::E3, Code::Ascii},  {Frame::E4, Code::Binary},
    {Frame::E4, Code::Ascii},  {Frame::E1, Code::Binary}, {Frame::E1, Code::Ascii},
};

// The requests the client sends; the mode byte chooses the format and one of these.
Request sentRequest(quint8 mode)
{
    Header header;
    header.format = kFormats[mode % 6];
    header.timer = 4;
    header.serial = 0x1234;
    header.octalInputs = (mode & 0x80) != 0;
    const Device x{0x9C, 0, true};
    const Device d{0xA8, 100, false};
    const bool oneE = header.format.frame == Frame::E1;
    switch ((mode / 6) % 9) {
    case 0:
        if (header.format.frame != Frame::E1) return typeNameRequest(header);
        [[fallthrough]];
    case 1: // the read-ahead of a polling tick
        return readRequest(header, x, 8, false);
    case 2: // GetDevice of D, a block read of one word
        return readRequest(header, d, 1, false);
    case 3: // GetDevice of X, Y, M
        return readRequest(header, x, 1, true);
    case 4:
        return readRequest(header, x, 3, true);
    case 5: // SetDevice
        return writeWordsRequest(header, d, {0x1234});
    case 6:
        return writeBitsRequest(header, x, {true});
    case 7: // a tick's plan in one random read
        if (!oneE) return randomReadRequest(header, {x, d, Device{0x9D, 512, true}});
        [[fallthrough]];
    default: // a tick's plan in one multiple-block batch read
        if (!oneE) return multiBlockReadRequest(header, {{d, 2}}, {{x, 24}, {Device{0x9D, 0, true}, 16}});
        return readRequest(header, x, 24, false);
    }
}

// The data fits the request: the readers the client uses take it.
void checkData(const Request &sent, const QByteArray &data)
{
    if (sent.command == kReadTypeName) {
        const auto typeName = typeNameFromData(data);
        FUZZ_CHECK(typeName && typeName->model.size() <= 16);
        FUZZ_CHECK(!typeName->model.contains(QChar(u'\n')) && !typeName->model.contains(QChar(u'\0')));
        return;
    }
    if (sent.command == kBatchWrite) {
        FUZZ_CHECK(data.isEmpty());
        return;
    }
    if (sent.command == kRandomRead || sent.command == kMultiBlockRead) {
        FUZZ_CHECK(wordsFromData(data, wire::replyPayload(sent).points).has_value());
        return;
    }
    const int points = get16(sent.data, 4);
    if (sent.subcommand == kBitUnits)
        FUZZ_CHECK(bitsFromData(data, points).has_value());
    else
        FUZZ_CHECK(wordsFromData(data, points).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const Request sent = sentRequest(data[0]);
    const Format format = sent.header.format;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    fuzz::PieceCutter cutter(stream, data[0]);
    QByteArray buffer;
    while (!cutter.atEnd()) {
        buffer += cutter.next();
        const ResponseParse parsed = parseResponse(sent, buffer);
        if (parsed.status == ParseStatus::Incomplete) continue;
        if (parsed.status == ParseStatus::Malformed) {
            // The client tells the user what the bytes look like, and drops the link.
            FUZZ_CHECK(parsed.consumed == 0);
            const std::optional<Format> seen = recogniseReply(buffer);
            FUZZ_CHECK(!seen || !formatName(*seen).isEmpty());
            break;
        }
        FUZZ_CHECK(parsed.consumed > 0 && parsed.consumed <= buffer.size());
        // The frame alone parses the same, and every shorter piece of it waits for more.
        const QByteArray frame = buffer.left(parsed.consumed);
        const ResponseParse alone = parseResponse(sent, frame);
        FUZZ_CHECK(alone.status == parsed.status && alone.consumed == frame.size());
        FUZZ_CHECK(alone.response.endCode == parsed.response.endCode &&
                   alone.response.data == parsed.response.data &&
                   alone.response.route == parsed.response.route);
        for (qsizetype n = 0; n < frame.size(); n += 1 + frame.size() / 8)
            FUZZ_CHECK(parseResponse(sent, frame.left(n)).status == ParseStatus::Incomplete);
        if (parsed.status == ParseStatus::OtherRequest) {
            // Only a reply naming another request is passed over.
            FUZZ_CHECK(format.frame != Frame::E1);
            FUZZ_CHECK(parsed.response.serial != sent.header.serial ||
                       (parsed.response.errorInfo && parsed.response.errorInfo->command != sent.command));
            buffer.remove(0, parsed.consumed);
            continue;
        }
        if (format.frame == Frame::E4) FUZZ_CHECK(parsed.response.serial == sent.header.serial);
        if (parsed.response.endCode == kEndOk) {
            checkData(sent, parsed.response.data);
            // The server side builds a reply that reads back the same; in binary, these very bytes.
            Request answered = sent;
            answered.header.route = parsed.response.route;
            const QByteArray rebuilt = replyBytes(answered, kEndOk, parsed.response.data);
            const ResponseParse again = parseResponse(sent, rebuilt);
            FUZZ_CHECK(again.status == ParseStatus::Complete && again.response.data == parsed.response.data);
            if (format.code == Code::Binary) FUZZ_CHECK(rebuilt == frame);
        } else {
            FUZZ_CHECK(parsed.response.data.isEmpty());
        }
        // Each request gets one reply; the client clears its buffer before the next request.
        buffer.clear();
    }
    return 0;
}
