#include "widgets/commenttableview.h"

#include <QHeaderView>
#include <QTableView>

void setUpCommentTableView(QTableView *view, QAbstractItemModel *model, int nameWidth)
{
    view->setModel(model);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setColumnWidth(0, nameWidth);
}
