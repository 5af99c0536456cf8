#include "comments/textcolumn.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

std::vector<QString> textsOf(const TextColumn &column)
{
    std::vector<QString> texts;
    for (size_t row = 0; row < column.size(); ++row)
        texts.push_back(column.text(row));
    return texts;
}

} // namespace

class TestTextColumn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesKeepEveryOtherTextAndTheBufferStaysSmall();
    void aTextOfTheColumnItselfCanBeWrittenIntoIt();
    void aCopyIsIndependentOfItsOriginal();
};

// Random writes of shorter, longer, empty and borrowed texts, growing and shrinking, against a plain
// list of strings; the buffer never holds much more than the texts, and after squeeze() only them.
void TestTextColumn::writesKeepEveryOtherTextAndTheBufferStaysSmall()
{
    QRandomGenerator random(20240611);
    const auto randomText = [&] {
        const int length = random.bounded(5) == 0 ? 0 : random.bounded(1, 40);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(random.bounded(4) == 0 ? u'停' + random.bounded(50) : u'a' + random.bounded(26));
        return text;
    };
    TextColumn column;
    std::vector<QString> expected;
    size_t live = 0; // characters of the texts
    const auto resize = [&](size_t rows) {
        column.resize(rows);
        expected.resize(rows);
        live = 0;
        for (const QString &text : expected)
            live += size_t(text.size());
    };
    // Enough text that the buffer is well beyond the size below which it is never packed.
    resize(8000);
    for (int step = 0; step < 40'000; ++step) {
        const int action = random.bounded(1000);
        const size_t row = size_t(random.bounded(qsizetype(expected.size())));
        QString text = randomText();
        if (action < 10) {
            resize(size_t(random.bounded(4000, 12'000)));
            continue;
        } else if (action < 100) {
            column.push_back(text);
            expected.push_back(text);
            live += size_t(text.size());
        } else {
            if (action < 300) {
                const size_t from = size_t(random.bounded(qsizetype(expected.size())));
                column.set(row, column[from]);
                text = expected[from];
            } else {
                column.set(row, text);
            }
            live += size_t(text.size()) - size_t(expected[row].size());
            expected[row] = text;
        }
        QVERIFY2(column.bufferSize() <= std::max(2 * live, live + (1 << 16)),
                 qPrintable(QStringLiteral("step %1: %2 characters held for %3")
                                .arg(step)
                                .arg(column.bufferSize())
                                .arg(live)));
        if (step % 1000 == 0) QCOMPARE(textsOf(column), expected);
    }
    column.squeeze();
    QCOMPARE(column.bufferSize(), live);
    QCOMPARE(textsOf(column), expected);
}

// Growing the buffer moves it; a text borrowed from it must not go with it.
void TestTextColumn::aTextOfTheColumnItselfCanBeWrittenIntoIt()
{
    TextColumn column{"a", "非常停止ボタン", QString()};
    column.push_back(column[1]);
    column.set(0, column[1]);
    column.set(2, column[1].first(4));
    column.set(1, column[1].sliced(2));
    QCOMPARE(textsOf(column),
             (std::vector<QString>{"非常停止ボタン", "停止ボタン", "非常停止", "非常停止ボタン"}));
}

void TestTextColumn::aCopyIsIndependentOfItsOriginal()
{
    TextColumn original{"X1", "X2"};
    TextColumn copy = original;
    original.set(0, QStringLiteral("X100"));
    original.resize(1);
    QCOMPARE(textsOf(copy), (std::vector<QString>{"X1", "X2"}));
    QVERIFY(copy != original);
    TextColumn moved = std::move(copy);
    QCOMPARE(textsOf(moved), (std::vector<QString>{"X1", "X2"}));
    copy = moved;
    QVERIFY(copy == moved);
}

QTEST_GUILESS_MAIN(TestTextColumn)
#include "tst_textcolumn.moc"
