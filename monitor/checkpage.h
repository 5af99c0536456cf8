#pragma once

#include <QSet>
#include <QWidget>

class CheckSession;
class ElidedLabel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// The check tab, read from two metres: the link state as on the I/O tab, the point in large type with
// its comment, a wrong bit that moved, the progress, the points never seen and those with flags, every
// point with its live state, and the operator's buttons. Long texts are cut, never widen the window and
// never move a button. Only points that changed are shown again, and only while the tab is seen.
class CheckPage : public QWidget
{
    Q_OBJECT

public:
    // The device in large type is as high as the I/O tab's large display.
    static constexpr int kLargePixels = 160;

    explicit CheckPage(QWidget *parent = nullptr);

    // Shows a check as it stands; null: none is open.
    void showCheck(const CheckSession *check);
    // A point of the check shown changed (-1: the check itself).
    void pointChanged(int point);
    // Shows what changed, when the tab is seen.
    void refresh();
    // "想定外 X013" of point: shown until that point is decided or the next check starts.
    void showUnexpected(int point, const QString &text);
    // Why the open check records nothing now; empty: it records.
    void showPaused(const QString &text);
    // The link state as the I/O tab shows it; empty while the values are current.
    void showLink(const QString &text);

    QString operatorName() const;
    void setOperatorName(const QString &name);
    QString remark() const;
    void setRemark(const QString &remark);
    void clearRemark();
    bool guided() const;
    void setGuided(bool guided);
    // 0: the monitored block, 1: every X and Y with a comment, 2: the range between two devices.
    int scope() const;
    void setScope(int scope);
    QString rangeFrom() const;
    QString rangeTo() const;
    void setRange(const QString &from, const QString &to);
    // The past checks as the list shows them, newest first; the one chosen, -1 when none.
    void setPastChecks(const QStringList &lines);
    int pastChosen() const;

    QPushButton *startButton;
    QPushButton *passButton;
    QPushButton *failButton;
    QPushButton *notApplicableButton;
    QPushButton *skipButton;
    QPushButton *closeButton;
    QPushButton *retestButton;
    QPushButton *exportButton;
    QPushButton *openPastButton;

Q_SIGNALS:
    // The operator chose a row of the table.
    void pointChosen(int point);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showRow(int row);
    void showSummary();

    const CheckSession *m_check = nullptr;
    QSet<int> m_dirty;
    bool m_allDirty = true;
    int m_unexpectedPoint = -1;

    QLineEdit *m_operator;
    QComboBox *m_mode;
    QComboBox *m_scope;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QComboBox *m_past;
    QLineEdit *m_remark;
    QLabel *m_link;
    QLabel *m_named; // "次:", "対象:", "選択:"
    QLabel *m_device;
    ElidedLabel *m_comment;
    ElidedLabel *m_unexpected;
    ElidedLabel *m_paused;
    QStackedWidget *m_notices; // the pause, or else the last unexpected point
    QLabel *m_progress;
    QLabel *m_state;
    QLabel *m_noComment;
    QListWidget *m_neverSeen;
    QListWidget *m_flagged;
    QTableWidget *m_points;
};
