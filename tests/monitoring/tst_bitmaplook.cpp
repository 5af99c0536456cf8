#include "monitoring/bitmaplook.h"
#include "plc/deviceinversion.h"

#include <QTest>

// How each cell of the bit map is painted, from the cell's text and the large display.
class TestBitMapLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsArePaintedByTheirRole_data();
    void cellsArePaintedByTheirRole();
    void fieldColourTellsWhatTheInversionDid();
};

void TestBitMapLook::cellsArePaintedByTheirRole_data()
{
    QTest::addColumn<GridCell>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // the large display: bit name and state
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("fx");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<int>("fill"); // -1: none
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("ink");
    QTest::addColumn<bool>("edge");

    using namespace Colour;
    QTest::newRow("corner") << GridCell{0, 0} << "X"
                            << ""
                            << "" << 0 << true << "X" << int(kLime) << true << int(kBlack) << false;
    QTest::newRow("header") << GridCell{3, 0} << "2"
                            << ""
                            << "" << 0 << true << "2" << int(kSilver) << true << int(kGray) << false;
    QTest::newRow("set bit") << GridCell{2, 1} << "001"
                             << ""
                             << "" << 0 << true << "001" << int(kOrange) << false << int(kWhite) << false;
    QTest::newRow("clear bit") << GridCell{2, 1} << ""
                               << ""
                               << "" << 0 << true << "" << -1 << false << int(kBlack) << false;
    QTest::newRow("went on, standard")
        << GridCell{3, 3} << "022"
        << "X022"
        << "ON" << 0 << false << "022" << int(kRed) << false << int(kWhite) << true;
    QTest::newRow("went off shows its number")
        << GridCell{3, 3} << ""
        << "X022"
        << "OFF" << 0 << false << "022" << int(kLime) << false << int(kBlack) << true;
    QTest::newRow("octal name in FX mode")
        << GridCell{3, 2} << "012"
        << "X012"
        << "ON" << 0 << true << "012" << int(kRed) << false << int(kWhite) << true;
    QTest::newRow("relative to the block")
        << GridCell{1, 1} << ""
        << "Y040"
        << "OFF" << 0x40 << false << "040" << int(kLime) << false << int(kBlack) << true;
    QTest::newRow("only ON or OFF mark")
        << GridCell{3, 3} << "022"
        << "X022"
        << "on" << 0 << false << "022" << int(kOrange) << false << int(kWhite) << false;
    QTest::newRow("change before the block")
        << GridCell{1, 1} << ""
        << "X010"
        << "OFF" << 0x20 << false << "" << -1 << false << int(kBlack) << false;
}

void TestBitMapLook::cellsArePaintedByTheirRole()
{
    QFETCH(GridCell, cell);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(int, start);
    QFETCH(bool, fx);
    QFETCH(QString, drawn);
    QFETCH(int, fill);
    QFETCH(bool, whole);
    QFETCH(int, ink);
    QFETCH(bool, edge);
    const CellLook look = bitMapCellLook(cell, text, {name, state}, start, fx);
    QCOMPARE(look.text, drawn);
    QCOMPARE(look.fill ? int(*look.fill) : -1, fill);
    QCOMPARE(look.fillsWholeCell, whole);
    if (look.fill) QCOMPARE(int(look.ink), ink);
    QCOMPARE(look.edgeMark, edge);
}

void TestBitMapLook::fieldColourTellsWhatTheInversionDid()
{
    using O = Inversion::Outcome;
    QCOMPARE(inversionColour({O::ReadFailed, 0, 0}), Colour::kYellow);
    QCOMPARE(inversionColour({O::WriteFailed, 0, 1}), Colour::kYellow);
    QCOMPARE(inversionColour({O::Written, 0, 1}), Colour::kRed);
    QCOMPARE(inversionColour({O::Written, 5, 4}), Colour::kLime);
    QCOMPARE(nextHeartbeat(""), QString("■"));
    QCOMPARE(nextHeartbeat("■"), QString("□"));
    QCOMPARE(nextHeartbeat("□"), QString("■"));
}

QTEST_APPLESS_MAIN(TestBitMapLook)
#include "tst_bitmaplook.moc"
