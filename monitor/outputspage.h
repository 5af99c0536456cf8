#pragma once

#include "outputs/changeddevices.h"

#include <QWidget>

#include <functional>

class Handlers;
class QLabel;
class QPushButton;
class QTableWidget;

// The tab of the devices this program changed: device, comment, original, now, since, source and what
// became of it, with a restore per row and a restore of all.
class OutputsPage : public QWidget
{
    Q_OBJECT

public:
    enum Column
    {
        Device,
        Comment,
        Original,
        Now,
        Since,
        Source,
        State,
        ColumnCount
    };

    explicit OutputsPage(const Handlers &handlers, QWidget *parent = nullptr);

    void showDevices(const QList<ChangedDevice> &devices,
                     const std::function<QString(const QString &device)> &comment);
    // A line about what just happened, above the list.
    void tell(const QString &text);

    QTableWidget *table;
    QPushButton *restoreButton;
    QPushButton *restoreAllButton;
    QLabel *notice;

    // The device of the current row; empty when none.
    QString currentDevice() const;

Q_SIGNALS:
    void restoreRequested(const QString &device);
    void restoreAllRequested();
};
