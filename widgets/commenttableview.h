#pragma once

#include <QTableView>

class QAbstractItemModel;

// A comment table: the operator selects one cell or a rectangle of cells, by dragging the mouse or
// with Shift and the arrow keys, and nothing else selects. Header clicks, Ctrl+A and typing to search
// leave the selection alone, so a key that empties the selection never reaches more than was marked.
// There is always a current cell: the first entry cell when the table is set up or loaded anew.
class CommentTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CommentTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void keyboardSearch(const QString &) override {}
    void selectAll() override {}

private:
    void toFirstCell();

    QMetaObject::Connection m_resetConnection;
};

// A comment table as the comment page shows it: fixed row and column sizes, the name column
// nameWidth pixels wide; the rest comes from the window definition.
void setUpCommentTableView(QTableView *view, QAbstractItemModel *model, int nameWidth);
