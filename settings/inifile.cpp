#include "settings/inifile.h"

#include "base/error.h"
#include "settings/filereplacement.h"
#include "settings/settingslock.h"

#include <QFile>
#include <QSet>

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

bool isQuotedPair(const QString &value)
{
    return value.size() >= 2 && value.front() == value.back() &&
           (value.front() == u'"' || value.front() == u'\'');
}

// Without the value when only the kind and the name are wanted, as for every line of a file read.
// The line's structure is found in its bytes: none of the code pages a settings file is written in uses
// a line break, a blank, "=", ";" or "#" inside a character. Code page 932 does use "]" as the second
// byte of some, so the closing bracket is looked for in the text.
ParsedLine parseLine(const QByteArray &text, const TextCodec &codec, bool withValue = true)
{
    ParsedLine line;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) return line;
    if (trimmed.startsWith('[')) {
        const QString header = codec.decodeReplacing(trimmed);
        const qsizetype close = header.indexOf(u']');
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = header.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf('=');
    if (equals < 0) return line;
    line.name = codec.decodeReplacing(QByteArrayView(text).first(equals)).trimmed();
    if (line.name.isEmpty()) return line;
    line.kind = LineKind::Key;
    if (!withValue) return line;
    line.valueStart = equals + 1;
    while (line.valueStart < text.size() && isBlank(text[line.valueStart]))
        ++line.valueStart;
    line.value = codec.decodeReplacing(QByteArrayView(text).sliced(line.valueStart)).trimmed();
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
QByteArray encodedValue(QString value, const TextCodec &codec)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    if (value != value.trimmed() || isQuotedPair(value)) value = u'"' + value + u'"';
    return codec.encode(value);
}

struct FileBytes
{
    QByteArray bytes;
    QString error; // empty when read, or when there is no file
};

// A missing file reads as empty.
FileBytes readBytes(const QString &path)
{
    QFile file;
    bool missing = false;
    if (const QString reason = openRegularFile(path, file, &missing); !reason.isEmpty())
        return missing ? FileBytes() : FileBytes{{}, reason};
    FileBytes read{file.readAll(), {}};
    if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
    return read;
}

QByteArray printableAscii()
{
    QByteArray ascii;
    for (char c = ' '; c <= '~'; ++c)
        ascii += c;
    return ascii;
}

bool hasNoWriteBit(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

IniFile::Line IniFile::Line::make(const QByteArray &text, const QByteArray &lineBreak, const TextCodec &codec)
{
    const ParsedLine parsed = parseLine(text, codec, false);
    Line line;
    line.text = text;
    line.lineBreak = lineBreak;
    line.kind = parsed.kind == LineKind::Section ? Kind::Section
                : parsed.kind == LineKind::Key   ? Kind::Key
                                                 : Kind::Other;
    line.name = parsed.name;
    return line;
}

// The code page of a file that is not UTF-8: [Text] CodePage, 932 without it. The names are ASCII, so
// they are found before the encoding of the rest is known.
TextCodec IniFile::codePageOf(const QList<Line> &lines)
{
    const TextCodec ascii = TextCodec::utf8();
    bool inText = false;
    bool textSeen = false;
    for (const Line &line : lines) {
        const ParsedLine parsed = parseLine(line.text, ascii);
        if (parsed.kind == LineKind::Section) {
            inText = !textSeen && sameName(parsed.name, QStringLiteral("Text"));
            textSeen = textSeen || inText;
        } else if (inText && parsed.kind == LineKind::Key &&
                   sameName(parsed.name, QStringLiteral("CodePage"))) {
            // Brackets, "=" and the names are read as ASCII, so only a code page that keeps ASCII will do.
            const std::optional<TextCodec> named = TextCodec::fromSetting(parsed.value);
            const QByteArray ascii = printableAscii();
            return named && named->encode(QString::fromLatin1(ascii)) == ascii ? *named
                                                                               : TextCodec::defaultCodec();
        }
    }
    return TextCodec::defaultCodec();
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
        Line line;
        line.text = bytes.mid(pos, end - pos);
        line.lineBreak = sharedBreak(bytes.sliced(end, next - end));
        if (!breakSeen && !line.lineBreak.isEmpty()) {
            document.lineBreak = line.lineBreak;
            breakSeen = true;
        }
        document.lines.append(line);
        pos = next;
    }
    if (!QByteArrayView(bytes).sliced(document.byteOrderMark ? kByteOrderMark.size() : 0).isValidUtf8())
        document.codec = codePageOf(document.lines);
    for (Line &line : document.lines)
        line = Line::make(line.text, line.lineBreak, document.codec);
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
    const auto keyLine = [&] { return codec.encode(key) + '=' + encodedValue(value, codec); };
    if (found.first < 0) {
        if (!lines.isEmpty() && lines.back().lineBreak.isEmpty()) lines.back().lineBreak = lineBreak;
        lines.append(Line::make('[' + codec.encode(section) + ']', lineBreak, codec));
        lines.append(Line::make(keyLine(), lineBreak, codec));
        index.reset();
        return;
    }
    if (const auto existing = found.keys.constFind(key.toCaseFolded()); existing != found.keys.cend()) {
        Line &line = lines[*existing];
        const ParsedLine parsed = parseLine(line.text, codec);
        if (parsed.value == value || capped(parsed.value) == value) return;
        line.text = line.text.left(parsed.valueStart) + encodedValue(value, codec);
        return;
    }
    const qsizetype insertAt = found.insertAt;
    if (lines[insertAt - 1].lineBreak.isEmpty()) lines[insertAt - 1].lineBreak = lineBreak;
    // A lone CR in front of an empty line that ends in LF would read back as one CR LF, and the empty
    // line would be gone.
    const bool wouldJoin = lineBreak == "\r" && insertAt < lines.size() && lines[insertAt].text.isEmpty() &&
                           lines[insertAt].lineBreak.startsWith('\n');
    const Line added = Line::make(keyLine(), wouldJoin ? QByteArray("\r\n") : lineBreak, codec);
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

// Both removals go over the file once, keeping what stays, whatever the number of lines removed.
void IniFile::Document::removeKey(const QString &section, const QString &key)
{
    index.reset();
    bool inSection = false;
    lines.removeIf([&](const Line &line) {
        if (line.kind == Line::Kind::Section) inSection = sameName(line.name, section);
        return inSection && line.kind == Line::Kind::Key && sameName(line.name, key);
    });
}

void IniFile::Document::removeSection(const QString &section)
{
    index.reset();
    QList<Line> kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size();) {
        if (lines[i].kind != Line::Kind::Section || !sameName(lines[i].name, section)) {
            kept.append(lines[i++]);
            continue;
        }
        qsizetype end = i + 1; // one past the section's last key line
        for (qsizetype j = i + 1; j < lines.size() && lines[j].kind != Line::Kind::Section; ++j)
            if (lines[j].kind == Line::Kind::Key) end = j + 1;
        i = end;
    }
    lines = std::move(kept);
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
    FileBytes read = readBytes(path);
    if (!read.error.isEmpty())
        m_readError = QStringLiteral("The settings file %1 cannot be read: %2. It is left as it is: nothing "
                                     "is written to it.")
                          .arg(path, read.error);
    m_read = std::move(read.bytes);
    m_document = Document::parse(m_read);
}

IniFile::IniFile(const QString &path, const SettingsLock &lock) : IniFile(path)
{
    m_lock = &lock;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document::SectionIndex &found = m_document.sectionIndex(section);
    if (const auto line = found.keys.constFind(key.toCaseFolded()); line != found.keys.cend())
        return capped(parseLine(m_document.lines[*line].text, m_document.codec).value);
    return capped(defaultValue);
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const Line &line : m_document.lines) {
        if (line.kind != Line::Kind::Section) continue;
        const QString folded = line.name.toCaseFolded();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        names.append(line.name);
    }
    return names;
}

bool IniFile::hasSection(const QString &section) const
{
    return m_document.sectionRange(section).first >= 0;
}

QList<QPair<QString, QString>> IniFile::sectionKeys(const QString &section) const
{
    QList<QPair<QString, QString>> keys;
    QSet<QString> seen;
    const auto [first, last] = m_document.sectionRange(section);
    for (qsizetype i = first; i >= 0 && i < last; ++i) {
        const Line &line = m_document.lines[i];
        if (line.kind != Line::Kind::Key) continue;
        const QString folded = line.name.toCaseFolded();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        keys.append({line.name, capped(parseLine(line.text, m_document.codec).value)});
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
    const auto failure = [&](const QString &reason = {}) {
        const QString message = QStringLiteral("%1 に書き込めません").arg(m_path);
        return Error(reason.isEmpty() ? message : message + QStringLiteral(": ") + reason);
    };
    if (!m_readError.isEmpty()) throw failure(QStringLiteral("it could not be read, so it is left as it is"));
    // Root may replace a file without write bits; the operator who removed them meant read-only.
    if (hasNoWriteBit(m_path)) throw failure();
    std::optional<SettingsLock> ownLock;
    if (!m_lock) ownLock.emplace(m_path);
    // Another copy of the program, a person or a tool may have changed the file since it was read.
    const FileBytes current = readBytes(m_path);
    if (!current.error.isEmpty()) throw failure(current.error);
    // When nobody has, the document in hand already holds the changes.
    Document document = m_document;
    if (current.bytes != m_read) {
        document = Document::parse(current.bytes);
        for (const Change &change : std::as_const(m_pending))
            apply(document, change);
    }

    const QByteArray bytes = document.toBytes();
    FileReplacement file(m_path);
    if (!file.open() || !file.write(bytes) || !file.commit()) throw failure(file.errorText());
    m_document = std::move(document);
    m_read = bytes;
    m_pending.clear();
}
