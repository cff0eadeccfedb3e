#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

#include "check/imap/FolderJobs.h"
#include "settings/Records.h"

namespace sorbel {

class ImapConnection;

// Lists an account's folders for the "Folders…" window on a connection of
// its own: connects, signs in, LIST, and logs out. Never waits in a loop;
// ends with one listed() or failed().
class FolderLister : public QObject {
    Q_OBJECT
public:
    explicit FolderLister(const AccountRecord& account, QObject* parent = nullptr);
    ~FolderLister() override;

    void Start(const QString& secret);

signals:
    void listed(const QVector<sorbel::FolderListJob::Folder>& folders, bool truncated);
    void failed(const QString& why);

private:
    void End(const QString& why);

    std::unique_ptr<ImapConnection> connection_;
    std::unique_ptr<FolderListJob> job_;
    QString lastLine_;
    bool ended_ = false;
};

}  // namespace sorbel
