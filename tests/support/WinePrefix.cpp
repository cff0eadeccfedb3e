/*
 * Points WINEPREFIX at a temporary folder and fills its user.reg with registry text, so a test can
 * present a made-up Wine registry. The old variable comes back at the end, unset if it was unset
 * before.
 */
#include "WinePrefix.h"

#include <QFile>
#include <cstdlib>

namespace sorbel::test {

WinePrefix::WinePrefix()
{
    had_ = qEnvironmentVariableIsSet("WINEPREFIX");
    old_ = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(dir_.path()));
}

WinePrefix::~WinePrefix()
{
    if (had_) qputenv("WINEPREFIX", old_); else qunsetenv("WINEPREFIX");
}

void WinePrefix::WriteUserReg(const QByteArray& body) const
{
    WriteRaw("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
             "#arch=win64\n\n" + body);
}

void WinePrefix::WriteRaw(const QByteArray& bytes) const
{
    QFile f(userReg());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
}

QByteArray OutlookAccountKeys(const QByteArray& defaultId, const QByteArray& accountId,
                              const QByteArray& valueLines)
{
    // Key names carry doubled backslashes, as user.reg escapes them. The two ids are separate, so
    // a default naming no existing account can be built. `valueLines` must bring its own line
    // ends.
    return "[Software\\\\Microsoft\\\\Internet Account Manager] 1700000000\n"
           "#time=1d9a0b0c0d0e0f0\n"
           "\"Default Mail Account\"=\"" + defaultId + "\"\n\n"
           "[Software\\\\Microsoft\\\\Internet Account Manager\\\\Accounts\\\\" + accountId +
           "] 1700000000\n#time=1d9a0b0c0d0e0f0\n" + valueLines + "\n";
}

}  // namespace sorbel::test
