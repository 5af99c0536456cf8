#include "plc/deviceinversion.h"

#include "plc/plcaccess.h"

#include <cstdlib>

Inversion invertDevice(PlcAccess &plc, const QString &device, const std::function<void()> &readDone)
{
    Inversion result;
    if (plc.GetDevice(device, result.read) != 0) return result;
    if (readDone) readDone();
    // Widened, so that no value read can overflow; a word device may hold anything.
    result.written = static_cast<qint32>(std::abs(qint64(result.read) - 1));
    result.outcome = plc.SetDevice(device, result.written) == 0 ? Inversion::Outcome::Written
                                                                : Inversion::Outcome::WriteFailed;
    return result;
}
