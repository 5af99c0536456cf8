/*
 * Checks how comment files, lines of a device name, a comma and a comment, are loaded into two
 * CommentTableModel tables and saved from them. A test writes bytes into a temporary folder, calls
 * loadCommentFile or saveCommentFile, and compares the tables as "name|comment" strings or the
 * file byte by byte. Failure tests expect an Error whose message names the file, then look for
 * tables or an old file left as they were. Three of them change state that outlives the test,
 * namely the allocation limit, the process's file size limit and the forced write error, and must
 * reset it before their checks.
 */
#include "base/error.h"
#include "base/textcodec.h"
#include "comments/commentfile.h"
#include "comments/commenttablemodel.h"
#include "settings/filereplacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Allocations through operator new larger than this fail while it is not 0, as when memory runs out.
std::atomic<std::size_t> failAllocationsAbove{0};

// Replaces the global allocation function for the whole test program. The limit is off at 0, so
// ordinary tests allocate as usual.
void *operator new(std::size_t size)
{
    // Read once, so that the test for 0 and the comparison see the same value even if another
    // thread changes the limit in between.
    const std::size_t limit = failAllocationsAbove.load();
    if (limit != 0 && size > limit) throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for a failure here; asking for 1 byte keeps
    // an empty allocation valid.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Has to be replaced together with operator new: its memory comes from malloc and may only go back
// through free.
void operator delete(void *p) noexcept
{
    std::free(p);
}

// The sized form, which the compiler may call when it knows the object's size. Without it such
// calls would not visibly pair with the malloc above.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A table's rows as "name|comment", row 1 first.
QStringList rowsOf(const CommentTableModel &table)
{
    QStringList rows;
    // Row 0 is the header, so a table with a count of 5 gives four strings. An empty row gives
    // "|".
    for (int row = 1; row < table.rowCountWithHeader(); ++row)
        rows << table.cell(row, 0) + u'|' + table.cell(row, 1);
    return rows;
}

// Turns "name|comment" strings into the two parallel lists that replaceEntries takes; one push to
// each per row keeps them the same length.
void fill(CommentTableModel &table, const QStringList &rows)
{
    CommentEntries entries;
    for (const QString &row : rows) {
        entries.names.push_back(row.section(u'|', 0, 0));
        // Takes everything behind the first bar, so a comment may itself hold bars. "|" gives an
        // empty name and an empty comment.
        entries.comments.push_back(row.section(u'|', 1));
    }
    table.replaceEntries(std::move(entries));
}

// A file that cannot be opened gives a marker text instead of empty bytes, so that a comparison
// tells it from an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly cuts off what the file held before. A failing check here marks the test as failed but
// returns only from this helper, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Encodes text as UTF-16 behind a byte order mark. X, U+0058, becomes 58 00 in little endian and
// 00 58 in big endian; a character beyond U+FFFF goes out as its two surrogates.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // The length 1 is given because one of the two bytes is often 0, which would end a string
        // read up to its terminator.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// The result of fromSetting is dereferenced unchecked, so the setting must be one that it accepts.
TextCodec codecOf(const QString &setting)
{
    return *TextCodec::fromSetting(setting);
}

// The rows that init() puts into the tables. Finding them again after a failed load shows that
// neither table was touched.
const QStringList kUntouchedX{"X7|kept x"};
const QStringList kUntouchedY{"Y7|kept y"};

} // namespace

// QTest calls init() before each test function, and again before each row of its _data function,
// so no test depends on what another left in the folder or the tables.
class TestCommentFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void linesAreSortedIntoTheTablesAndOthersSkipped_data();
    void linesAreSortedIntoTheTablesAndOthersSkipped();
    void loadingReplacesAllRowsOfBothTables();
    void encodingsAndLineBreaksGiveTheSameEntries_data();
    void encodingsAndLineBreaksGiveTheSameEntries();
    void largeFilesLoadWholeAcrossDecodingPieces_data();
    void largeFilesLoadWholeAcrossDecodingPieces();
    void textThatCannotBeDecodedFailsAndKeepsTheTables_data();
    void textThatCannotBeDecodedFailsAndKeepsTheTables();
    void missingFileFailsAndKeepsTheTables();
    void savingWritesEveryRowInTheCodePage();
    void savedFileLoadsBackWithoutEmptyRows();
    void failedSaveLeavesTheOldFileWhole();
    void saveOntoADirectoryFails();
    void whatIsNoRegularFileOrTooLargeIsRefusedByName_data();
    void whatIsNoRegularFileOrTooLargeIsRefusedByName();
    void runningOutOfMemoryIsAnErrorThatKeepsTheTables();
    void cancelledLoadKeepsTheTablesAndCancelledSaveTheFile();
    void aFullDiskIsNamedAndLeavesTheOldFile();
    void charactersTheCodePageCannotHoldAreFoundWithTheirLine();
    void savingAsUtf8WithAByteOrderMarkKeepsEveryCharacter();
    void loadedTextsEndWhereTheyEndAndChangeOneByOne();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Shows whether a save left a second file beside its target. Folders are not listed, so a
    // target that is a folder gives an empty list.
    QStringList filesInDir() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    // Replaced in init(); destroying the previous object removes its folder with the files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    CommentTableModel m_x;
    CommentTableModel m_y;
};

void TestCommentFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    fill(m_x, kUntouchedX);
    fill(m_y, kUntouchedY);
}

// The columns x and y hold the rows expected after the load. A table for which the file has no
// line is expected to keep one empty row, written "|".
void TestCommentFile::linesAreSortedIntoTheTablesAndOthersSkipped_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("x");
    QTest::addColumn<QStringList>("y");

    // Only two lines count: Z1 has neither letter, X11 has no comma, and the last line has no
    // name.
    QTest::newRow("five lines") << QByteArray("X10,start button\r\ny3,lamp\r\nZ1,other\r\nX11\r\n,\r\n")
                                << QStringList{"X10|start button"} << QStringList{"y3|lamp"};
    // The first comma separates; later ones belong to the comment.
    QTest::newRow("comment holds commas")
        << QByteArray("X10,a,b\r\n") << QStringList{"X10|a,b"} << QStringList{"|"};
    // The first character decides the table, so " X10" belongs to neither, while x5 goes to the X
    // table. Blanks behind the name and around the comment stay.
    QTest::newRow("blanks kept, leading blank skips")
        << QByteArray(" X10,a\r\nX10 , b \r\nx5,lower\r\n") << QStringList{"X10 | b ", "x5|lower"}
        << QStringList{"|"};
    // Rows keep the order of their lines within each table, a comment may be empty, and a last
    // line without a break still counts.
    QTest::newRow("any order, empty comment") << QByteArray("Y1,a\r\nX1,\r\nY2,b\r\n,lone\r\n\r\nX2,c")
                                              << QStringList{"X1|", "X2|c"} << QStringList{"Y1|a", "Y2|b"};
    QTest::newRow("X lines only") << QByteArray("X1,a\r\n") << QStringList{"X1|a"} << QStringList{"|"};
    QTest::newRow("nothing usable") << QByteArray("\r\n\r\nno comma\r\n") << QStringList{"|"}
                                    << QStringList{"|"};
}

void TestCommentFile::linesAreSortedIntoTheTablesAndOthersSkipped()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, x);
    QFETCH(QStringList, y);
    writeFile(path("list.csv"), file);
    loadCommentFile(path("list.csv"), TextCodec::defaultCodec(), m_x, m_y);
    QCOMPARE(rowsOf(m_x), x);
    QCOMPARE(rowsOf(m_y), y);
    // The count includes the header. A table that kept surplus old rows would fail here.
    QCOMPARE(m_x.rowCountWithHeader(), int(x.size()) + 1);
}

// Starts with tables longer than the file: 100 rows in X, and in Y a name in the last of 49 rows.
// Nothing of either may survive the load.
void TestCommentFile::loadingReplacesAllRowsOfBothTables()
{
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("X%1|old %1").arg(i);
    fill(m_x, hundred);
    m_y.setRowCountWithHeader(50);
    m_y.setCell(49, 0, "Y1");

    writeFile(path("three.csv"), "X2,two\r\nX0,zero\r\nX1,one\r\n");
    loadCommentFile(path("three.csv"), TextCodec::defaultCodec(), m_x, m_y);

    QCOMPARE(m_x.rowCountWithHeader(), 4);
    QCOMPARE(m_x.comment("X0"), QStringLiteral("zero"));
    QCOMPARE(m_x.comment("X1"), QStringLiteral("one"));
    QCOMPARE(m_x.comment("X2"), QStringLiteral("two"));
    // X3 had the comment "old 3" before the load, so finding it would mean that lookup still used
    // the replaced rows.
    QCOMPARE(m_x.comment("X3"), QString());
    QCOMPARE(rowsOf(m_y), QStringList{"|"});

    saveCommentFile(path("saved.csv"), m_x, m_y, TextCodec::defaultCodec());
    // Rows are written in table order, X2 before X0, not sorted. The one empty row of the Y table
    // becomes the line ",".
    QCOMPARE(readAll(path("saved.csv")), QByteArray("X2,two\r\nX0,zero\r\nX1,one\r\n,\r\n"));
}

// Each row encodes the same two entries differently, so the test function can hold one fixed
// expectation.
void TestCommentFile::encodingsAndLineBreaksGiveTheSameEntries_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("file");

    // X1,非常停止 / Y2,ランプ
    const QString text = QString::fromUtf8("X1,非常停止\r\nY2,ランプ\r\n");
    // The hex digits contain the first line's break, 0d0a; the second line's break is appended.
    const QByteArray sjis = QByteArray::fromHex("58312c94f18fed92e28e7e0d0a59322c838983938376") + "\r\n";
    QTest::newRow("932 without mark") << "932" << sjis;
    QTest::newRow("932, last line without break") << "932" << sjis.chopped(2);
    QTest::newRow("LF only") << "932" << QByteArray(sjis).replace("\r\n", "\n");
    QTest::newRow("CR only") << "932" << QByteArray(sjis).replace("\r\n", "\r");
    // The byte order mark has to win over the setting, here 932.
    QTest::newRow("UTF-8 with mark") << "932"
                                     << "\xEF\xBB\xBF" + text.toUtf8();
    // Bytes that are valid UTF-8 are expected to be read as such even without a mark and with the
    // setting 1252.
    QTest::newRow("UTF-8 without mark, any setting") << "1252" << text.toUtf8();
    QTest::newRow("UTF-16LE with mark") << "932" << utf16(text, false);
    QTest::newRow("UTF-16BE with mark") << "932" << utf16(text, true);
    // 81 FF is no valid character in code page 932, so the load would fail if it decoded beyond
    // the NUL.
    QTest::newRow("NUL ends the text, bytes after it unread") << "932" << sjis + '\0' + "X3,\x81\xFF\r\n";
    // The added x makes the number of bytes odd. That is an error in UTF-16 text, but not behind
    // the NUL that ends it.
    QTest::newRow("NUL ends UTF-16 text") << "932" << utf16(text + QChar(0) + "X3,more", false) + 'x';
}

void TestCommentFile::encodingsAndLineBreaksGiveTheSameEntries()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, file);
    writeFile(path("list.csv"), file);
    loadCommentFile(path("list.csv"), codecOf(setting), m_x, m_y);
    QCOMPARE(rowsOf(m_x), QStringList{QString::fromUtf8("X1|非常停止")});
    QCOMPARE(rowsOf(m_y), QStringList{QString::fromUtf8("Y2|ランプ")});
}

void TestCommentFile::largeFilesLoadWholeAcrossDecodingPieces_data()
{
    QTest::addColumn<QString>("lineBreak");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("932, CR LF") << "\r\n" << false;
    QTest::newRow("932, CR") << "\r" << false;
    QTest::newRow("UTF-8, LF") << "\n" << true;
}

void TestCommentFile::largeFilesLoadWholeAcrossDecodingPieces()
{
    QFETCH(QString, lineBreak);
    QFETCH(bool, utf8);
    // Megabytes of double-byte comments: the file is decoded in pieces, and none may end inside a
    // character or a line.
    QStringList expected;
    QString text;
    // Names run from X00000 to X0c34f, as 49999 is c34f in hexadecimal. In code page 932 a line
    // takes 22 to 26 bytes before its break, depending on the digits in the comment, so line
    // starts do not stay in step with a fixed piece size.
    for (int i = 0; i < 50000; ++i) {
        const QString name = QStringLiteral("X%1").arg(i, 5, 16, QChar('0'));
        const QString comment = QStringLiteral("非常停止ボタン%1").arg(i);
        expected << name + u'|' + comment;
        text += name + u',' + comment + lineBreak;
    }
    // The UTF-8 file starts with a mark, since the load below passes the default codec in both
    // cases.
    writeFile(path("large.csv"),
              utf8 ? "\xEF\xBB\xBF" + text.toUtf8() : TextCodec::defaultCodec().encode(text));
    loadCommentFile(path("large.csv"), TextCodec::defaultCodec(), m_x, m_y);
    QCOMPARE(rowsOf(m_x), expected);
}

// The column "named" is the encoding that the message must mention: that of the byte order mark if
// there is one, otherwise the code page of the setting.
void TestCommentFile::textThatCannotBeDecodedFailsAndKeepsTheTables_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("named");

    // The first line is good, so a load that filled the tables line by line would already have
    // replaced them when it met FF.
    QTest::newRow("932, undefined byte") << "932" << QByteArray("X1,a\r\nX2,\xFF\r\n") << "code page 932";
    // 82 begins a double-byte character, and the file ends before its second byte.
    QTest::newRow("932, lead byte without trail") << "932" << QByteArray("X1,\x82") << "code page 932";
    QTest::newRow("65001, stray continuation byte") << "65001" << QByteArray("X1,\x81") << "code page 65001";
    QTest::newRow("UTF-8 mark, broken sequence") << "932" << QByteArray("\xEF\xBB\xBFX1,\xE3\x81") << "UTF-8";
    // The mark, four characters and one more byte make 2 + 8 + 1 = 11 bytes, which leaves half a
    // unit at the end.
    QTest::newRow("UTF-16LE mark, odd length") << "932" << utf16("X1,a", false) + 'b' << "UTF-16LE";
    // D800 is the first half of a surrogate pair; its second half does not follow.
    QTest::newRow("UTF-16BE mark, lone surrogate")
        << "932" << utf16("X1,", true) + QByteArray::fromHex("d800") << "UTF-16BE";
}

void TestCommentFile::textThatCannotBeDecodedFailsAndKeepsTheTables()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, file);
    QFETCH(QString, named);
    writeFile(path("bad.csv"), file);
    try {
        loadCommentFile(path("bad.csv"), codecOf(setting), m_x, m_y);
        QFAIL("the load succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(path("bad.csv")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
    }
    QCOMPARE(rowsOf(m_x), kUntouchedX);
    QCOMPARE(rowsOf(m_y), kUntouchedY);
}

void TestCommentFile::missingFileFailsAndKeepsTheTables()
{
    try {
        loadCommentFile(path("missing.csv"), TextCodec::defaultCodec(), m_x, m_y);
        QFAIL("the load succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(path("missing.csv")), qPrintable(e.message()));
    }
    QCOMPARE(rowsOf(m_x), kUntouchedX);
    QCOMPARE(rowsOf(m_y), kUntouchedY);
}

// Saving goes by table, not by letter: Y5 stands in the X table and is written among its rows.
void TestCommentFile::savingWritesEveryRowInTheCodePage()
{
    fill(m_x, {QString::fromUtf8("X1|非常停止"), "|", "Y5|from x, with comma", QString::fromUtf8("X2|ø€")});
    fill(m_y, {"Y0|"});
    const QString file = path("list.csv");
    // The old file is longer than the new one, so bytes left over from it would show in the
    // comparison.
    writeFile(file, QByteArray(4096, 'o'));

    saveCommentFile(file, m_x, m_y, TextCodec::defaultCodec());
    // ø and € are not in the code page and become one question mark each; the empty row becomes
    // ",". The bytes are compared in hexadecimal to make a difference readable.
    QCOMPARE(readAll(file).toHex(' '), (QByteArray::fromHex("58312c94f18fed92e28e7e") +
                                        "\r\n,\r\nY5,from x, with comma\r\nX2,??\r\nY0,\r\n")
                                           .toHex(' '));
    QCOMPARE(filesInDir(), QStringList{"list.csv"});
}

// Saving and loading is no exact round trip. Empty rows are skipped, Y5 moves to the Y table
// because loading sorts by letter, and ø comes back as the question mark that was written.
void TestCommentFile::savedFileLoadsBackWithoutEmptyRows()
{
    fill(m_x, {"X1|a", "|", "Y5|from x", QString::fromUtf8("X2|ø")});
    fill(m_y, {"|", "|"});
    saveCommentFile(path("list.csv"), m_x, m_y, TextCodec::defaultCodec());
    loadCommentFile(path("list.csv"), TextCodec::defaultCodec(), m_x, m_y);
    QCOMPARE(rowsOf(m_x), (QStringList{"X1|a", "X2|?"}));
    QCOMPARE(rowsOf(m_y), QStringList{"Y5|from x"});
}

void TestCommentFile::failedSaveLeavesTheOldFileWhole()
{
    const QString file = path("list.csv");
    const QByteArray old("X1,old\r\n");
    writeFile(file, old);
    QStringList rows;
    // Even the shortest line, "X0,comment 0" with its break, has 14 bytes, so the 10000 rows need
    // at least 140,000 bytes, far above the limit of 16 KiB set below.
    for (int i = 0; i < 10000; ++i)
        rows << QStringLiteral("X%1|comment %1").arg(i);
    fill(m_x, rows);

    // A file size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again.
    small.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        saveCommentFile(file, m_x, m_y, TextCodec::defaultCodec());
    } catch (const Error &e) {
        message = e.message();
    }
    // The limit and the handler are restored before the checks, because a failing check returns
    // from the test and would leave both in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // If the save threw nothing, the message is still empty and this check fails.
    QVERIFY2(message.contains(file), qPrintable(message));
    QCOMPARE(readAll(file), old);
    QCOMPARE(filesInDir(), QStringList{"list.csv"});
}

void TestCommentFile::saveOntoADirectoryFails()
{
    const QString target = path("list.csv");
    // mkpath makes list.csv itself a folder with another one inside, so the target is not empty
    // and its content can be checked after the save.
    QVERIFY(QDir().mkpath(target + "/inner"));
    QVERIFY_THROWS_EXCEPTION(Error, saveCommentFile(target, m_x, m_y, TextCodec::defaultCodec()));
    QVERIFY(QFileInfo(target + "/inner").isDir());
    QCOMPARE(filesInDir(), QStringList{});
}

void TestCommentFile::whatIsNoRegularFileOrTooLargeIsRefusedByName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "a character device";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("larger than the largest") << "large"
                                             << "MiB";
}

// Loading must refuse these before it reads: opening a FIFO for reading waits for a writer, and
// /dev/zero has no end. Such a load would hang rather than fail.
void TestCommentFile::whatIsNoRegularFileOrTooLargeIsRefusedByName()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString target = path("list.csv");
    const QByteArray name = QFile::encodeName(target);
    if (kind == "fifo") QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    if (kind == "zero") QVERIFY(QFile::link("/dev/zero", target));
    if (kind == "folder") QVERIFY(QDir().mkdir(target));
    if (kind == "large") {
        QFile sparse(target); // no disk space: a hole
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // One byte more than the largest size that a comment file may have.
        QVERIFY(sparse.resize(kMaxCommentFileSize + 1));
    }
    try {
        loadCommentFile(target, TextCodec::defaultCodec(), m_x, m_y);
        QFAIL("the load succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(target), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QCOMPARE(rowsOf(m_x), kUntouchedX);
    // The large file is a regular one, so only the other three kinds are expected to be refused as
    // the target of a save too.
    if (kind != "large")
        QVERIFY_THROWS_EXCEPTION(Error, saveCommentFile(target, m_x, m_y, TextCodec::defaultCodec()));
}

void TestCommentFile::runningOutOfMemoryIsAnErrorThatKeepsTheTables()
{
    QByteArray lines;
    // The shortest line has 12 bytes, so the file holds more than 2.4 million bytes.
    for (int i = 0; i < 200'000; ++i)
        lines += "X" + QByteArray::number(i) + ",comment\r\n";
    writeFile(path("list.csv"), lines);
    // The rows of the tables cannot be made.
    failAllocationsAbove = 1 << 20;
    QString message;
    try {
        loadCommentFile(path("list.csv"), TextCodec::defaultCodec(), m_x, m_y);
    } catch (const Error &e) {
        message = e.message();
    }
    // Lifted before the checks, which allocate too. The limit holds for single allocations, so
    // small ones, as for the error itself, succeed even while it is set.
    failAllocationsAbove = 0;
    QVERIFY2(message.contains(path("list.csv")) && message.contains("memory"), qPrintable(message));
    QCOMPARE(rowsOf(m_x), kUntouchedX);
    QCOMPARE(rowsOf(m_y), kUntouchedY);
}

void TestCommentFile::cancelledLoadKeepsTheTablesAndCancelledSaveTheFile()
{
    QStringList rows;
    for (int i = 0; i < 200'000; ++i)
        rows << QStringLiteral("X%1|comment %1").arg(i);
    // The many rows live in tables of their own, so that m_x and m_y still hold the rows from
    // init() when the load is cancelled.
    CommentTableModel x;
    CommentTableModel y;
    fill(x, rows);
    const QString file = path("list.csv");
    QVERIFY(saveCommentFile(file, x, y, TextCodec::defaultCodec()));
    const QByteArray saved = readAll(file);
    // The shift binds before the comparison: the file must exceed 3,145,728 bytes, so that there
    // is enough work for three progress calls.
    QVERIFY(saved.size() > 3 << 20);

    QList<QPair<qint64, qint64>> steps;
    // Returns true for the first two calls and false for the third, which asks for the cancel.
    // Exactly three recorded steps then show that no call came after it.
    const auto cancelAtThird = [&](qint64 done, qint64 total) {
        steps.append({done, total});
        return steps.size() < 3;
    };
    QVERIFY(!loadCommentFile(file, TextCodec::defaultCodec(), m_x, m_y, cancelAtThird));
    QCOMPARE(rowsOf(m_x), kUntouchedX);
    QCOMPARE(steps.size(), 3);
    QVERIFY(steps[0].first < steps[1].first && steps[1].first < steps[2].first);
    QVERIFY(steps[2].first <= steps[2].second);

    // Without this, the first call of the save would make the fourth step and cancel at once.
    steps.clear();
    QVERIFY(!saveCommentFile(file, x, y, TextCodec::defaultCodec(), cancelAtThird));
    QCOMPARE(readAll(file), saved);

    // Carried through to the end, the same load fills the tables.
    QVERIFY(loadCommentFile(file, TextCodec::defaultCodec(), m_x, m_y, [](qint64, qint64) { return true; }));
    // 200,000 rows and the header. Numbering began at 0, so the last row belongs to X199999; the
    // empty rows saved from y are skipped on loading.
    QCOMPARE(m_x.rowCountWithHeader(), 200'001);
    QCOMPARE(m_x.cell(200'000, 1), QString("comment 199999"));
}

void TestCommentFile::aFullDiskIsNamedAndLeavesTheOldFile()
{
    const QString file = path("list.csv");
    writeFile(file, "X1,old\r\n");
    FileReplacement::failWritesForTesting(ENOSPC);
    QString message;
    try {
        saveCommentFile(file, m_x, m_y, TextCodec::defaultCodec());
    } catch (const Error &e) {
        message = e.message();
    }
    // The forced error stays set until it is reset, so this comes before the checks, where a
    // failure would leave the test early.
    FileReplacement::failWritesForTesting(0);
    QCOMPARE(message, QString("Cannot write the comment file \"%1\": no space left on the disk").arg(file));
    QCOMPARE(readAll(file), QByteArray("X1,old\r\n"));
    QCOMPARE(filesInDir(), QStringList{"list.csv"});
}

void TestCommentFile::charactersTheCodePageCannotHoldAreFoundWithTheirLine()
{
    // 〜 and — have code page 932 characters of the same shape; the emoji and € have none.
    fill(m_x, {QString::fromUtf8("X1|10〜20 — ok"), QString::fromUtf8("X2|a😀b😀")});
    fill(m_y, {QString::fromUtf8("Y1|5€")});
    std::optional<UnwritableCharacters> found = findUnwritableCharacters(m_x, m_y, TextCodec::defaultCodec());
    QVERIFY(found);
    // Two emoji and one €: an emoji takes two UTF-16 units but counts as one character, and the
    // text reported as first holds both units.
    QCOMPARE(found->count, 3);
    QCOMPARE(found->first, QString::fromUtf8("😀"));
    // Counted in lines of the file to be written, X rows first. Here line and row agree, since the
    // character stands in the second row of the X table.
    QCOMPARE(found->line, 2);
    QCOMPARE(found->table, QChar(u'X'));
    QCOMPARE(found->row, 2);

    found = findUnwritableCharacters(m_x, m_y, *TextCodec::fromSetting("65001"));
    QCOMPARE(found->count, 0);
    fill(m_x, {"X1|plain"});
    QCOMPARE(findUnwritableCharacters(m_x, m_y, TextCodec::defaultCodec())->line, 2); // Y's first row
}

void TestCommentFile::savingAsUtf8WithAByteOrderMarkKeepsEveryCharacter()
{
    const QStringList rows{QString::fromUtf8("X1|a😀b"), QString::fromUtf8("X2|𠮷野家 〜")};
    fill(m_x, rows);
    const TextCodec utf8 = *TextCodec::fromSetting("65001");
    QVERIFY(saveCommentFile(path("list.csv"), m_x, m_y, utf8, {}, ByteOrderMark::With));
    // The literal is split before the b because a hexadecimal escape takes in as many digits as
    // follow, and b is one of them.
    QVERIFY(readAll(path("list.csv"))
                .startsWith("\xEF\xBB\xBFX1,a\xF0\x9F\x98\x80"
                            "b\r\n"));
    // Emptied so that the rows compared below can only come from the file. The load passes the
    // default codec and depends on the mark to find UTF-8.
    fill(m_x, {});
    loadCommentFile(path("list.csv"), TextCodec::defaultCodec(), m_x, m_y);
    QCOMPARE(rowsOf(m_x), rows);
}

void TestCommentFile::loadedTextsEndWhereTheyEndAndChangeOneByOne()
{
    writeFile(path("list.csv"), "X1,one\r\nY1,\r\nX2,two\nX3,three");
    loadCommentFile(path("list.csv"), TextCodec::defaultCodec(), m_x, m_y);
    for (const CommentTableModel *table : {&m_x, &m_y}) {
        for (int row = 1; row < table->rowCountWithHeader(); ++row) {
            for (int column = 0; column < CommentTableModel::kColumnCount; ++column) {
                const QString text = table->cell(row, column);
                // The unit right behind each text must be the terminating 0 and not the next
                // character of the loaded file, such as the comma behind X1. The empty comment of
                // Y1 is covered too.
                QCOMPARE(text.utf16()[text.size()], ushort(0));
            }
        }
    }
    // Lengthening a copy of one text and rewriting the cell below must leave the other cells
    // alone, as would fail if texts overran into storage they share.
    QString edited = m_x.cell(1, 1);
    edited += " more";
    m_x.setCell(2, 1, m_x.cell(2, 1) + "!");
    QCOMPARE(rowsOf(m_x), (QStringList{"X1|one", "X2|two!", "X3|three"}));
    QCOMPARE(edited, QString("one more"));
    QCOMPARE(rowsOf(m_y), QStringList{"Y1|"});
}

QTEST_GUILESS_MAIN(TestCommentFile)
#include "tst_commentfile.moc"
