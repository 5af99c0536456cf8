#include "comments/commentfile.h"

#include "base/error.h"
#include "base/textcodec.h"
#include "settings/filereplacement.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

// The file is read and decoded in pieces of about this size, so it is never held whole.
constexpr qsizetype kReadChunk = 1 << 20;
// Encodes lines in pieces of about this many characters, so that saving a large table does not
// hold the whole file twice.
constexpr qsizetype kSaveChunk = 1 << 20;

QString readError(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot read the comment file \"%1\": %2").arg(path, reason);
}

QString codePageText(const TextCodec &codec)
{
    bool isNumber = false;
    codec.name().toInt(&isNumber);
    return isNumber ? QStringLiteral("code page %1").arg(codec.name()) : codec.name();
}

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

// How the text of a file is stored: a byte a unit (a code page, UTF-8), or UTF-16 in either order.
enum class Units
{
    Bytes,
    Utf16Le,
    Utf16Be
};

char16_t unitAt(QByteArrayView bytes, qsizetype i, Units units)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    switch (units) {
    case Units::Bytes:
        return data[i];
    case Units::Utf16Le:
        return char16_t(data[2 * i + 1] << 8 | data[2 * i]);
    case Units::Utf16Be:
        return char16_t(data[2 * i] << 8 | data[2 * i + 1]);
    }
    return 0;
}

qsizetype unitSize(Units units)
{
    return units == Units::Bytes ? 1 : 2;
}

bool isLineBreak(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

// Qt's UTF-16 decoder lets odd lengths and lone surrogates through; a broken file must fail instead.
// The text has no NUL: it ends at the first.
std::optional<QString> decodeUtf16(QByteArrayView bytes, Units units)
{
    if (bytes.size() % 2 != 0) return std::nullopt;
    const qsizetype length = bytes.size() / 2;
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = unitAt(bytes, i, units);
        if (QChar::isLowSurrogate(unit) && (i == 0 || !QChar::isHighSurrogate(out[i - 1])))
            return std::nullopt;
        if (QChar::isHighSurrogate(unit) &&
            (i + 1 == length || !QChar::isLowSurrogate(unitAt(bytes, i + 1, units))))
            return std::nullopt;
        out[i] = unit;
    }
    return text;
}

// Pieces of a stretch of the file, each ending just after a line break (or at the end of the
// stretch). In none of the encodings that a comment file is written in does a character go on across
// a CR or LF, so each piece decodes on its own.
class PieceReader
{
public:
    PieceReader(QFile &file, const QString &path, qint64 begin, qint64 end, Units units)
        : m_file(file), m_path(path), m_left(end - begin), m_units(units)
    {
        if (!m_file.seek(begin)) throw Error(readError(m_path, m_file.errorString()));
    }

    // Empty at the end.
    QByteArray next()
    {
        QByteArray piece = std::move(m_carry);
        m_carry = QByteArray();
        for (;;) {
            if (m_left == 0) {
                m_done += piece.size();
                return piece;
            }
            const qsizetype old = piece.size();
            const qint64 wanted = std::min<qint64>(kReadChunk, m_left);
            piece.resize(old + wanted);
            const qint64 got = m_file.read(piece.data() + old, wanted);
            if (got <= 0)
                throw Error(readError(m_path, got < 0
                                                  ? m_file.errorString()
                                                  : QStringLiteral("it became shorter while it was read")));
            piece.resize(old + got);
            m_left -= got;
            if (const qsizetype cut = afterLastLineBreak(piece); cut > 0 && m_left > 0) {
                m_carry = piece.sliced(cut);
                piece.truncate(cut);
                m_done += piece.size();
                return piece;
            }
        }
    }

    // Bytes handed out so far.
    qint64 done() const { return m_done; }

private:
    qsizetype afterLastLineBreak(QByteArrayView bytes) const
    {
        const qsizetype unit = unitSize(m_units);
        for (qsizetype i = bytes.size() / unit; i > 0; --i)
            if (isLineBreak(unitAt(bytes, i - 1, m_units))) return i * unit;
        return 0;
    }

    QFile &m_file;
    QString m_path;
    qint64 m_left;
    Units m_units;
    QByteArray m_carry;
    qint64 m_done = 0;
};

// The rows a table will get, and bytes enough for their characters: in none of the encodings of a
// comment file does a character take fewer bytes than its UTF-16. The tables are made at this size at
// once, so that nothing is moved and nothing held twice while they fill.
struct TableSize
{
    size_t rows = 0;
    size_t nameUnits = 0;
    size_t commentUnits = 0;

    void reserveIn(CommentEntries &entries) const
    {
        entries.names.reserve(rows, nameUnits);
        entries.comments.reserve(rows, commentUnits);
    }
};

// What a first pass over the file finds out before anything is decoded.
struct Survey
{
    qint64 textEnd = 0; // the first NUL ends the text, as no code page uses it inside a character
    bool nonAscii = false;
    bool validUtf8 = true;
    TableSize x;
    TableSize y;
};

// The table a line goes to, 'X' or 'Y', from the first character of its name; none for a line that is
// skipped: no comma, nothing before it, or any other first character. Works on bytes as well, since
// the letters and the comma are ASCII in every code page that a comment file uses.
template <typename Unit> QChar tableOfLine(const Unit *line, qsizetype length)
{
    const Unit *comma = std::find(line, line + length, Unit(','));
    if (comma == line || comma == line + length) return {};
    switch (line[0]) {
    case Unit('X'):
    case Unit('x'):
        return u'X';
    case Unit('Y'):
    case Unit('y'):
        return u'Y';
    default:
        return {};
    }
}

// Calls take(begin, end) for every line of a text, without its line break. Lines end at CR LF, LF or
// CR. Empty lines are skipped anyway, so a CR LF pair may count as two breaks around an empty line.
template <typename Unit, typename Take> void forEachLine(const Unit *text, qsizetype size, Take take)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || text[i] == Unit('\r') || text[i] == Unit('\n')) {
            if (i > start) take(start, i);
            start = i + 1;
        }
    }
}

void surveyPiece(QByteArrayView piece, Survey &survey)
{
    survey.nonAscii =
        survey.nonAscii || std::any_of(piece.begin(), piece.end(), [](char c) { return c & 0x80; });
    survey.validUtf8 = survey.validUtf8 && piece.isValidUtf8();
    // In bytes: the letter and the comma are ASCII in every code page that a comment file uses.
    forEachLine(piece.data(), piece.size(), [&](qsizetype begin, qsizetype end) {
        const char *line = piece.data() + begin;
        const QChar table = tableOfLine(line, end - begin);
        if (table.isNull()) return;
        TableSize &size = table == u'X' ? survey.x : survey.y;
        const size_t comma = size_t(std::find(line, piece.data() + end, ',') - line);
        ++size.rows;
        size.nameUnits += comma;
        size.commentUnits += size_t(end - begin) - comma - 1;
    });
}

// The rows of a decoded piece of the file.
void parseText(QStringView text, CommentFileContent &content)
{
    forEachLine(text.utf16(), text.size(), [&](qsizetype begin, qsizetype end) {
        const QStringView line = text.sliced(begin, end - begin);
        const QChar table = tableOfLine(line.utf16(), line.size());
        if (table.isNull()) return;
        CommentEntries &entries = table == u'X' ? content.x : content.y;
        const qsizetype comma = line.indexOf(u',');
        entries.names.push_back(line.first(comma));
        entries.comments.push_back(line.sliced(comma + 1));
    });
}

class CommentFileReader
{
public:
    CommentFileReader(QFile &file, const QString &path, const TextCodec &codec,
                      const CommentFileProgress &progress)
        : m_file(file), m_path(path), m_codec(codec), m_progress(progress)
    {
    }

    std::optional<CommentFileContent> read()
    {
        const qint64 size = m_file.size();
        QByteArray start(3, '\0');
        start.truncate(std::max<qint64>(0, m_file.read(start.data(), 3)));
        qint64 begin = 0;
        Units units = Units::Bytes;
        if (start.startsWith(kUtf16LeBom) || start.startsWith(kUtf16BeBom)) {
            units = start.startsWith(kUtf16BeBom) ? Units::Utf16Be : Units::Utf16Le;
            begin = 2;
        } else if (start.startsWith(kUtf8Bom)) {
            begin = 3;
        }
        m_total = 2 * (size - begin);

        const std::optional<Survey> survey = surveyFile(begin, size, units);
        if (!survey) return std::nullopt;
        const bool byteOrderMark = begin > 0;
        const bool utf8 = (byteOrderMark && units == Units::Bytes) ||
                          (!byteOrderMark && survey->nonAscii && survey->validUtf8);
        // Text in a double-byte code page is practically never valid UTF-8, and UTF-8 read as such a
        // code page would be garbled without a word.
        const TextCodec codec = utf8 ? TextCodec::utf8() : m_codec;
        if (units != Units::Bytes && (survey->textEnd - begin) % 2 != 0) throw utf16Error(units);

        CommentFileContent content;
        survey->x.reserveIn(content.x);
        survey->y.reserveIn(content.y);
        PieceReader reader(m_file, m_path, begin, survey->textEnd, units);
        for (QByteArray piece = reader.next(); !piece.isEmpty(); piece = reader.next()) {
            std::optional<QString> text =
                units == Units::Bytes ? codec.decode(piece) : decodeUtf16(piece, units);
            if (!text) {
                if (units != Units::Bytes) throw utf16Error(units);
                const QString name = byteOrderMark ? QStringLiteral("UTF-8") : codePageText(codec);
                throw Error(
                    readError(m_path, QStringLiteral("it holds bytes that are not valid in %1").arg(name)));
            }
            piece = QByteArray();
            parseText(*text, content);
            if (!advance(size - begin + reader.done())) return std::nullopt;
        }
        for (CommentEntries *entries : {&content.x, &content.y}) {
            entries->names.squeeze();
            entries->comments.squeeze();
        }
        return content;
    }

private:
    std::optional<Survey> surveyFile(qint64 begin, qint64 size, Units units)
    {
        Survey survey;
        survey.textEnd = size;
        PieceReader reader(m_file, m_path, begin, size, units);
        for (QByteArray piece = reader.next(); !piece.isEmpty(); piece = reader.next()) {
            const qint64 pieceBegin = begin + reader.done() - piece.size();
            const qsizetype unit = unitSize(units);
            qsizetype nul = -1;
            for (qsizetype i = 0; i < piece.size() / unit && nul < 0; ++i)
                if (unitAt(piece, i, units) == 0) nul = i * unit;
            if (nul >= 0) piece.truncate(nul);
            if (units == Units::Bytes) surveyPiece(piece, survey);
            if (!advance(reader.done())) return std::nullopt;
            if (nul >= 0) {
                survey.textEnd = pieceBegin + nul;
                break;
            }
        }
        return survey;
    }

    bool advance(qint64 done) const { return !m_progress || m_progress(done, m_total); }

    Error utf16Error(Units units) const
    {
        return Error(readError(
            m_path,
            QStringLiteral("it begins with the byte-order mark of %1 but is not valid %1 text")
                .arg(units == Units::Utf16Be ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE"))));
    }

    QFile &m_file;
    QString m_path;
    TextCodec m_codec;
    const CommentFileProgress &m_progress;
    qint64 m_total = 0;
};

// The rows of both tables in file order, X first: row g of the file.
class FileRows
{
public:
    FileRows(const CommentTableModel &xTable, const CommentTableModel &yTable)
        : m_x(xTable.entries()), m_y(yTable.entries())
    {
    }

    qsizetype count() const { return qsizetype(m_x.names.size() + m_y.names.size()); }
    bool inX(qsizetype g) const { return g < qsizetype(m_x.names.size()); }
    const CommentEntries &entriesOf(qsizetype g) const { return inX(g) ? m_x : m_y; }
    size_t indexOf(qsizetype g) const { return size_t(inX(g) ? g : g - qsizetype(m_x.names.size())); }

    // Appends row g as its line of the file.
    void appendLine(qsizetype g, QString &text) const
    {
        const CommentEntries &entries = entriesOf(g);
        text += entries.names[indexOf(g)];
        text += u',';
        text += entries.comments[indexOf(g)];
        text += u"\r\n";
    }
    qsizetype lineLength(qsizetype g) const
    {
        const CommentEntries &entries = entriesOf(g);
        return entries.names[indexOf(g)].size() + entries.comments[indexOf(g)].size() + 3;
    }

    // Calls take(text, firstRow) for the lines of the file in pieces of about kSaveChunk characters;
    // stops when take returns false, and then gives false.
    template <typename Take> bool inPieces(Take take) const
    {
        QString text;
        text.reserve(kSaveChunk + 1024);
        qsizetype first = 0;
        for (qsizetype g = 0; g < count(); ++g) {
            appendLine(g, text);
            if (text.size() >= kSaveChunk) {
                if (!take(text, first)) return false;
                text.resize(0);
                first = g + 1;
            }
        }
        return take(text, first);
    }

private:
    const CommentEntries &m_x;
    const CommentEntries &m_y;
};

} // namespace

std::optional<CommentFileContent> readCommentFile(const QString &path, const TextCodec &codec,
                                                  const CommentFileProgress &progress)
{
    const auto openError = [&](const QString &reason) {
        return Error(QStringLiteral("Cannot open the comment file \"%1\": %2").arg(path, reason));
    };
    QFile file;
    if (const QString reason = openRegularFile(path, file); !reason.isEmpty()) throw openError(reason);
    const qint64 size = file.size();
    if (size > kMaxCommentFileSize)
        throw openError(QStringLiteral("it is %1 MiB; comment files of up to %2 MiB are read")
                            .arg(mebibytes(size), mebibytes(kMaxCommentFileSize)));
    try {
        return CommentFileReader(file, path, codec, progress).read();
    } catch (const std::bad_alloc &) {
        throw Error(readError(
            path, QStringLiteral("there is not enough memory for its %1 MiB; the tables are as they were")
                      .arg(mebibytes(size))));
    }
}

CommentFileContent readCommentFile(const QString &path, const TextCodec &codec)
{
    return *readCommentFile(path, codec, CommentFileProgress());
}

void applyCommentFile(CommentFileContent content, CommentTableModel &xTable, CommentTableModel &yTable)
{
    xTable.replaceEntries(std::move(content.x));
    yTable.replaceEntries(std::move(content.y));
}

bool loadCommentFile(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
                     CommentTableModel &yTable, const CommentFileProgress &progress)
{
    std::optional<CommentFileContent> content = readCommentFile(path, codec, progress);
    if (!content) return false;
    applyCommentFile(std::move(*content), xTable, yTable);
    return true;
}

std::optional<UnwritableCharacters> findUnwritableCharacters(const CommentTableModel &xTable,
                                                             const CommentTableModel &yTable,
                                                             const TextCodec &codec,
                                                             const CommentFileProgress &progress)
{
    UnwritableCharacters found;
    const FileRows rows(xTable, yTable);
    const bool finished = rows.inPieces([&](const QString &text, qsizetype first) {
        TextCodec::Losses losses;
        codec.encode(text, &losses);
        if (losses.count > 0 && found.count == 0) {
            qsizetype g = first;
            qsizetype offset = 0;
            while (offset + rows.lineLength(g) <= losses.first)
                offset += rows.lineLength(g++);
            const qsizetype length = QChar::isHighSurrogate(text.at(losses.first).unicode()) ? 2 : 1;
            found.first = text.mid(losses.first, length);
            found.line = int(g + 1);
            found.table = rows.inX(g) ? u'X' : u'Y';
            found.row = int(rows.indexOf(g) + 1);
        }
        found.count += losses.count;
        return !progress || progress(first, rows.count());
    });
    if (!finished) return std::nullopt;
    return found;
}

bool saveCommentFile(const QString &path, const CommentTableModel &xTable, const CommentTableModel &yTable,
                     const TextCodec &codec, const CommentFileProgress &progress, ByteOrderMark byteOrderMark)
{
    FileReplacement file(path);
    const auto writeError = [&] {
        return Error(QStringLiteral("Cannot write the comment file \"%1\": %2").arg(path, file.errorText()));
    };
    if (!file.open()) throw writeError();
    if (byteOrderMark == ByteOrderMark::With && !file.write(kUtf8Bom)) throw writeError();
    const FileRows rows(xTable, yTable);
    bool cancelled = false;
    rows.inPieces([&](const QString &text, qsizetype first) {
        if (!file.write(codec.encode(text))) throw writeError();
        cancelled = progress && !progress(first, rows.count());
        return !cancelled;
    });
    if (cancelled) {
        file.cancel();
        return false;
    }
    if (!file.commit()) throw writeError();
    return true;
}

QString commentSaveName(const QString &chosen)
{
    // The dots that end a name are no extension; the file system of the system the files come from
    // drops them too.
    QString name = chosen;
    while (name.endsWith(u'.') && !QFileInfo(name.chopped(1)).fileName().isEmpty())
        name.chop(1);
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".csv") : name;
}
