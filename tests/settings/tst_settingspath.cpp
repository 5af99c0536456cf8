/*
 * Checks where the settings file is placed: beside the program or in the user's configuration
 * folder. An existing file beside the program wins; without one, that place is used only if the
 * folder exists, is writable and is not the install folder. Each row builds its own folder tree
 * and points the environment into it, so the user's real configuration is not touched. Since the
 * environment belongs to the whole process, init() saves it and cleanup() puts it back.
 */
#include "settings/settingspath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileBesideTheProgramWhereItCanBeKept_data();
    void fileBesideTheProgramWhereItCanBeKept();
    void configFolderFollowsXdgConfigHome();
    void readOnlyFolderSendsTheFileToTheConfigFolder();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Values from before the test. A null m_configHome means that the variable was not set, which
    // differs from set but empty.
    QByteArray m_home, m_configHome;
};

void TestSettingsPath::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only "bin" is created. The other folders named in the tests are missing unless a test makes
    // them.
    QVERIFY(QDir(m_dir->path()).mkpath("bin"));
    m_home = qgetenv("HOME");
    m_configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
}

// Qt Test calls this after a failed row as well, so a changed environment does not leak into the
// next one.
void TestSettingsPath::cleanup()
{
    qputenv("HOME", m_home);
    // Setting an empty value instead would leave a variable behind that was not there before.
    if (m_configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_configHome);
}

void TestSettingsPath::fileBesideTheProgramWhereItCanBeKept_data()
{
    QTest::addColumn<QString>("program");   // in the temporary folder
    QTest::addColumn<QString>("installTo"); // likewise; empty: none
    QTest::addColumn<QString>("linkTo");    // the program's folder is a link to this folder
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("beside");
    QTest::newRow("build tree") << "bin/corvessa"
                                << ""
                                << "" << false << true;
    QTest::newRow("build tree with its file") << "bin/corvessa"
                                              << ""
                                              << "" << true << true;
    QTest::newRow("install folder") << "bin/corvessa"
                                    << "bin"
                                    << "" << false << false;
    QTest::newRow("install folder holding the file") << "bin/corvessa"
                                                     << "bin"
                                                     << "" << true << true;
    // The program is reached as usrbin/corvessa, but usrbin is a link to the install folder bin.
    // Comparing the paths as text would miss this, so links have to be resolved first.
    QTest::newRow("install folder through a link") << "usrbin/corvessa"
                                                   << "bin"
                                                   << "bin" << false << false;
    QTest::newRow("other folder than the install folder") << "bin/corvessa"
                                                          << "local"
                                                          << "" << false << true;
    // A file cannot be created in a missing folder, so the configuration folder is used even
    // though no install folder is given.
    QTest::newRow("folder that does not exist") << "gone/corvessa"
                                                << ""
                                                << "" << false << false;
}

void TestSettingsPath::fileBesideTheProgramWhereItCanBeKept()
{
    QFETCH(QString, program);
    QFETCH(QString, installTo);
    QFETCH(QString, linkTo);
    QFETCH(bool, fileExists);
    QFETCH(bool, beside);
    // Creates the link under the name of the program's folder, before a file is placed through it.
    if (!linkTo.isEmpty()) QVERIFY(QFile::link(path(linkTo), QFileInfo(path(program)).absolutePath()));
    if (fileExists) {
        // The file stays empty, as its existence alone decides. It is closed at the end of this
        // block.
        QFile file(path(program) + ".ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // An empty installTo is passed on as a null string, since path("") would name the temporary
    // folder itself.
    const QString found = settingsFileFor(path(program), installTo.isEmpty() ? QString() : path(installTo));
    QCOMPARE(found, beside ? path(program) + ".ini" : path("config/corvessa/corvessa.ini"));
    // The configuration folder is made only when it is used; the file waits for the first save.
    QCOMPARE(QFileInfo(path("config/corvessa")).isDir(), !beside);
    QVERIFY(!QFile::exists(path("config/corvessa/corvessa.ini")));
}

// Without XDG_CONFIG_HOME the folder is .config under HOME. Passing the program's own folder as
// install folder rules out the place beside the program.
void TestSettingsPath::configFolderFollowsXdgConfigHome()
{
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", path("home").toLocal8Bit());
    QCOMPARE(settingsFileFor(path("bin/corvessa"), path("bin")), path("home/.config/corvessa/corvessa.ini"));
}

void TestSettingsPath::readOnlyFolderSendsTheFileToTheConfigFolder()
{
    // The execute bit stays set, because without it files inside the folder could not be looked
    // up.
    QVERIFY(QFile::setPermissions(path("bin"), QFile::ReadOwner | QFile::ExeOwner));
    // Root passes permission checks, so the folder stays writable for it and the checks below
    // would not hold.
    const bool writable = QFileInfo(path("bin")).isWritable();
    if (!writable) {
        QCOMPARE(settingsFileFor(path("bin/corvessa"), QString()), path("config/corvessa/corvessa.ini"));
        QFile file(path("bin/corvessa.ini"));
        // The folder is opened up just long enough to create the file, then closed again. The file
        // now exists in a read-only folder and has to be preferred to the configuration folder.
        QVERIFY(QFile::setPermissions(path("bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::setPermissions(path("bin"), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(settingsFileFor(path("bin/corvessa"), QString()), path("bin/corvessa.ini"));
    }
    // Write permission has to be back before the temporary folder is removed, or the file in bin
    // could not be deleted. QSKIP leaves the function at once, so it has to come after this.
    QVERIFY(QFile::setPermissions(path("bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (writable) QSKIP("root may write to any folder");
}

QTEST_GUILESS_MAIN(TestSettingsPath)
#include "tst_settingspath.moc"
