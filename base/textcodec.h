#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Converts between the configured code page (the comment file's, the serial line's and the settings
// file's) and UTF-16.
class TextCodec
{
public:
    // Code page 932 with the Windows mappings, as comment files written on Japanese Windows PCs and
    // handheld terminals use it.
    static TextCodec defaultCodec();
    static TextCodec utf8();
    // A Windows code page number ("932", "65001", "1252") or an encoding name ("UTF-8", "windows-31j").
    static std::optional<TextCodec> fromSetting(const QString &setting);

    // How the code page is named in messages, e.g. "932".
    QString name() const { return m_label; }
    bool isUtf8() const;

    // Strict: any byte sequence that is not valid in the code page gives no text.
    std::optional<QString> decode(const QByteArray &bytes) const;
    // Lenient: each invalid byte sequence becomes a substitute character (U+FFFD, or U+001A where the
    // code page has its own), so that a line can still be shown and kept.
    QString decodeReplacing(QByteArrayView bytes) const;

    // The characters of a text that the code page cannot hold.
    struct Losses
    {
        qsizetype count = 0;  // code points
        qsizetype first = -1; // UTF-16 index of the first one in the text; -1 when none
    };
    // In code page 932 the forms that input methods and UTF-8 files use for a wave dash, a minus sign,
    // a dash, a double vertical line and the cent, pound and not signs become the code page's
    // characters of the same shape, as the system's conversion writes them; any other character the
    // code page cannot hold becomes its default character "?", one per code point, and counts as lost.
    QByteArray encode(QStringView text, Losses *losses = nullptr) const;

private:
    TextCodec(const QByteArray &encoding, const QString &label) : m_encoding(encoding), m_label(label) {}
    bool isCodePage932() const;

    QByteArray m_encoding;
    QString m_label;
};
