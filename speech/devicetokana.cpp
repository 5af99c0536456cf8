#include "speech/devicetokana.h"

#include <QList>

namespace {

QString readingOf(char32_t c)
{
    switch (c) {
    case U'0':
        return QStringLiteral(u"ゼロ");
    case U'1':
        return QStringLiteral(u"イチ");
    case U'2':
        return QStringLiteral(u"ニイ");
    case U'3':
        return QStringLiteral(u"サン");
    case U'4':
        return QStringLiteral(u"ヨン");
    case U'5':
        return QStringLiteral(u"ゴー");
    case U'6':
        return QStringLiteral(u"ロク");
    case U'7':
        return QStringLiteral(u"ナナ");
    case U'8':
        return QStringLiteral(u"ハチ");
    case U'9':
        return QStringLiteral(u"キュウ");
    case U'A':
        return QStringLiteral(u"エイ");
    case U'B':
        return QStringLiteral(u"ビイ");
    case U'C':
        return QStringLiteral(u"シイ");
    case U'D':
        return QStringLiteral(u"デー");
    case U'E':
        return QStringLiteral(u"イイ");
    case U'F':
        return QStringLiteral(u"エフ");
    default:
        return QString::fromUcs4(&c, 1);
    }
}

// Length in UTF-16 units of the character at the start, so that a surrogate pair stays whole.
qsizetype firstCharacterLength(const QString &text)
{
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) return 2;
    return text.isEmpty() ? 0 : 1;
}

} // namespace

QString DeviceToKana(const QString &text)
{
    QString result;
    for (const uint c : text.toUcs4())
        result += readingOf(char32_t(c)) + QChar(u' ');
    return result;
}

Utterance buildUtterance(const QString &bitName, const QString &state, bool withComment,
                         const QString &comment)
{
    const qsizetype letterLength = firstCharacterLength(bitName);
    Utterance u;
    u.letter = bitName.left(letterLength);
    u.digits = DeviceToKana(bitName.mid(letterLength));
    if (withComment) u.comment = comment;
    u.ending = state == QLatin1String("ON") ? QStringLiteral(u"オンン") : QStringLiteral(u"オフ");
    return u;
}
