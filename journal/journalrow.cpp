#include "journal/journalrow.h"

#include "base/csv.h"
#include "journal/localzone.h"

namespace {

const QString kLocalFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr int kColumns = 10;

} // namespace

QString journalHeader()
{
    return QStringLiteral("sequence,utc,local time,station,device,old,new,source,cause,comment");
}

QString journalLine(const JournalRow &row)
{
    const QDateTime utc = row.utc.toUTC();
    return csv::record({QString::number(row.sequence), utc.toString(Qt::ISODateWithMs),
                        LocalZone::ofThisThread().local(utc).toString(kLocalFormat),
                        QString::number(row.station), row.device, row.oldValue, row.newValue, row.source,
                        row.cause, row.comment});
}

std::optional<JournalRow> parseJournalLine(QStringView line)
{
    const QStringList fields = csv::fields(line);
    if (fields.size() != kColumns) return std::nullopt;
    JournalRow row;
    bool ok = false;
    row.sequence = fields[0].toLongLong(&ok);
    if (!ok) return std::nullopt;
    row.utc = QDateTime::fromString(fields[1], Qt::ISODateWithMs).toUTC();
    if (!row.utc.isValid()) return std::nullopt;
    row.station = fields[3].toInt(&ok);
    if (!ok) return std::nullopt;
    row.device = fields[4];
    row.oldValue = fields[5];
    row.newValue = fields[6];
    row.source = fields[7];
    row.cause = fields[8];
    row.comment = fields[9];
    return row;
}
