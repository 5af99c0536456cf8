#include "settings/inifile.h"

#include "base/error.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>
#include <tuple>

#include <sys/stat.h>

namespace {

const QByteArray kByteOrderMark = "\xEF\xBB\xBF";

enum class LineKind
{
    Other,
    Section,
    Key
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name;
    QString value;
    qsizetype valueStart = 0; // byte offset of the value in the line
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A byte order mark counts only at the start of the file; inside a line it is part of a name or a
// value, where QString::fromUtf8 would drop it.
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isQuotedPair(const QString &value)
{
    return value.size() >= 2 && value.front() == value.back() &&
           (value.front() == u'"' || value.front() == u'\'');
}

// Without the value when only the kind and the name are wanted, as for every line of a file read.
ParsedLine parseLine(const QByteArray &text, bool withValue = true)
{
    ParsedLine line;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) return line;
    if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.indexOf(']');
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = fromUtf8(trimmed.mid(1, close - 1)).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf('=');
    if (equals < 0) return line;
    line.name = fromUtf8(text.left(equals)).trimmed();
    if (line.name.isEmpty()) return line;
    line.kind = LineKind::Key;
    if (!withValue) return line;
    line.valueStart = equals + 1;
    while (line.valueStart < text.size() && isBlank(text[line.valueStart]))
        ++line.valueStart;
    line.value = fromUtf8(text.mid(line.valueStart)).trimmed();
    if (isQuotedPair(line.value)) line.value = line.value.mid(1, line.value.size() - 2);
    return line;
}

// The three breaks that a line can end in, shared by all lines instead of a copy for each.
QByteArray sharedBreak(QByteArrayView lineBreak)
{
    static const QByteArray kCrLf = "\r\n", kLf = "\n", kCr = "\r";
    if (lineBreak == kCrLf) return kCrLf;
    if (lineBreak == kLf) return kLf;
    if (lineBreak == kCr) return kCr;
    return QByteArray();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString capped(QString value)
{
    if (value.size() > IniFile::kMaxValueLength) {
        value.truncate(IniFile::kMaxValueLength);
        if (value.back().isHighSurrogate()) value.chop(1);
    }
    return value;
}

// A line break inside a value would start a new line of the file, so it becomes a blank; values
// that the reader would trim or unquote are quoted, so that every value reads back as written.
QByteArray encodedValue(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    if (value != value.trimmed() || isQuotedPair(value)) value = u'"' + value + u'"';
    return value.toUtf8();
}

// A missing file reads as empty; nullopt when the file is there but cannot be read.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists()) return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

bool hasNoWriteBit(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

IniFile::Line IniFile::Line::make(const QByteArray &text, const QByteArray &lineBreak)
{
    const ParsedLine parsed = parseLine(text, false);
    Line line;
    line.text = text;
    line.lineBreak = lineBreak;
    line.kind = parsed.kind == LineKind::Section ? Kind::Section
                : parsed.kind == LineKind::Key   ? Kind::Key
                                                 : Kind::Other;
    line.name = parsed.name;
    return line;
}

IniFile::Document IniFile::Document::parse(const QByteArray &bytes)
{
    Document document;
    qsizetype pos = 0;
    if (bytes.startsWith(kByteOrderMark)) {
        document.byteOrderMark = true;
        pos = kByteOrderMark.size();
    }
    bool breakSeen = false;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < bytes.size())
            next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
        Line line = Line::make(bytes.mid(pos, end - pos), sharedBreak(bytes.sliced(end, next - end)));
        if (!breakSeen && !line.lineBreak.isEmpty()) {
            document.lineBreak = line.lineBreak;
            breakSeen = true;
        }
        document.lines.append(line);
        pos = next;
    }
    return document;
}

QByteArray IniFile::Document::toBytes() const
{
    QByteArray bytes = byteOrderMark ? kByteOrderMark : QByteArray();
    for (const Line &line : lines)
        bytes += line.text + line.lineBreak;
    return bytes;
}

std::pair<qsizetype, qsizetype> IniFile::Document::sectionRange(const QString &section) const
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind != Line::Kind::Section) continue;
        if (first >= 0) return {first, i};
        if (sameName(line.name, section)) first = i + 1;
    }
    return {first, first < 0 ? -1 : lines.size()};
}

const IniFile::Document::SectionIndex &IniFile::Document::sectionIndex(const QString &section) const
{
    if (index && sameName(index->section, section)) return *index;
    SectionIndex found;
    found.section = section;
    std::tie(found.first, found.last) = sectionRange(section);
    found.insertAt = found.first;
    for (qsizetype i = found.first; i >= 0 && i < found.last; ++i) {
        if (lines[i].kind != Line::Kind::Key) continue;
        const QString name = lines[i].name.toCaseFolded();
        if (!found.keys.contains(name)) found.keys.insert(name, i);
        found.insertAt = i + 1;
    }
    index = std::move(found);
    return *index;
}

void IniFile::Document::assign(const QString &section, const QString &key, const QString &value)
{
    const SectionIndex &found = sectionIndex(section);
    const auto keyLine = [&] { return key.toUtf8() + '=' + encodedValue(value); };
    if (found.first < 0) {
        if (!lines.isEmpty() && lines.back().lineBreak.isEmpty()) lines.back().lineBreak = lineBreak;
        lines.append(Line::make('[' + section.toUtf8() + ']', lineBreak));
        lines.append(Line::make(keyLine(), lineBreak));
        index.reset();
        return;
    }
    if (const auto existing = found.keys.constFind(key.toCaseFolded()); existing != found.keys.cend()) {
        Line &line = lines[*existing];
        line.text = line.text.left(parseLine(line.text).valueStart) + encodedValue(value);
        return;
    }
    const qsizetype insertAt = found.insertAt;
    if (lines[insertAt - 1].lineBreak.isEmpty()) lines[insertAt - 1].lineBreak = lineBreak;
    // A lone CR in front of an empty line that ends in LF would read back as one CR LF, and the empty
    // line would be gone.
    const bool wouldJoin = lineBreak == "\r" && insertAt < lines.size() && lines[insertAt].text.isEmpty() &&
                           lines[insertAt].lineBreak.startsWith('\n');
    const Line added = Line::make(keyLine(), wouldJoin ? QByteArray("\r\n") : lineBreak);
    lines.insert(insertAt, added);
    // Only blank and comment lines of the section follow the insertion point, so the lines indexed so
    // far keep their places; a name that reads as a section header starts a new section.
    if (added.kind == Line::Kind::Section) {
        index.reset();
        return;
    }
    ++index->last;
    if (added.kind == Line::Kind::Key) {
        const QString name = added.name.toCaseFolded();
        if (!index->keys.contains(name)) index->keys.insert(name, insertAt);
        index->insertAt = insertAt + 1;
    }
}

void IniFile::Document::removeKey(const QString &section, const QString &key)
{
    index.reset();
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size();) {
        const ParsedLine line = parseLine(lines[i].text);
        if (line.kind == LineKind::Section) inSection = sameName(line.name, section);
        if (inSection && line.kind == LineKind::Key && sameName(line.name, key))
            lines.removeAt(i);
        else
            ++i;
    }
}

void IniFile::Document::removeSection(const QString &section)
{
    index.reset();
    for (qsizetype i = 0; i < lines.size();) {
        const ParsedLine header = parseLine(lines[i].text);
        if (header.kind != LineKind::Section || !sameName(header.name, section)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1; // one past the section's last key line
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const LineKind kind = parseLine(lines[j].text).kind;
            if (kind == LineKind::Section) break;
            if (kind == LineKind::Key) end = j + 1;
        }
        lines.remove(i, end - i);
    }
}

void IniFile::apply(Document &document, const Change &change)
{
    if (change.value)
        document.assign(change.section, change.key, *change.value);
    else if (change.key.isNull())
        document.removeSection(change.section);
    else
        document.removeKey(change.section, change.key);
}

IniFile::IniFile(const QString &path) : m_path(path)
{
    m_read = readBytes(path).value_or(QByteArray());
    m_document = Document::parse(m_read);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document::SectionIndex &found = m_document.sectionIndex(section);
    if (const auto line = found.keys.constFind(key.toCaseFolded()); line != found.keys.cend())
        return capped(parseLine(m_document.lines[*line].text).value);
    return capped(defaultValue);
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    for (const Line &line : m_document.lines) {
        if (line.kind == Line::Kind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

QList<QPair<QString, QString>> IniFile::sectionKeys(const QString &section) const
{
    QList<QPair<QString, QString>> keys;
    QStringList seen;
    const auto [first, last] = m_document.sectionRange(section);
    for (qsizetype i = first; i >= 0 && i < last; ++i) {
        const Line &line = m_document.lines[i];
        if (line.kind != Line::Kind::Key || seen.contains(line.name, Qt::CaseInsensitive)) continue;
        seen.append(line.name);
        keys.append({line.name, capped(parseLine(line.text).value)});
    }
    return keys;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const Change change{section, key, value};
    apply(m_document, change);
    m_pending.append(change);
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    if (key.isEmpty()) return;
    const Change change{section, key, std::nullopt};
    apply(m_document, change);
    m_pending.append(change);
}

void IniFile::removeSection(const QString &section)
{
    const Change change{section, QString(), std::nullopt};
    apply(m_document, change);
    m_pending.append(change);
}

void IniFile::save()
{
    const Error failure(QString("%1 に書き込めません").arg(m_path));
    // Root may replace a file without write bits; the operator who removed them meant read-only.
    if (hasNoWriteBit(m_path)) throw failure;
    // Another copy of the program, a person or a tool may have changed the file since it was read.
    const std::optional<QByteArray> current = readBytes(m_path);
    if (!current) throw failure;
    // When nobody has, the document in hand already holds the changes.
    Document document = m_document;
    if (*current != m_read) {
        document = Document::parse(*current);
        for (const Change &change : std::as_const(m_pending))
            apply(document, change);
    }

    const QByteArray bytes = document.toBytes();
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw failure;
    m_document = std::move(document);
    m_read = bytes;
    m_pending.clear();
}
