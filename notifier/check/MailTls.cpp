/*
 * Builds the TLS settings for mail connections and turns certificate errors into one sentence for
 * the user. Extra CA certificates come from a file named in the environment and are kept, joined
 * to the system's, in a list that later calls reuse.
 */
#include "check/MailTls.h"

#include <QSslCertificate>
#include <QSslSocket>
#include <utility>

namespace sorbel {

QSslConfiguration MailTlsConfiguration(QString* failure)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    const QString caFile = qEnvironmentVariable(kCaFileVariable);
    if (!caFile.isEmpty()) {
        // Read once and shared by every connection: the system's list is a
        // hundred and more certificates, which each of many idling
        // connections would otherwise hold a copy of.
        static QString cachedFile;
        static QList<QSslCertificate> cached;
        // An empty list counts as not cached, so a file that yielded nothing is tried again at the
        // next call. Once read, a file is not read again while its name stays the same.
        if (caFile != cachedFile || cached.isEmpty()) {
            const QList<QSslCertificate> extra =
                QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            cachedFile = caFile;
            // Setting the authorities replaces the whole list, hence the system's are joined in.
            // An empty result stays empty, so that the test below reports it.
            cached = extra.isEmpty() ? extra : QSslConfiguration::systemCaCertificates() + extra;
        }
        if (cached.isEmpty()) {
            // `failure` is written only here and not cleared elsewhere. The configuration is still
            // returned, without the extra authorities.
            if (failure)
                *failure = QStringLiteral("the CA file named by ") + QLatin1String(kCaFileVariable) +
                           QStringLiteral(" cannot be read");
        } else {
            tls.setCaCertificates(cached);
        }
    }
    return tls;
}

QString DescribeSslErrors(const QList<QSslError>& errors)
{
    // The most telling reason first: who signed it, then when, then for whom.
    const auto reasonFor = [](const QSslError& e) -> std::pair<int, QString> {
        switch (e.error()) {
        case QSslError::CertificateUntrusted:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            return {0, QStringLiteral("the server's certificate is not trusted")};
        case QSslError::CertificateExpired:
            return {1, QStringLiteral("the server's certificate has expired")};
        case QSslError::CertificateNotYetValid:
            return {1, QStringLiteral("the server's certificate is not valid yet")};
        case QSslError::CertificateRevoked:
            return {1, QStringLiteral("the server's certificate has been revoked")};
        case QSslError::HostNameMismatch:
            return {2, QStringLiteral("the server's certificate is for another host name")};
        default:
            return {3, QStringLiteral("the server's certificate cannot be verified (") + e.errorString() +
                           QStringLiteral(")")};
        }
    };
    // Rank 4 lies behind every real reason, so an empty list gives empty text. The lowest rank
    // wins: expired (1) beats a wrong host name (2). Equal ranks fall to the text that sorts
    // first.
    std::pair<int, QString> best{4, QString()};
    for (const QSslError& e : errors) best = std::min(best, reasonFor(e));
    return best.second;
}

}  // namespace sorbel
