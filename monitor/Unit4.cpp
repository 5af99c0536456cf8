#include "monitor/Unit4.h"

#include "base/clock.h"
#include "base/error.h"
#include "comments/commenttablemodel.h"
#include "generator/Unit1.h"
#include "monitor/bitmapgrid.h"
#include "monitor/checkcontroller.h"
#include "monitor/journalfeed.h"
#include "monitor/monitorfeatures.h"
#include "monitor/outputscontroller.h"
#include "monitor/stationtable.h"
#include "monitoring/bitmaplook.h"
#include "monitoring/datastate.h"
#include "monitoring/polltick.h"
#include "plc/actutltype.h"
#include "plc/stationdirectory.h"
#include "remote/portproblem.h"
#include "remote/requestservice.h"
#include "session/programversion.h"
#include "settings/inifile.h"
#include "settings/monitorsettings.h"
#include "settings/portmap.h"
#include "settings/settingspath.h"
#include "settings/stationcount.h"
#include "slmp/stationkinds.h"
#include "speech/speechvoice.h"
#include "ui_Unit4.h"
#include "widgets/anchors.h"
#include "widgets/commenttableview.h"
#include "widgets/designfonts.h"
#include "widgets/gridclipboardkey.h"

#include <QCoreApplication>

namespace {

constexpr int kCommentNameWidth = 64;

QColor colour(Rgb rgb)
{
    return QColor(QRgb(rgb));
}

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

void TForm4::FormCreate()
{
    GB_DeviceHead = QStringLiteral("X");
    GB_DeviceStartNo = 0;
    GB_fxFlag = true;

    const IniFile ini(m_services.settingsPath);
    m_settingsReadable = ini.readError().isEmpty();
    if (!m_settingsReadable) dialogs()->message(this, ini.readError());
    readStationSections(ini);

    ui->ComboBox4->clear();
    ui->ComboBox4->addItems(availablePortItems(*m_ports));
    ui->ComboBox4->setCurrentIndex(-1);

    setUpFeatures(ini);

    const QLocale locale = QLocale();
    const MonitorSettings saved = MonitorSettings::load(ini, locale);
    showStations(*ui->StringGrid4, *ui->ComboBox3, saved.stationComments, saved.stationNo);
    ui->ComboBox4->setCurrentIndex(
        saved.portNo.isEmpty() ? -1 : ui->ComboBox4->findText(saved.portNo, Qt::MatchFixedString));
    ui->Edit10->setText(saved.commentFileName);
    m_codec = saved.textCodec;
    GB_SgTScale = saved.textScale;
    ui->Edit1->setText(formatScale(GB_SgTScale, locale));
    Edit1Change();
    GB_SgWScale = saved.widthScale;
    ui->Edit2->setText(formatScale(GB_SgWScale, locale));
    Edit2Change();

    ui->Edit3->clear();
    ui->Edit4->clear();
    ui->Edit5->clear();
    ui->Edit7->clear();
    ui->Label5->clear();

    ui->StringGrid2->setColumnWidth(1, scaledPixels(450, GB_SgWScale));
    ui->StringGrid3->setColumnWidth(1, scaledPixels(450, GB_SgWScale));

    ui->Edit11->clear();
    ui->PageControl1->setCurrentIndex(0);

    CheckBox1Click();

    if (createSpeechVoice()) {
        ui->CheckBox2->setEnabled(true);
        ui->CheckBox3->setEnabled(true);
    }
}

void TForm4::FormShow()
{
    switch (m_commentFiles.askAtStart(ui->Edit10->text())) {
    case CommentFileFlow::AtStart::Load:
        ReadCommentFile(ui->Edit10->text());
        break;
    case CommentFileFlow::AtStart::Forget:
        ui->Edit10->clear();
        break;
    case CommentFileFlow::AtStart::Keep:
        break;
    }
    m_features->check->offerResume();
}

void TForm4::FormDestroy()
{
    m_features->closing();
    ActUtlType1->Close();
    m_features->programStopping();
    ApdComPort1.close();
    if (!m_settingsReadable) return; // its contents are unknown: the defaults would replace them

    MonitorSettings settings;
    settings.stationNo = ui->ComboBox3->currentIndex();
    settings.portNo = ui->ComboBox4->currentText();
    settings.commentFileName = ui->Edit10->text();
    settings.stationComments = stationComments(*ui->StringGrid4);
    settings.textScale = GB_SgTScale;
    settings.widthScale = GB_SgWScale;
    IniFile ini(m_services.settingsPath);
    settings.save(ini, QLocale());
}

void TForm4::Button5Click()
{
    ui->Edit9->clear();
    ui->Edit7->clear();
    ui->Edit5->clear();

    bool chosen = false;
    const int comNumber = comNumberOfItem(ui->ComboBox4->currentText(), &chosen);
    ApdDataPacket1.setEnabled(false);
    try {
        ApdComPort1.open(comNumber, m_ports->devicePath(comNumber));
        if (ApdComPort1.isOpen()) ApdDataPacket1.setEnabled(true);
    } catch (const std::exception &e) {
        dialogs()->message(this, QStringLiteral("ComPort Open Error\n") +
                                     portOpenProblem(chosen, comNumber, *m_ports, errorMessage(e)));
    }

    GB_DeviceHead = ui->ComboBox1->currentIndex() == 1 ? QStringLiteral("Y") : QStringLiteral("X");
    const int station = ui->ComboBox3->currentIndex();
    // Another station's words tell nothing of this one's; the same station's changed unseen meanwhile.
    if (station != Gb_PLCStationNo) m_wordStates = {};
    m_wordStates.stale = m_wordStates.known;
    Gb_PLCStationNo = station;
    ActUtlType1->setActLogicalStationNumber(station);
    const int status = ActUtlType1->Open();
    // Whatever was read before, the first read of this session is where things stand.
    updateWatch();
    m_watch.forget();
    m_features->opened(station, status, stationTimeout(*m_stations, station),
                       stationIdentity(*m_stations, station), GB_fxFlag);
    Timer1.setEnabled(status == 0);
}

void TForm4::Button6Click()
{
    m_features->closing();
    ActUtlType1->Close();
    Timer1.setEnabled(false);
    ApdComPort1.close();
    ui->Label5->clear();
    // What changes while nobody watches is seen after a gap.
    m_wordStates.stale = m_wordStates.known;
    m_features->closed();
}

void TForm4::CheckBox1Click()
{
    GB_fxFlag = ui->CheckBox1->isChecked();
    m_handlers.nested([this] { showModeSwitchHeaders(*ui->StringGrid1); });
    ui->ComboBox2->clear();
    ui->ComboBox2->addItems(startListItems(GB_fxFlag));
    ui->ComboBox2->setCurrentIndex(0);
    ui->ComboBox1->setCurrentIndex(0);
    ui->Edit6->setText(QStringLiteral("X000"));
    ui->Edit8->setText(QStringLiteral("Y000"));
}

void TForm4::ComboBox1Change()
{
    GB_DeviceHead = ui->ComboBox1->currentIndex() == 0 ? QStringLiteral("X") : QStringLiteral("Y");
    GB_DeviceStartNo = startFromListIndex(ui->ComboBox2->currentIndex(), GB_fxFlag);
    ui->Edit6->setText(manualFieldText(QStringLiteral("X"), GB_DeviceStartNo, GB_fxFlag));
    ui->Edit8->setText(manualFieldText(QStringLiteral("Y"), GB_DeviceStartNo, GB_fxFlag));
    m_handlers.nested([this] { showBlockHeaders(*ui->StringGrid1, monitoredBlock()); });
    m_wordStates = {};
    BitAryOld.fill(false);
    WordAryOld.fill(0);
    ui->Edit3->clear();
    ui->Edit4->clear();
    updateWatch();
}

void TForm4::Timer1Timer()
{
    Timer1.setEnabled(false);
    if (ui->Edit9->text().isEmpty()) takeCpuType();
    const MonitoredBlock block = monitoredBlock();
    // Everything watched in one read; the block's words are taken from it.
    const WatchedValues watched = m_watch.read(*ActUtlType1);
    const BlockPoll poll =
        pollBlock(blockWordsOf(watched, block, *ActUtlType1), block, WordAryNew, m_wordStates, BitAryOld);
    // One value for every feature: what was read, for which station and block, and when.
    const Clock &clock = m_features->clock();
    const PollTick tick{Gb_PLCStationNo, ui->Edit9->text(), block,          poll,
                        m_wordStates,    watched,           clock.utcNow(), clock.elapsed()};
    WordAryNew = poll.words;
    m_wordStates = poll.states;
    BitAryNew = poll.bits;
    m_features->journal->tick(tick);
    auto edge = poll.edges.cbegin();
    for (int flag = 0; flag < kBlockFlags; ++flag) {
        if (edge != poll.edges.cend() && edge->flag == flag) showEdge(block, *edge++);
        showBitCell(*ui->StringGrid1, block, flag, BitAryNew[flag]);
    }
    BitAryOld = BitAryNew;
    m_features->check->tick(tick);
    m_features->outputs->tick(tick);
    ui->Label5->setText(nextHeartbeat(ui->Label5->text()));
    if (!poll.edges.isEmpty() && m_features->speaker.isOn()) {
        // The displays get painted, and waiting clicks and serial lines run, before the voice starts.
        QCoreApplication::processEvents();
        speakChange(ui->Edit3->text(), ui->Edit4->text(), ui->CheckBox3->isChecked(), ui->Edit11->text());
    }
    Timer1.setEnabled(true);
}

MonitoredBlock TForm4::monitoredBlock() const
{
    return {GB_DeviceHead, GB_DeviceStartNo, GB_fxFlag};
}

void TForm4::takeCpuType()
{
    QString cpuName;
    int cpuCode = 0;
    ActUtlType1->GetCpuType(cpuName, cpuCode);
    ui->Edit9->setText(cpuName);
    const bool fx = isFxCpuName(ui->Edit9->text());
    if (fx == GB_fxFlag) return;
    // The mode switch runs here, not from the check box's signal, so that its errors end the tick.
    const QSignalBlocker quiet(ui->CheckBox1);
    ui->CheckBox1->setChecked(fx);
    CheckBox1Click();
}

void TForm4::showEdge(const MonitoredBlock &block, const Edge &edge)
{
    ui->Edit3->setText(block.deviceName(edge.flag));
    setFontColor(ui->Edit3, colour(edgeColour(edge.rising)));
    ui->Edit4->setText(edge.rising ? QStringLiteral("ON") : QStringLiteral("OFF"));
    setFontColor(ui->Edit4, colour(edgeColour(edge.rising)));
    m_handlers.nested([this] { ui->StringGrid1->viewport()->repaint(); });
    ui->Edit11->setText(GetDeviceComment(ui->Edit3->text()));
}

int TForm4::textHeight(double scale)
{
    return scaledPixels(20, scale);
}

void TForm4::StringGrid1DrawCell(int ACol, int ARow, const QRect &Rect, QPainter &canvas)
{
    const CellLook look = bitMapCellLook({ACol, ARow}, ui->StringGrid1->cell(ACol, ARow),
                                         {ui->Edit3->text(), ui->Edit4->text()}, GB_DeviceStartNo, GB_fxFlag,
                                         m_features->journal->state());
    paintBitMapCell(canvas, Rect, look, gridTextFont(ui->StringGrid1->font(), textHeight(GB_SgTScale)));
}

void TForm4::Edit1Change()
{
    GB_SgTScale = parseScale(ui->Edit1->text(), 1.0, QLocale());
    m_handlers.nested([this] { ui->StringGrid1->viewport()->repaint(); });
}

void TForm4::Edit2Change()
{
    GB_SgWScale = parseScale(ui->Edit2->text(), 0.5, QLocale());
    ui->StringGrid2->setColumnWidth(1, scaledPixels(450, GB_SgWScale));
    ui->StringGrid3->setColumnWidth(1, scaledPixels(450, GB_SgWScale));
    ui->StringGrid4->setColumnCellWidth(0, scaledPixels(150, GB_SgWScale));
    ui->StringGrid4->setColumnCellWidth(1, scaledPixels(550, GB_SgWScale));
}

void TForm4::StringGrid1Click()
{
    StringGrid *grid = ui->StringGrid1;
    const int c = grid->currentColumn();
    const int r = grid->currentRow();
    if (GB_fxFlag && c > 8) return;
    const QString number = gridClickNumberText(grid->cell(0, r), grid->cell(c, 0));
    ui->Edit11->setText(GetDeviceComment(grid->cell(0, 0) + number));
    setManualField(true, QStringLiteral("Y") + number);
    setManualField(false, QStringLiteral("X") + number);
}

void TForm4::setManualField(bool yField, const QString &text)
{
    QLineEdit *field = yField ? ui->Edit8 : ui->Edit6;
    field->setText(text);
    setFontColor(field, colour(Colour::kOrange));
}

void TForm4::SpeedButton1Click(QObject *Sender)
{
    stepManualField(Sender == ui->SpeedButton1, +1);
}

void TForm4::SpeedButton2Click(QObject *Sender)
{
    stepManualField(Sender == ui->SpeedButton2, -1);
}

void TForm4::stepManualField(bool yField, int delta)
{
    QLineEdit *field = yField ? ui->Edit8 : ui->Edit6;
    const SteppedField stepped = ::stepManualField(field->text(), delta, GB_fxFlag);
    setManualField(yField, stepped.text);
    // Quietly, so the move does not overwrite both fields and the comment.
    const int d = stepped.number - GB_DeviceStartNo;
    if (d >= 0) moveCurrentCellQuietly(*ui->StringGrid1, flagCell(d, GB_fxFlag));
}

void TForm4::Button3Click(QObject *Sender)
{
    QLineEdit *field = Sender == ui->Button3 ? ui->Edit8 : ui->Edit6;
    Timer1.setEnabled(false);
    const QString device = field->text().toUpper();
    const Inversion inversion =
        invertDevice(*ActUtlType1, device, [&] { setFontColor(field, colour(Colour::kWhite)); });
    m_features->outputs->inverted(device, inversion, JournalSource::kPc, JournalCause::kManualInversion);
    setFontColor(field, colour(inversionColour(inversion)));
    // After a failed read polling stays off until something switches it on again.
    if (inversion.outcome == Inversion::Outcome::ReadFailed) return;
    Timer1.setEnabled(true);
}

void TForm4::Button1Click()
{
    const QString chosen = m_commentFiles.chooseToLoad(ui->Edit10->text());
    if (chosen.isEmpty()) return;
    ui->Edit10->setText(chosen);
    ReadCommentFile(ui->Edit10->text());
}

void TForm4::Button2Click()
{
    if (m_xComments->cell(1, 0).isEmpty() && m_yComments->cell(1, 0).isEmpty()) return;
    const QString name = m_commentFiles.chooseToSave(ui->Edit10->text());
    if (name.isEmpty()) return;
    if (SaveCommentFile(name)) ui->Edit10->setText(name);
}

void TForm4::StringGrid2KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    GridClipboardKey(qobject_cast<QTableView *>(Sender), Key, Shift);
}

void TForm4::SpeedButton5Click()
{
    if (!Form1) return;
    // Client areas centred: the generator's frame is unknown until it is first shown.
    QRect area = Form1->geometry();
    area.moveCenter(geometry().center());
    Form1->setGeometry(area);
    Form1->exec();
}

void TForm4::ReadCommentFile(const QString &FileName)
{
    m_commentFiles.load(FileName, m_codec, *m_xComments, *m_yComments);
}

bool TForm4::SaveCommentFile(const QString &FileName)
{
    return m_commentFiles.save(FileName, *m_xComments, *m_yComments, m_codec);
}

QString TForm4::GetDeviceComment(const QString &devStr) const
{
    return ::deviceComment(devStr, *m_xComments, *m_yComments);
}

void TForm4::ApdDataPacket1StringPacket(const QByteArray &Data)
{
    const Request request = readRequest(Data, m_codec, m_features->check->handheldConfirms());
    ui->Edit7->setText(request.line);
    if (request.command == RemoteCommand::Unknown) {
        ApdComPort1.putString(encodeReply(QString::fromUtf16(kUnknownReply), m_codec));
        return;
    }
    Timer1.setEnabled(false);
    RequestAnswer answer = answerRequest(request, requestContext());
    if (answer.confirmation) answer.reply = m_features->check->confirm(answer);
    if (answer.inversion)
        m_features->outputs->inverted(answer.device, *answer.inversion, JournalSource::kHandheld,
                                      JournalCause::kRemoteWrite);
    if (answer.reply) {
        if (answer.shownBeforeSending) ui->Edit5->setText(*answer.reply);
        ApdComPort1.putString(encodeReply(*answer.reply, m_codec));
        ui->Edit5->setText(*answer.reply);
    }
    if (answer.takeWords) WordAryOld = WordAryNew;
    if (answer.block) selectBlock(*answer.block, JournalSource::kHandheld);
    Timer1.setEnabled(true);
}
