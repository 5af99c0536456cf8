#pragma once

#include "journal/journalrow.h"
#include "monitor/Unit4.h"
#include "monitoring/datastate.h"
#include "support/fakedialogs.h"

#include <QTemporaryDir>

#include <memory>

class SimulatedPlc;

// A monitor window over a settings file of its own, with scripted dialogs.
class MonitorFixture
{
public:
    MonitorFixture();

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("corvessa.ini")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString journalFolder() const { return m_dir.filePath(QStringLiteral("journal")); }
    QString checkFolder() const { return m_dir.filePath(QStringLiteral("checks")); }
    void writeSettings(const QByteArray &text) const;
    QByteArray readSettings() const;

    // The window over the settings file as it stands; station 0 is a quiet simulator unless the
    // settings say otherwise.
    TForm4 &open();
    void close(); // destroys the window, which writes the settings file
    TForm4 &form() { return *m_form; }
    SimulatedPlc &plc(int station = 0);
    // What the window shows of the data state: its state and the mark over the large display.
    DataState dataState() const;
    QString dataMark() const;
    // Every row of a station's journal files.
    QList<JournalRow> journalRows(int station = 0) const;

    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<Clock> clock; // null: the system's clocks

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TForm4> m_form;
};

// What the window shows after a tick: the edge display, the CPU name and mode, the heartbeat, the words
// read and the bit map.
QStringList monitorView(TForm4 &form);
