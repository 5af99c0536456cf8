#pragma once

#include "widgets/dialogs.h"

// The operator says Yes to every question and chooses no file: a window's start asks nothing else.
class YesDialogs : public Dialogs
{
public:
    void message(QWidget *, const QString &) override {}
    bool askYesNo(QWidget *, const QString &) override { return true; }
    void error(QWidget *, const QString &) override {}
    QString openFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return {}; }
};
