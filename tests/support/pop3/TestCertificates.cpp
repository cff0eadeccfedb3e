/*
 * Builds a small certificate chain with the openssl command and loads the results as Qt objects,
 * and switches the environment variable that names the CA file. Make has to succeed before
 * certificate or key return anything usable. The files live in the temporary folder and vanish
 * with the TestCertificates object, so it must outlive their use.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

#include "check/pop3/Pop3Session.h"

namespace sorbel::test {

// Blocks until openssl ends, at most 60 seconds. `why` is written on failure only, but must not be
// null.
bool TestCertificates::Run(const QStringList& arguments, QString* why) const
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir_.path());
    // Puts error output into the same stream, so that readAll below picks up openssl's own
    // message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        *why = QStringLiteral("openssl %1 failed: %2 %3")
                   .arg(arguments.join(u' '), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::Make(QString* why)
{
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    QFile extensions(dir_.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n") < 0) {
        *why = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    // Closing flushes the text to disk before the last openssl step reads it.
    extensions.close();
    // Both keys are made the same way. "-nodes" leaves them unencrypted, so openssl asks for no
    // passphrase and key() needs none.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: first the self-signed authority, then the server's key and request, then
    // the signature that needs both. The file names are relative because Run works in the
    // temporary folder. The first failure stops the chain with its reason in `why`.
    return Run(QStringList{"req", "-x509"} + ec +
                   QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj",
                               "/CN=Sorbel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               why) &&
           Run(QStringList{"req"} + ec +
                   QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=Sorbel test server"},
               why) &&
           Run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "3", "-extfile", "server.ext"},
               why);
}

QSslCertificate TestCertificates::certificate() const
{
    // A missing or unreadable file gives an empty list and so a null certificate.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile());
    return certificates.isEmpty() ? QSslCertificate() : certificates.first();
}

QSslKey TestCertificates::key() const
{
    QFile file(keyFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The algorithm has to match the "ec" keys Make asks for.
    return QSslKey(&file, QSsl::Ec);
}

CaFileVariable::CaFileVariable(const QString& file)
{
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing.
    had_ = qEnvironmentVariableIsSet(kCaFileVariable);
    old_ = qgetenv(kCaFileVariable);
    if (file.isEmpty()) qunsetenv(kCaFileVariable);
    else qputenv(kCaFileVariable, QFile::encodeName(file));
}

// The variable belongs to the whole process, so nested scopes must end in reverse order for the
// first value to come back.
CaFileVariable::~CaFileVariable()
{
    if (had_) qputenv(kCaFileVariable, old_);
    else qunsetenv(kCaFileVariable);
}

}  // namespace sorbel::test
