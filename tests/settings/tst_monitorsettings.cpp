/*
 * Exercises MonitorSettings and its number helpers against real INI files in a temporary folder.
 * The file tests put raw bytes or saved settings on disk, load them through an IniFile and compare
 * the fields or the bytes, so the file layout is pinned down as well as the values. The helper
 * tests take text, locale and expected result from the _data slot of the same name. Qt Test runs
 * init() before each data row, so a row starts with an empty folder and cannot see a file left by
 * another.
 */
#include "settings/inifile.h"
#include "settings/monitorsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

class TestMonitorSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void firstWriteCreatesTheSectionsInTableOrder();
    void missingFileGivesTheDefaults();
    void settingsSurviveARestart_data();
    void settingsSurviveARestart();
    void scaleTextIsReadInTheUsersLocale_data();
    void scaleTextIsReadInTheUsersLocale();
    void scaleIsShownWithTwoDecimalsAndStoredInGeneralForm_data();
    void scaleIsShownWithTwoDecimalsAndStoredInGeneralForm();
    void storedScaleComesBackRoundedToTwoDecimals();
    void stationNumberIsReadAsAnInteger_data();
    void stationNumberIsReadAsAnInteger();
    void codePageIsReadButNeverWritten_data();
    void codePageIsReadButNeverWritten();

private:
    QString filePath() const { return m_dir->filePath("corvessa.ini"); }
    void writeFile(const QByteArray &bytes) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Replacing the pointer destroys the previous QTemporaryDir, which removes its folder together
// with the INI file in it.
void TestMonitorSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Replaces the whole file. The QFile closes on return, so the bytes are on disk before the caller
// builds an IniFile. A failed QVERIFY returns from this helper alone: the test is marked as
// failed, but the calling slot runs on.
void TestMonitorSettings::writeFile(const QByteArray &bytes) const
{
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestMonitorSettings::firstWriteCreatesTheSectionsInTableOrder()
{
    // No file exists at this path yet. It is read back below while ini is still alive, so save()
    // itself has to write to disk and may not leave that to a destructor.
    IniFile ini(filePath());
    MonitorSettings().save(ini, QLocale::c());

    // Empty settings are written too, as a key with nothing after the equals sign. A change in the
    // order of sections or keys breaks this comparison, because it covers the whole file byte for
    // byte.
    QByteArray expected = "[PLC]\nStationNo=0\n[COM]\nPortNo=\n[Device]\nCommentFileName=\n[MXCompo]\n";
    for (int n = 0; n < 100; ++n)
        expected += "StationNo" + QByteArray::number(n) + "=\n";
    expected += "[Grid]\nTextScale=0.8\nWidthScale=0.5\n";
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void TestMonitorSettings::missingFileGivesTheDefaults()
{
    // The comma locale matters here: a default kept as the text "0.8" and parsed in de_DE would be
    // refused, so the defaults must not depend on the locale.
    const MonitorSettings settings = MonitorSettings::load(IniFile(filePath()), QLocale("de_DE"));
    QCOMPARE(settings.stationNo, 0);
    QCOMPARE(settings.portNo, QString());
    QCOMPARE(settings.commentFileName, QString());
    // One entry for each station from 0 to 99. A null and an empty QString compare equal, so
    // either passes.
    QCOMPARE(settings.stationComments, QStringList(100));
    QCOMPARE(settings.textScale, 0.8);
    QCOMPARE(settings.widthScale, 0.5);
    QCOMPARE(settings.textCodec.name(), QString("932"));
}

void TestMonitorSettings::settingsSurviveARestart_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("storedTextScale");
    QTest::newRow("decimal point") << "en_US" << QByteArray("TextScale=1.25");
    QTest::newRow("decimal comma") << "de_DE" << QByteArray("TextScale=1,25");
}

// Saves with one IniFile and loads with a new one on the same path, so the values can only come
// from the disk, as after a restart.
void TestMonitorSettings::settingsSurviveARestart()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, storedTextScale);
    MonitorSettings saved;
    saved.stationNo = -1;
    // The trailing dot belongs to the value and has to survive, as do the Japanese characters
    // below.
    saved.portNo = "COM3.";
    saved.commentFileName = QString::fromUtf8("/home/op/ライン1.txt");
    saved.stationComments[57] = QString::fromUtf8("組立ライン");
    // 99 is the last valid index of the list, so a loop that stops one short loses this entry.
    saved.stationComments[99] = "last";
    saved.textScale = 1.25;
    saved.widthScale = 0.83;
    IniFile ini(filePath());
    saved.save(ini, QLocale(locale));

    const MonitorSettings loaded = MonitorSettings::load(IniFile(filePath()), QLocale(locale));
    QCOMPARE(loaded.stationNo, -1);
    QCOMPARE(loaded.portNo, saved.portNo);
    QCOMPARE(loaded.commentFileName, saved.commentFileName);
    QCOMPARE(loaded.stationComments, saved.stationComments);
    QCOMPARE(loaded.textScale, 1.25);
    QCOMPARE(loaded.widthScale, 0.83);
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a whole line, so "TextScale=1.250" would not pass
    // for "TextScale=1.25".
    QVERIFY(file.readAll().contains("\n" + storedTextScale + "\n"));
}

// The test passes 0.5 as fallback, and no accepted row has that value, so 0.5 in the last column
// means that the text was refused.
void TestMonitorSettings::scaleTextIsReadInTheUsersLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("point") << "C"
                           << "0.8333" << 0.8333;
    QTest::newRow("comma") << "de_DE"
                           << "0,8333" << 0.8333;
    QTest::newRow("blanks around") << "C"
                                   << " 1.5 " << 1.5;
    QTest::newRow("exponent") << "C"
                              << "1e-3" << 0.001;
    // The sign is not checked: a negative scale comes back as it was typed.
    QTest::newRow("negative passes") << "C"
                                     << "-2" << -2.0;
    // In de_DE the point is the grouping character. The text is refused, not read as 0.9 or, with
    // the point dropped, as 9.
    QTest::newRow("point under comma locale") << "de_DE"
                                              << "0.9" << 0.5;
    QTest::newRow("comma under point locale") << "en_US"
                                              << "0,9" << 0.5;
    // Correct German for 1000.5, yet refused: grouping is not accepted even where the locale
    // allows it.
    QTest::newRow("digit grouping") << "de_DE"
                                    << "1.000,5" << 0.5;
    QTest::newRow("not a number") << "C"
                                  << "abc" << 0.5;
    QTest::newRow("empty") << "C"
                           << "" << 0.5;
    // QLocale converts "inf" and "nan" without an error, so a successful conversion is not enough
    // to accept a scale.
    QTest::newRow("infinity") << "C"
                              << "inf" << 0.5;
    QTest::newRow("nan") << "C"
                         << "nan" << 0.5;
}

void TestMonitorSettings::scaleTextIsReadInTheUsersLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(parseScale(text, 0.5, QLocale(locale)), value);
}

// Each value has two texts: "shown" with two fixed decimals for the user, and "stored" in the
// shorter general form for the file, which keeps digits that the first one drops.
void TestMonitorSettings::scaleIsShownWithTwoDecimalsAndStoredInGeneralForm_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    QTest::newRow("0.8") << "C" << 0.8 << "0.80"
                         << "0.8";
    QTest::newRow("1") << "C" << 1.0 << "1.00"
                       << "1";
    QTest::newRow("0.8333") << "C" << 0.8333 << "0.83"
                            << "0.8333";
    // The sum is slightly more than 0.3 in binary. The general form cuts it to few enough digits
    // for that excess to vanish.
    QTest::newRow("0.1+0.2") << "C" << 0.1 + 0.2 << "0.30"
                             << "0.3";
    // 0.125 is exact in binary and so a true tie. It goes up to 0.13, where rounding half to even
    // would give 0.12.
    QTest::newRow("rounded up") << "C" << 0.125 << "0.13"
                                << "0.125";
    // Grouping has to stay out of both texts, since parseScale refuses it: "1.234,50" could not be
    // read back.
    QTest::newRow("comma, no grouping") << "de_DE" << 1234.5 << "1234,50"
                                        << "1234,5";
    QTest::newRow("huge") << "C" << 1e20 << "100000000000000000000.00"
                          << "1e+20";
}

void TestMonitorSettings::scaleIsShownWithTwoDecimalsAndStoredInGeneralForm()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QCOMPARE(formatScale(value, QLocale(locale)), shown);
    QCOMPARE(generalFloat(value, QLocale(locale)), stored);
    // The fallback of -1 is not the value of any row, so a refused text shows up. QCOMPARE
    // compares doubles with a small tolerance, which lets 0.3 match 0.1 + 0.2.
    QCOMPARE(parseScale(stored, -1, QLocale(locale)), value);
}

void TestMonitorSettings::storedScaleComesBackRoundedToTwoDecimals()
{
    // The edit field shows the loaded scale with two decimals, and its change handler takes the scale
    // back from that text: what is in force and written at exit is the rounded value.
    writeFile("[Grid]\nWidthScale=0.8333\nTextScale=abc\n");
    const QLocale locale = QLocale::c();
    // "abc" is no number, so TextScale falls back to 0.8 and is shown as "0.80", while the valid
    // WidthScale in the same section is still used.
    const MonitorSettings loaded = MonitorSettings::load(IniFile(filePath()), locale);
    QCOMPARE(formatScale(loaded.textScale, locale), QString("0.80"));
    const QString shown = formatScale(loaded.widthScale, locale);
    QCOMPARE(shown, QString("0.83"));
    // The trip through the shown text is what loses the digits: 0.8333 becomes "0.83", then 0.83,
    // then "0.83" in the file. generalFloat applied directly to 0.8333 would keep "0.8333".
    QCOMPARE(generalFloat(parseScale(shown, MonitorSettings::kDefaultWidthScale, locale), locale),
             QString("0.83"));
}

// Text that is not entirely a number in range gives 0, the same as the default. Hexadecimal needs
// a prefix, either "$" or "0x".
void TestMonitorSettings::stationNumberIsReadAsAnInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("57") << "57" << 57;
    // The comment list ends at index 99, but the number is not clamped to it, so code that uses
    // stationNo as an index has to check the range itself.
    QTest::newRow("150 out of range stays") << "150" << 150;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("+7") << "+7" << 7;
    // 1 * 16 + 15 = 31.
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("0x hex") << "0x1f" << 31;
    // The sign stands before the prefix: -(1 * 16 + 0) = -16.
    QTest::newRow("negative hex") << "-$10" << -16;
    // The magnitude 2147483648 does not fit in a positive int, so a parser that reads the digits
    // into an int and negates afterwards would fail here.
    QTest::newRow("smallest int") << "-2147483648" << std::numeric_limits<int>::min();
    // One above the largest int: the result is 0, neither wrapped to a negative number nor
    // clamped.
    QTest::newRow("too large") << "2147483648" << 0;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("trailing text") << "12abc" << 0;
    QTest::newRow("decimal fraction") << "1.5" << 0;
    QTest::newRow("hex digits without prefix") << "1F" << 0;
    QTest::newRow("prefix only") << "$" << 0;
    QTest::newRow("two signs") << "--1" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestMonitorSettings::stationNumberIsReadAsAnInteger()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(parseStationNo(text), number);
    // save() writes these names as [PLC] and StationNo. The lower case here shows that section and
    // key are found whatever their case.
    writeFile("[plc]\nstationno=" + text.toUtf8() + "\n");
    QCOMPARE(MonitorSettings::load(IniFile(filePath()), QLocale::c()).stationNo, number);
}

// The last column is the name of the codec in force after loading. An unknown or empty setting
// falls back to 932.
void TestMonitorSettings::codePageIsReadButNeverWritten_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("codePage");
    QTest::newRow("utf-8") << QByteArray("65001") << "65001";
    QTest::newRow("western") << QByteArray("1252") << "1252";
    QTest::newRow("unknown gives the default") << QByteArray("12345") << "932";
    QTest::newRow("empty gives the default") << QByteArray("") << "932";
}

void TestMonitorSettings::codePageIsReadButNeverWritten()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, codePage);
    const QByteArray before = "[Text]\nCodePage=" + setting + "\n";
    writeFile(before);
    IniFile ini(filePath());
    const MonitorSettings settings = MonitorSettings::load(ini, QLocale::c());
    QCOMPARE(settings.textCodec.name(), codePage);

    // Saves through the same IniFile that was loaded, so the [Text] section it has read must be
    // carried over.
    settings.save(ini, QLocale::c());
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The old bytes must still open the file, with the new sections after them. In the "12345" row
    // the codec in force is 932, yet the file keeps 12345: the fallback is not written back.
    QVERIFY(file.readAll().startsWith(before + "[PLC]\n"));
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMonitorSettings)
#include "tst_monitorsettings.moc"
