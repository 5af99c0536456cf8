#include "monitor/stationtable.h"

#include "widgets/stringgrid.h"

#include <QComboBox>

void showStations(StringGrid &table, QComboBox &list, const QStringList &comments, int selected)
{
    const int count = table.rowCount() - 1;
    table.setCell(0, 0, QStringLiteral(" 論理番号"));
    table.setCell(1, 0, QStringLiteral(" コメント"));
    list.clear();
    for (int n = 0; n < count; ++n) {
        table.setCell(0, n + 1, QString::number(n));
        table.setCell(1, n + 1, comments.value(n));
        list.addItem(QStringLiteral(" %1 : %2").arg(n).arg(table.cell(1, n + 1)));
    }
    list.setCurrentIndex(selected >= 0 && selected < count ? selected : -1);
}

QStringList stationComments(const StringGrid &table)
{
    QStringList comments;
    for (int n = 1; n < table.rowCount(); ++n)
        comments.append(table.cell(1, n));
    return comments;
}
