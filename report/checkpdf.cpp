#include "report/checkpdf.h"

#include "base/error.h"
#include "session/checkreport.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

constexpr int kDpi = 300;
constexpr double kMarginMm = 12;
constexpr double kFooterMm = 6;

} // namespace

int writeCheckPdf(const CheckInfo &info, const QList<CheckPoint> &points, const QByteArray &csv,
                  const QString &path)
{
    // QPdfWriter reports no failure to open; a file that cannot be made is found here first.
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, probe.errorString()));
    }
    QPdfWriter writer(path);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("配線チェック報告書 ") + info.id);
    writer.setCreator(QStringLiteral("Corvessa ") + info.version);

    const QRect page = writer.pageLayout().paintRectPixels(kDpi);
    const int footer = int(kFooterMm / 25.4 * kDpi);
    const QSizeF body(page.width(), page.height() - footer);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    QFont font(QStringLiteral("IPAGothic"));
    font.setPointSizeF(7);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(checkReportHtml(info, points));
    document.setPageSize(body);
    const int pages = document.pageCount();

    QPainter painter;
    if (!painter.begin(&writer)) throw Error(QStringLiteral("%1 cannot be written").arg(path));
    QFont small = font;
    small.setPointSizeF(6.5);
    for (int p = 0; p < pages; ++p) {
        if (p > 0) writer.newPage();
        painter.save();
        painter.translate(0, -p * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, p * body.height()), body));
        painter.restore();
        painter.setFont(small);
        painter.drawText(QRectF(0, body.height(), body.width(), footer), Qt::AlignLeft | Qt::AlignBottom,
                         reportFooter(csv, p + 1, pages));
    }
    if (!painter.end()) throw Error(QStringLiteral("%1 cannot be written").arg(path));
    return pages;
}
