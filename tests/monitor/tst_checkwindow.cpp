#include "comments/commenttablemodel.h"
#include "monitor/checkcontroller.h"
#include "monitor/checkpage.h"
#include "monitor/monitorfeatures.h"
#include "plc/simulatedplc.h"
#include "session/checksession.h"
#include "support/monitorfixture.h"
#include "support/pseudoterminal.h"
#include "ui_Unit4.h"
#include "widgets/elidedlabel.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

// How the window reaches the wiring check: its tab, the ticks, the handheld's lines and the offer to go
// on with a check left open.
class TestCheckWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticksAndTheHandheldReachTheCheck();
    void aCheckLeftOpenIsOfferedWhenTheWindowShows();
    void theTabKeepsTheWindowAsItIs();
};

void TestCheckWindow::ticksAndTheHandheldReachTheCheck()
{
    MonitorFixture f;
    PseudoTerminal handheld;
    QVERIFY(handheld.isValid());
    QVERIFY(QFile::link(handheld.slavePath(), f.path("com1")));
    f.writeSettings("[Station0]\nKind=Simulator\nScenario=None\n[Check]\nHandheld=1\n[Ports]\nCOM1=" +
                    f.path("com1").toUtf8() + "\n[COM]\nPortNo=COM1.\n");
    TForm4 &form = f.open();
    CheckController &check = *form.features().check;
    // The tab comes after the others.
    QTabWidget *tabs = form.ui->PageControl1;
    QCOMPARE(tabs->widget(tabs->count() - 1), check.page());
    QCOMPARE(tabs->tabText(0), QStringLiteral(" I/O チェック "));

    form.Button5Click();
    form.Timer1Timer();
    check.page()->setOperatorName(QStringLiteral("山田"));
    check.page()->startButton->click();
    QVERIFY(check.session());
    form.Timer1Timer();
    for (const int level : {1, 0}) {
        QCOMPARE(f.plc().setDevice("X1", level), 0);
        form.Timer1Timer();
    }
    const auto x1 = [&] { return check.session()->points()[1]; };
    QCOMPARE(x1().status, PointStatus::SeenOnOff);
    form.ApdDataPacket1StringPacket("OK\r\n");
    QCOMPARE(x1().status, PointStatus::Pass);
    QCOMPARE(form.ui->Edit5->text(), QString("OK X001"));
}

void TestCheckWindow::theTabKeepsTheWindowAsItIs()
{
    MonitorFixture f;
    TForm4 &form = f.open();
    form.xComments().setRowCountWithHeader(3);
    form.xComments().setCell(1, 0, "X0");
    form.xComments().setCell(1, 1, QString(60, QChar(u'非')));
    form.xComments().setCell(2, 0, "X1");
    form.xComments().setCell(2, 1, "<b>&amp;</b>");
    form.resize(669, 650);
    form.show();
    CheckController &check = *form.features().check;
    form.ui->PageControl1->setCurrentWidget(check.page());
    form.Button5Click();
    form.Timer1Timer();
    check.page()->setOperatorName(QStringLiteral("山田"));
    check.page()->setGuided(true);
    check.page()->startButton->click();
    const auto *comment = check.page()->findChild<ElidedLabel *>(QStringLiteral("comment"));
    const QPoint pass = check.page()->passButton->pos();
    QVERIFY(comment->text().endsWith(u'…'));
    QCOMPARE(comment->fullText(), QString(60, QChar(u'非')));
    QCOMPARE(form.size(), QSize(669, 650));
    check.page()->skipButton->click();
    QCOMPARE(comment->text(), QStringLiteral("<b>&amp;</b>")); // as typed, not as markup
    QCOMPARE(check.page()->passButton->pos(), pass);
    const QLabel *device = check.page()->findChild<QLabel *>(QStringLiteral("device"));
    QCOMPARE(device->text(), QStringLiteral("X001"));
    QVERIFY(device->font().pixelSize() >= form.ui->Edit3->font().pixelSize());
    QCOMPARE(form.size(), QSize(669, 650));
    // An open check does not wait for the voice; speech is queued beside the polling.
    QVERIFY(form.features().speaker.isQueued());
    // The link as the I/O tab shows it, and a check that records nothing while no station is read.
    form.Button6Click();
    QVERIFY(!f.dataMark().isEmpty());
    QCOMPARE(check.page()->findChild<QLabel *>(QStringLiteral("link"))->text(), f.dataMark());
    QVERIFY(check.page()->findChild<QLabel *>(QStringLiteral("paused"))->isVisible());
    QCoreApplication::processEvents(); // the layout, as the window would show it
    QCOMPARE(check.page()->passButton->pos(), pass);
    QCOMPARE(form.size(), QSize(669, 650));
    f.dialogs->answers = {true};
    check.page()->closeButton->click();
    QVERIFY(!form.features().speaker.isQueued());
}

void TestCheckWindow::aCheckLeftOpenIsOfferedWhenTheWindowShows()
{
    MonitorFixture f;
    {
        TForm4 &form = f.open();
        form.features().check->page()->setOperatorName(QStringLiteral("山田"));
        form.features().check->start();
        f.close(); // as if the program had ended without closing the check
    }
    f.dialogs->answers = {true};
    TForm4 &form = f.open();
    form.FormShow();
    QVERIFY(f.dialogs->questions.last().contains(QStringLiteral("再開")));
    QVERIFY(form.features().check->session());
    QCOMPARE(form.ui->PageControl1->currentWidget(), form.features().check->page());
}

QTEST_MAIN(TestCheckWindow)
#include "tst_checkwindow.moc"
