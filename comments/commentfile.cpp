#include "comments/commentfile.h"

#include "base/error.h"
#include "base/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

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

const TextCodec &utf8Codec()
{
    static const TextCodec codec = *TextCodec::fromSetting(QStringLiteral("UTF-8"));
    return codec;
}

// Qt's UTF-16 decoder lets odd lengths and lone surrogates through; a broken file must fail instead.
// The text ends at the first NUL.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const auto unitAt = [&](qsizetype i) {
        return bigEndian ? char16_t(data[2 * i] << 8 | data[2 * i + 1])
                         : char16_t(data[2 * i + 1] << 8 | data[2 * i]);
    };
    qsizetype length = 0;
    while (length < bytes.size() / 2 && unitAt(length) != 0)
        ++length;
    if (length == bytes.size() / 2 && bytes.size() % 2 != 0) return std::nullopt;
    QString text(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = unitAt(i);
        if (QChar::isLowSurrogate(unit) && (i == 0 || !QChar::isHighSurrogate(out[i - 1])))
            return std::nullopt;
        if (QChar::isHighSurrogate(unit) && (i + 1 == length || !QChar::isLowSurrogate(unitAt(i + 1))))
            return std::nullopt;
        out[i] = unit;
    }
    return text;
}

// No code page that a comment file is written in uses a zero byte inside a character, so the
// text can be cut at the first zero byte before it is decoded.
QByteArrayView beforeNul(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

void parseLine(QStringView line, CommentFileContent &content)
{
    const qsizetype comma = line.indexOf(u',');
    if (comma <= 0) return;
    CommentEntries *table = nullptr;
    switch (line.front().unicode()) {
    case u'X':
    case u'x':
        table = &content.x;
        break;
    case u'Y':
    case u'y':
        table = &content.y;
        break;
    default:
        return;
    }
    table->names.push_back(line.first(comma).toString());
    table->comments.push_back(line.sliced(comma + 1).toString());
}

// Lines end at CR LF, LF or CR. Empty lines are skipped anyway, so a CR LF pair may count as two
// breaks around an empty line.
void parseText(QStringView text, CommentFileContent &content)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') {
            if (i > start) parseLine(text.sliced(start, i - start), content);
            start = i + 1;
        }
    }
}

// Decodes piece by piece, each cut after a line break: that is several times faster than decoding
// a large file at once, and in none of the code pages that a comment file is written in does a
// character go on across a CR or LF byte.
void parseBytes(QByteArrayView bytes, const TextCodec &codec, const QString &path,
                CommentFileContent &content)
{
    for (qsizetype begin = 0; begin < bytes.size();) {
        qsizetype end = std::min(bytes.size(), begin + kReadChunk);
        while (end < bytes.size() && bytes[end - 1] != '\n' && bytes[end - 1] != '\r')
            ++end;
        const auto text = codec.decode(QByteArray::fromRawData(bytes.data() + begin, end - begin));
        if (!text)
            throw Error(readError(
                path, QStringLiteral("it holds bytes that are not valid in %1").arg(codePageText(codec))));
        parseText(*text, content);
        begin = end;
    }
}

CommentFileContent parseFile(const QByteArray &bytes, const QString &path, const TextCodec &codec)
{
    CommentFileContent content;
    const QByteArrayView view(bytes);
    if (bytes.startsWith(kUtf16LeBom) || bytes.startsWith(kUtf16BeBom)) {
        const bool bigEndian = bytes.startsWith(kUtf16BeBom);
        const auto text = decodeUtf16(view.sliced(2), bigEndian);
        if (!text)
            throw Error(readError(
                path, QStringLiteral("it begins with the byte-order mark of %1 but is not valid %1 text")
                          .arg(bigEndian ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE"))));
        parseText(*text, content);
        return content;
    }
    if (bytes.startsWith(kUtf8Bom)) {
        parseBytes(beforeNul(view.sliced(kUtf8Bom.size())), utf8Codec(), path, content);
        return content;
    }
    const QByteArrayView body = beforeNul(view);
    // Text in a double-byte code page is practically never valid UTF-8, and UTF-8 read as such a
    // code page would be garbled without a word.
    const bool nonAscii = std::any_of(body.begin(), body.end(), [](char c) { return uchar(c) >= 0x80; });
    parseBytes(body, nonAscii && body.isValidUtf8() ? utf8Codec() : codec, path, content);
    return content;
}

} // namespace

CommentFileContent readCommentFile(const QString &path, const TextCodec &codec)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open the comment file \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw Error(readError(path, file.errorString()));
    file.close();
    return parseFile(bytes, path, codec);
}

void applyCommentFile(CommentFileContent content, CommentTableModel &xTable, CommentTableModel &yTable)
{
    xTable.replaceEntries(std::move(content.x));
    yTable.replaceEntries(std::move(content.y));
}

void loadCommentFile(const QString &path, const TextCodec &codec, CommentTableModel &xTable,
                     CommentTableModel &yTable)
{
    applyCommentFile(readCommentFile(path, codec), xTable, yTable);
}

void saveCommentFile(const QString &path, const CommentTableModel &xTable, const CommentTableModel &yTable,
                     const TextCodec &codec)
{
    QSaveFile file(path);
    const auto writeError = [&] {
        return Error(
            QStringLiteral("Cannot write the comment file \"%1\": %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly)) throw writeError();

    QString chunk;
    chunk.reserve(kSaveChunk + 1024);
    const auto flush = [&] {
        const QByteArray bytes = codec.encode(chunk);
        if (file.write(bytes) != bytes.size()) throw writeError();
        chunk.resize(0);
    };
    for (const CommentTableModel *table : {&xTable, &yTable}) {
        const CommentEntries &entries = table->entries();
        for (size_t r = 0; r < entries.names.size(); ++r) {
            chunk += entries.names[r];
            chunk += u',';
            chunk += entries.comments[r];
            chunk += u"\r\n";
            if (chunk.size() >= kSaveChunk) flush();
        }
    }
    flush();
    if (!file.commit()) throw writeError();
}

QString commentSaveName(const QString &chosen)
{
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".csv") : chosen;
}
