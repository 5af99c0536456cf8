#include "base/error.h"
#include "settings/filereplacement.h"
#include "settings/inifile.h"
#include "settings/settingslock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kRemovalFile = "; stations\r\n[Station1]\r\nKind=SLMP\r\n; old address\r\nHost=10.0.0.2\r\n"
                                "Port=5000\r\n\r\n; the press\r\n[PLC]\r\nStationNo=1\r\n[station1]\r\n"
                                "host=shadowed\r\n";

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void namesCompareWithoutLetterCase();
    void writeChangesOnlyTheProgramsKeys_data();
    void writeChangesOnlyTheProgramsKeys();
    void writeKeepsChangesMadeSinceReading();
    void runsOfWritesToOneSectionKeepItsOrder();
    void valuesAreTrimmedAndUnquotedWhenRead_data();
    void valuesAreTrimmedAndUnquotedWhenRead();
    void writtenValuesReadBackAsWritten_data();
    void writtenValuesReadBackAsWritten();
    void valuesReadBackCutTo2047Characters();
    void missingFileReadsEmptyAndIsCreatedByTheFirstWrite();
    void sectionsAndTheirKeysAreListedInFileOrder();
    void removalTakesOutOnlyTheNamedLines_data();
    void removalTakesOutOnlyTheNamedLines();
    void failedWriteThrowsAndLeavesEverythingUnchanged_data();
    void failedWriteThrowsAndLeavesEverythingUnchanged();
    void fileIsWrittenInTheEncodingItWasReadIn_data();
    void fileIsWrittenInTheEncodingItWasReadIn();
    void aFullDiskIsNamedAndLeavesTheFile();
    void aFileThatCannotBeReadIsNeverWrittenOver();
    void anotherHolderOfTheLockIsNamedAfterTheTimeOut();
    void waitingForTheLockKeepsTheProgramRunning();
    void aLockPathThatIsNoFileIsNamedAtOnce_data();
    void aLockPathThatIsNoFileIsNamedAtOnce();
    void replacingKeepsOwnerAndMode();

private:
    QString filePath() const { return m_dir->filePath("corvessa.ini"); }
    void writeFile(const QByteArray &bytes) const;
    QByteArray fileBytes() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestIniFile::writeFile(const QByteArray &bytes) const
{
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray TestIniFile::fileBytes() const
{
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestIniFile::namesCompareWithoutLetterCase()
{
    writeFile("[plc]\nstationno=3\n");
    IniFile ini(filePath());
    QCOMPARE(ini.readString("PLC", "StationNo", "x"), QString("3"));
    QCOMPARE(ini.readString("Plc", "STATIONNO", "x"), QString("3"));

    ini.setValue("PLC", "StationNo", "5");
    ini.save();
    QCOMPARE(fileBytes(), QByteArray("[plc]\nstationno=5\n"));
}

void TestIniFile::writeChangesOnlyTheProgramsKeys_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("crlf file with comments and foreign sections")
        << QByteArray("\xEF\xBB\xBF; written by hand\r\n"
                      "\r\n"
                      "[Station1]\r\n"
                      "Host = 192.168.0.10\r\n"
                      "not a key line\r\n"
                      "\r\n"
                      "[PLC]\r\n"
                      "  StationNo = 3   \r\n"
                      "; the port of the test bench\r\n"
                      "[COM]\r\n"
                      "Baud=9600\r\n"
                      "\r\n"
                      "; last words\r\n")
        << QByteArray("\xEF\xBB\xBF; written by hand\r\n"
                      "\r\n"
                      "[Station1]\r\n"
                      "Host = 192.168.0.10\r\n"
                      "not a key line\r\n"
                      "\r\n"
                      "[PLC]\r\n"
                      "  StationNo = 5\r\n"
                      "; the port of the test bench\r\n"
                      "[COM]\r\n"
                      "Baud=9600\r\n"
                      "PortNo=COM4.\r\n"
                      "\r\n"
                      "; last words\r\n"
                      "[Grid]\r\n"
                      "TextScale=0.8\r\n");
    QTest::newRow("no line break at the end")
        << QByteArray("[COM]\nPortNo=COM1.\n[PLC]\nStationNo=1")
        << QByteArray("[COM]\nPortNo=COM4.\n[PLC]\nStationNo=5\n[Grid]\nTextScale=0.8\n");
    QTest::newRow("only the first section of a name counts")
        << QByteArray("[PLC]\nA=1\n[Other]\nB=2\n[plc]\nStationNo=9\n")
        << QByteArray("[PLC]\nA=1\nStationNo=5\n[Other]\nB=2\n[plc]\nStationNo=9\n[COM]\nPortNo=COM4.\n"
                      "[Grid]\nTextScale=0.8\n");
    QTest::newRow("lone CR breaks, an empty LF line after the insertion point")
        << QByteArray("; x\r[PLC]\n\n[Other]\rB=2\r")
        << QByteArray(
               "; x\r[PLC]\nStationNo=5\r\n\n[Other]\rB=2\r[COM]\rPortNo=COM4.\r[Grid]\rTextScale=0.8\r");
    QTest::newRow("empty file") << QByteArray()
                                << QByteArray(
                                       "[PLC]\nStationNo=5\n[COM]\nPortNo=COM4.\n[Grid]\nTextScale=0.8\n");
}

void TestIniFile::writeChangesOnlyTheProgramsKeys()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile(before);

    IniFile ini(filePath());
    ini.setValue("PLC", "StationNo", "5");
    ini.setValue("COM", "PortNo", "COM4.");
    ini.setValue("Grid", "TextScale", "0.8");
    QCOMPARE(ini.readString("COM", "PortNo"), QString("COM4.")); // pending writes are visible at once
    ini.save();

    QCOMPARE(fileBytes(), after);
    QCOMPARE(IniFile(filePath()).readString("plc", "stationno"), QString("5"));
}

void TestIniFile::writeKeepsChangesMadeSinceReading()
{
    writeFile("[PLC]\nStationNo=1\n");
    IniFile ini(filePath());
    writeFile("[PLC]\nStationNo=2\nOwner=line 3\n[Ports]\nCOM1=/dev/ttyAMA0\n");

    ini.setValue("PLC", "StationNo", "7");
    ini.save();
    QCOMPARE(fileBytes(), QByteArray("[PLC]\nStationNo=7\nOwner=line 3\n[Ports]\nCOM1=/dev/ttyAMA0\n"));
    QCOMPARE(ini.readString("Ports", "COM1"), QString("/dev/ttyAMA0"));
}

// Writes of many keys in a row, mixed with a write elsewhere, a removal and a name that reads as a
// section header: what the open file reads and what reaches the disk agree.
void TestIniFile::runsOfWritesToOneSectionKeepItsOrder()
{
    writeFile("[MXCompo]\nStationNo0=a\n; after the keys\n\n[Other]\nX=1\n");
    IniFile ini(filePath());
    for (int n = 0; n < 3; ++n)
        ini.setValue("MXCompo", QString("StationNo%1").arg(n), QString::number(n));
    ini.setValue("Other", "Y", "2");
    ini.setValue("mxcompo", "STATIONNO1", "one");
    ini.removeKey("MXCompo", "StationNo0");
    ini.setValue("MXCompo", "StationNo3", "3");
    ini.setValue("MXCompo", "[New]", "x");
    ini.setValue("MXCompo", "StationNo4", "4");
    const QStringList expected = {"", "one", "2", "3", "4"};
    for (int n = 0; n < expected.size(); ++n)
        QCOMPARE(ini.readString("MXCompo", QString("StationNo%1").arg(n)), expected[n]);
    ini.save();

    QCOMPARE(fileBytes(), QByteArray("[MXCompo]\nStationNo1=one\nStationNo2=2\nStationNo3=3\nStationNo4=4\n"
                                     "[New]=x\n; after the keys\n\n[Other]\nX=1\nY=2\n"));
    const IniFile reread(filePath());
    for (int n = 0; n < expected.size(); ++n)
        QCOMPARE(reread.readString("MXCompo", QString("StationNo%1").arg(n)), expected[n]);
}

void TestIniFile::valuesAreTrimmedAndUnquotedWhenRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("blanks around") << QByteArray(" Key =  a b \t") << "a b";
    QTest::newRow("double quotes") << QByteArray("Key=\" a \"") << " a ";
    QTest::newRow("single quotes") << QByteArray("Key='a'") << "a";
    QTest::newRow("unpaired quote") << QByteArray("Key=\"a") << "\"a";
    QTest::newRow("equals and semicolon in value") << QByteArray("Key=a=b;c") << "a=b;c";
    QTest::newRow("empty value") << QByteArray("Key=") << "";
    QTest::newRow("utf-8") << QByteArray("Key=非常停止") << QString::fromUtf8("非常停止");
    QTest::newRow("commented out") << QByteArray(";Key=a") << "default";
    QTest::newRow("no equals sign") << QByteArray("Key") << "default";
}

void TestIniFile::valuesAreTrimmedAndUnquotedWhenRead()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    writeFile("[S]\n" + line + "\n");
    QCOMPARE(IniFile(filePath()).readString("S", "Key", "default"), value);
}

void TestIniFile::writtenValuesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "C:/data/comments.txt" << QByteArray("Key=C:/data/comments.txt");
    QTest::newRow("empty") << "" << QByteArray("Key=");
    QTest::newRow("blanks around") << " a " << QByteArray("Key=\" a \"");
    QTest::newRow("enclosed in quotes") << "\"a\"" << QByteArray("Key=\"\"a\"\"");
    QTest::newRow("quote inside") << "say \"hi\" now" << QByteArray("Key=say \"hi\" now");
    QTest::newRow("japanese") << QString::fromUtf8("ライン１") << QByteArray("Key=ライン１");
    // U+FEFF is no blank, and in the middle of a file it is no byte order mark either.
    QTest::newRow("starts with U+FEFF") << QStringLiteral(u"\uFEFFrM'") << QByteArray("Key=\xEF\xBB\xBFrM'");
}

void TestIniFile::writtenValuesReadBackAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    IniFile ini(filePath());
    ini.setValue("S", "Key", value);
    ini.save();
    QCOMPARE(fileBytes(), "[S]\n" + line + "\n");
    QCOMPARE(IniFile(filePath()).readString("S", "Key"), value);
}

void TestIniFile::valuesReadBackCutTo2047Characters()
{
    const QString longValue = QString(2046, u'a') + QString::fromUtf8("あい");
    IniFile ini(filePath());
    ini.setValue("MXCompo", "StationNo57", longValue);
    ini.setValue("MXCompo", "StationNo58", "two\r\nlines"); // one line of the file, not two
    ini.save();

    const IniFile reread(filePath());
    QCOMPARE(reread.readString("MXCompo", "StationNo57"), longValue.left(2047));
    QCOMPARE(reread.readString("MXCompo", "StationNo58"), QString("two  lines"));
    QVERIFY(fileBytes().contains(longValue.toUtf8())); // the file keeps all of it
}

void TestIniFile::missingFileReadsEmptyAndIsCreatedByTheFirstWrite()
{
    IniFile ini(filePath());
    QCOMPARE(ini.readString("PLC", "StationNo", "0"), QString("0"));
    QVERIFY(ini.sectionNames().isEmpty());
    QVERIFY(!QFile::exists(filePath()));

    ini.setValue("PLC", "StationNo", "0");
    ini.save();
    QCOMPARE(fileBytes(), QByteArray("[PLC]\nStationNo=0\n"));
}

void TestIniFile::sectionsAndTheirKeysAreListedInFileOrder()
{
    writeFile("Orphan=1\n[Station1]\nHost=10.0.0.2\n; Port=1\nPort=5007\nhost=shadowed\n"
              "[ports]\nCOM3=/dev/ttyAMA0\n[STATION1]\nHost=ignored\n");
    const IniFile ini(filePath());
    QCOMPARE(ini.sectionNames(), QStringList({"Station1", "ports"}));
    using Keys = QList<QPair<QString, QString>>;
    QCOMPARE(ini.sectionKeys("station1"), Keys({{"Host", "10.0.0.2"}, {"Port", "5007"}}));
    QCOMPARE(ini.sectionKeys("Ports"), Keys({{"COM3", "/dev/ttyAMA0"}}));
    QVERIFY(ini.sectionKeys("Text").isEmpty());
}

void TestIniFile::removalTakesOutOnlyTheNamedLines_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key"); // empty: the whole section
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("host"); // [Station1] Host as read afterwards
    QTest::newRow("section, every occurrence")
        << "STATION1"
        << "" << QByteArray("; stations\r\n\r\n; the press\r\n[PLC]\r\nStationNo=1\r\n") << "gone";
    QTest::newRow("key, also where a later section repeats it")
        << "Station1"
        << "host"
        << QByteArray("; stations\r\n[Station1]\r\nKind=SLMP\r\n; old address\r\nPort=5000\r\n\r\n"
                      "; the press\r\n[PLC]\r\nStationNo=1\r\n[station1]\r\n")
        << "gone";
    QTest::newRow("missing section") << "Station2"
                                     << "" << kRemovalFile << "10.0.0.2";
    QTest::newRow("missing key") << "PLC"
                                 << "Host" << kRemovalFile << "10.0.0.2";
}

void TestIniFile::removalTakesOutOnlyTheNamedLines()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    QFETCH(QString, host);
    writeFile(kRemovalFile);

    IniFile ini(filePath());
    if (key.isEmpty())
        ini.removeSection(section);
    else
        ini.removeKey(section, key);
    QCOMPARE(ini.readString("Station1", "Host", "gone"), host); // visible before the save
    ini.save();
    QCOMPARE(fileBytes(), after);
}

void TestIniFile::failedWriteThrowsAndLeavesEverythingUnchanged_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("file without write bits") << "read-only";
    QTest::newRow("directory in place of the file") << "directory";
    QTest::newRow("missing folder") << "missing folder";
}

void TestIniFile::failedWriteThrowsAndLeavesEverythingUnchanged()
{
    QFETCH(QString, obstacle);
    QString path = filePath();
    const QByteArray before = "; kept\n[PLC]\nStationNo=3\n";
    if (obstacle == "read-only") {
        writeFile(before);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (obstacle == "directory") {
        QVERIFY(QDir(m_dir->path()).mkdir("corvessa.ini"));
    } else {
        path = m_dir->filePath("gone/corvessa.ini");
    }
    const QStringList entriesBefore = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden);

    IniFile ini(path);
    ini.setValue("PLC", "StationNo", "5");
    try {
        ini.save();
        QFAIL("the write succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(path + QString::fromUtf8(" に書き込めません")),
                 qPrintable(e.message()));
    }

    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden), entriesBefore);
    if (obstacle == "read-only") QCOMPARE(fileBytes(), before);
}

void TestIniFile::fileIsWrittenInTheEncodingItWasReadIn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("read");  // [MXCompo] StationNo0 as read
    QTest::addColumn<QString>("write"); // then written to [MXCompo] StationNo1 and [新] キー
    QTest::addColumn<QByteArray>("added");

    // Code page 932 as the earlier program wrote it: "; 設定", [ゾーン] (whose ゾ ends in the byte of
    // "]"), 名前=値, StationNo0=テストライン.
    const QByteArray cp932 =
        "; " + QByteArray::fromHex("90dd92e8") + "\r\n[" + QByteArray::fromHex("835d815b8393") + "]\r\n" +
        QByteArray::fromHex("96bc914f") + "=" + QByteArray::fromHex("926c") +
        "\r\n[MXCompo]\r\nStationNo0=" + QByteArray::fromHex("836583588367838983438393") + "\r\n";
    QTest::newRow("code page 932 without a setting")
        << cp932 << "932" << QString::fromUtf8("テストライン") << QString::fromUtf8("〜ライン")
        << QByteArray::fromHex("8160838983438393");
    QTest::newRow("a code page named by [Text]")
        << QByteArray("[Text]\r\nCodePage=1252\r\n[MXCompo]\r\nStationNo0=Caf\xE9\r\n") << "1252"
        << QString::fromUtf8("Café") << QString::fromUtf8("Über")
        << QByteArray("\xDC"
                      "ber");
    QTest::newRow("UTF-8") << QByteArray("[MXCompo]\r\nStationNo0=" + QString::fromUtf8("テスト").toUtf8() +
                                         "\r\n")
                           << "65001" << QString::fromUtf8("テスト") << QString::fromUtf8("〜")
                           << QByteArray::fromHex("e3809c");
    QTest::newRow("a new file") << QByteArray() << "65001" << QString() << QString::fromUtf8("〜")
                                << QByteArray::fromHex("e3809c");
}

void TestIniFile::fileIsWrittenInTheEncodingItWasReadIn()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, codePage);
    QFETCH(QString, read);
    QFETCH(QString, write);
    QFETCH(QByteArray, added);
    if (!before.isEmpty()) writeFile(before);

    IniFile ini(filePath());
    QCOMPARE(ini.textCodec().name(), codePage);
    QCOMPARE(ini.readString("MXCompo", "StationNo0"), read);
    if (codePage == "932")
        QCOMPARE(ini.readString(QString::fromUtf8("ゾーン"), QString::fromUtf8("名前")),
                 QString::fromUtf8("値"));
    // What is written back unchanged keeps its bytes, whatever the encoding could tell apart.
    if (!before.isEmpty()) {
        ini.setValue("MXCompo", "StationNo0", read);
        ini.save();
        QCOMPARE(fileBytes().toHex(' '), before.toHex(' '));
    }

    ini.setValue("MXCompo", "StationNo1", write);
    ini.setValue(QString::fromUtf8("新"), QString::fromUtf8("キー"), write);
    ini.save();
    const TextCodec codec = ini.textCodec();
    const QByteArray expected = (before.isEmpty() ? QByteArray("[MXCompo]\n") : before) +
                                "StationNo1=" + added + (before.isEmpty() ? "\n[" : "\r\n[") +
                                codec.encode(QString::fromUtf8("新")) + "]" +
                                (before.isEmpty() ? "\n" : "\r\n") + codec.encode(QString::fromUtf8("キー")) +
                                "=" + added + (before.isEmpty() ? "\n" : "\r\n");
    QCOMPARE(fileBytes().toHex(' '), expected.toHex(' '));
    const IniFile reread(filePath());
    QCOMPARE(reread.readString("MXCompo", "StationNo1"), codec.decode(codec.encode(write)).value());
}

void TestIniFile::aFullDiskIsNamedAndLeavesTheFile()
{
    const QByteArray before = "[PLC]\nStationNo=3\n";
    writeFile(before);
    IniFile ini(filePath());
    ini.setValue("PLC", "StationNo", "5");
    FileReplacement::failWritesForTesting(ENOSPC);
    QString message;
    try {
        ini.save();
    } catch (const Error &e) {
        message = e.message();
    }
    FileReplacement::failWritesForTesting(0);
    QCOMPARE(message, filePath() + QString::fromUtf8(" に書き込めません: no space left on the disk"));
    QCOMPARE(fileBytes(), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"corvessa.ini"});
}

void TestIniFile::aFileThatCannotBeReadIsNeverWrittenOver()
{
    // Root reads any file, so a folder stands for the file that cannot be read.
    QVERIFY(QDir(m_dir->path()).mkdir("corvessa.ini"));
    IniFile ini(filePath());
    QVERIFY2(ini.readError().contains(filePath()), qPrintable(ini.readError()));
    QVERIFY(ini.sectionNames().isEmpty());
    ini.setValue("MXCompo", "StationNo0", QString());

    // Readable by the time of the save, it still holds what the program never saw.
    QVERIFY(QDir(m_dir->path()).rmdir("corvessa.ini"));
    const QByteArray stations = "[MXCompo]\nStationNo0=Press line\n";
    writeFile(stations);
    QVERIFY_THROWS_EXCEPTION(Error, ini.save());
    QCOMPARE(fileBytes(), stations);
}

void TestIniFile::anotherHolderOfTheLockIsNamedAfterTheTimeOut()
{
    QLockFile other(SettingsLock::lockFilePath(filePath()));
    QVERIFY(other.tryLock(0));
    try {
        const SettingsLock lock(filePath(), std::chrono::milliseconds(50));
        QFAIL("locked twice");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(filePath()), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString("process %1").arg(QCoreApplication::applicationPid())),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(SettingsLock::lockFilePath(filePath())), qPrintable(e.message()));
    }
    other.unlock();
    {
        const SettingsLock lock(filePath(), std::chrono::milliseconds(50));
    }
    QVERIFY(!QFile::exists(SettingsLock::lockFilePath(filePath())));
}

void TestIniFile::waitingForTheLockKeepsTheProgramRunning()
{
    QLockFile other(SettingsLock::lockFilePath(filePath()));
    QVERIFY(other.tryLock(0));
    // The other holder lets go on a timer of this thread: only a wait that runs events ever sees it.
    QTimer::singleShot(200, this, [&other] { other.unlock(); });
    const SettingsLock lock(filePath(), std::chrono::seconds(60));
}

void TestIniFile::aLockPathThatIsNoFileIsNamedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "a folder";
    QTest::newRow("FIFO") << "a FIFO";
    QTest::newRow("symbolic link") << "a symbolic link";
}

void TestIniFile::aLockPathThatIsNoFileIsNamedAtOnce()
{
    QFETCH(QString, kind);
    const QString lockPath = SettingsLock::lockFilePath(filePath());
    const QByteArray name = QFile::encodeName(lockPath);
    if (kind == u"a folder")
        QVERIFY(QDir().mkdir(lockPath));
    else if (kind == u"a FIFO")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else
        QVERIFY(QFile::link(filePath() + QStringLiteral(".elsewhere"), lockPath));
    try {
        // A wait for the time out would outlast the test.
        const SettingsLock lock(filePath(), std::chrono::hours(1));
        QFAIL("locked");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(kind) && e.message().contains(lockPath), qPrintable(e.message()));
    }
}

void TestIniFile::replacingKeepsOwnerAndMode()
{
    if (::geteuid() != 0) QSKIP("only root can give a file to another user");
    writeFile("[PLC]\nStationNo=3\n");
    const QByteArray path = QFile::encodeName(filePath());
    QCOMPARE(::chown(path.constData(), 4321, 4322), 0);
    QCOMPARE(::chmod(path.constData(), 0640), 0);

    IniFile ini(filePath());
    ini.setValue("PLC", "StationNo", "5");
    ini.save();

    struct stat status;
    QCOMPARE(::stat(path.constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(4321));
    QCOMPARE(status.st_gid, gid_t(4322));
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(fileBytes(), QByteArray("[PLC]\nStationNo=5\n"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
