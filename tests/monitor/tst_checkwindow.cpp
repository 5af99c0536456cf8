#include "base/error.h"
#include "monitor/checkpage.h"
#include "plc/simulatedplc.h"
#include "session/checksession.h"
#include "support/monitorfixture.h"
#include "ui_Unit4.h"

#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

// The check tab of the monitor window: what ticks, buttons and the handheld do to a check.
class TestCheckWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkFollowsTicksButtonsAndHandheld();
    void checkLeftOpenIsOfferedAtTheNextStart();
};

void TestCheckWindow::checkFollowsTicksButtonsAndHandheld()
{
    MonitorFixture f;
    f.writeSettings("[Station0]\nKind=Simulator\nScenario=None\n[Check]\nHandheld=1\n");
    TForm4 &form = f.open();
    // The tab comes after the others.
    QTabWidget *tabs = form.ui->PageControl1;
    QCOMPARE(tabs->widget(tabs->count() - 1), &form.checkPage());
    QCOMPARE(tabs->tabText(0), QStringLiteral(" I/O チェック "));

    form.checkPage().startButton->click();
    QCOMPARE(form.check(), nullptr); // no operator, no check
    QCOMPARE(f.dialogs->errors.size(), 1);
    form.checkPage().setOperatorName(QStringLiteral("山田"));
    form.checkPage().startButton->click();
    QVERIFY(form.check());
    QCOMPARE(form.check()->points().size(), 128);

    form.Button5Click();
    form.Timer1Timer();
    for (const int level : {1, 0}) {
        QCOMPARE(f.plc().setDevice("X1", level), 0);
        form.Timer1Timer();
    }
    const auto x1 = [&] { return form.check()->points()[1]; };
    // No terminal is attached: the check takes the line before the reply fails to go out.
    const auto line = [&](const QByteArray &bytes) {
        try {
            form.ApdDataPacket1StringPacket(bytes);
        } catch (const Error &) {
        }
    };
    QCOMPARE(x1().status, PointStatus::SeenOnOff);
    line("OK\r\n");
    QCOMPARE(x1().status, PointStatus::Pass);
    QCOMPARE(x1().confirmedBy, QStringLiteral("山田"));
    line("NG broken TB1\r\n");
    QCOMPARE(x1().status, PointStatus::Fail);
    QCOMPARE(x1().remark, QStringLiteral("broken TB1"));

    form.checkPage().closeButton->click();
    QVERIFY(form.check()->isClosed());
    line("OK\r\n");
    QCOMPARE(x1().status, PointStatus::Fail); // a closed check takes nothing
    form.checkPage().retestButton->click();
    QVERIFY(!form.check()->isClosed());
    QVERIFY(!form.check()->info().retestOf.isEmpty());
    QCOMPARE(form.check()->points().size(), 128); // none had passed
}

void TestCheckWindow::checkLeftOpenIsOfferedAtTheNextStart()
{
    MonitorFixture f;
    QString id;
    {
        TForm4 &form = f.open();
        form.checkPage().setOperatorName(QStringLiteral("山田"));
        form.startCheck();
        id = form.check()->info().id;
        f.close(); // as if the program had ended without closing the check
    }
    f.dialogs->answers = {true};
    TForm4 &form = f.open();
    form.FormShow();
    QVERIFY(f.dialogs->questions.last().contains(QStringLiteral("再開")));
    QVERIFY(form.check());
    QCOMPARE(form.check()->info().id, id);
    QCOMPARE(form.checkPage().operatorName(), QStringLiteral("山田"));
}

QTEST_MAIN(TestCheckWindow)
#include "tst_checkwindow.moc"
