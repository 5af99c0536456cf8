// The SLMP client's reply parser on arbitrary replies to each request it sends, cut into pieces and
// joined as TCP delivers them: a reply is taken as soon as it is complete and never before, and the
// payload readers accept only payloads of the size the request asked for.
#include "fuzzsupport.h"

#include "slmp/slmpframe.h"

using namespace slmp;

namespace {

// What the client checks the data of an answered request with.
void readPayload(quint8 request, const QByteArray &data)
{
    switch (request % 5) {
    case 0:
        if (const auto typeName = typeNameFromData(data)) {
            FUZZ_CHECK(data.size() == kTypeNameSize);
            FUZZ_CHECK(typeName->model.size() <= 16);
        }
        break;
    case 1: // one word (GetDevice of D, a block read of one word)
    case 2: // the read-ahead of a polling tick
    {
        const int points = request % 5 == 1 ? 1 : 8;
        if (const auto words = wordsFromData(data, points)) {
            FUZZ_CHECK(words->size() == points);
            FUZZ_CHECK(wordsData(*words) == data);
        }
        break;
    }
    case 3: // one bit (GetDevice of X, Y, M)
        if (const auto bits = bitsFromData(data, 1)) FUZZ_CHECK(bits->size() == 1 && data.size() == 1);
        break;
    case 4: // a write: the answer carries no data
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    const quint8 request = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    fuzz::PieceCutter cutter(stream, request);
    QByteArray buffer;
    while (!cutter.atEnd()) {
        buffer += cutter.next();
        const ResponseParse parsed = parseResponse(buffer);
        if (parsed.status == ParseStatus::Incomplete) continue;
        if (parsed.status == ParseStatus::Malformed) {
            // No prefix of a malformed reply may have looked complete; the client drops the link.
            FUZZ_CHECK(parsed.consumed == 0);
            break;
        }
        FUZZ_CHECK(parsed.consumed >= kHeaderSize + 2 && parsed.consumed <= buffer.size());
        // The frame alone parses the same, and every shorter piece of it waits for more.
        const QByteArray frame = buffer.left(parsed.consumed);
        const ResponseParse alone = parseResponse(frame);
        FUZZ_CHECK(alone.status == ParseStatus::Complete && alone.consumed == frame.size());
        FUZZ_CHECK(alone.response.endCode == parsed.response.endCode &&
                   alone.response.data == parsed.response.data);
        for (qsizetype n = 0; n < frame.size(); n += 1 + frame.size() / 8)
            FUZZ_CHECK(parseResponse(frame.left(n)).status == ParseStatus::Incomplete);
        FUZZ_CHECK(parsed.response.route == alone.response.route);
        if (parsed.response.endCode == kEndOk) {
            readPayload(request, parsed.response.data);
            // The frame the server side would build for it is these very bytes.
            FUZZ_CHECK(responseFrame(parsed.response.route, kEndOk, parsed.response.data) == frame);
        }
        // Each request gets one reply; the client clears its buffer before the next request.
        buffer.clear();
    }
    return 0;
}
