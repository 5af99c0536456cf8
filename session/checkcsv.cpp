#include "session/checkcsv.h"

#include "base/error.h"
#include "journal/journalrow.h"

namespace {

const QStringList kColumns = {
    QStringLiteral("device"),           QStringLiteral("comment"),      QStringLiteral("direction"),
    QStringLiteral("status"),           QStringLiteral("first on"),     QStringLiteral("first off"),
    QStringLiteral("last change"),      QStringLiteral("on count"),     QStringLiteral("off count"),
    QStringLiteral("shortest on time"), QStringLiteral("flags"),        QStringLiteral("remark"),
    QStringLiteral("confirmed by"),     QStringLiteral("confirmed at"), QStringLiteral("retest of"),
};

constexpr char kBom[] = "\xEF\xBB\xBF";

Error badLine(int line, const QString &why)
{
    return Error(QStringLiteral("line %1 of the check's CSV: %2").arg(line).arg(why));
}

} // namespace

QByteArray checkCsv(const QList<CheckPoint> &points)
{
    QString text = kColumns.join(u',') + QStringLiteral("\r\n");
    for (const CheckPoint &p : points) {
        const QStringList fields = {p.device,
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
        QStringList quoted;
        for (const QString &f : fields)
            quoted.append(csvField(f));
        text += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray(kBom) + text.toUtf8();
}

QList<CheckPoint> readCheckCsv(const QByteArray &csv)
{
    QByteArray bytes = csv;
    if (bytes.startsWith(kBom)) bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (csvFields(lines.value(0)) != kColumns) throw badLine(1, QStringLiteral("not the header of a check"));
    QList<CheckPoint> points;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QStringList f = csvFields(lines[i]);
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
