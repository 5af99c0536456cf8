#include "monitor/monitorfeatures.h"

#include "base/clock.h"
#include "journal/journal.h"
#include "monitor/checkcontroller.h"
#include "monitor/journalfeed.h"
#include "monitor/outputscontroller.h"
#include "monitoring/chatterwatch.h"
#include "outputs/changeddevices.h"
#include "session/checkfile.h"
#include "session/checksettings.h"
#include "settings/inifile.h"

namespace {

std::unique_ptr<Journal> makeJournal(const QString &folder, const IniFile &settings, Clock &clock)
{
    auto journal = std::make_unique<Journal>(
        folder.isEmpty() ? Journal::defaultFolder() : folder, [&clock] { return clock.utcNow(); },
        [&clock] { return clock.elapsed(); });
    journal->setLimits(journalLimits(settings));
    return journal;
}

} // namespace

MonitorFeatures::MonitorFeatures(const Services &s, const IniFile &settings, QObject *parent)
    : QObject(parent), journal(std::make_unique<JournalFeed>(
                           s.handlers, s.poll, makeJournal(s.journalFolder, settings, *s.clock), *s.clock,
                           speaker, s.comment, JournalFeed::Where{s.largeDisplay, s.heartbeat, s.bitMap})),
      outputs(std::make_unique<OutputsController>(s.handlers, s.plc, s.poll, *s.clock, speaker, s.comment,
                                                  s.window)),
      check(std::make_unique<CheckController>(s.handlers, s.poll, CheckSettings::load(settings),
                                              s.checkFolder.isEmpty() ? CheckFile::defaultFolder()
                                                                      : s.checkFolder,
                                              *s.clock, speaker, s.comment, s.commentEntries, s.window)),
      m_clock(s.clock)
{
    journal->setChatterRule(chatterRule(settings));
    outputs->setPulseMs(pulseMilliseconds(settings));

    // The routes between the features.
    connect(outputs.get(), &OutputsController::journal, journal.get(), &JournalFeed::record);
    connect(outputs.get(), &OutputsController::deviceWritten, check.get(), &CheckController::outputWritten);
    connect(journal.get(), &JournalFeed::linkLost, outputs.get(), &OutputsController::linkLost);
    connect(journal.get(), &JournalFeed::linkBack, outputs.get(), &OutputsController::linkBack);
    connect(journal.get(), &JournalFeed::chattering, check.get(), &CheckController::chattering);
    connect(journal.get(), &JournalFeed::linkShown, check.get(), &CheckController::linkState);
    connect(journal.get(), &JournalFeed::stationOpened, outputs.get(), &OutputsController::stationOpened);
    connect(outputs.get(), &OutputsController::watchChanged, this, &MonitorFeatures::watchChanged);
    connect(check.get(), &CheckController::watchChanged, this, &MonitorFeatures::watchChanged);
}

MonitorFeatures::~MonitorFeatures() = default;

void MonitorFeatures::opened(int station, int status, std::chrono::milliseconds timeout,
                             const QString &identity, bool fx)
{
    outputs->setNumbering(fx);
    check->opened(station, identity);
    journal->opened(station, status, timeout, identity);
}

void MonitorFeatures::closing()
{
    outputs->closing();
}

void MonitorFeatures::closed()
{
    journal->closed();
    check->closed();
}

void MonitorFeatures::programStopping()
{
    journal->programStopping();
}

QList<WatchedDevice> MonitorFeatures::watchedDevices(bool fx) const
{
    return outputs->watchedDevices(fx) + check->watchedDevices();
}
