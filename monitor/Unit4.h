#pragma once

#include "base/textcodec.h"
#include "monitor/commentfileflow.h"
#include "monitoring/blockpoll.h"
#include "monitoring/datastate.h"
#include "numbering/numbering.h"
#include "plc/plcaccess.h"
#include "remote/comport.h"
#include "remote/linereader.h"
#include "widgets/dialogs.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TForm4;
}
class CommentTableModel;
class TForm1;
class StationDirectory;
class PortMap;
class IniFile;
class Journal;
class JournalPage;
class DataStateView;
class CheckSession;
class CheckFile;
class CheckPage;
struct CheckEvent;
struct CheckSettings;
struct RequestAnswer;
enum class PointStatus;
class ChangedDevices;
class OutputsPage;
class QMenu;
struct BlockChoice;
struct Inversion;
struct RequestContext;

// What the monitor window is built on; tests put their own pieces in place, the program leaves it empty.
struct TForm4Services
{
    QString settingsPath;             // empty: beside the executable
    std::shared_ptr<Dialogs> dialogs; // null: the real Qt dialogs
    std::function<std::unique_ptr<PlcAccess>(StationDirectory &)>
        plc;               // null: logical stations of the settings
    QString journalFolder; // empty: the user's data folder
    QString checkFolder;   // empty: the user's data folder
};

// The monitor window: owner of the monitored block, the last samples, the numbering mode, the scales
// and every component; each handler reads its controls, calls a unit and shows the result.
class TForm4 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm4(TForm4Services services = {}, QWidget *parent = nullptr);
    ~TForm4() override;

    // State, in the order the window has always declared it.
    TWordAry WordAryOld{};
    TWordAry WordAryNew{};
    TBitAry BitAryOld{};
    TBitAry BitAryNew{};
    QString GB_DeviceHead;
    int GB_DeviceStartNo = 0;
    int Gb_PLCStationNo = 0;
    bool GB_fxFlag = false;
    double GB_SgTScale = 0;
    double GB_SgWScale = 0;

    std::unique_ptr<Ui::TForm4> ui;
    std::unique_ptr<PlcAccess> ActUtlType1;
    PollTimer Timer1;
    ComPort ApdComPort1;
    LineReader ApdDataPacket1;
    TForm1 *Form1 = nullptr; // the device list generator, created beside this window

    // Window events and handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void Button5Click();
    void Button6Click();
    void CheckBox1Click();
    void ComboBox1Change();
    void Timer1Timer();
    void Edit1Change();
    void Edit2Change();
    void StringGrid1Click();
    void StringGrid1DrawCell(int ACol, int ARow, const QRect &Rect, QPainter &canvas);
    void SpeedButton1Click(QObject *Sender);
    void SpeedButton2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button1Click();
    void Button2Click();
    void StringGrid2KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void SpeedButton5Click();
    void ApdDataPacket1StringPacket(const QByteArray &Data);

    void ReadCommentFile(const QString &FileName);
    bool SaveCommentFile(const QString &FileName); // false when the operator cancelled
    QString GetDeviceComment(const QString &devStr) const;

    CommentTableModel &xComments() const { return *m_xComments; }
    CommentTableModel &yComments() const { return *m_yComments; }
    StationDirectory &stations() const { return *m_stations; }
    QString settingsPath() const { return m_settingsPath; }
    std::shared_ptr<Dialogs> dialogs() const { return m_handlers.dialogs(); }

    Journal &journal() const { return *m_journal; }
    JournalPage &journalPage() const { return *m_journalPage; }
    DataStateView &dataStateView() const { return *m_dataStateView; }
    // Decides how fresh the block's values are and shows it; announces a lost and a returned link.
    void updateDataState();

    // The wiring check: its tab's buttons, none before the first is started.
    CheckSession *check() const { return m_check.get(); }
    CheckPage &checkPage() const { return *m_checkPage; }
    void startCheck();
    void decideCheck(PointStatus status);
    void closeCheck();
    void retestCheck();
    void exportCheck();
    ChangedDevices &changedDevices() const { return *m_changed; }
    OutputsPage &outputsPage() const { return *m_outputsPage; }
    // Writes the original value of one or of every changed device and reads it back.
    void restoreOutput(const QString &device);
    void restoreAllOutputs();
    // Inverts the device and puts it back after the pulse time.
    void pulseDevice(const QString &device);
    // The device of a bit map cell; empty for headers and cells that show no bit.
    QString bitMapCellDevice(int column, int row) const;
    // Pulse, invert and restore of one device, as its context menu offers them.
    QMenu *deviceMenu(const QString &device, QWidget *parent);

    // Font height of the bit map's text for a scale: pixels of line height, truncated.
    static int textHeight(double scale);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectHandlers();
    void readStationSections(const IniFile &ini);
    MonitoredBlock monitoredBlock() const;
    void takeCpuType();
    void showEdge(const MonitoredBlock &block, const Edge &edge);
    void setManualField(bool yField, const QString &text);
    void stepManualField(bool yField, int delta);
    RequestContext requestContext() const;
    void selectBlock(const BlockChoice &choice);
    QString blockText() const;
    void journalBlockSelected(const QString &before, const QString &source);
    void journalInversion(const QString &device, const Inversion &inversion, const QString &source,
                          const QString &cause);
    void showJournalOf(int station);
    void showDevice(const QString &device);
    void setUpOutputs();
    void connectOutputs();
    void trackWrite(const QString &device, const Inversion &inversion, const QString &source);
    std::optional<qint32> polledValue(const MonitoredBlock &block, const QString &device);
    void pollChangedOutputs(const MonitoredBlock &block);
    void connectDeviceMenus();
    // Asks once whether to put every still changed device back; No is journalled as left changed.
    void offerRestore(const QString &question);
    void offerRestoreAtClose();
    void offerRestoreFromJournal(int station);
    void linkChanged(bool lost);
    // A comment for the journal: empty where the lookup cannot read the name.
    QString commentOf(const QString &device) const;
    void setUpCheck();
    QString checkFolder() const;
    bool handheldConfirms() const;
    void openCheck(std::unique_ptr<CheckSession> check, const QString &path, bool resume);
    void offerCheckResume();
    void observeCheck(const MonitoredBlock &block, const BlockPoll &poll, const WordStates &before);
    // Makes the check's file durable and tells of outputs nobody answered; with the freshness timer.
    void keepCheck();
    void noteCheckOutput(const QString &device, const Inversion &inversion);
    void noteCheckChatter(const QString &device);
    // The reply to the handheld's OK, NG or NX.
    QString confirmCheck(const RequestAnswer &answer);
    void showCheckEvents(const QList<CheckEvent> &events);

    TForm4Services m_services;
    QString m_settingsPath;
    Handlers m_handlers;
    CommentFileFlow m_commentFiles;
    std::shared_ptr<StationDirectory> m_stations;
    std::unique_ptr<PortMap> m_ports;
    std::unique_ptr<CommentTableModel> m_xComments;
    std::unique_ptr<CommentTableModel> m_yComments;
    TextCodec m_codec = TextCodec::defaultCodec();
    bool m_settingsReadable = true;
    bool m_shown = false;
    bool m_destroyed = false;

    WordStates m_wordStates;
    DataFreshness m_freshness;
    QElapsedTimer m_clock;
    QTimer m_freshnessTimer;
    bool m_linkWasCurrent = false;
    bool m_linkLost = false;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<DataStateView> m_dataStateView;
    JournalPage *m_journalPage = nullptr;
    std::unique_ptr<CheckSettings> m_checkSettings;
    std::unique_ptr<CheckSession> m_check;
    std::unique_ptr<CheckFile> m_checkFile;
    CheckPage *m_checkPage = nullptr;
    std::unique_ptr<ChangedDevices> m_changed;
    OutputsPage *m_outputsPage = nullptr;
    QTimer m_pulseTimer;
    int m_pulseMs = 1000;
    QSet<int> m_journalChecked;
    bool m_askWhenBack = false;
};
