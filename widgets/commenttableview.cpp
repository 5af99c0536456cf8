#include "widgets/commenttableview.h"

#include <QHeaderView>

CommentTableView::CommentTableView(QWidget *parent) : QTableView(parent)
{
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionsClickable(false);
    setCornerButtonEnabled(false);
}

void CommentTableView::setModel(QAbstractItemModel *model)
{
    disconnect(m_resetConnection);
    QTableView::setModel(model);
    if (model)
        m_resetConnection =
            connect(model, &QAbstractItemModel::modelReset, this, &CommentTableView::toFirstCell);
    toFirstCell();
}

void CommentTableView::toFirstCell()
{
    if (model() && model()->rowCount() > 0) setCurrentIndex(model()->index(0, 0));
}

void setUpCommentTableView(QTableView *view, QAbstractItemModel *model, int nameWidth)
{
    view->setModel(model);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setColumnWidth(0, nameWidth);
}
