#include "remote/comport.h"

#include "base/error.h"

namespace {

// What the port takes from the system ahead of the reader; the rest waits there, so a peer that sends
// faster than the window answers cannot fill the memory.
constexpr qint64 kReadBufferSize = 16 * 1024;

} // namespace

ComPort::ComPort(QObject *parent) : QObject(parent)
{
    m_port.setReadBufferSize(kReadBufferSize);
    connect(&m_port, &QSerialPort::errorOccurred, this, &ComPort::onError);
}

ComPort::~ComPort()
{
    close();
}

void ComPort::open(int comNumber, const QString &devicePath)
{
    if (m_port.isOpen() && !m_lost && comNumber == m_comNumber) return;
    close();

    m_port.setPortName(devicePath);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        throw Error(QStringLiteral("COM%1 (%2): %3").arg(comNumber).arg(devicePath, m_port.errorString()));
    m_comNumber = comNumber;

    // Pseudo-terminals and some adapters have no modem lines; the port serves without them.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
}

void ComPort::close()
{
    ++m_session;
    m_lost = false;
    m_comNumber = 0;
    if (m_port.isOpen()) m_port.close();
}

bool ComPort::isOpen() const
{
    return m_port.isOpen();
}

void ComPort::putString(const QByteArray &bytes)
{
    if (m_lost) return;
    if (!m_port.isOpen()) throw Error(QStringLiteral("The serial port is not open."));
    if (m_port.write(bytes) != bytes.size())
        throw Error(QStringLiteral("COM%1: %2").arg(m_comNumber).arg(m_port.errorString()));
}

void ComPort::onError(QSerialPort::SerialPortError error)
{
    if (!m_port.isOpen() || m_lost) return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        return;
    }
    m_lost = true;
    m_lostReason = m_port.errorString();
    // Closing inside the port's own error signal is unsafe; the event loop closes it next.
    QMetaObject::invokeMethod(
        this, [this, session = m_session] { closeLost(session); }, Qt::QueuedConnection);
}

void ComPort::closeLost(quint64 session)
{
    if (session != m_session || !m_lost) return;
    // m_lost stays set, so the replies of a line still being handled go nowhere without an error.
    m_port.close();
    Q_EMIT lost(QStringLiteral("COM%1: %2").arg(m_comNumber).arg(m_lostReason));
}
