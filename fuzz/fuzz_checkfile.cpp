// The check file reader on arbitrary bytes: it reads a check or refuses it with an Error, and whatever
// it reads makes a CSV that reads back to the same points.
#include "fuzzsupport.h"

#include "base/error.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    FUZZ_CHECK(buffer.open(QIODevice::ReadOnly));
    std::unique_ptr<CheckSession> check;
    try {
        check = CheckFile::read(buffer, QStringLiteral("fuzz.check"));
    } catch (const Error &) {
        return 0;
    }
    FUZZ_CHECK(check->level(-1) == std::nullopt);
    const QList<CheckPoint> &points = check->points();
    FUZZ_CHECK(check->expected() < int(points.size()));
    FUZZ_CHECK(readCheckCsv(checkCsv(points)) == points);
    return 0;
}
