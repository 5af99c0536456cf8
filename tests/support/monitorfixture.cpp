#include "monitorfixture.h"

#include "journal/journal.h"
#include "monitor/journalfeed.h"
#include "monitor/monitorfeatures.h"
#include "plc/simulatedplc.h"
#include "plc/stationdirectory.h"
#include "ui_Unit4.h"
#include "widgets/designfonts.h"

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

QStringList monitorView(TForm4 &form)
{
    QStringList cells;
    const StringGrid *grid = form.ui->StringGrid1;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 17; ++c)
            if (!grid->cell(c, r).isEmpty())
                cells.append(QStringLiteral("%1,%2=%3").arg(c).arg(r).arg(grid->cell(c, r)));
    QStringList words;
    for (const qint16 w : form.WordAryNew)
        words.append(QString::number(quint16(w), 16));
    return {QStringLiteral("cpu %1 fx %2").arg(form.ui->Edit9->text()).arg(form.GB_fxFlag),
            QStringLiteral("edge %1 %2 %3")
                .arg(form.ui->Edit3->text(), form.ui->Edit4->text(), fontColor(form.ui->Edit3).name()),
            QStringLiteral("beat ") + form.ui->Label5->text(), QStringLiteral("words ") + words.join(u' '),
            QStringLiteral("cells ") + cells.join(u' ')};
}
