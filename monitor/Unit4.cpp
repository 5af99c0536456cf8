#include "monitor/Unit4.h"

#include "app/error.h"
#include "comments/commentfile.h"
#include "comments/commenttablemodel.h"
#include "comments/gridclipboardkey.h"
#include "generator/Unit1.h"
#include "monitor/anchors.h"
#include "monitor/designfonts.h"
#include "plc/actutltype.h"
#include "plc/stationdirectory.h"
#include "plc/stationsetup.h"
#include "remote/portproblem.h"
#include "remote/requesthandler.h"
#include "settings/inifile.h"
#include "settings/monitorsettings.h"
#include "settings/portmap.h"
#include "settings/settingspath.h"
#include "speech/speechvoice.h"
#include "ui_Unit4.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kOrange(0xFF, 0xA5, 0x00);

const QString kFilledMark = QStringLiteral("■");
const QString kEmptyMark = QStringLiteral("□");
const QString kCommentFilter = QStringLiteral("CSV ファイル (*.csv);;テキストファイル (*.txt)");

constexpr int kStationCount = 100;
constexpr int kCommentNameWidth = 64;

// Pixels from a scale: the product is formed exactly (a scale typed as 0.7 is stored just below it, so
// 20 x 0.7 gives 13, not 14), then truncated toward zero and kept within what a size can be.
int scaled(int pixels, double scale)
{
    const long double product =
        std::trunc(static_cast<long double>(pixels) * static_cast<long double>(scale));
    if (std::isnan(product)) return 0;
    return static_cast<int>(std::clamp<long double>(product, -1'000'000, 1'000'000));
}

QString folderOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

} // namespace

QColor fontColor(const QWidget *widget)
{
    return widget->property("fontColor").value<QColor>();
}

void setFontColor(QWidget *widget, const QColor &color)
{
    if (fontColor(widget) == color) return;
    widget->setProperty("fontColor", color);
    QString sheet = QStringLiteral("color: %1;").arg(color.name());
    const QColor ground = widget->property("groundColor").value<QColor>();
    if (ground.isValid()) sheet.prepend(QStringLiteral("background-color: %1; ").arg(ground.name()));
    widget->setStyleSheet(sheet);
}

TForm4::TForm4(TForm4Services services, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm4>()), m_services(std::move(services))
{
    ui->setupUi(this);
    applyDesignFonts(this);
    m_settingsPath = m_services.settingsPath.isEmpty() ? settingsFilePath() : m_services.settingsPath;
    m_dialogs = m_services.dialogs ? m_services.dialogs : std::make_shared<QtDialogs>();

    Timer1.setInterval(250);
    Timer1.setEnabled(false);

    auto *page1 = new Anchors(ui->TabSheet1);
    page1->anchor(ui->Edit4, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    page1->anchor(ui->Edit3, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    page1->anchor(ui->Edit11, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    page1->anchor(ui->StringGrid1, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    // The bit map: 17 x 9 cells, header row and column, owner-drawn.
    StringGrid *grid = ui->StringGrid1;
    grid->setSize(17, 9);
    grid->setFixed(1, 1);
    grid->setDefaultColWidth(36);
    grid->setDefaultRowHeight(20);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    StringGrid *stations = ui->StringGrid4;
    stations->setSize(2, kStationCount + 1);
    stations->setFixed(1, 1);
    stations->setDefaultRowHeight(21);
    stations->setEditableColumn(1);

    m_xComments = std::make_unique<CommentTableModel>();
    m_yComments = std::make_unique<CommentTableModel>();
    for (auto [view, model] :
         {std::pair{ui->StringGrid2, m_xComments.get()}, std::pair{ui->StringGrid3, m_yComments.get()}}) {
        view->setModel(model);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(20);
        view->verticalHeader()->setMinimumSectionSize(0);
        view->horizontalHeader()->setMinimumSectionSize(0);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->horizontalHeader()->setHighlightSections(false);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::ContiguousSelection);
        view->setWordWrap(false);
        view->setColumnWidth(0, kCommentNameWidth);
    }

    ApdDataPacket1.attach(ApdComPort1.device());
    ApdDataPacket1.setEnabled(false);

    FormCreate();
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
            m_dialogs->error(nullptr, errorMessage(e));
        }
    }
}

void TForm4::guarded(const std::function<void()> &handler)
{
    runHandler(*m_dialogs, this, handler);
}

void TForm4::connectHandlers()
{
    auto on = [this](auto *sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler] { guarded(handler); });
    };
    on(ui->Button5, &QPushButton::clicked, [this] { Button5Click(); });
    on(ui->Button6, &QPushButton::clicked, [this] { Button6Click(); });
    on(ui->CheckBox1, &QCheckBox::toggled, [this] { CheckBox1Click(); });
    // The operator's choice runs the block selection; an index set from code does not.
    on(ui->ComboBox1, &QComboBox::activated, [this] { ComboBox1Change(); });
    on(ui->ComboBox2, &QComboBox::activated, [this] { ComboBox1Change(); });
    on(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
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
            guarded([&] { StringGrid2KeyDown(table, Key, Shift); });
        });
    // A line is handled on its own, never inside another line's handler; its errors end that line only.
    ApdDataPacket1.setLineHandler([this](const QByteArray &line) { ApdDataPacket1StringPacket(line); });
    ApdDataPacket1.setErrorHandler(
        [this](const std::exception &e) { m_dialogs->error(this, errorMessage(e)); });
    connect(&ApdComPort1, &ComPort::lost, this,
            [this](const QString &reason) { m_dialogs->error(this, reason); });
    ui->StringGrid1->OnClick = [this] { guarded([this] { StringGrid1Click(); }); };
    ui->StringGrid1->OnDrawCell = [this](int c, int r, const QRect &rect, QPainter &p) {
        guarded([&] { StringGrid1DrawCell(c, r, rect, p); });
    };
}

void TForm4::readStationSections(const IniFile &ini)
{
    const StationDefinitions definitions = stationDefinitions(ini);
    m_stations = std::make_shared<StationDirectory>(definitions);
    m_ports = std::make_unique<PortMap>(PortMap::fromIni(ini));
    ActUtlType1 = m_services.plc ? m_services.plc(*m_stations) : std::make_unique<ActUtlType>(m_stations);
}

void TForm4::FormCreate()
{
    GB_DeviceHead = QStringLiteral("X");
    GB_DeviceStartNo = 0;
    GB_fxFlag = true;

    const IniFile ini(m_settingsPath);
    readStationSections(ini);

    ui->ComboBox4->clear();
    ui->ComboBox4->addItems(availablePortItems(*m_ports));
    ui->ComboBox4->setCurrentIndex(-1);

    // Logical station table, station list and the saved choices.
    StringGrid *table = ui->StringGrid4;
    table->setCell(0, 0, QStringLiteral(" 論理番号"));
    table->setCell(1, 0, QStringLiteral(" コメント"));
    for (int n = 0; n < kStationCount; ++n)
        table->setCell(0, n + 1, QString::number(n));
    const QLocale locale = QLocale();
    const MonitorSettings saved = MonitorSettings::load(ini, locale);
    for (int n = 0; n < kStationCount; ++n)
        table->setCell(1, n + 1, saved.stationComments.value(n));
    ui->ComboBox3->clear();
    for (int n = 0; n < kStationCount; ++n)
        ui->ComboBox3->addItem(QStringLiteral(" %1 : %2").arg(n).arg(table->cell(1, n + 1)));
    ui->ComboBox3->setCurrentIndex(saved.stationNo >= 0 && saved.stationNo < kStationCount ? saved.stationNo
                                                                                           : -1);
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

    ui->StringGrid2->setColumnWidth(1, scaled(450, GB_SgWScale));
    ui->StringGrid3->setColumnWidth(1, scaled(450, GB_SgWScale));

    ui->Edit11->clear();
    ui->PageControl1->setCurrentIndex(0);

    CheckBox1Click();

    if (createSpeechVoice()) {
        ui->CheckBox2->setEnabled(true);
        ui->CheckBox3->setEnabled(true);
    }
}

void TForm4::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window shows it again; the question belongs to the first showing only.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TForm4::FormShow()
{
    const QString path = ui->Edit10->text();
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    if (m_dialogs->askYesNo(
            this, QStringLiteral("前回終了時のコメントファイル\r%1\rを、読み込みますか？").arg(path))) {
        ReadCommentFile(path);
        return;
    }
    if (m_dialogs->askYesNo(
            this, QStringLiteral("前回終了時のコメントファイル名\r%1\rを、削除しますか？").arg(path)))
        ui->Edit10->clear();
}

void TForm4::FormDestroy()
{
    ActUtlType1->Close();
    ApdComPort1.close();

    MonitorSettings s;
    s.stationNo = ui->ComboBox3->currentIndex();
    s.portNo = ui->ComboBox4->currentText();
    s.commentFileName = ui->Edit10->text();
    for (int n = 0; n < kStationCount; ++n)
        s.stationComments[n] = ui->StringGrid4->cell(1, n + 1);
    s.textScale = GB_SgTScale;
    s.widthScale = GB_SgWScale;
    IniFile ini(m_settingsPath);
    s.save(ini, QLocale());
}

void TForm4::Button5Click()
{
    ui->Edit9->clear();
    ui->Edit7->clear();
    ui->Edit5->clear();

    const QString item = ui->ComboBox4->currentText();
    bool isNumber = false;
    int comNumber = item.mid(3, item.size() - 4).toInt(&isNumber);
    if (!isNumber) comNumber = 4;
    ApdDataPacket1.setEnabled(false);
    try {
        ApdComPort1.open(comNumber, m_ports->devicePath(comNumber));
        if (ApdComPort1.isOpen()) ApdDataPacket1.setEnabled(true);
    } catch (const std::exception &e) {
        m_dialogs->message(this, QStringLiteral("ComPort Open Error\n") +
                                     portOpenProblem(isNumber, comNumber, *m_ports, errorMessage(e)));
    }

    GB_DeviceHead = ui->ComboBox1->currentIndex() == 1 ? QStringLiteral("Y") : QStringLiteral("X");
    const int station = ui->ComboBox3->currentIndex();
    Gb_PLCStationNo = station;
    ActUtlType1->setActLogicalStationNumber(station);
    Timer1.setEnabled(ActUtlType1->Open() == 0);
}

void TForm4::Button6Click()
{
    ActUtlType1->Close();
    Timer1.setEnabled(false);
    ApdComPort1.close();
    ui->Label5->clear();
}

void TForm4::CheckBox1Click()
{
    GB_fxFlag = ui->CheckBox1->isChecked();
    StringGrid *grid = ui->StringGrid1;
    for (int c = 1; c <= 16; ++c)
        grid->setCell(c, 0, columnHeaderText(c));
    for (int r = 1; r <= 16; ++r)
        grid->setCell(0, r, modeSwitchRowHeaderText(r));
    grid->setCell(0, 0, QStringLiteral("X"));
    grid->setRow(1);
    grid->setCol(1);
    ui->ComboBox2->clear();
    QStringList items;
    items.reserve(256);
    for (int i = 0; i < 256; ++i)
        items.append(startListItemText(i, GB_fxFlag));
    ui->ComboBox2->addItems(items);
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
    StringGrid *grid = ui->StringGrid1;
    grid->setCell(0, 0, GB_DeviceHead);
    for (int r = 1; r <= 16; ++r)
        grid->setCell(0, r, blockRowHeaderText(GB_DeviceStartNo, r, GB_fxFlag));
    grid->setRow(1);
    grid->setCol(1);
    BitAryOld.fill(false);
    WordAryOld.fill(0);
    ui->Edit3->clear();
    ui->Edit4->clear();
}

void TForm4::Timer1Timer()
{
    Timer1.setEnabled(false);

    if (ui->Edit9->text().isEmpty()) {
        QString cpuName;
        int cpuCode = 0;
        ActUtlType1->GetCpuType(cpuName, cpuCode);
        ui->Edit9->setText(cpuName);
        const bool fx = ui->Edit9->text().startsWith(QStringLiteral("FX"));
        if (fx != GB_fxFlag) ui->CheckBox1->setChecked(fx); // runs the mode switch
    }
    const int perRow = flagsPerRow(GB_fxFlag);

    for (int w = 0; w < 8; ++w) {
        WordAryNew[w] = 0;
        qint16 word = 0;
        if (ActUtlType1->ReadDeviceBlock2(wordReadName(GB_DeviceHead, GB_DeviceStartNo, w, GB_fxFlag), 1,
                                          &word) != 0) {
            WordAryNew[w] = 0;
            break;
        }
        WordAryNew[w] = word;
    }
    BitAryNew = expandWords(WordAryNew);

    bool changed = false;
    StringGrid *grid = ui->StringGrid1;
    for (int i = 0; i < 128; ++i) {
        const QString number = bitNumberText(GB_DeviceStartNo, i, GB_fxFlag);
        if (BitAryNew[i] != BitAryOld[i]) {
            const QColor colour = BitAryNew[i] ? kRed : kLime;
            ui->Edit3->setText(GB_DeviceHead + number);
            setFontColor(ui->Edit3, colour);
            ui->Edit4->setText(BitAryNew[i] ? QStringLiteral("ON") : QStringLiteral("OFF"));
            setFontColor(ui->Edit4, colour);
            grid->viewport()->repaint();
            ui->Edit11->setText(GetDeviceComment(ui->Edit3->text()));
            changed = true;
        }
        const int c = i % perRow + 1;
        const int r = i / perRow + 1;
        if (BitAryNew[i]) {
            if (grid->cell(c, r) != number) grid->setCell(c, r, number);
        } else {
            grid->setCell(c, r, QString());
        }
    }
    BitAryOld = BitAryNew;

    ui->Label5->setText(ui->Label5->text() != kFilledMark ? kFilledMark : kEmptyMark);

    if (changed && ui->CheckBox2->isChecked() && SpeechReady) {
        // The displays get painted, and waiting clicks and serial lines run, before the voice starts.
        QCoreApplication::processEvents();
        speakChange(ui->Edit3->text(), ui->Edit4->text(), ui->CheckBox3->isChecked(), ui->Edit11->text());
    }

    Timer1.setEnabled(true);
}

int TForm4::textHeight(double scale)
{
    return scaled(20, scale);
}

void TForm4::StringGrid1DrawCell(int ACol, int ARow, const QRect &Rect, QPainter &canvas)
{
    QString text = ui->StringGrid1->cell(ACol, ARow);
    const int height = textHeight(GB_SgTScale);
    const QRect inner = Rect.adjusted(1, 1, -1, -1);
    QColor ink;

    if (ACol == 0 || ARow == 0) {
        const bool corner = ACol == 0 && ARow == 0;
        canvas.fillRect(Rect, corner ? kLime : kSilver);
        ink = corner ? kBlack : kGray;
    } else {
        int edgeCol = -1, edgeRow = -1;
        const QString state = ui->Edit4->text();
        if (state == QStringLiteral("ON") || state == QStringLiteral("OFF")) {
            const int n = lastChangeNumber(ui->Edit3->text(), GB_fxFlag);
            if (n >= GB_DeviceStartNo) {
                const int d = n - GB_DeviceStartNo;
                const int perRow = flagsPerRow(GB_fxFlag);
                edgeCol = d % perRow + 1;
                edgeRow = d / perRow + 1;
            }
        }
        const bool edge = ACol == edgeCol && ARow == edgeRow;
        if (edge && state == QStringLiteral("ON")) {
            canvas.fillRect(inner, kRed);
            ink = kWhite;
        } else if (edge) {
            canvas.fillRect(inner, kLime);
            ink = kBlack;
            text = ui->Edit3->text().mid(1);
        } else if (!text.isEmpty()) {
            canvas.fillRect(inner, kOrange);
            ink = kWhite;
        } else {
            return;
        }
    }
    if (text.isEmpty()) return;
    canvas.setFont(gridTextFont(ui->StringGrid1->font(), height));
    canvas.setPen(ink);
    canvas.setClipRect(inner);
    canvas.drawText(inner, Qt::AlignHCenter | Qt::AlignTop, text);
}

void TForm4::Edit1Change()
{
    GB_SgTScale = parseScale(ui->Edit1->text(), 1.0, QLocale());
    ui->StringGrid1->viewport()->repaint();
}

void TForm4::Edit2Change()
{
    GB_SgWScale = parseScale(ui->Edit2->text(), 0.5, QLocale());
    ui->StringGrid2->setColumnWidth(1, scaled(450, GB_SgWScale));
    ui->StringGrid3->setColumnWidth(1, scaled(450, GB_SgWScale));
    ui->StringGrid4->setColWidth(0, scaled(150, GB_SgWScale));
    ui->StringGrid4->setColWidth(1, scaled(550, GB_SgWScale));
}

void TForm4::StringGrid1Click()
{
    StringGrid *grid = ui->StringGrid1;
    const int c = grid->Col();
    const int r = grid->Row();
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
    setFontColor(field, kOrange);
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
    const int d = stepped.number - GB_DeviceStartNo;
    if (d < 0) return;
    const int perRow = flagsPerRow(GB_fxFlag);
    const int row = d / perRow + 1;
    const int col = d % perRow + 1;
    StringGrid *grid = ui->StringGrid1;
    if (row < grid->RowCount() && col < grid->ColCount()) {
        // Detached, so the move does not overwrite both fields and the comment.
        auto handler = std::move(grid->OnClick);
        grid->OnClick = nullptr;
        grid->setRow(row);
        grid->setCol(col);
        grid->OnClick = std::move(handler);
    }
}

void TForm4::Button3Click(QObject *Sender)
{
    QLineEdit *field = Sender == ui->Button3 ? ui->Edit8 : ui->Edit6;
    Timer1.setEnabled(false);
    const QString device = field->text().toUpper();
    qint32 value = 0;
    if (ActUtlType1->GetDevice(device, value) != 0) {
        setFontColor(field, kYellow);
        return;
    }
    setFontColor(field, kWhite);
    const qint32 written = std::abs(value - 1);
    if (ActUtlType1->SetDevice(device, written) != 0)
        setFontColor(field, kYellow);
    else
        setFontColor(field, written == 1 ? kRed : kLime);
    Timer1.setEnabled(true);
}

void TForm4::Button1Click()
{
    const QString chosen = m_dialogs->openFileName(this, folderOf(ui->Edit10->text()), kCommentFilter);
    if (chosen.isEmpty()) return;
    ui->Edit10->setText(chosen);
    ReadCommentFile(ui->Edit10->text());
}

void TForm4::Button2Click()
{
    if (m_xComments->cell(1, 0).isEmpty() && m_yComments->cell(1, 0).isEmpty()) return;
    QString name = m_dialogs->saveFileName(this, folderOf(ui->Edit10->text()), kCommentFilter);
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".csv");
    if (QFileInfo::exists(name) &&
        !m_dialogs->askYesNo(this, QStringLiteral("すでにファイルが存在します．上書きしますか？")))
        return;
    SaveCommentFile(name);
    ui->Edit10->setText(name);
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
    loadCommentFile(FileName, m_codec, *m_xComments, *m_yComments);
}

void TForm4::SaveCommentFile(const QString &FileName)
{
    saveCommentFile(FileName, *m_xComments, *m_yComments, m_codec);
}

QString TForm4::GetDeviceComment(const QString &devStr) const
{
    return ::deviceComment(devStr, *m_xComments, *m_yComments);
}

void TForm4::ApdDataPacket1StringPacket(const QByteArray &Data)
{
    answerRequest(Data, m_codec, *this);
}

void TForm4::setPolling(bool on)
{
    Timer1.setEnabled(on);
}

void TForm4::showRequest(const QString &line)
{
    ui->Edit7->setText(line);
}

void TForm4::showReply(const QString &reply)
{
    ui->Edit5->setText(reply);
}

void TForm4::send(const QString &reply)
{
    ApdComPort1.putString(encodeReply(reply, m_codec));
}

QString TForm4::cpuTypeText() const
{
    return ui->Edit9->text();
}

QString TForm4::lastChangedDevice() const
{
    return ui->Edit3->text();
}

QString TForm4::deviceComment(const QString &device) const
{
    return GetDeviceComment(device);
}

void TForm4::selectBlock(const BlockChoice &choice)
{
    ui->ComboBox1->setCurrentIndex(choice.letterIndex);
    ui->ComboBox2->setCurrentIndex(choice.startIndex);
    ComboBox1Change();
}
