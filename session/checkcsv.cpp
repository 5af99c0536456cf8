#include "session/checkcsv.h"

#include "base/csv.h"
#include "base/error.h"

namespace {

const QStringList kColumns = {
    QStringLiteral("device"),           QStringLiteral("comment"),      QStringLiteral("direction"),
    QStringLiteral("status"),           QStringLiteral("first on"),     QStringLiteral("first off"),
    QStringLiteral("last change"),      QStringLiteral("on count"),     QStringLiteral("off count"),
    QStringLiteral("shortest on time"), QStringLiteral("flags"),        QStringLiteral("remark"),
    QStringLiteral("confirmed by"),     QStringLiteral("confirmed at"), QStringLiteral("retest of"),
};

Error badLine(int line, const QString &why)
{
    return Error(QStringLiteral("line %1 of the check's CSV: %2").arg(line).arg(why));
}

} // namespace

namespace {

// decidedIn, when given, is a last column: the id of the check each point's record is from.
QByteArray csvOf(const QList<CheckPoint> &points, const QStringList *decidedIn)
{
    QStringList columns = kColumns;
    if (decidedIn) columns.append(QStringLiteral("decided in"));
    QString text = csv::record(columns) + csv::kRecordEnd;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const CheckPoint &p = points[i];
        QStringList fields = {p.device,
                              p.comment,
                              p.direction(),
                              statusText(p.status),
                              timeText(p.firstOn),
                              timeText(p.firstOff),
                              timeText(p.lastChange),
                              QString::number(p.onCount),
                              QString::number(p.offCount),
                              p.shortestOnMs ? QString::number(*p.shortestOnMs) : QString(),
                              flagsText(p.flags),
                              p.remark,
                              p.confirmedBy,
                              timeText(p.confirmedAt),
                              p.retestOf};
        if (decidedIn) fields.append(decidedIn->value(i));
        text += csv::record(fields) + csv::kRecordEnd;
    }
    return csv::kByteOrderMark + text.toUtf8();
}

} // namespace

QByteArray checkCsv(const QList<CheckPoint> &points)
{
    return csvOf(points, nullptr);
}

QByteArray checkCsv(const CheckHistory &history)
{
    if (!history.hasRetests()) return csvOf(history.points, nullptr);
    QStringList decidedIn;
    decidedIn.reserve(history.from.size());
    for (const int c : history.from)
        decidedIn.append(history.checks.value(c).id);
    return csvOf(history.points, &decidedIn);
}

QList<CheckPoint> readCheckCsv(const QByteArray &bytes)
{
    QList<QStringList> records;
    csv::forEachRecord(csv::decodeUtf8(bytes), [&records](QStringView line) {
        records.append(csv::fields(line));
        return true;
    });
    if (records.value(0) != kColumns) throw badLine(1, QStringLiteral("not the header of a check"));
    QList<CheckPoint> points;
    for (int i = 1; i < records.size(); ++i) {
        const QStringList &f = records[i];
        if (f.size() != kColumns.size()) throw badLine(i + 1, QStringLiteral("%1 fields").arg(f.size()));
        CheckPoint p;
        p.device = f[0];
        p.comment = f[1];
        const std::optional<PointStatus> status = statusOfText(f[3]);
        const std::optional<PointFlags> flags = flagsOfText(f[10]);
        bool onOk = false, offOk = false, shortestOk = true;
        p.onCount = f[7].toInt(&onOk);
        p.offCount = f[8].toInt(&offOk);
        if (!f[9].isEmpty()) p.shortestOnMs = f[9].toLongLong(&shortestOk);
        if (p.device.isEmpty() || !status || !flags || !onOk || !offOk || !shortestOk)
            throw badLine(i + 1, QStringLiteral("a field cannot be read"));
        p.status = *status;
        p.flags = *flags;
        p.firstOn = timeOfText(f[4]);
        p.firstOff = timeOfText(f[5]);
        p.lastChange = timeOfText(f[6]);
        p.remark = f[11];
        p.confirmedBy = f[12];
        p.confirmedAt = timeOfText(f[13]);
        p.retestOf = f[14];
        points.append(p);
    }
    return points;
}
