// How the monitor window is put together: the event bindings that a window definition would hold, the
// features beside the window with their tabs, the routes from them back to the window's controls, and
// what the handlers hand the PLC and the request line. Every binding runs its handler on the one error
// path.
#include "monitor/Unit4.h"

#include "comments/commenttablemodel.h"
#include "monitor/journalpage.h"
#include "monitor/outputspage.h"
#include "plc/actutltype.h"
#include "plc/stationdirectory.h"
#include "remote/requesthandler.h"
#include "remote/requestservice.h"
#include "settings/inifile.h"
#include "settings/portmap.h"
#include "slmp/stationkinds.h"

#include "base/clock.h"
#include "base/error.h"
#include "journal/journalrow.h"
#include "monitor/bitmapgrid.h"
#include "monitor/checkcontroller.h"
#include "monitor/checkpage.h"
#include "monitor/devicemenu.h"
#include "monitor/journalfeed.h"
#include "monitor/monitorfeatures.h"
#include "monitor/outputscontroller.h"
#include "remote/requesthandler.h"
#include "session/programversion.h"
#include "settings/settingspath.h"
#include "settings/stationcount.h"
#include "ui_Unit4.h"
#include "widgets/anchors.h"
#include "widgets/commenttableview.h"
#include "widgets/designfonts.h"
#include "widgets/gridclipboardkey.h"

#include <QMenu>
#include <QPainter>

namespace {

const QString kLineAction = QStringLiteral("リモート端末の要求への応答");
constexpr int kCommentNameWidth = 64;

} // namespace

TForm4::TForm4(TForm4Services services, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm4>()), m_services(std::move(services)),
      m_handlers(this, m_services.dialogs), m_commentFiles(*m_handlers.dialogs(), this)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Corvessa ") + programVersion()); // the version the reports name
    applyDesignFonts(this);
    applyDesignAnchors(this);
    if (m_services.settingsPath.isEmpty()) m_services.settingsPath = settingsFilePath();
    if (!m_services.clock) m_services.clock = std::make_shared<Clock>();

    Timer1.setInterval(250);
    Timer1.setEnabled(false);

    ui->StringGrid4->setGridRows(kStationCount + 1);
    m_xComments = std::make_unique<CommentTableModel>();
    m_yComments = std::make_unique<CommentTableModel>();
    setUpCommentTableView(ui->StringGrid2, m_xComments.get(), kCommentNameWidth);
    setUpCommentTableView(ui->StringGrid3, m_yComments.get(), kCommentNameWidth);

    ApdDataPacket1.attach(ApdComPort1.device());
    ApdDataPacket1.setEnabled(false);

    FormCreate();
    updateWatch();
    connectHandlers();
}

TForm4::~TForm4()
{
    if (!m_destroyed) {
        m_destroyed = true;
        Timer1.setEnabled(false);
        try {
            FormDestroy();
        } catch (const std::exception &e) {
            dialogs()->error(nullptr, errorMessage(e));
        }
    }
}

void TForm4::connectHandlers()
{
    auto on = [this](auto *sender, auto signal, auto handler, const QString &action = {}) {
        m_handlers.on(sender, signal, handler, action);
    };
    on(ui->Button5, &QPushButton::clicked, [this] { Button5Click(); });
    on(ui->Button6, &QPushButton::clicked, [this] { Button6Click(); });
    on(ui->CheckBox1, &QCheckBox::toggled, [this] { CheckBox1Click(); });
    // The operator's choice runs the block selection; an index set from code does not.
    for (QComboBox *list : {ui->ComboBox1, ui->ComboBox2})
        on(list, &QComboBox::activated, [this] {
            const QString before = monitoredBlock().deviceName(0);
            ComboBox1Change();
            m_features->journal->blockSelected(before, monitoredBlock().deviceName(0), JournalSource::kPc);
        });
    on(
        &Timer1, &PollTimer::timeout, [this] { Timer1Timer(); }, QStringLiteral("PLC の監視"));
    on(ui->Edit1, &QLineEdit::textChanged, [this] { Edit1Change(); });
    on(ui->Edit2, &QLineEdit::textChanged, [this] { Edit2Change(); });
    on(ui->SpeedButton1, &QPushButton::clicked, [this] { SpeedButton1Click(ui->SpeedButton1); });
    on(ui->SpeedButton3, &QPushButton::clicked, [this] { SpeedButton1Click(ui->SpeedButton3); });
    on(ui->SpeedButton2, &QPushButton::clicked, [this] { SpeedButton2Click(ui->SpeedButton2); });
    on(ui->SpeedButton4, &QPushButton::clicked, [this] { SpeedButton2Click(ui->SpeedButton4); });
    on(ui->Button3, &QPushButton::clicked, [this] { Button3Click(ui->Button3); });
    on(ui->Button4, &QPushButton::clicked, [this] { Button3Click(ui->Button4); });
    on(ui->Button1, &QPushButton::clicked, [this] { Button1Click(); });
    on(ui->Button2, &QPushButton::clicked, [this] { Button2Click(); });
    on(ui->SpeedButton5, &QPushButton::clicked, [this] { SpeedButton5Click(); });
    for (QTableView *table : {ui->StringGrid2, ui->StringGrid3})
        setKeyDownHandler(table, [this, table](int &Key, Qt::KeyboardModifiers Shift) {
            m_handlers.run([&] { StringGrid2KeyDown(table, Key, Shift); },
                           QStringLiteral("コメント表の編集"));
        });
    // A line is handled on its own, never inside another line's handler; its errors end that line only.
    ApdDataPacket1.setLineHandler([this](const QByteArray &line) { ApdDataPacket1StringPacket(line); });
    ApdDataPacket1.setErrorHandler(
        [this](const std::exception &e) { dialogs()->error(this, handlerErrorText(e, kLineAction)); });
    connect(&ApdComPort1, &ComPort::lost, this,
            [this](const QString &reason) { dialogs()->error(this, reason); });
    on(ui->StringGrid1, &StringGrid::cellSelected, [this] { StringGrid1Click(); });
    connect(
        ui->StringGrid1, &StringGrid::drawCell, this,
        [this](int c, int r, const QRect &rect, QPainter *p) {
            m_handlers.run([&] { StringGrid1DrawCell(c, r, rect, *p); });
        },
        Qt::DirectConnection);
    connectDeviceMenus();

    // From the features back to the window's controls.
    connect(ui->CheckBox2, &QCheckBox::toggled, this, [this](bool on) { m_features->speaker.setOn(on); });
    connect(m_features->journal.get(), &JournalFeed::deviceChosen, this,
            [this](const QString &device) { m_handlers.run([&] { showDevice(device); }); });
    connect(m_features->check.get(), &CheckController::resumed, this,
            [this] { ui->PageControl1->setCurrentWidget(m_features->check->page()); });
}

void TForm4::connectDeviceMenus()
{
    StringGrid *grid = ui->StringGrid1;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &pos) {
        const QModelIndex cell = grid->indexAt(grid->viewport()->mapFrom(grid, pos));
        const QString device = bitMapCellDevice(*grid, cell.column(), cell.row(), GB_fxFlag);
        if (!device.isEmpty()) popUpDeviceMenu(device, grid->mapToGlobal(pos));
    });
    for (QLineEdit *field : {ui->Edit6, ui->Edit8}) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this, [this, field](const QPoint &pos) {
            popUpDeviceMenu(field->text(), field->mapToGlobal(pos));
        });
    }
}

void TForm4::popUpDeviceMenu(const QString &device, const QPoint &where)
{
    const QString name = device.toUpper();
    OutputsController &outputs = *m_features->outputs;
    DeviceMenuActions actions;
    actions.pulseMs = outputs.pulseMs();
    actions.restorable = outputs.devices().find(name) != nullptr;
    actions.pulse = [&outputs, name] { outputs.pulse(name); };
    actions.restore = [&outputs, name] { outputs.restore(name); };
    // Inverting from the menu is the invert button on that device.
    actions.invert = [this, name] {
        const bool yField = name.startsWith(u'Y');
        if (!yField && !name.startsWith(u'X')) return;
        setManualField(yField, name);
        Button3Click(yField ? ui->Button3 : ui->Button4);
    };
    makeDeviceMenu(m_handlers, actions, this)->popup(where);
}

void TForm4::setUpFeatures(const IniFile &ini)
{
    const MonitorFeatures::Services services{
        m_handlers,
        *ActUtlType1,
        Timer1,
        m_services.clock,
        m_services.journalFolder,
        m_services.checkFolder,
        [this](const QString &device) { return commentOf(device); },
        [this] { return commentEntries(*m_xComments) + commentEntries(*m_yComments); },
        this,
        ui->Edit3,
        ui->Label5,
        ui->StringGrid1};
    m_features = std::make_unique<MonitorFeatures>(services, ini);
    ui->PageControl1->addTab(m_features->journal->page(), QStringLiteral(" ジャーナル "));
    ui->PageControl1->addTab(m_features->outputs->page(), QStringLiteral(" 変更中の出力 "));
    ui->PageControl1->addTab(m_features->check->page(), QStringLiteral(" 検査 "));
    connect(m_features.get(), &MonitorFeatures::watchChanged, this, [this] { updateWatch(); });
}

void TForm4::updateWatch()
{
    const MonitoredBlock block = monitoredBlock();
    QList<WatchedDevice> devices;
    for (int w = 0; w < kBlockWords; ++w)
        devices.append({block.letter, block.start + 16 * w});
    devices += m_features->watchedDevices(GB_fxFlag);
    m_watch.watch(devices);
}

QString TForm4::commentOf(const QString &device) const
{
    try {
        return GetDeviceComment(device);
    } catch (const std::exception &) {
        return {};
    }
}

void TForm4::showDevice(const QString &device)
{
    setManualField(device.startsWith(u'Y', Qt::CaseInsensitive), device.toUpper());
    ui->Edit11->setText(commentOf(device.toUpper()));
    ui->PageControl1->setCurrentIndex(0);
}

void TForm4::selectBlock(const BlockChoice &choice, const QString &source)
{
    const QString before = monitoredBlock().deviceName(0);
    ui->ComboBox1->setCurrentIndex(choice.letterIndex);
    ui->ComboBox2->setCurrentIndex(choice.startIndex);
    ComboBox1Change();
    m_features->journal->blockSelected(before, monitoredBlock().deviceName(0), source);
}

void TForm4::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window shows it again; the question belongs to the first showing only.
    if (!m_shown) {
        m_shown = true;
        m_handlers.run([this] { FormShow(); });
    }
}

void TForm4::readStationSections(const IniFile &ini)
{
    m_stations = makeStationDirectory(ini);
    m_ports = std::make_unique<PortMap>(PortMap::fromIni(ini));
    ActUtlType1 = m_services.plc ? m_services.plc(*m_stations) : std::make_unique<ActUtlType>(m_stations);
}

RequestContext TForm4::requestContext() const
{
    return {WordAryNew,        WordAryOld,
            GB_DeviceHead,     GB_DeviceStartNo,
            GB_fxFlag,         ui->Edit9->text(),
            ui->Edit3->text(), [this](const QString &device) { return GetDeviceComment(device); },
            *ActUtlType1};
}
