#include "journal/journalrow.h"

namespace {

const QString kLocalFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr int kColumns = 10;

} // namespace

QString journalHeader()
{
    return QStringLiteral("sequence,utc,local time,station,device,old,new,source,cause,comment");
}

QString csvField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text)
        if (special.contains(c)) quote = true;
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QStringList csvFields(QStringView line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

QString journalLine(const JournalRow &row)
{
    const QDateTime utc = row.utc.toUTC();
    const QStringList fields = {QString::number(row.sequence),
                                utc.toString(Qt::ISODateWithMs),
                                utc.toLocalTime().toString(kLocalFormat),
                                QString::number(row.station),
                                csvField(row.device),
                                csvField(row.oldValue),
                                csvField(row.newValue),
                                csvField(row.source),
                                csvField(row.cause),
                                csvField(row.comment)};
    return fields.join(u',');
}

std::optional<JournalRow> parseJournalLine(QStringView line)
{
    const QStringList fields = csvFields(line);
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
