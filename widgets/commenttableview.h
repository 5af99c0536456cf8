#pragma once

class QAbstractItemModel;
class QTableView;

// A comment table as the comment page shows it: fixed row and column sizes, the name column
// nameWidth pixels wide; the rest comes from the window definition.
void setUpCommentTableView(QTableView *view, QAbstractItemModel *model, int nameWidth);
