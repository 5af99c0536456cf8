#include "widgets/anchors.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

Anchors::Anchors(QWidget *parent) : QObject(parent), m_parent(parent)
{
    parent->installEventFilter(this);
}

void Anchors::anchor(QWidget *control, Qt::Edges edges)
{
    m_controls.push_back({control, edges, control->geometry()});
}

bool Anchors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_parent || event->type() != QEvent::Resize) return false;
    // The first size the page has when it is shown is the one the controls were placed for: while the
    // window is being put together, a tab page passes through sizes of the tab control's other pages.
    if (!m_designSize.isValid()) {
        if (m_parent->isVisible() && !m_parent->size().isEmpty()) m_designSize = m_parent->size();
        return false;
    }
    const int dx = m_parent->width() - m_designSize.width();
    const int dy = m_parent->height() - m_designSize.height();
    for (const Anchored &a : m_controls) {
        QRect r = a.design;
        if (a.edges & Qt::RightEdge) {
            if (a.edges & Qt::LeftEdge)
                r.setWidth(r.width() + dx);
            else
                r.translate(dx, 0);
        }
        if (a.edges & Qt::BottomEdge) {
            if (a.edges & Qt::TopEdge)
                r.setHeight(r.height() + dy);
            else
                r.translate(0, dy);
        }
        a.control->setGeometry(r);
    }
    return false;
}

void applyDesignAnchors(QWidget *root)
{
    static const QHash<QString, Qt::Edge> names = {{QStringLiteral("left"), Qt::LeftEdge},
                                                   {QStringLiteral("top"), Qt::TopEdge},
                                                   {QStringLiteral("right"), Qt::RightEdge},
                                                   {QStringLiteral("bottom"), Qt::BottomEdge}};
    QHash<QWidget *, Anchors *> byParent;
    for (QWidget *control : root->findChildren<QWidget *>()) {
        const QVariant anchors = control->property("anchors");
        if (!anchors.isValid() || !control->parentWidget()) continue;
        Qt::Edges edges;
        for (const QString &name : anchors.toString().split(u'|', Qt::SkipEmptyParts))
            edges |= names.value(name.trimmed());
        Anchors *&parentAnchors = byParent[control->parentWidget()];
        if (!parentAnchors) parentAnchors = new Anchors(control->parentWidget());
        parentAnchors->anchor(control, edges);
    }
}
