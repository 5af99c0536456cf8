#include "session/pastchecks.h"

#include "base/error.h"
#include "session/checkindex.h"

#include <algorithm>

QList<PastCheck> pastChecks(const QString &folder)
{
    CheckIndex index(folder);
    QList<PastCheck> checks;
    for (CheckSummary summary : index.checks()) {
        // The counts need the whole file, once: a closed check does not change after, so the index keeps
        // them; an open one is read again, and there are few of those.
        if (!summary.counts) {
            try {
                summary = index.withCounts(summary.path);
            } catch (const Error &) {
                continue; // damaged past its first line: not offered
            }
        }
        checks.append(PastCheck{summary.path, summary.info, summary.points, summary.counts->passed,
                                summary.counts->failed, summary.counts->notApplicable});
    }
    std::sort(checks.begin(), checks.end(),
              [](const PastCheck &a, const PastCheck &b) { return a.info.started > b.info.started; });
    return checks;
}
