#include "comments/commenttablemodel.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"

#include <QFile>
#include <QTest>

// Loading and saving comment files from the comment tab, and the question at start.
class TestCommentWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_f = std::make_unique<MonitorFixture>(); }
    void cleanup() { m_f.reset(); }
    void loadButtonTakesThePathFirstThenReads();
    void aFailedLoadIsReportedAndLeavesTheTables();
    void saveAppendsCsvAndAsksBeforeOverwriting_data();
    void saveAppendsCsvAndAsksBeforeOverwriting();
    void saveWithBothFirstNamesEmptyDoesNothing();
    void startQuestionOffersTheLastFileOnce_data();
    void startQuestionOffersTheLastFileOnce();

private:
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<MonitorFixture> m_f;
};

void TestCommentWindow::loadButtonTakesThePathFirstThenReads()
{
    const QString path = m_f->path("list.csv");
    writeFile(path, "X10,start button\r\ny3,lamp\r\nZ1,other\r\nX11\r\n,\r\n");
    TForm4 &form = m_f->open();
    form.ui->Edit10->setText(m_f->path("old/previous.csv"));
    m_f->dialogs->files = {path};
    QTest::mouseClick(form.ui->Button1, Qt::LeftButton);
    QCOMPARE(m_f->dialogs->folders, QStringList{m_f->path("old")});
    QCOMPARE(m_f->dialogs->filters.value(0), QString("CSV ファイル (*.csv);;テキストファイル (*.txt)"));
    QCOMPARE(form.ui->Edit10->text(), path);
    QCOMPARE(form.xComments().rowCountWithHeader(), 2);
    QCOMPARE(form.yComments().cell(1, 0), QString("y3"));
    QCOMPARE(form.GetDeviceComment("X010"), QString("start button"));

    m_f->dialogs->files = {QString()}; // cancelled
    QTest::mouseClick(form.ui->Button1, Qt::LeftButton);
    QCOMPARE(form.ui->Edit10->text(), path);
}

void TestCommentWindow::aFailedLoadIsReportedAndLeavesTheTables()
{
    const QString bad = m_f->path("bad.csv");
    writeFile(bad, "X1,\x82\r\n"); // a lead byte without its trail byte
    TForm4 &form = m_f->open();
    form.xComments().setCell(1, 0, "X0001");
    m_f->dialogs->files = {bad};
    QTest::mouseClick(form.ui->Button1, Qt::LeftButton);
    QCOMPARE(m_f->dialogs->errors.size(), 1);
    QVERIFY(m_f->dialogs->errors.first().contains(bad));
    QVERIFY(m_f->dialogs->errors.first().contains("932"));
    QCOMPARE(form.ui->Edit10->text(), bad);
    QCOMPARE(form.xComments().cell(1, 0), QString("X0001"));
    QCOMPARE(form.xComments().rowCountWithHeader(), 5);
}

void TestCommentWindow::saveAppendsCsvAndAsksBeforeOverwriting_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("answer");
    QTest::newRow("no extension") << "list"
                                  << "list.csv" << false << false;
    QTest::newRow("txt kept") << "list.txt"
                              << "list.txt" << false << false;
    QTest::newRow("existing, yes") << "list"
                                   << "list.csv" << true << true;
    QTest::newRow("existing, no") << "list"
                                  << "list.csv" << true << false;
}

void TestCommentWindow::saveAppendsCsvAndAsksBeforeOverwriting()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(bool, exists);
    QFETCH(bool, answer);
    const QString target = m_f->path(written);
    if (exists) writeFile(target, "old");
    TForm4 &form = m_f->open();
    form.ui->Edit10->setText("/somewhere/before.csv");
    form.xComments().setCell(1, 0, "X0000");
    form.xComments().setCell(1, 1, QString::fromUtf8("非常停止"));
    m_f->dialogs->files = {m_f->path(chosen)};
    m_f->dialogs->answers = {answer};
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QCOMPARE(m_f->dialogs->questions.size(), exists ? 1 : 0);
    if (exists)
        QCOMPARE(m_f->dialogs->questions.first(), QString("すでにファイルが存在します．上書きしますか？"));
    const bool saved = !exists || answer;
    QCOMPARE(form.ui->Edit10->text(), saved ? target : QString("/somewhere/before.csv"));
    if (saved)
        QVERIFY(
            readFile(target).startsWith("X0000," + QByteArray::fromHex("94f18fed92e28e7e") + "\r\n,\r\n"));
    else
        QCOMPARE(readFile(target), QByteArray("old"));
}

void TestCommentWindow::saveWithBothFirstNamesEmptyDoesNothing()
{
    TForm4 &form = m_f->open();
    form.xComments().setCell(2, 0, "X0001");
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);
    QVERIFY(m_f->dialogs->folders.isEmpty()); // no dialog
}

void TestCommentWindow::startQuestionOffersTheLastFileOnce_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<std::deque<bool>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("file gone: no question, name kept") << false << std::deque<bool>{} << 0 << false << false;
    QTest::newRow("yes loads") << true << std::deque<bool>{true} << 1 << true << false;
    QTest::newRow("no, then yes forgets the name")
        << true << std::deque<bool>{false, true} << 2 << false << true;
    QTest::newRow("no, no keeps the name") << true << std::deque<bool>{false, false} << 2 << false << false;
}

void TestCommentWindow::startQuestionOffersTheLastFileOnce()
{
    QFETCH(bool, fileThere);
    QFETCH(std::deque<bool>, answers);
    QFETCH(int, questions);
    QFETCH(bool, loaded);
    QFETCH(bool, forgotten);
    const QString path = m_f->path("last.csv");
    if (fileThere) writeFile(path, "Y7,valve\r\n");
    m_f->writeSettings("[Station0]\nScenario=None\n[Device]\nCommentFileName=" + path.toUtf8() + "\n");
    TForm4 &form = m_f->open();
    m_f->dialogs->answers = answers;
    form.show();
    form.hide();
    form.show();
    QCOMPARE(m_f->dialogs->questions.size(), questions);
    if (questions) {
        QCOMPARE(m_f->dialogs->questions.first(),
                 QString("前回終了時のコメントファイル\r%1\rを、読み込みますか？").arg(path));
    }
    if (questions == 2) {
        QCOMPARE(m_f->dialogs->questions.last(),
                 QString("前回終了時のコメントファイル名\r%1\rを、削除しますか？").arg(path));
    }
    QCOMPARE(form.yComments().cell(1, 1), loaded ? QString("valve") : QString());
    QCOMPARE(form.ui->Edit10->text(), forgotten ? QString() : path);
    QCOMPARE(QFile::exists(path), fileThere);
}

QTEST_MAIN(TestCommentWindow)
#include "tst_commentwindow.moc"
