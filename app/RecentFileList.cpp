#include "app/RecentFileList.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {

const char kGroup[] = "Recent File List";
// The lock is held for one read and one write of the settings file.
constexpr int kLockWaitMs = 3000;

}  // namespace

QStringList CRecentFileList::Stored(QSettings& settings) const {
    QStringList entries;
    settings.beginGroup(kGroup);
    for (int i = 1; i <= m_nSize; ++i) {
        const QString path = settings.value(QString("File%1").arg(i)).toString();
        if (!path.isEmpty() && !entries.contains(path)) entries << path;
    }
    settings.endGroup();
    return entries;
}

void CRecentFileList::Load(QSettings& settings) {
    m_entries = Stored(settings);
    m_vecChanges.clear();
}

void CRecentFileList::Save(QSettings& settings) {
    const QString file = settings.fileName();
    // On the first run the settings' folder is not there yet, and a lock
    // file could not be made in it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Not the settings' own lock file ("<file>.lock"), which QSettings takes
    // in sync() and which a second lock of this process would wait for.
    QLockFile lock(file + ".recent.lock");
    lock.tryLock(kLockWaitMs);
    // What another instance has written since this one read the file.
    settings.sync();
    QStringList entries = Stored(settings);
    for (const Change& change : m_vecChanges) Apply(entries, change);
    m_vecChanges.clear();
    m_entries = entries;
    settings.beginGroup(kGroup);
    settings.remove("");
    for (int i = 0; i < m_entries.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), m_entries[i]);
    settings.endGroup();
    settings.sync();
}

void CRecentFileList::Apply(QStringList& entries, const Change& change) const {
    entries.removeAll(change.m_strPath);
    if (!change.m_bAdded) return;
    entries.prepend(change.m_strPath);
    while (entries.size() > m_nSize) entries.removeLast();
}

void CRecentFileList::Add(const QString& path) {
    m_vecChanges.push_back({path, true});
    Apply(m_entries, m_vecChanges.back());
}

void CRecentFileList::Remove(const QString& path) {
    m_vecChanges.push_back({path, false});
    Apply(m_entries, m_vecChanges.back());
}
