#pragma once

#include "monitoring/datastate.h"

class QLabel;
class QWidget;
class StringGrid;

// How the window shows at a glance, from across the machine, whether the values it shows are current:
// a mark over the large display's corner, the heartbeat mark's colour, and a hatch over the bit map
// (drawn by the bit map itself). No control of the page moves.
class DataStateView
{
public:
    DataStateView(QWidget *largeDisplay, QLabel *heartbeat, StringGrid *bitMap);

    void show(DataState state, const QString &mark);
    DataState state() const { return m_state; }
    QString markText() const;
    bool markVisible() const;

private:
    QLabel *m_mark;
    QLabel *m_heartbeat;
    StringGrid *m_bitMap;
    DataState m_state = DataState::Idle;
};
