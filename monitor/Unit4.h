#pragma once

#include "base/textcodec.h"
#include "monitor/commentfileflow.h"
#include "monitoring/blockpoll.h"
#include "monitoring/wordwatch.h"
#include "numbering/numbering.h"
#include "plc/plcaccess.h"
#include "remote/comport.h"
#include "remote/linereader.h"
#include "widgets/dialogs.h"
#include "widgets/handlers.h"
#include "widgets/polltimer.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TForm4;
}
class Clock;
class CommentTableModel;
class MonitorFeatures;
class TForm1;
class StationDirectory;
class PortMap;
class IniFile;
struct BlockChoice;
struct RequestContext;

// What the monitor window is built on; tests put their own pieces in place, the program leaves it empty.
struct TForm4Services
{
    QString settingsPath;             // empty: beside the executable
    std::shared_ptr<Dialogs> dialogs; // null: the real Qt dialogs
    std::function<std::unique_ptr<PlcAccess>(StationDirectory &)>
        plc;                      // null: logical stations of the settings
    QString journalFolder;        // empty: the user's data folder
    QString checkFolder;          // empty: the user's data folder
    std::shared_ptr<Clock> clock; // null: the system's clocks
};

// The monitor window: owner of the monitored block, the last samples, the numbering mode, the scales
// and every component; each handler reads its controls, calls a unit and shows the result. The features
// beyond the window's own (journal, changed outputs, wiring check) are objects beside it that its
// handlers hand values to.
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
    std::shared_ptr<Dialogs> dialogs() const { return m_handlers.dialogs(); }
    MonitorFeatures &features() const { return *m_features; }

    // Font height of the bit map's text for a scale: pixels of line height, truncated.
    static int textHeight(double scale);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectHandlers();
    void connectDeviceMenus();
    void readStationSections(const IniFile &ini);
    void setUpFeatures(const IniFile &ini);
    // The words a tick reads: the block's and whatever the features watch.
    void updateWatch();
    MonitoredBlock monitoredBlock() const;
    void takeCpuType();
    void showEdge(const MonitoredBlock &block, const Edge &edge);
    void setManualField(bool yField, const QString &text);
    void stepManualField(bool yField, int delta);
    RequestContext requestContext() const;
    void selectBlock(const BlockChoice &choice, const QString &source);
    // A device chosen elsewhere (the journal tab): in the manual field with its comment.
    void showDevice(const QString &device);
    void popUpDeviceMenu(const QString &device, const QPoint &where);
    // A comment for the features: empty where the lookup cannot read the name.
    QString commentOf(const QString &device) const;

    TForm4Services m_services;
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
    WordWatch m_watch;
    std::unique_ptr<MonitorFeatures> m_features;
};
