#include "comments/commenttablemodel.h"
#include "generator/Unit1.h"
#include "support/monitorfixture.h"
#include "ui_Unit1.h"
#include "ui_Unit4.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The device list generator driven through its fields, check box and buttons.
class TestGeneratorWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsInStandardModeAsDesigned();
    void startButtonWrites128Names();
    void fieldsShowTheRangeAndCreateWritesIt_data();
    void fieldsShowTheRangeAndCreateWritesIt();
    void fxModeTakesDigitsOnly();
    void commentsStayInTheirRowsAndTheLookupFollowsAtOnce();
    void theModeIsIndependentOfTheMonitors();
    void rangesBeyondTheBoundAreRefused_data();
    void rangesBeyondTheBoundAreRefused();
    void showsModallyOverTheMonitorWhilePollingGoesOn();
};

namespace {

struct Generator
{
    MonitorFixture fixture;
    TForm4 &monitor = fixture.open();
    TForm1 form{monitor.xComments(), monitor.yComments(), fixture.dialogs};

    CommentTableModel &table(QChar letter) const
    {
        return letter == u'X' ? monitor.xComments() : monitor.yComments();
    }
    QStringList names(QChar letter) const
    {
        QStringList result;
        const CommentTableModel &t = table(letter);
        for (int r = 1; r < t.rowCountWithHeader(); ++r)
            result << t.cell(r, 0);
        return result;
    }
    // The fields, display and button of one group.
    struct Group
    {
        QLineEdit *first, *last, *display;
        QPushButton *create;
    };
    Group group(QChar letter) const
    {
        if (letter == u'X') return {form.ui->Edit1, form.ui->Edit2, form.ui->Edit3, form.ui->Button1};
        return {form.ui->Edit4, form.ui->Edit5, form.ui->Edit6, form.ui->Button3};
    }
};

// The largest run one press writes, as the README states it.
constexpr int kBound = 1'048'576;

QStringList expectedNames(QChar letter, int first, int count, bool fx)
{
    QStringList names;
    for (int n = first; n < first + count; ++n)
        names << QString(letter) +
                     (fx ? QString::number(n, 8) : QString::number(n, 16).toUpper()).rightJustified(4, u'0');
    return names;
}

} // namespace

void TestGeneratorWindow::startsInStandardModeAsDesigned()
{
    Generator g;
    const Ui::TForm1 &ui = *g.form.ui;
    QVERIFY(!ui.CheckBox1->isChecked());
    QCOMPARE(ui.CheckBox1->text(), QString("FX モード"));
    QCOMPARE(g.form.windowTitle(), QString("デバイス番号作成"));
    QCOMPARE(g.form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(g.form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(g.form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(g.form.minimumSize(), QSize(346, 213));
    QCOMPARE(g.form.maximumSize(), QSize(346, 213));
    QCOMPARE(ui.GroupBox1->title(), QString("[  X  ]"));
    QCOMPARE(ui.GroupBox2->title(), QString("[  Y  ]"));
    QCOMPARE(ui.GroupBox2->geometry(), QRect(175, 29, 161, 141));
    QCOMPARE(ui.Edit5->geometry(), QRect(96, 46, 53, 21));
    QCOMPARE(ui.Button2->geometry(), QRect(135, 180, 75, 25));
    QCOMPARE(ui.Edit3->text(), QString("X:0000 \uFF5E 007F"));
    QCOMPARE(ui.Edit6->text(), QString("Y:0000 \uFF5E 007F"));
    for (QLineEdit *field : {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit6})
        QCOMPARE(field->alignment(), Qt::AlignCenter);
    for (QLineEdit *field : {ui.Edit1, ui.Edit2, ui.Edit4, ui.Edit5}) {
        QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(!field->validator());
    }
    for (QLineEdit *display : {ui.Edit3, ui.Edit6})
        QVERIFY(display->isReadOnly() && !(display->focusPolicy() & Qt::TabFocus));
    QVERIFY(ui.Button1->isEnabled() && ui.Button3->isEnabled());
}

void TestGeneratorWindow::startButtonWrites128Names()
{
    Generator g;
    g.form.ui->Button1->click();
    QCOMPARE(g.monitor.xComments().rowCountWithHeader(), 129);
    QCOMPARE(g.names(u'X'), expectedNames(u'X', 0, 128, false));
    QCOMPARE(g.monitor.yComments().rowCountWithHeader(), 5);
}

void TestGeneratorWindow::fieldsShowTheRangeAndCreateWritesIt_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("firstNumber"); // -1: the table stays as it was
    QTest::addColumn<int>("count");

    QTest::newRow("FX 0-70") << QChar('X') << true << "0"
                             << "70"
                             << "X:0000 ～ 0077" << 0 << 64;
    QTest::newRow("10-25") << QChar('X') << false << "10"
                           << "25"
                           << "X:0010 ～ 002F" << 0x10 << 32;
    QTest::newRow("5-10 keeps its first") << QChar('Y') << false << "5"
                                          << "10"
                                          << "Y:0005 ～ 001F" << 5 << 27;
    QTest::newRow("FX last 100") << QChar('Y') << true << "0"
                                 << "100"
                                 << "Y:0000 ～ 0107" << 0 << 72;
    QTest::newRow("FX last 8") << QChar('X') << true << "0"
                               << "8"
                               << "" << -1 << 0;
    QTest::newRow("FX last 9") << QChar('Y') << true << "0"
                               << "9"
                               << "" << -1 << 0;
    QTest::newRow("FX empty first") << QChar('X') << true << ""
                                    << "7"
                                    << "X:0000 ～ 0007" << 0 << 8;
    QTest::newRow("standard empty first") << QChar('Y') << false << ""
                                          << "7"
                                          << "" << -1 << 0;
    QTest::newRow("lower-case hexadecimal") << QChar('X') << false << "0"
                                            << "7f"
                                            << "X:0000 ～ 007F" << 0 << 128;
    QTest::newRow("first beyond end") << QChar('X') << false << "100"
                                      << "10"
                                      << "X:0100 ～ 001F" << -1 << 0;
}

void TestGeneratorWindow::fieldsShowTheRangeAndCreateWritesIt()
{
    QFETCH(QChar, letter);
    QFETCH(bool, fx);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, display);
    QFETCH(int, firstNumber);
    QFETCH(int, count);

    Generator g;
    const auto group = g.group(letter);
    if (fx) g.form.ui->CheckBox1->click();
    group.first->setText(first);
    group.last->setText(last);
    QCOMPARE(group.display->text(), display);
    QCOMPARE(group.create->isEnabled(), !display.isEmpty());

    const QStringList before = g.names(letter);
    group.create->click();
    if (firstNumber < 0) {
        QCOMPARE(g.names(letter), before);
    } else {
        QCOMPARE(g.names(letter), expectedNames(letter, firstNumber, count, fx));
        QCOMPARE(g.table(letter).rowCountWithHeader(), count + 1);
    }
    QVERIFY(g.fixture.dialogs->messages.isEmpty() && g.fixture.dialogs->errors.isEmpty());
}

void TestGeneratorWindow::fxModeTakesDigitsOnly()
{
    Generator g;
    QLineEdit *last = g.form.ui->Edit5;
    last->clear();
    QTest::keyClicks(last, "1f");
    QCOMPARE(last->text(), QString("1f"));
    g.form.ui->CheckBox1->click();
    last->clear();
    QTest::keyClicks(last, "1a-9 ");
    QCOMPARE(last->text(), QString("19"));
    QCOMPARE(g.form.ui->Edit6->text(), QString());
    QVERIFY(!g.form.ui->Button3->isEnabled());
    QVERIFY(g.form.ui->Edit2->validator());
    g.form.ui->CheckBox1->click();
    QVERIFY(!last->validator());
    QCOMPARE(g.form.ui->Edit6->text(), QString("Y:0000 ～ 001F"));
}

void TestGeneratorWindow::commentsStayInTheirRowsAndTheLookupFollowsAtOnce()
{
    Generator g;
    CommentTableModel &x = g.monitor.xComments();
    x.setRowCountWithHeader(6);
    for (int r = 1; r <= 5; ++r)
        x.setCells({{r, 0, QString("X%1").arg(r)}, {r, 1, QString("comment %1").arg(r)}});
    QCOMPARE(g.monitor.GetDeviceComment("X3"), QString("comment 3"));

    g.form.ui->Edit1->setText("20");
    g.form.ui->Edit2->setText("24");
    g.form.ui->Button1->click();
    QCOMPARE(x.rowCountWithHeader(), 17);
    for (int r = 1; r <= 5; ++r) {
        QCOMPARE(x.cell(r, 0), QString("X%1").arg(0x1F + r, 4, 16, QChar('0')).toUpper());
        QCOMPARE(x.cell(r, 1), QString("comment %1").arg(r));
    }
    QCOMPARE(x.cell(6, 1), QString());
    QCOMPARE(g.monitor.GetDeviceComment("X22"), QString("comment 3"));
    QCOMPARE(g.monitor.GetDeviceComment("X3"), QString());

    // A shorter run drops the rows below it with their comments; a longer one brings back empty rows.
    x.setCell(12, 1, "far");
    g.form.ui->CheckBox1->click();
    g.form.ui->Edit1->setText("0");
    g.form.ui->Edit2->setText("1");
    g.form.ui->Button1->click();
    QCOMPARE(x.rowCountWithHeader(), 9);
    QCOMPARE(g.monitor.GetDeviceComment("X4"), QString("comment 5"));
    QCOMPARE(g.monitor.GetDeviceComment("X20"), QString());
    g.form.ui->Edit2->setText("17");
    g.form.ui->Button1->click();
    QCOMPARE(x.rowCountWithHeader(), 17);
    QCOMPARE(x.cell(12, 1), QString());
}

void TestGeneratorWindow::theModeIsIndependentOfTheMonitors()
{
    Generator g;
    QVERIFY(g.monitor.GB_fxFlag);
    QVERIFY(!g.form.ui->CheckBox1->isChecked());
    g.form.ui->Edit2->setText("10");
    g.monitor.ui->CheckBox1->setChecked(false); // the monitor's mode switch
    g.monitor.ui->CheckBox1->setChecked(true);
    QVERIFY(!g.form.ui->CheckBox1->isChecked());
    QCOMPARE(g.form.ui->Edit3->text(), QString("X:0000 ～ 001F"));
    g.form.ui->CheckBox1->click();
    g.monitor.ui->CheckBox1->setChecked(false);
    QVERIFY(g.form.ui->CheckBox1->isChecked());
    QCOMPARE(g.form.ui->Edit3->text(), QString("X:0000 ～ 0017"));
}

void TestGeneratorWindow::rangesBeyondTheBoundAreRefused_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("refused");
    QTest::newRow("standard, exactly the bound") << false << "0"
                                                 << "FFFFF" << false;
    QTest::newRow("FX, exactly the bound") << true << "10"
                                           << "4000007" << false;
    QTest::newRow("one group more") << false << "0"
                                    << "100000" << true;
    QTest::newRow("the whole number space") << false << "0"
                                            << "7FFFFFFF" << true;
    QTest::newRow("FX, one group more") << true << "0"
                                        << "4000000" << true;
}

void TestGeneratorWindow::rangesBeyondTheBoundAreRefused()
{
    QFETCH(bool, fx);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, refused);

    Generator g;
    if (fx) g.form.ui->CheckBox1->click();
    g.form.ui->Edit4->setText(first);
    g.form.ui->Edit5->setText(last);
    g.form.ui->Button3->click();
    CommentTableModel &y = g.monitor.yComments();
    if (refused) {
        QCOMPARE(g.fixture.dialogs->messages.size(), 1);
        QVERIFY(g.fixture.dialogs->messages[0].contains("1048576"));
        QCOMPARE(y.rowCountWithHeader(), 5);
        return;
    }
    QVERIFY(g.fixture.dialogs->messages.isEmpty());
    QCOMPARE(y.rowCountWithHeader(), kBound + 1);
    QCOMPARE(y.cell(1, 0), "Y" + first.rightJustified(4, u'0'));
    QCOMPARE(y.cell(kBound, 0), "Y" + last);
    y.setCell(kBound, 1, "last");
    QCOMPARE(g.monitor.GetDeviceComment("Y" + last), QString("last"));
}

void TestGeneratorWindow::showsModallyOverTheMonitorWhilePollingGoesOn()
{
    Generator g;
    g.monitor.Form1 = &g.form;
    g.monitor.show();
    g.monitor.ui->Button5->click(); // PLC OPEN on the simulated station
    QVERIFY(g.monitor.Timer1.isEnabled());
    g.form.ui->Edit2->setText("1F");

    int ticks = 0;
    QRect shown;
    QTimer::singleShot(0, &g.form, [&] {
        shown = g.form.geometry();
        QCOMPARE(QApplication::activeModalWidget(), &g.form);
        QSignalSpy tick(&g.monitor.Timer1, &PollTimer::timeout);
        QVERIFY(tick.wait(5000));
        ticks = int(tick.size());
        g.form.ui->Button2->click();
    });
    g.monitor.ui->SpeedButton5->click();
    QVERIFY(ticks > 0);
    QVERIFY(!g.form.isVisible());
    QCOMPARE(g.form.result(), int(QDialog::Rejected));
    QCOMPARE(shown.center(), g.monitor.geometry().center());
    QCOMPARE(shown.size(), QSize(346, 213));

    // Shown again, its fields are as they were left; the close box ends it the same way.
    QTimer::singleShot(0, &g.form, [&] {
        QCOMPARE(g.form.ui->Edit2->text(), QString("1F"));
        g.form.close();
    });
    g.monitor.ui->SpeedButton5->click();
    QVERIFY(!g.form.isVisible());
    QVERIFY(g.fixture.dialogs->errors.isEmpty());
}

QTEST_MAIN(TestGeneratorWindow)
#include "tst_generatorwindow.moc"
