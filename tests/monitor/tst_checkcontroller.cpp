#include "base/error.h"
#include "base/textcodec.h"
#include "monitor/checkcontroller.h"
#include "monitor/checkpage.h"
#include "remote/requestservice.h"
#include "session/checkfile.h"
#include "session/checksession.h"
#include "speech/speaker.h"
#include "support/featurerig.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The wiring check with its tab, without a window: what ticks, the buttons and the handheld do to it,
// and a check left open offered again.
class TestCheckController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aCheckFollowsTicksButtonsAndTheHandheld();
    void aCheckLeftOpenIsOfferedAgain();

private:
    std::unique_ptr<CheckController> makeCheck(bool handheld);
    QString confirm(const QByteArray &line);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FeatureRig> m_rig;
    Speaker m_speaker;
    std::unique_ptr<CheckController> m_check;
};

void TestCheckController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_rig = std::make_unique<FeatureRig>();
}

void TestCheckController::cleanup()
{
    m_check.reset();
    m_rig.reset();
}

std::unique_ptr<CheckController> TestCheckController::makeCheck(bool handheld)
{
    CheckSettings settings;
    settings.handheld = handheld;
    return std::make_unique<CheckController>(
        m_rig->handlers, settings, m_dir->path(), m_rig->clock, m_speaker,
        [](const QString &device) { return QStringLiteral("入力 ") + device; },
        [] { return QList<std::pair<QString, QString>>{}; }, &m_rig->window);
}

QString TestCheckController::confirm(const QByteArray &line)
{
    const Request request = readRequest(line, TextCodec::defaultCodec(), m_check->handheldConfirms());
    RequestAnswer answer;
    answer.confirmation = request.command;
    answer.remark = request.line.mid(3);
    return m_check->confirm(answer);
}

void TestCheckController::aCheckFollowsTicksButtonsAndTheHandheld()
{
    m_check = makeCheck(true);
    CheckPage &page = *m_check->page();
    page.startButton->click();
    QVERIFY(!m_check->session()); // no operator, no check
    QCOMPARE(m_rig->dialogs->errors.size(), 1);
    m_check->opened(3);
    m_check->tick(m_rig->tick(TWordAry{}, 3));
    page.setOperatorName(QStringLiteral("山田"));
    page.startButton->click();
    QVERIFY(m_check->session());
    QCOMPARE(m_check->session()->points().size(), 128);
    QCOMPARE(m_check->session()->info().station, 3);

    for (const qint16 level : {0, 2, 0}) {
        m_rig->clock.ms += 250;
        m_check->tick(m_rig->tick(TWordAry{level}, 3));
    }
    const auto x1 = [&] { return m_check->session()->points()[1]; };
    QCOMPARE(x1().status, PointStatus::SeenOnOff);
    QCOMPARE(confirm("OK\r\n"), QString("OK"));
    QCOMPARE(x1().status, PointStatus::Pass);
    QCOMPARE(x1().confirmedBy, QStringLiteral("山田"));
    QCOMPARE(confirm("NG broken TB1\r\n"), QString("OK"));
    QCOMPARE(x1().status, PointStatus::Fail);
    QCOMPARE(x1().remark, QStringLiteral("broken TB1"));

    page.closeButton->click();
    QVERIFY(m_check->session()->isClosed());
    QCOMPARE(confirm("OK\r\n"), QString("NG")); // a closed check takes nothing
    page.retestButton->click();
    QVERIFY(!m_check->session()->isClosed());
    QVERIFY(!m_check->session()->info().retestOf.isEmpty());
    QCOMPARE(m_check->session()->points().size(), 128); // none had passed
}

void TestCheckController::aCheckLeftOpenIsOfferedAgain()
{
    QString id;
    {
        auto check = makeCheck(false);
        check->page()->setOperatorName(QStringLiteral("山田"));
        check->start();
        id = check->session()->info().id;
    } // as if the program had ended without closing the check
    m_check = makeCheck(false);
    QSignalSpy resumed(m_check.get(), &CheckController::resumed);
    m_rig->dialogs->answers = {true};
    m_check->offerResume();
    QVERIFY(m_rig->dialogs->questions.last().contains(QStringLiteral("再開")));
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(m_check->session()->info().id, id);
    QCOMPARE(m_check->page()->operatorName(), QStringLiteral("山田"));
}

QTEST_MAIN(TestCheckController)
#include "tst_checkcontroller.moc"
