// The settings file reader on arbitrary bytes, then the write of the program's keys: every section
// and key that the program does not own comes back byte for byte, and the keys it wrote read back,
// whether the file is as the program read it or was written meanwhile.
#include "fuzzsupport.h"

#include "settings/inifile.h"
#include "settings/monitorsettings.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

struct Line
{
    QByteArray text;
    QByteArray lineBreak;
};

// The oracle reads the file its own way, not with the reader's code: lines are cut by a regular expression
// over the bytes taken as Latin-1 (a byte a character), at CR LF, LF or CR.
QList<Line> splitLines(QByteArrayView bytes)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    const QString text = QString::fromLatin1(bytes.data(), bytes.size());
    QList<Line> lines;
    qsizetype pos = 0;
    QRegularExpressionMatchIterator it = lineBreak.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        lines.append({text.mid(pos, m.capturedStart() - pos).toLatin1(), m.captured().toLatin1()});
        pos = m.capturedEnd();
    }
    if (pos < text.size()) lines.append({text.mid(pos).toLatin1(), {}});
    return lines;
}

// How a file that is not UTF-8 is read, as README says: in the code page that the CodePage key of its first
// [Text] section names (a value in quotes as without them), if that code page keeps ASCII; in 932 otherwise.
// The names are ASCII, so they are found in the bytes before the code page is known.
TextCodec codecOf(QByteArrayView bytes, const QList<Line> &lines)
{
    if (bytes.isValidUtf8()) return TextCodec::utf8();
    bool inText = false;
    bool textSeen = false;
    for (const Line &line : lines) {
        const QByteArray text = line.text.trimmed();
        if (text.isEmpty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const QString header = TextCodec::utf8().decodeReplacing(text);
            const qsizetype close = header.indexOf(u']');
            if (close < 1) continue;
            inText =
                !textSeen && header.mid(1, close - 1).trimmed().compare(u"Text", Qt::CaseInsensitive) == 0;
            textSeen = textSeen || inText;
            continue;
        }
        const qsizetype equals = line.text.indexOf('=');
        if (!inText || equals < 0) continue;
        const QString key = TextCodec::utf8().decodeReplacing(line.text.left(equals)).trimmed();
        if (key.compare(u"CodePage", Qt::CaseInsensitive) != 0) continue;
        QByteArray rest = line.text.mid(equals + 1);
        while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove(0, 1);
        QString value = TextCodec::utf8().decodeReplacing(rest).trimmed();
        if (value.size() >= 2 && value.front() == value.back() &&
            (value.front() == u'"' || value.front() == u'\''))
            value = value.mid(1, value.size() - 2);
        const std::optional<TextCodec> named = TextCodec::fromSetting(value);
        QByteArray ascii;
        for (char c = ' '; c <= '~'; ++c)
            ascii += c;
        return named && named->encode(QString::fromLatin1(ascii)) == ascii ? *named
                                                                           : TextCodec::defaultCodec();
    }
    return TextCodec::defaultCodec();
}

const QStringList kOwnedSections = {"PLC", "COM", "Device", "MXCompo", "Grid"};

bool isOwnedKey(const QString &section, const QString &key)
{
    const auto same = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    if (same(section, "PLC")) return same(key, "StationNo");
    if (same(section, "COM")) return same(key, "PortNo");
    if (same(section, "Device")) return same(key, "CommentFileName");
    if (same(section, "Grid")) return same(key, "TextScale") || same(key, "WidthScale");
    if (same(section, "MXCompo") && key.startsWith(QLatin1String("StationNo"), Qt::CaseInsensitive)) {
        // The digits as the program writes them: no sign, no leading zero.
        const QString digits = key.mid(9);
        bool ok = false;
        const int n = digits.toInt(&ok);
        return ok && n >= 0 && n < kStationCount && digits == QString::number(n);
    }
    return false;
}

// The lines the program may write: the header of the first section of each name it owns, and in
// that section the first line of each key it owns. Everything else is someone else's. Names are
// decoded in the file's encoding, a byte order mark inside a line being part of the name.
QList<Line> foreignLines(const QList<Line> &lines, const TextCodec &codec)
{
    QList<Line> kept;
    // Case-folded, as the reader compares names.
    QSet<QString> seenSections;
    QString section;
    bool firstOfName = false;
    QSet<QString> seenKeys;
    for (const Line &line : lines) {
        const QByteArray trimmed = line.text.trimmed();
        bool owned = false;
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) {
        } else if (trimmed.startsWith('[')) {
            const QString header = codec.decodeReplacing(trimmed);
            const qsizetype close = header.indexOf(u']');
            if (close > 0) {
                section = header.mid(1, close - 1).trimmed();
                firstOfName = !seenSections.contains(section.toCaseFolded());
                seenSections.insert(section.toCaseFolded());
                seenKeys.clear();
                owned = firstOfName && kOwnedSections.contains(section, Qt::CaseInsensitive);
            }
        } else if (const qsizetype equals = line.text.indexOf('='); equals >= 0) {
            const QString key = codec.decodeReplacing(line.text.left(equals)).trimmed();
            if (!key.isEmpty() && firstOfName && isOwnedKey(section, key) &&
                !seenKeys.contains(key.toCaseFolded())) {
                seenKeys.insert(key.toCaseFolded());
                owned = true;
            }
        }
        if (!owned) kept.append(line);
    }
    return kept;
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

bool sameScale(double a, double b)
{
    return a == b || std::fabs(a - b) <= 1e-13 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1) return 0;
    // The first byte picks the locale of the scales: a point or a comma as the decimal separator.
    const QLocale locale = (data[0] & 1) ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    const QByteArray before(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // The second bit has the file written by someone else after the program read it (as empty), so
    // that the save replays the program's writes onto the file as it is by then.
    const bool writtenMeanwhile = data[0] & 2;

    const QString path = fuzz::scratchDir() + QStringLiteral("/corvessa.ini");
    writeAll(path, writtenMeanwhile ? QByteArray() : before);
    IniFile ini(path);
    if (writtenMeanwhile) writeAll(path, before);
    const IniFile current(path);
    const MonitorSettings settings = MonitorSettings::load(writtenMeanwhile ? current : ini, locale);
    settings.save(ini, locale);
    const QByteArray after = readAll(path);

    // Nothing of anyone else's changed; only the last line may have gained the line break that a
    // key added behind it needs.
    FUZZ_CHECK(before.startsWith("\xEF\xBB\xBF") == after.startsWith("\xEF\xBB\xBF"));
    const qsizetype bom = before.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const QList<Line> beforeLines = splitLines(QByteArrayView(before).sliced(bom));
    const TextCodec codec = codecOf(QByteArrayView(before).sliced(bom), beforeLines); // as the save writes
    QList<Line> old = foreignLines(beforeLines, codec);
    const QList<Line> now = foreignLines(splitLines(QByteArrayView(after).sliced(bom)), codec);
    FUZZ_CHECK(old.size() == now.size());
    for (qsizetype i = 0; i < old.size(); ++i) {
        FUZZ_CHECK(old[i].text == now[i].text);
        const bool gainedBreak = old[i].lineBreak.isEmpty() && i + 1 == old.size();
        FUZZ_CHECK(old[i].lineBreak == now[i].lineBreak || gainedBreak);
    }

    // The program's keys read back as written, and writing them again changes no byte. A code page
    // file whose only bytes that are not UTF-8 were in the values the program replaced reads as UTF-8
    // from then on: the deliberate rule for settings files, so no round trip is owed.
    IniFile reread(path);
    if (reread.textCodec().name() != codec.name()) return 0;
    const MonitorSettings again = MonitorSettings::load(reread, locale);
    FUZZ_CHECK(again.stationNo == settings.stationNo);
    FUZZ_CHECK(again.portNo == settings.portNo);
    FUZZ_CHECK(again.commentFileName == settings.commentFileName);
    FUZZ_CHECK(again.stationComments == settings.stationComments);
    FUZZ_CHECK(sameScale(again.textScale, settings.textScale));
    FUZZ_CHECK(sameScale(again.widthScale, settings.widthScale));
    again.save(reread, locale);
    FUZZ_CHECK(readAll(path) == after);
    return 0;
}
