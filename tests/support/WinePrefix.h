#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace sorbel::test {

// A temporary Wine prefix: WINEPREFIX points at it for the fixture's
// lifetime, and user.reg in it holds what the test writes.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    QString path() const { return dir_.path(); }
    QString userReg() const { return dir_.filePath(QStringLiteral("user.reg")); }

    // Writes user.reg: the header line, then `body` as it stands.
    void WriteUserReg(const QByteArray& body) const;
    // Writes user.reg byte for byte.
    void WriteRaw(const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_ = false;
};

// The keys an account manager keeps its default mail account under, with
// one account: the lines of user.reg after the header.
QByteArray OutlookAccountKeys(const QByteArray& defaultId, const QByteArray& accountId,
                              const QByteArray& valueLines);

}  // namespace sorbel::test
