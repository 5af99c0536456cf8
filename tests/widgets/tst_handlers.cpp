#include "base/error.h"
#include "support/fakedialogs.h"
#include "widgets/handlers.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <new>

// The one error path of a window's handlers, and handlers that Qt runs inside another handler.
class TestHandlers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anErrorInANestedHandlerEndsTheOuterOne_data();
    void anErrorInANestedHandlerEndsTheOuterOne();
    void aHandlerOfItsOwnEventKeepsItsOwnErrors();
    void anAllocationFailureSaysWhatWasNotDone_data();
    void anAllocationFailureSaysWhatWasNotDone();
};

namespace {

// Paints two cells, each through a signal, as the bit map does.
class Cells : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

Q_SIGNALS:
    void drawCell(int cell);

protected:
    void paintEvent(QPaintEvent *) override
    {
        Q_EMIT drawCell(0);
        Q_EMIT drawCell(1);
    }
};

struct Window
{
    Window()
    {
        cells.resize(40, 20);
        window.resize(100, 100);
        window.show();
    }

    QWidget window;
    Cells cells{&window};
    QPushButton button{&window};
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    Handlers handlers{&window, dialogs};
    QStringList log;
};

} // namespace

void TestHandlers::anErrorInANestedHandlerEndsTheOuterOne_data()
{
    QTest::addColumn<int>("failingCell");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("the first of two") << 0 << QStringList{"before", "draw 0"};
    QTest::newRow("the second of two") << 1 << QStringList{"before", "draw 0", "draw 1"};
    QTest::newRow("none") << -1 << QStringList{"before", "draw 0", "draw 1", "after"};
}

void TestHandlers::anErrorInANestedHandlerEndsTheOuterOne()
{
    QFETCH(int, failingCell);
    QFETCH(QStringList, log);
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.handlers.on(&w.cells, &Cells::drawCell, [&w, failingCell] {
        const int cell = w.log.count(QStringLiteral("draw 0")) + w.log.count(QStringLiteral("draw 1"));
        w.log << QStringLiteral("draw %1").arg(cell);
        if (cell == failingCell) throw Error(QStringLiteral("cell %1 failed").arg(cell));
    });
    w.handlers.on(&w.button, &QPushButton::clicked, [&w] {
        w.log << "before";
        w.handlers.nested([&w] { w.cells.repaint(); });
        w.log << "after";
    });
    w.button.click();
    QCOMPARE(w.log, log);
    QCOMPARE(w.dialogs->errors, failingCell < 0
                                    ? QStringList()
                                    : QStringList{QStringLiteral("cell %1 failed").arg(failingCell)});
}

void TestHandlers::aHandlerOfItsOwnEventKeepsItsOwnErrors()
{
    // An event that a nested event loop delivers is no part of the handler that runs the loop.
    Window w;
    w.handlers.on(&w.button, &QPushButton::clicked, [&w] {
        w.log << "click";
        throw Error("click failed");
    });
    QTimer outer;
    outer.setSingleShot(true);
    w.handlers.on(&outer, &QTimer::timeout, [&w] {
        QTimer::singleShot(0, &w.button, [&w] { w.button.click(); });
        QTest::qWait(20);
        w.log << "outer done";
    });
    outer.start(0);
    QTRY_COMPARE(w.log, (QStringList{"click", "outer done"}));
    QCOMPARE(w.dialogs->errors, QStringList{"click failed"});
}

void TestHandlers::anAllocationFailureSaysWhatWasNotDone_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("named by the binding")
        << "OK"
        << "PLC の監視"
        << "メモリが足りないため、「PLC の監視」を最後まで行えませんでした。";
    QTest::newRow("a button's caption")
        << " コメントファイル読み込み "
        << ""
        << "メモリが足りないため、「コメントファイル読み込み」を最後まで行えませんでした。";
    QTest::newRow("nothing to name it by") << ""
                                           << ""
                                           << "メモリが足りないため、操作を最後まで行えませんでした。";
}

void TestHandlers::anAllocationFailureSaysWhatWasNotDone()
{
    QFETCH(QString, caption);
    QFETCH(QString, action);
    QFETCH(QString, message);
    Window w;
    w.button.setText(caption);
    w.handlers.on(
        &w.button, &QPushButton::clicked, [] { throw std::bad_alloc(); }, action);
    w.button.click();
    QCOMPARE(w.dialogs->errors, QStringList{message});
}

QTEST_MAIN(TestHandlers)
#include "tst_handlers.moc"
