#include "speech/kanareader.h"

#include <QByteArrayList>

#include <mecab.h>

namespace {

// ipadic feature: part of speech (4 fields), conjugation (2), base form, reading, pronunciation.
constexpr int kReadingField = 7;

QByteArray readingOrSurface(const mecab_node_t *node)
{
    const QByteArray surface(node->surface, node->length);
    const QByteArrayList fields = QByteArray(node->feature).split(',');
    if (node->stat == MECAB_UNK_NODE || fields.size() <= kReadingField || fields.at(kReadingField) == "*")
        return surface;
    return fields.at(kReadingField);
}

} // namespace

KanaReader::KanaReader()
{
    m_tagger = mecab_new2("");
    if (!m_tagger) return;
    // An EUC-JP dictionary can be the system default; feeding it UTF-8 would give nonsense readings.
    const mecab_dictionary_info_t *info = mecab_dictionary_info(m_tagger);
    const QByteArray charset = info ? QByteArray(info->charset).toLower().replace('-', "") : QByteArray();
    if (charset != "utf8") {
        mecab_destroy(m_tagger);
        m_tagger = nullptr;
    }
}

KanaReader::~KanaReader()
{
    if (m_tagger) mecab_destroy(m_tagger);
}

QString KanaReader::reading(const QString &text) const
{
    if (!m_tagger || text.isEmpty()) return text;
    const QByteArray utf8 = text.toUtf8();
    const mecab_node_t *node = mecab_sparse_tonode2(m_tagger, utf8.constData(), size_t(utf8.size()));
    if (!node) return text;
    // Copy what lies between the words (blanks) so the spoken pauses stay where they were.
    QByteArray result;
    const char *copied = utf8.constData();
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        result.append(copied, node->surface - copied);
        result += readingOrSurface(node);
        copied = node->surface + node->length;
    }
    result.append(copied, utf8.constData() + utf8.size() - copied);
    return QString::fromUtf8(result);
}
