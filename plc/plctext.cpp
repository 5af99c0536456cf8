#include "plc/plctext.h"

QString plcText(const QString &text)
{
    QString out = text.left(text.indexOf(QChar(u'\0')));
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return out;
}
