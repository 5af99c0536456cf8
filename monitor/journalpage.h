#pragma once

#include "journal/journalmodel.h"

#include <QWidget>

class Handlers;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The journal tab: the rows of the current station, filtered by text, device, source and time range,
// exported as they are filtered. A double-click on a row asks the window to show that device.
class JournalPage : public QWidget
{
    Q_OBJECT

public:
    JournalPage(const Handlers &handlers, QWidget *parent = nullptr);

    JournalModel &model() { return m_model; }
    void showRows(QList<JournalRow> rows);

    QLineEdit *textFilter;
    QLineEdit *deviceFilter;
    QComboBox *sourceFilter;
    QCheckBox *rangeFilter;
    QDateTimeEdit *fromTime;
    QDateTimeEdit *toTime;
    QPushButton *exportButton;
    QTableView *table;

    // The filter the controls describe, applied at once (typing waits for a pause).
    void applyFilter();
    void exportShownRows();

Q_SIGNALS:
    void deviceChosen(const QString &device);

private:
    const Handlers &m_handlers;
    JournalModel m_model;
    QTimer *m_typing;
};
