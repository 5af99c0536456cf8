#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: each one is a single translation unit, so these are inline.
namespace fuzz {

// A broken property is a finding just like a crash: libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Units with QObjects and timers need an application object; one for the whole run.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// A folder for the file readers, in memory where the system offers it.
inline const QString &scratchDir()
{
    static QTemporaryDir *dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        auto *d = QDir(shm).exists() ? new QTemporaryDir(shm + QStringLiteral("/corvessa-fuzz-XXXXXX"))
                                     : new QTemporaryDir();
        if (!d->isValid()) std::abort();
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

// Cuts a byte stream into pieces of 1 to 64 bytes; the lengths follow from one seed byte, so the rest
// of an input stays the plain stream that the seed corpus holds.
class PieceCutter
{
public:
    PieceCutter(const QByteArray &stream, quint8 seed) : m_stream(stream), m_state(seed * 2654435761u + 1) {}

    bool atEnd() const { return m_pos >= m_stream.size(); }
    QByteArray next()
    {
        m_state = m_state * 1103515245u + 12345u;
        const quint32 bits = m_state >> 16;
        // Mostly short pieces, now and then a long one, so that both splitting and joining happen.
        const qsizetype length = (bits & 3) == 0 ? 64 : 1 + (bits >> 2) % 8;
        const QByteArray piece = m_stream.mid(m_pos, length);
        m_pos += piece.size();
        return piece;
    }
    // A second stream of choices, for targets that decide more than the cut.
    quint32 choice()
    {
        m_state = m_state * 1103515245u + 12345u;
        return m_state >> 16;
    }

private:
    QByteArray m_stream;
    qsizetype m_pos = 0;
    quint32 m_state;
};

} // namespace fuzz
