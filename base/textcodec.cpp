#include "base/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto kFlags = QStringConverter::Flag::Stateless;

QByteArray encodingOfCodePage(int codePage)
{
    switch (codePage) {
    case 932:
        return "windows-31j";
    case 65001:
        return "UTF-8";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 20127:
        return "US-ASCII";
    case 20932:
        return "EUC-JP";
    case 28591:
        return "ISO-8859-1";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

bool encodes(const QByteArray &encoding, QStringView text, QByteArray &out)
{
    QStringEncoder encoder(encoding.constData(), kFlags);
    out = encoder.encode(text);
    return !encoder.hasError();
}

// Code page 932 characters of the same shape for forms that the code page lacks.
struct SameShape
{
    char16_t form;
    char bytes[3];
};
constexpr SameShape kSameShapesIn932[] = {
    {u'\u301C', "\x81\x60"}, // wave dash
    {u'\u2212', "\x81\x7C"}, // minus sign
    {u'\u2014', "\x81\x5C"}, // em dash
    {u'\u2016', "\x81\x61"}, // double vertical line
    {u'\u00A2', "\x81\x91"}, // cent sign
    {u'\u00A3', "\x81\x92"}, // pound sign
    {u'\u00AC', "\x81\xCA"}, // not sign
};

QByteArray sameShapeIn932(QStringView codePoint)
{
    for (const SameShape &shape : kSameShapesIn932)
        if (codePoint.size() == 1 && codePoint.front() == QChar(shape.form))
            return QByteArray(shape.bytes, 2);
    return {};
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80) return false;
    return true;
}

} // namespace

TextCodec TextCodec::defaultCodec()
{
    return TextCodec("windows-31j", QStringLiteral("932"));
}

TextCodec TextCodec::utf8()
{
    return TextCodec("UTF-8", QStringLiteral("65001"));
}

std::optional<TextCodec> TextCodec::fromSetting(const QString &setting)
{
    const QString trimmed = setting.trimmed();
    bool isNumber = false;
    const int codePage = trimmed.toInt(&isNumber);
    const QByteArray encoding = isNumber ? encodingOfCodePage(codePage) : trimmed.toLatin1();
    if (encoding.isEmpty() || !QStringDecoder(encoding.constData()).isValid()) return std::nullopt;
    return TextCodec(encoding, trimmed);
}

bool TextCodec::isUtf8() const
{
    return m_encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
           m_encoding.compare("UTF8", Qt::CaseInsensitive) == 0;
}

bool TextCodec::isCodePage932() const
{
    for (const char *name : {"windows-31j", "cp932", "ms932", "windows-932"})
        if (m_encoding.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::optional<QString> TextCodec::decode(const QByteArray &bytes) const
{
    QStringDecoder decoder(m_encoding.constData(), kFlags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString TextCodec::decodeReplacing(QByteArrayView bytes) const
{
    // Settings files are ASCII nearly throughout, and a decoder is costly to set up for each line.
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    // A U+FEFF in front is a character here; only a caller knows where a byte-order mark may be.
    QStringDecoder decoder(m_encoding.constData(), kFlags | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QByteArray TextCodec::encode(QStringView text, Losses *losses) const
{
    if (losses) *losses = {};
    QByteArray whole;
    if (encodes(m_encoding, text, whole)) return whole;

    // The encoder's own substitute is a byte pair that the strict decoder rejects, so the failing
    // stretches are redone one code point at a time. Chunks keep that slow path short.
    constexpr qsizetype kChunk = 256;
    QByteArray out;
    out.reserve(text.size());
    QByteArray piece;
    const bool sameShapes = isCodePage932();
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = std::min(text.size(), begin + kChunk);
        if (end < text.size() && QChar::isHighSurrogate(text.at(end - 1).unicode())) ++end;
        const QStringView chunk = text.mid(begin, end - begin);
        if (encodes(m_encoding, chunk, piece)) {
            out += piece;
        } else {
            for (qsizetype i = 0; i < chunk.size();) {
                const qsizetype len =
                    (QChar::isHighSurrogate(chunk.at(i).unicode()) && i + 1 < chunk.size()) ? 2 : 1;
                const QStringView codePoint = chunk.mid(i, len);
                bool ok = encodes(m_encoding, codePoint, piece);
                // A "best fit" mapping (the yen sign to a backslash) is no representation either.
                if (ok) {
                    QStringDecoder back(m_encoding.constData(), kFlags);
                    const QString decoded = back.decode(piece);
                    ok = decoded == codePoint && !back.hasError();
                }
                if (ok) {
                    out += piece;
                } else if (const QByteArray shape = sameShapes ? sameShapeIn932(codePoint) : QByteArray();
                           !shape.isEmpty()) {
                    out += shape;
                } else {
                    out += '?';
                    if (losses) {
                        if (losses->first < 0) losses->first = begin + i;
                        ++losses->count;
                    }
                }
                i += len;
            }
        }
        begin = end;
    }
    return out;
}
