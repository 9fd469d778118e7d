/*
 * Keeps the recent paths without duplicates, newest first and at most m_nSize long. Load closes
 * gaps left by empty or repeated entries.
 */
#include "RecentFileList.h"

void CRecentFileList::Load(QSettings& settings) {
    m_entries.clear();
    settings.beginGroup("Recent File List");
    for (int i = 1; i <= m_nSize; ++i) {
        const QString path = settings.value(QString("File%1").arg(i)).toString();
        if (!path.isEmpty() && !m_entries.contains(path)) m_entries << path;
    }
    settings.endGroup();
}

void CRecentFileList::Save(QSettings& settings) const {
    settings.beginGroup("Recent File List");
    // Clears the whole group first: after the list shrinks from four entries to three, an old
    // File4 would otherwise come back on Load.
    settings.remove("");
    for (int i = 0; i < m_entries.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), m_entries[i]);
    settings.endGroup();
    settings.sync();
}

void CRecentFileList::Add(const QString& path) {
    m_entries.removeAll(path);
    m_entries.prepend(path);
    while (m_entries.size() > m_nSize) m_entries.removeLast();
}

void CRecentFileList::Remove(const QString& path) { m_entries.removeAll(path); }
