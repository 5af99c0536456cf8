#include "comments/commenttablemodel.h"
#include "plc/simulatedplc.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"
#include "widgets/designfonts.h"

#include <QTest>

// The bit map's drawing, clicks, the step buttons and the manual inversion.
class TestBitMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_f = std::make_unique<MonitorFixture>(); }
    void cleanup() { m_f.reset(); }
    void cellsArePaintedInTheirColours();
    void textHeightIsTruncatedFromTheScale_data();
    void textHeightIsTruncatedFromTheScale();
    void clickPutsTheBitIntoBothFields_data();
    void clickPutsTheBitIntoBothFields();
    void stepsCountInTheModesNotation_data();
    void stepsCountInTheModesNotation();
    void stepMovesTheCurrentCellWithoutTouchingTheOtherField();
    void keyboardMovesRunTheClickAndNeverReachAHeader();
    void inversionWritesTheOppositeAndColoursTheField();
    void failedInversionReadLeavesPollingStopped();

private:
    TForm4 &openStandard(int startIndex = 0);
    QImage grabGrid(TForm4 &form);
    std::unique_ptr<MonitorFixture> m_f;
};

TForm4 &TestBitMap::openStandard(int startIndex)
{
    m_f->writeSettings("[Station0]\nScenario=None\nCpuName=Q03UDE\n");
    TForm4 &form = m_f->open();
    form.ui->CheckBox1->setChecked(false);
    form.ui->ComboBox2->setCurrentIndex(startIndex);
    form.ComboBox1Change();
    form.Button5Click();
    return form;
}

QImage TestBitMap::grabGrid(TForm4 &form)
{
    form.show();
    return form.ui->StringGrid1->viewport()->grab().toImage();
}

static QColor pixel(const QImage &image, QPoint p)
{
    return QColor(image.pixel(p));
}

static int pixelsOf(const QImage &image, const QRect &rect, const QColor &colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += pixel(image, {x, y}) == colour;
    return n;
}

void TestBitMap::cellsArePaintedInTheirColours()
{
    TForm4 &form = openStandard();
    StringGrid *grid = form.ui->StringGrid1;
    m_f->plc().setDevice("X5", 1);
    m_f->plc().setDevice("X22", 1);
    form.Timer1Timer();
    QImage image = grabGrid(form);

    const QRect corner = grid->cellRect(0, 0);
    QCOMPARE(pixel(image, corner.topLeft()), QColor(0x00, 0xFF, 0x00));
    QCOMPARE(pixel(image, corner.bottomRight()), QColor(0x00, 0xFF, 0x00));
    const QRect header = grid->cellRect(4, 0);
    QCOMPARE(pixel(image, header.topLeft()), QColor(0xC0, 0xC0, 0xC0));
    QVERIFY(pixelsOf(image, header, QColor(0x80, 0x80, 0x80)) > 0);

    const QRect set = grid->cellRect(6, 1); // X005
    QCOMPARE(pixel(image, set.topLeft()), QColor(Qt::white));
    QCOMPARE(pixel(image, set.bottomRight()), QColor(Qt::white));
    QCOMPARE(pixel(image, set.topLeft() + QPoint(1, 1)), QColor(0xFF, 0xA5, 0x00));
    QCOMPARE(pixel(image, set.bottomRight() - QPoint(1, 1)), QColor(0xFF, 0xA5, 0x00));
    QVERIFY(pixelsOf(image, set, QColor(Qt::white)) > set.width() * 2 + set.height() * 2);

    const QRect edge = grid->cellRect(3, 3); // X022 went on
    QCOMPARE(pixel(image, edge.topLeft() + QPoint(1, 1)), QColor(0xFF, 0x00, 0x00));
    QVERIFY(pixelsOf(image, edge.adjusted(1, 1, -1, -1), QColor(Qt::white)) > 0);

    m_f->plc().setDevice("X22", 0);
    form.Timer1Timer();
    image = grabGrid(form);
    QCOMPARE(grid->cell(3, 3), QString());
    QCOMPARE(pixel(image, edge.topLeft() + QPoint(1, 1)), QColor(0x00, 0xFF, 0x00));
    QVERIFY(pixelsOf(image, edge.adjusted(1, 1, -1, -1), QColor(Qt::black)) > 0); // its number, in black
    const QRect empty = grid->cellRect(9, 5);
    QCOMPARE(pixelsOf(image, empty, QColor(Qt::white)), empty.width() * empty.height());
}

void TestBitMap::textHeightIsTruncatedFromTheScale_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("height");
    QTest::newRow("1.0") << "1.0" << 20;
    QTest::newRow("0.8") << "0.8" << 16;
    QTest::newRow("1.25") << "1.25" << 25;
    QTest::newRow("0.99") << "0.99" << 19;
    QTest::newRow("0.7") << "0.7" << 13;
    QTest::newRow("0.6") << "0.6" << 11;
    QTest::newRow("1.4") << "1.4" << 27;
    QTest::newRow("not a number") << "abc" << 20;
}

void TestBitMap::textHeightIsTruncatedFromTheScale()
{
    QFETCH(QString, typed);
    QFETCH(int, height);
    TForm4 &form = m_f->open();
    form.ui->Edit1->setText(typed);
    QCOMPARE(TForm4::textHeight(form.GB_SgTScale), height);
}

void TestBitMap::clickPutsTheBitIntoBothFields_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("FX") << true << 0 << 6 << 3 << "X025"
                        << "Y025";
    QTest::newRow("standard, start 0x20") << false << 1 << 11 << 2 << "X03A"
                                          << "Y03A";
    QTest::newRow("FX column 9 does nothing") << true << 0 << 10 << 2 << "X000"
                                              << "Y000";
}

void TestBitMap::clickPutsTheBitIntoBothFields()
{
    QFETCH(bool, fx);
    QFETCH(int, startIndex);
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(QString, x);
    QFETCH(QString, y);
    TForm4 &form = m_f->open();
    form.ui->CheckBox1->setChecked(fx);
    if (startIndex) {
        form.ui->ComboBox2->setCurrentIndex(startIndex);
        form.ComboBox1Change();
    }
    form.xComments().setRowCountWithHeader(2);
    form.xComments().setCell(1, 0, "X" + x.mid(1));
    form.xComments().setCell(1, 1, "clicked");
    form.show();
    StringGrid *grid = form.ui->StringGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(col, row).center());
    QCOMPARE(form.ui->Edit6->text(), x);
    QCOMPARE(form.ui->Edit8->text(), y);
    if (x != "X000") {
        QCOMPARE(form.ui->Edit11->text(), QString("clicked"));
        QCOMPARE(fontColor(form.ui->Edit6), QColor(0xFF, 0xA5, 0x00));
        // A second click on the current cell runs the handler again.
        form.ui->Edit6->setText("X777");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(col, row).center());
        QCOMPARE(form.ui->Edit6->text(), x);
    }
}

void TestBitMap::stepsCountInTheModesNotation_data()
{
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minus stops at 0") << true << "X000" << false << "X000";
    QTest::newRow("standard carry") << false << "X7FF" << true << "X800";
    QTest::newRow("FX carry") << true << "X777" << true << "X1000";
    QTest::newRow("emptied field") << true << "" << true << "001";
}

void TestBitMap::stepsCountInTheModesNotation()
{
    QFETCH(bool, fx);
    QFETCH(QString, text);
    QFETCH(bool, plus);
    QFETCH(QString, expected);
    TForm4 &form = m_f->open();
    form.ui->CheckBox1->setChecked(fx);
    form.ui->Edit6->setText(text);
    QTest::mouseClick(plus ? form.ui->SpeedButton3 : form.ui->SpeedButton4, Qt::LeftButton);
    QCOMPARE(form.ui->Edit6->text(), expected);
    QCOMPARE(fontColor(form.ui->Edit6), QColor(0xFF, 0xA5, 0x00));
    QVERIFY(m_f->dialogs->errors.isEmpty());
}

void TestBitMap::stepMovesTheCurrentCellWithoutTouchingTheOtherField()
{
    TForm4 &form = m_f->open();
    form.ui->Edit8->setText("Y011");
    form.ui->Edit6->setText("X003");
    QTest::mouseClick(form.ui->SpeedButton1, Qt::LeftButton);
    QCOMPARE(form.ui->Edit8->text(), QString("Y012"));
    QCOMPARE(form.ui->Edit6->text(), QString("X003"));
    QCOMPARE(std::pair(form.ui->StringGrid1->currentColumn(), form.ui->StringGrid1->currentRow()),
             std::pair(3, 2));
}

void TestBitMap::keyboardMovesRunTheClickAndNeverReachAHeader()
{
    TForm4 &form = m_f->open();
    form.show();
    StringGrid *grid = form.ui->StringGrid1;
    grid->setFocus();
    QCOMPARE(std::pair(grid->currentColumn(), grid->currentRow()),
             std::pair(1, 1)); // first focus keeps the start cell
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(form.ui->Edit6->text(), QString("X001"));
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Left);
    QCOMPARE(std::pair(grid->currentColumn(), grid->currentRow()), std::pair(1, 1));
    QCOMPARE(form.ui->Edit8->text(), QString("Y000"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(form.ui->Edit8->text(), QString("Y010"));
}

void TestBitMap::inversionWritesTheOppositeAndColoursTheField()
{
    TForm4 &form = m_f->open();
    form.Button5Click();
    form.ui->Edit6->setText("x10");
    QTest::mouseClick(form.ui->Button4, Qt::LeftButton);
    qint32 value = -1;
    QCOMPARE(m_f->plc().getDevice("X10", value), 0);
    QCOMPARE(value, 1);
    QCOMPARE(fontColor(form.ui->Edit6), QColor(Qt::red));
    QVERIFY(form.Timer1.isEnabled());
    QTest::mouseClick(form.ui->Button4, Qt::LeftButton);
    QCOMPARE(m_f->plc().getDevice("X10", value), 0);
    QCOMPARE(value, 0);
    QCOMPARE(fontColor(form.ui->Edit6), QColor(Qt::green));

    form.ui->Edit8->setText("D5"); // a word device: 5 becomes 4
    m_f->plc().setDevice("D5", 5);
    QTest::mouseClick(form.ui->Button3, Qt::LeftButton);
    QCOMPARE(m_f->plc().getDevice("D5", value), 0);
    QCOMPARE(value, 4);
    QCOMPARE(fontColor(form.ui->Edit8), QColor(Qt::green));
}

void TestBitMap::failedInversionReadLeavesPollingStopped()
{
    TForm4 &form = m_f->open();
    form.Button5Click();
    form.ui->Edit8->setText("Y8"); // no octal device
    QTest::mouseClick(form.ui->Button3, Qt::LeftButton);
    QCOMPARE(fontColor(form.ui->Edit8), QColor(Qt::yellow));
    QVERIFY(!form.Timer1.isEnabled());
    QVERIFY(m_f->dialogs->errors.isEmpty());
    form.ui->Edit8->setText("Y7");
    QTest::mouseClick(form.ui->Button3, Qt::LeftButton);
    QVERIFY(form.Timer1.isEnabled());
}

QTEST_MAIN(TestBitMap)
#include "tst_bitmap.moc"
