#pragma once

#include <QWidget>

class CheckSession;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

// The check tab: the point to work on next in large letters, a wrong bit that moved, the progress,
// the points never seen and those with flags, every point with its status, and the operator's buttons.
class CheckPage : public QWidget
{
    Q_OBJECT

public:
    explicit CheckPage(QWidget *parent = nullptr);

    // Shows a check as it stands; null: none is open.
    void showCheck(const CheckSession *check);
    // "想定外 X013": shown until the next check starts.
    void showUnexpected(const QString &text);

    QString operatorName() const;
    void setOperatorName(const QString &name);
    QString remark() const;
    void clearRemark();
    bool guided() const;
    // 0: the monitored block, 1: every X and Y with a comment.
    int scope() const;
    // The point chosen in the table; -1 when none.
    int chosenPoint() const;

    QPushButton *startButton;
    QPushButton *passButton;
    QPushButton *failButton;
    QPushButton *notApplicableButton;
    QPushButton *skipButton;
    QPushButton *closeButton;
    QPushButton *retestButton;
    QPushButton *exportButton;

private:
    QLineEdit *m_operator;
    QComboBox *m_mode;
    QComboBox *m_scope;
    QLineEdit *m_remark;
    QLabel *m_next;
    QLabel *m_unexpected;
    QLabel *m_progress;
    QLabel *m_state;
    QListWidget *m_neverSeen;
    QListWidget *m_flagged;
    QTableWidget *m_points;
};
