/*
 * Checks how COM numbers become device paths, how a [PORTS] section changes that mapping, and
 * which of the ports are offered to the user. Real serial hardware is not needed: a pseudo
 * terminal stands in for a working port, and a plain file, a folder and missing paths stand in for
 * unusable ones. These are set up once, before the first test, and shared by the tests that
 * follow. The tests add files to the common folder but leave the shared ones unchanged.
 */
#include "settings/inifile.h"
#include "settings/portmap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// The user side of a pseudo terminal: a character device that exists on any machine.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    PseudoTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        // The user side cannot be opened before grantpt and unlockpt have succeeded. If a step
        // fails, the path stays empty, which initTestCase() checks. ptsname returns a static
        // buffer, so the name is copied at once.
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0) ::close(m_master);
    }
    QString path() const { return m_path; }

private:
    int m_master;
    QString m_path;
};

class TestPortMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void comNumbersMapToUsbAcmAndBuiltInPorts_data();
    void comNumbersMapToUsbAcmAndBuiltInPorts();
    void portsSectionOverridesTheDefaults();
    void onlyCharacterDevicesThatCanBeOpenedAreAvailable_data();
    void onlyCharacterDevicesThatCanBeOpenedAreAvailable();
    void portListOffersAvailablePortsInAscendingOrder();

private:
    QTemporaryDir m_dir;
    // Has to stay alive for the whole run: closing the master side in the destructor makes the
    // device path unusable.
    PseudoTerminal m_terminal;
    QString m_regularFile;
    QString m_link;
};

// Runs once before the other slots. If a check fails here, Qt Test does not run them, so they can
// rely on the terminal, the file and the link.
void TestPortMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!m_terminal.path().isEmpty(), "no pseudo terminal");
    m_regularFile = m_dir.filePath("plain");
    QFile file(m_regularFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_link = m_dir.filePath("ttyLINK");
    QVERIFY(QFile::link(m_terminal.path(), m_link));
}

// Three blocks with their own numbering from 0: COM1 to COM8 are ttyUSB, COM9 to COM16 ttyACM,
// COM17 to COM32 ttyS. COM16, for example, is 16 - 9 = 7, so ttyACM7. The rows test both ends of
// each block, and the numbers just outside give an empty path.
void TestPortMap::comNumbersMapToUsbAcmAndBuiltInPorts_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << 1 << "/dev/ttyUSB0";
    QTest::newRow("COM8") << 8 << "/dev/ttyUSB7";
    QTest::newRow("COM9") << 9 << "/dev/ttyACM0";
    QTest::newRow("COM16") << 16 << "/dev/ttyACM7";
    QTest::newRow("COM17") << 17 << "/dev/ttyS0";
    QTest::newRow("COM32") << 32 << "/dev/ttyS15";
    QTest::newRow("COM0") << 0 << "";
    QTest::newRow("COM33") << 33 << "";
}

void TestPortMap::comNumbersMapToUsbAcmAndBuiltInPorts()
{
    QFETCH(int, number);
    QFETCH(QString, path);
    QCOMPARE(PortMap().devicePath(number), path);
}

void TestPortMap::portsSectionOverridesTheDefaults()
{
    const QString iniPath = m_dir.filePath("corvessa.ini");
    QFile file(iniPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Covers a key in lower case, an empty value, a number beyond the default range, and three
    // keys that are not a COM number and must be ignored.
    file.write("[PORTS]\ncom3=/dev/ttyAMA0\nCOM5=\nCOM40=/dev/ttyUSB9\nCOM=/dev/x\nCOMx=/dev/y\nBaud=9600\n");
    // Closing flushes the text to disk before IniFile reads it.
    file.close();

    const PortMap ports = PortMap::fromIni(IniFile(iniPath));
    QCOMPARE(ports.devicePath(3), QString("/dev/ttyAMA0"));
    QCOMPARE(ports.devicePath(5), QString()); // taken out of use
    QCOMPARE(ports.devicePath(40), QString("/dev/ttyUSB9"));
    // A port that the section does not name keeps its default.
    QCOMPARE(ports.devicePath(4), QString("/dev/ttyUSB3"));
    // "COM" and "COMx" hold no number. Had a failed conversion been taken as 0, one of their paths
    // would turn up here.
    QCOMPARE(ports.devicePath(0), QString());
}

void TestPortMap::onlyCharacterDevicesThatCanBeOpenedAreAvailable_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("available");
    QTest::newRow("pseudo terminal") << "terminal" << true;
    QTest::newRow("link to it") << "link" << true;
    // A plain file opens without trouble, so being able to open the path is not enough: the type
    // has to be checked too.
    QTest::newRow("regular file") << "file" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("no path") << "none" << false;
}

void TestPortMap::onlyCharacterDevicesThatCanBeOpenedAreAvailable()
{
    QFETCH(QString, which);
    QFETCH(bool, available);
    const QMap<QString, QString> paths = {{"terminal", m_terminal.path()},
                                          {"link", m_link},
                                          {"file", m_regularFile},
                                          {"directory", m_dir.path()},
                                          {"missing", m_dir.filePath("ttyUSB0")},
                                          {"none", QString()}};
    QCOMPARE(portAvailable(paths.value(which)), available);
}

void TestPortMap::portListOffersAvailablePortsInAscendingOrder()
{
    QList<QPair<QString, QString>> section;
    // Points every default port at a path that does not exist, so serial ports of the machine
    // running the test cannot get into the result. Counting down also gives the section the
    // reverse of the expected order.
    for (int n = 32; n >= 0; --n)
        section.append({QString("COM%1").arg(n), m_dir.filePath(QString("ttyNONE%1").arg(n))});
    // The prepended entries repeat numbers from the loop, and the first entry for a number has to
    // win. COM0 gets a working terminal and must still be left out, because it is not a valid
    // port.
    section.prepend({"COM0", m_terminal.path()});
    section.prepend({"COM20", m_regularFile});
    section.prepend({"COM12", m_link});
    section.prepend({"COM3", m_terminal.path()});
    // The order is by number: sorted as text, "COM12." would come before "COM3.".
    QCOMPARE(availablePortItems(PortMap(section)), QStringList({"COM3.", "COM12."}));
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
