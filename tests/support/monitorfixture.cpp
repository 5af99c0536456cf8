#include "monitorfixture.h"

#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/monitorfeatures.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"

#include <QFile>
#include <QLabel>

MonitorFixture::MonitorFixture()
{
    writeSettings("[Station0]\nKind=Simulator\nScenario=None\n");
}

void MonitorFixture::writeSettings(const QByteArray &text) const
{
    QFile f(settingsPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the settings file");
    f.write(text);
}

QByteArray MonitorFixture::readSettings() const
{
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TForm4 &MonitorFixture::open()
{
    TForm4Services services;
    services.settingsPath = settingsPath();
    services.dialogs = dialogs;
    services.journalFolder = journalFolder();
    services.checkFolder = checkFolder();
    services.clock = clock;
    m_form = std::make_unique<TForm4>(services);
    return *m_form;
}

void MonitorFixture::close()
{
    m_form.reset();
}

SimulatedPlc &MonitorFixture::plc(int station)
{
    return *m_form->stations().simulator(station);
}

DataState MonitorFixture::dataState() const
{
    return m_form->features().journal->state();
}

QString MonitorFixture::dataMark() const
{
    const QLabel *mark = m_form->findChild<QLabel *>(QStringLiteral("DataStateMark"));
    return mark && !mark->isHidden() ? mark->text() : QString();
}

QList<JournalRow> MonitorFixture::journalRows(int station) const
{
    return Journal::readRows(Journal(journalFolder()).stationFiles(station));
}
