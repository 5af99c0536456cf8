#pragma once

#include "journal/journalloader.h"
#include "journal/journalmodel.h"

#include <QWidget>

class Handlers;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The journal tab: the newest rows of the current station, filtered by text, device, source and time
// range; the view follows new rows unless the operator has scrolled up. "CSV 出力" writes every row of
// the station's files that passes the filter. A double-click on a row asks the window to show that device.
class JournalPage : public QWidget
{
    Q_OBJECT

public:
    JournalPage(const Handlers &handlers, QWidget *parent = nullptr);

    JournalModel &model() { return m_model; }

    // Shows the newest rows of a station's journal in folder. Returns at once: the files are read from
    // their end on a thread of their own and the rows follow; rows appended meanwhile stay, once each.
    // loaded() then hands over what the same read found for the offer to put back devices left changed.
    void load(const QString &folder, int station);
    bool isLoading() const { return m_loader.isLoading(); }
    // X and Y numbered in octal (FX CPUs) or in hexadecimal, as the window numbers them.
    void setFxNumbering(bool fx);

    QLineEdit *textFilter;
    QLineEdit *deviceFilter;
    QComboBox *sourceFilter;
    QCheckBox *rangeFilter;
    QDateTimeEdit *fromTime;
    QDateTimeEdit *toTime;
    QPushButton *exportButton;
    QTableView *table;
    QLabel *status;

    // The filter the controls describe, applied at once (typing waits for a pause).
    void applyFilter();
    // Every row of the station's files that passes the filter, to a file the operator chooses.
    void exportMatchingRows();

Q_SIGNALS:
    void deviceChosen(const QString &device);
    // The rows since the station's last clean end (program stop or PLC CLOSE, that row included) that
    // the offer looks at, in journal order; every such row when there is none.
    void loaded(const QList<JournalRow> &sinceCleanEnd, bool cleanEndFound);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showLoaded(const JournalTail &tail);
    void setToday();
    void sizeColumns();
    bool atBottom() const;

    const Handlers &m_handlers;
    JournalModel m_model;
    JournalLoader m_loader;
    QString m_folder;
    int m_station = -1;
    QTimer *m_typing;
    bool m_fx = false;
    bool m_follow = true;
    bool m_rangeEdited = false;
};
