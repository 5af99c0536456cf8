#include "plc/simulatedplc.h"
#include "speech/speechvoice.h"
#include "support/monitorfixture.h"
#include "support/recordingvoice.h"
#include "ui_Unit4.h"

#include <QTest>

// The spoken announcement at the end of a polling tick, with a recording voice in place of the real one.
class TestSpeechStep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void onlyATickWithAChangeSpeaksAndLetsMessagesThrough_data();
    void onlyATickWithAChangeSpeaksAndLetsMessagesThrough();
    void theCommentIsSpokenWhenAsked();
    void aFailingVoiceEndsTheTickWithOneErrorBox();
    void withoutAVoiceTheBoxesStayDisabledAndPollingRuns();

private:
    std::unique_ptr<MonitorFixture> m_f;
    std::shared_ptr<RecordingVoice::Log> m_log;
};

void TestSpeechStep::init()
{
    m_log = std::make_shared<RecordingVoice::Log>();
    installSpeechVoice(std::make_unique<RecordingVoice>(m_log));
    m_f = std::make_unique<MonitorFixture>();
    TForm4 &form = m_f->open();
    QVERIFY(form.ui->CheckBox2->isEnabled() && form.ui->CheckBox3->isEnabled());
    form.Button5Click();
}

void TestSpeechStep::cleanup()
{
    m_f.reset();
    releaseSpeechVoice();
}

void TestSpeechStep::onlyATickWithAChangeSpeaksAndLetsMessagesThrough_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<bool>("speechOn");
    QTest::addColumn<QStringList>("spoken");
    QTest::newRow("no change") << QStringList{} << true << QStringList{};
    QTest::newRow("speech switched off") << QStringList{"X1"} << false << QStringList{};
    QTest::newRow("two bits rise: the higher one")
        << QStringList{"X1", "X17"} << true << QStringList{QString::fromUtf8("Xゼロ イチ ナナ オンン")};
}

void TestSpeechStep::onlyATickWithAChangeSpeaksAndLetsMessagesThrough()
{
    QFETCH(QStringList, devices);
    QFETCH(bool, speechOn);
    QFETCH(QStringList, spoken);
    TForm4 &form = m_f->form();
    form.ui->CheckBox2->setChecked(speechOn);
    for (const QString &d : devices)
        m_f->plc().setDevice(d, 1);
    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    form.Timer1Timer();
    QCOMPARE(m_log->spoken, spoken);
    QCOMPARE(handled, !spoken.isEmpty());
    QVERIFY(form.Timer1.isEnabled());
}

void TestSpeechStep::theCommentIsSpokenWhenAsked()
{
    TForm4 &form = m_f->form();
    form.ui->CheckBox2->setChecked(true);
    form.ui->CheckBox3->setChecked(true);
    m_f->plc().setDevice("X0", 1);
    form.Timer1Timer();
    m_f->plc().setDevice("X0", 0);
    form.Timer1Timer();
    QCOMPARE(m_log->spoken, (QStringList{QString::fromUtf8("Xゼロ ゼロ ゼロ \rオンン"),
                                         QString::fromUtf8("Xゼロ ゼロ ゼロ \rオフ")}));
}

void TestSpeechStep::aFailingVoiceEndsTheTickWithOneErrorBox()
{
    TForm4 &form = m_f->form();
    form.ui->CheckBox2->setChecked(true);
    m_log->fail = true;
    m_f->plc().setDevice("X2", 1);
    form.Timer1.setInterval(1);
    form.Timer1.setEnabled(true);
    QTRY_COMPARE(m_f->dialogs->errors.size(), 1);
    QTest::qWait(50);
    QCOMPARE(m_f->dialogs->errors.size(), 1);
    QVERIFY(!form.Timer1.isEnabled());
    QVERIFY(form.BitAryOld[2]); // the flags were taken before speaking
}

void TestSpeechStep::withoutAVoiceTheBoxesStayDisabledAndPollingRuns()
{
    m_f.reset();
    releaseSpeechVoice();
    QVERIFY(!SpeechReady);
    MonitorFixture f;
    TForm4 &form = f.open();
    if (SpeechReady) QSKIP("this machine has a sound output");
    QVERIFY(!form.ui->CheckBox2->isEnabled() && !form.ui->CheckBox3->isEnabled());
    form.Button5Click();
    f.plc().setDevice("X4", 1);
    form.Timer1Timer();
    QCOMPARE(form.ui->Edit3->text(), QString("X004"));
    QVERIFY(form.Timer1.isEnabled());
    QVERIFY(f.dialogs->errors.isEmpty());
}

QTEST_MAIN(TestSpeechStep)
#include "tst_speechstep.moc"
