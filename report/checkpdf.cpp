#include "report/checkpdf.h"

#include "base/error.h"
#include "session/checkreport.h"
#include "session/programversion.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>

namespace {

constexpr int kDpi = 300;
constexpr double kMarginMm = 12;
constexpr double kFooterMm = 6;
constexpr double kSignatureMm = 16;
constexpr int kProgressEvery = 100; // lines

int dots(double mm)
{
    return int(mm / 25.4 * kDpi);
}

// Where things go on the pages: every line of the table is as high as one line of text, so the pages
// are known before anything is painted.
class Pages
{
public:
    Pages(const QRect &paintRect, const QFont &font, const QFont &title, QPaintDevice *device)
        : width(paintRect.width()), footer(dots(kFooterMm)), body(paintRect.height() - footer),
          pad(dots(0.4)), line(int(std::ceil(QFontMetricsF(font, device).height())) + 2 * pad),
          titleHeight(int(std::ceil(QFontMetricsF(title, device).height())) + 2 * pad)
    {
    }

    int headHeight(int headLines) const { return titleHeight + (headLines + 1) * line + dots(1); }
    // The pages of rows lines below a head, and the boxes to sign after them.
    int count(int headLines, qsizetype rows) const
    {
        int pages = 1;
        qsizetype left = rows - firstRows(headLines);
        if (left > 0) pages += int((left + nextRows() - 1) / nextRows());
        const int lastBottom = left > 0 ? line * int(1 + (left - 1) % nextRows() + 1)
                                        : headHeight(headLines) + line * int(1 + rows);
        if (lastBottom + signatures() > body) ++pages;
        return pages;
    }
    qsizetype firstRows(int headLines) const { return (body - headHeight(headLines)) / line - 1; }
    qsizetype nextRows() const { return body / line - 1; }
    int signatures() const { return dots(3) + dots(kSignatureMm); }

    const int width;
    const int footer;
    const int body;
    const int pad;
    const int line;
    const int titleHeight;
};

class Painter
{
public:
    Painter(QPainter &painter, const Pages &pages) : m_p(painter), m_pages(pages)
    {
        m_grid.setColor(QColor(0x80, 0x80, 0x80));
        m_grid.setWidth(std::max(1, dots(0.1)));
    }

    void text(const QRect &r, const QString &text, Qt::Alignment align = Qt::AlignLeft)
    {
        const QRect inner = r.adjusted(m_pages.pad, 0, -m_pages.pad, 0);
        const QString shown =
            QFontMetricsF(m_p.font(), m_p.device()).elidedText(text, Qt::ElideRight, inner.width());
        m_p.drawText(inner, int(align | Qt::AlignVCenter), shown);
    }

    // One line of the table at y: cells with a grid, on a fill when asked.
    void tableLine(int y, const QList<CheckReport::Column> &columns, const QStringList &cells,
                   const QColor &fill)
    {
        int x = 0;
        for (int c = 0; c < columns.size(); ++c) {
            const int right =
                c == columns.size() - 1 ? m_pages.width : x + m_pages.width * columns[c].percent / 100;
            const QRect r(x, y, right - x, m_pages.line);
            if (fill.isValid()) m_p.fillRect(r, fill);
            m_p.setPen(m_grid);
            m_p.drawRect(r);
            m_p.setPen(Qt::black);
            text(r, cells.value(c), columns[c].right ? Qt::AlignRight : Qt::AlignLeft);
            x = right;
        }
    }

private:
    QPainter &m_p;
    const Pages &m_pages;
    QPen m_grid;
};

} // namespace

int writeCheckPdf(const CheckInfo &info, const QList<CheckPoint> &points, const QByteArray &csv,
                  const QString &path, const ReportProgress &progress)
{
    return writeCheckPdf(checkAlone(info, points), csv, path, progress);
}

int writeCheckPdf(const CheckHistory &history, const QByteArray &csv, const QString &path,
                  const ReportProgress &progress)
{
    const CheckInfo &info = history.checks.constLast();
    const CheckReport report = checkReport(history);
    // The PDF takes the file's place only when it is whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    QPdfWriter writer(&file);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    writer.setTitle(report.title + u' ' + info.id.left(80));
    writer.setCreator(QStringLiteral("Corvessa ") + programVersion());

    QFont font(QStringLiteral("IPAGothic"));
    font.setPointSizeF(7);
    QFont bold = font;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(14);
    QFont small = font;
    small.setPointSizeF(6.5);
    const QColor none;
    const QColor headerFill(0xd0, 0xd0, 0xd0);
    const QColor failFill(0xff, 0xd0, 0xd0);

    const Pages pages(writer.pageLayout().paintRectPixels(kDpi), font, title, &writer);
    const int headLines = int((report.head.size() + 1) / 2);
    const int pageCount = pages.count(headLines, report.rows.size());
    QStringList columnTitles;
    for (const CheckReport::Column &c : report.columns)
        columnTitles.append(c.title);

    QPainter painter;
    if (!painter.begin(&writer)) throw Error(QStringLiteral("%1 cannot be written").arg(path));
    Painter paint(painter, pages);
    const QString digest = csvDigest(csv);
    int page = 0;
    int y = 0;
    const auto footer = [&] {
        painter.setFont(small);
        painter.drawText(QRect(0, pages.body, pages.width, pages.footer), Qt::AlignLeft | Qt::AlignBottom,
                         reportFooter(digest, page + 1, pageCount));
    };
    const auto newPage = [&] {
        footer();
        writer.newPage();
        ++page;
        y = 0;
    };
    const auto tableHead = [&] {
        painter.setFont(bold);
        paint.tableLine(y, report.columns, columnTitles, headerFill);
        y += pages.line;
        painter.setFont(font);
    };

    painter.setFont(title);
    paint.text(QRect(0, 0, pages.width, pages.titleHeight), report.title);
    y = pages.titleHeight;
    for (int i = 0; i < report.head.size(); i += 2) {
        for (int j = i; j < std::min<qsizetype>(i + 2, report.head.size()); ++j) {
            const int x = (j - i) * pages.width / 2;
            painter.setFont(bold);
            paint.text(QRect(x, y, pages.width / 10, pages.line), report.head[j].first);
            painter.setFont(font);
            paint.text(QRect(x + pages.width / 10, y, pages.width * 4 / 10, pages.line),
                       report.head[j].second);
        }
        y += pages.line;
    }
    paint.text(QRect(0, y, pages.width, pages.line), report.summary);
    y = pages.headHeight(headLines);
    tableHead();

    const qsizetype total = report.rows.size();
    for (qsizetype r = 0; r < total; ++r) {
        if (progress && r % kProgressEvery == 0 && !progress(r, total)) {
            painter.end();
            file.cancelWriting();
            return 0;
        }
        if (y + pages.line > pages.body) {
            newPage();
            tableHead();
        }
        const CheckReport::Row &row = report.rows[r];
        paint.tableLine(y, report.columns, row.cells, row.failed ? failFill : none);
        y += pages.line;
    }

    if (y + pages.signatures() > pages.body) newPage();
    y += dots(3);
    painter.setFont(font);
    const int boxes = int(report.signatures.size());
    for (int i = 0; i < boxes; ++i) {
        const QRect box(i * pages.width / boxes, y, pages.width / boxes, dots(kSignatureMm));
        painter.setPen(Qt::black);
        painter.drawRect(box);
        painter.drawText(box.adjusted(pages.pad * 3, pages.pad * 3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                         report.signatures[i] + QStringLiteral("\n氏名:\n\n日付:"));
    }
    footer();
    if (progress) progress(total, total);
    if (!painter.end() || !file.commit())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
    return pageCount;
}
