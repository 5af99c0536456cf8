// Writes the report of a check from its file: the CSV, the PDF or both, without a display.

#include "base/error.h"
#include "report/checkpdf.h"
#include "session/checkcsv.h"
#include "session/checkfile.h"
#include "session/checkhistory.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr char kUsage[] = "usage: corvessa-report CHECKFILE [--csv OUT.csv] [--pdf OUT.pdf]\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts need a platform; a report is made where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvessa-report"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString check, csvPath, pdfPath;
    for (int i = 0; i < args.size(); ++i) {
        if ((args[i] == u"--csv" || args[i] == u"--pdf") && i + 1 < args.size()) {
            QString &out = args[i] == u"--csv" ? csvPath : pdfPath;
            out = args[++i];
        } else if (check.isEmpty() && !args[i].startsWith(u"--"))
            check = args[i];
        else {
            check.clear();
            break;
        }
    }
    if (check.isEmpty() || (csvPath.isEmpty() && pdfPath.isEmpty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const std::unique_ptr<CheckSession> session = CheckFile::load(check);
        // A retest's report has the checks before it, from the same folder.
        const CheckHistory history = loadCheckHistory(QFileInfo(check).absolutePath(),
                                                      CheckRecord{session->info(), session->points()});
        const QByteArray csv = checkCsv(history);
        if (!csvPath.isEmpty()) writeFile(csvPath, csv);
        if (!pdfPath.isEmpty()) {
            const int pages = writeCheckPdf(history, csv, pdfPath);
            std::printf("%s: %d pages\n", qPrintable(pdfPath), pages);
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "corvessa-report: %s\n", e.what());
        return 1;
    }
    return 0;
}
