#include "comments/commenttablemodel.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    void saveThatWouldLoseCharactersAsksFirst_data();
    void saveThatWouldLoseCharactersAsksFirst();
    void aCancelledLoadLeavesTheTables();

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
    QTest::newRow("a dot at the end is no extension") << "list."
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
    QTest::newRow("a folder of that name: no question")
        << false << std::deque<bool>{true} << 0 << false << false;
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
    if (QTest::currentDataTag() == QLatin1String("a folder of that name: no question"))
        QVERIFY(QDir().mkdir(path));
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
    QCOMPARE(QFileInfo(path).isFile(), fileThere);
}

namespace {

// Notes whether the file is there when the question is asked.
class SeeingDialogs : public FakeDialogs
{
public:
    int askChoice(QWidget *parent, const QString &text, const QStringList &buttons) override
    {
        fileWhenAsked = QFile::exists(watched);
        return FakeDialogs::askChoice(parent, text, buttons);
    }
    QString watched;
    bool fileWhenAsked = true;
};

} // namespace

void TestCommentWindow::saveThatWouldLoseCharactersAsksFirst_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QByteArray>("written");                                 // empty: nothing
    const QByteArray row1 = "X0000," + QByteArray::fromHex("8160") + "\r\n"; // the wave dash has its shape
    const QByteArray emptyY = QByteArray(",\r\n").repeated(4);
    QTest::newRow("as UTF-8 with a byte-order mark")
        << 0 << QByteArray("\xEF\xBB\xBFX0000,\xE3\x80\x9C\r\nX0001,a\xF0\x9F\x98\x80\r\n") + emptyY;
    QTest::newRow("anyway, with question marks") << 1 << row1 + "X0001,a?\r\n" + emptyY;
    QTest::newRow("cancel") << 2 << QByteArray();
    QTest::newRow("box closed") << -1 << QByteArray();
}

void TestCommentWindow::saveThatWouldLoseCharactersAsksFirst()
{
    QFETCH(int, choice);
    QFETCH(QByteArray, written);
    auto dialogs = std::make_shared<SeeingDialogs>();
    m_f->dialogs = dialogs;
    const QString target = m_f->path("list.csv");
    dialogs->watched = target;
    TForm4 &form = m_f->open();
    form.ui->Edit10->setText("/somewhere/before.csv");
    form.xComments().setCell(1, 0, "X0000");
    form.xComments().setCell(1, 1, QString::fromUtf8("〜"));
    form.xComments().setCell(2, 0, "X0001");
    form.xComments().setCell(2, 1, QString::fromUtf8("a😀"));
    form.xComments().setRowCountWithHeader(3);
    dialogs->files = {target};
    dialogs->choices = {choice};
    QTest::mouseClick(form.ui->Button2, Qt::LeftButton);

    QCOMPARE(dialogs->choiceQuestions.size(), 1);
    const QString question = dialogs->choiceQuestions.first();
    for (const QString &part :
         {QString("932"), QString("1 個"), QString("2 行目"), QString::fromUtf8("「😀」"), QString("U+1F600")})
        QVERIFY2(question.contains(part), qPrintable(question));
    QCOMPARE(dialogs->choiceButtons.first().size(), 3);
    QVERIFY(!dialogs->fileWhenAsked);
    QVERIFY(dialogs->errors.isEmpty());
    if (written.isEmpty()) {
        QVERIFY(!QFile::exists(target));
        QCOMPARE(form.ui->Edit10->text(), QString("/somewhere/before.csv"));
    } else {
        QCOMPARE(readFile(target).toHex(' '), written.toHex(' '));
        QCOMPARE(form.ui->Edit10->text(), target);
    }
}

void TestCommentWindow::aCancelledLoadLeavesTheTables()
{
    const QString path = m_f->path("list.csv");
    writeFile(path, "X1,one\r\n");
    TForm4 &form = m_f->open();
    form.xComments().setCell(1, 0, "X0001");
    m_f->dialogs->files = {path};
    m_f->dialogs->cancelAtStep = 0;
    QTest::mouseClick(form.ui->Button1, Qt::LeftButton);
    QCOMPARE(m_f->dialogs->progressTexts.size(), 1);
    QVERIFY(m_f->dialogs->progressTexts.first().contains(path));
    QVERIFY(m_f->dialogs->errors.isEmpty());
    QCOMPARE(form.xComments().cell(1, 0), QString("X0001"));
    QCOMPARE(form.ui->Edit10->text(), path);
}

QTEST_MAIN(TestCommentWindow)
#include "tst_commentwindow.moc"
