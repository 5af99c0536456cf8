#include "session/pastchecks.h"

#include "base/error.h"
#include "session/checkfile.h"

#include <QDir>

#include <algorithm>

QList<PastCheck> pastChecks(const QString &folder)
{
    QList<PastCheck> checks;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.check")}, QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files) {
        try {
            const std::unique_ptr<CheckSession> session = CheckFile::load(file.filePath());
            PastCheck check{file.filePath(), session->info()};
            for (const CheckPoint &p : session->points()) {
                ++check.points;
                check.passed += p.status == PointStatus::Pass;
                check.failed += p.status == PointStatus::Fail;
                check.notApplicable += p.status == PointStatus::NotApplicable;
            }
            checks.append(check);
        } catch (const Error &) {
            // Not a check, or damaged beyond reading: not offered.
        }
    }
    std::sort(checks.begin(), checks.end(),
              [](const PastCheck &a, const PastCheck &b) { return a.info.started > b.info.started; });
    return checks;
}
