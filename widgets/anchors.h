#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Keeps the distances of anchored controls to the edges of their parent, as the parent is resized.
class Anchors : public QObject
{
    Q_OBJECT

public:
    explicit Anchors(QWidget *parent);
    void anchor(QWidget *control, Qt::Edges edges);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Anchored
    {
        QWidget *control;
        Qt::Edges edges;
        QRect design;
    };
    QWidget *m_parent;
    QSize m_designSize;
    std::vector<Anchored> m_controls;
};

// Anchors every control under root that carries the design property "anchors" ("left|top|right|bottom",
// any of them) to its parent; without the property a control keeps its place and size.
void applyDesignAnchors(QWidget *root);
