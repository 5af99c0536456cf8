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

} // namespace

TextCodec TextCodec::defaultCodec()
{
    return TextCodec("windows-31j", QStringLiteral("932"));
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

std::optional<QString> TextCodec::decode(const QByteArray &bytes) const
{
    QStringDecoder decoder(m_encoding.constData(), kFlags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QByteArray TextCodec::encode(const QString &text) const
{
    QByteArray whole;
    if (encodes(m_encoding, text, whole)) return whole;

    // The encoder's own substitute is a byte pair that the strict decoder rejects, so the failing
    // stretches are redone one code point at a time. Chunks keep that slow path short.
    constexpr qsizetype kChunk = 256;
    QByteArray out;
    out.reserve(text.size());
    QByteArray piece;
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = std::min(text.size(), begin + kChunk);
        if (end < text.size() && QChar::isHighSurrogate(text.at(end - 1).unicode())) ++end;
        const QStringView chunk = QStringView(text).mid(begin, end - begin);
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
                out += ok ? piece : QByteArray("?");
                i += len;
            }
        }
        begin = end;
    }
    return out;
}
