#pragma once

#include <QString>

struct mecab_t;

// Katakana reading of Japanese text by morphological analysis with the system's MeCab dictionary.
// Without a usable UTF-8 dictionary the text is returned as it stands.
class KanaReader
{
public:
    KanaReader();
    ~KanaReader();
    KanaReader(const KanaReader &) = delete;
    KanaReader &operator=(const KanaReader &) = delete;

    bool hasDictionary() const { return m_tagger != nullptr; }
    // Words of the dictionary become their reading; anything else (Latin letters, digits, unknown
    // words, blanks) is kept.
    QString reading(const QString &text) const;

private:
    mecab_t *m_tagger = nullptr;
};
