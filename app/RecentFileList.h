#pragma once

#include <QSettings>
#include <QStringList>
#include <vector>

/// The files opened last, most recent first, kept in the settings under
/// "Recent File List" as File1, File2, ... Several instances of the
/// application share the one list: each saves its own changes onto what is
/// stored, so none loses a file another has opened.
class CRecentFileList {
public:
    explicit CRecentFileList(int size) : m_nSize(size) {}

    /// Reads the stored list; changes not saved yet are dropped.
    void Load(QSettings& settings);
    /// Reads the stored list again, applies this list's adds and removals
    /// since the last load or save to it in their order, and writes the
    /// result (at most size entries, the newest first), which this list then
    /// holds. The read and the write are done under a lock file beside the
    /// settings, so that two instances saving at once both keep their files.
    /// When the lock cannot be had within a few seconds (a lock left by a
    /// process that still runs, a folder that cannot be written) the list is
    /// merged and written all the same: a file seldom lost is better than a
    /// window that waits.
    void Save(QSettings& settings);
    /// Puts path first; an entry already there moves up; the oldest drops off.
    void Add(const QString& path);
    void Remove(const QString& path);
    const QStringList& Entries() const { return m_entries; }

private:
    struct Change {
        QString m_strPath;
        bool m_bAdded;
    };
    /// The list as stored, without empty or repeated entries.
    QStringList Stored(QSettings& settings) const;
    void Apply(QStringList& entries, const Change& change) const;

    int m_nSize;
    QStringList m_entries;
    /// This list's adds and removals not saved yet, oldest first.
    std::vector<Change> m_vecChanges;
};
