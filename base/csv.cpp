#include "base/csv.h"

namespace {

bool looksLikeFormula(QChar first)
{
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r' || first == u'\'';
}

} // namespace

namespace csv {

QString field(const QString &text)
{
    QString out = !text.isEmpty() && looksLikeFormula(text.front()) ? u'\'' + text : text;
    bool quote = false;
    for (const QChar c : out)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    if (!quote) return out;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString record(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u',';
        line += field(fields[i]);
    }
    return line;
}

QString unguard(QStringView text)
{
    return (text.startsWith(u'\'') ? text.mid(1) : text).toString();
}

QStringList fields(QStringView line)
{
    QStringList out;
    QString f;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                f += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                f += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            out.append(unguard(f));
            f.clear();
        } else {
            f += c;
        }
    }
    out.append(unguard(f));
    return out;
}

QString decodeUtf8(QByteArray bytes)
{
    if (bytes.startsWith(kByteOrderMark)) bytes.remove(0, kByteOrderMark.size());
    return QString::fromUtf8(bytes);
}

} // namespace csv
