#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Converts between the configured code page (the comment file's and the serial line's) and UTF-16.
class TextCodec
{
public:
    // Code page 932 with the Windows mappings, as comment files written on Japanese Windows PCs and
    // handheld terminals use it.
    static TextCodec defaultCodec();
    // A Windows code page number ("932", "65001", "1252") or an encoding name ("UTF-8", "windows-31j").
    static std::optional<TextCodec> fromSetting(const QString &setting);

    // How the code page is named in messages, e.g. "932".
    QString name() const { return m_label; }
    bool isUtf8() const;

    // Strict: any byte sequence that is not valid in the code page gives no text.
    std::optional<QString> decode(const QByteArray &bytes) const;
    // Characters that the code page cannot hold become its default character "?", one per code point.
    QByteArray encode(const QString &text) const;

private:
    TextCodec(const QByteArray &encoding, const QString &label) : m_encoding(encoding), m_label(label) {}

    QByteArray m_encoding;
    QString m_label;
};
