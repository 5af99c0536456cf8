#pragma once

#include <QString>

// How the program speaks its own messages ("通信断", "想定外 X013"): it knows whether speech is on, the
// operator's choice and a voice that works, so no caller asks again.
class Speaker
{
public:
    void setOn(bool on) { m_on = on; }
    bool isOn() const;

    // Says text and returns when it has been said; nothing while speech is off. Errors of the voice are
    // thrown as Error.
    void announce(const QString &text);

private:
    bool m_on = false;
};
