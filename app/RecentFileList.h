#pragma once

#include <QSettings>
#include <QStringList>

/// The files opened last, most recent first, kept in the settings under
/// "Recent File List" as File1, File2, ...
class CRecentFileList {
public:
    explicit CRecentFileList(int size) : m_nSize(size) {}

    void Load(QSettings& settings);
    void Save(QSettings& settings) const;
    /// Puts path first; an entry already there moves up; the oldest drops off.
    void Add(const QString& path);
    void Remove(const QString& path);
    const QStringList& Entries() const { return m_entries; }

private:
    int m_nSize;
    QStringList m_entries;
};
