#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CViewBase;

/// A document with its views: it passes updates from one view to the others.
/// It never shows a message itself; failures are returned to the caller.
class CDocumentBase {
public:
    virtual ~CDocumentBase();

    /// A new, empty document; false abandons it.
    virtual bool OnNewDocument() { return true; }
    /// Opens the document at path; on failure returns false and says why in error.
    virtual bool OnOpenDocument(const std::string& path, std::string& error) = 0;

    /// Attaches a view (not owned).
    void AddView(CViewBase* view);
    void RemoveView(CViewBase* view);

    /// OnUpdate(sender, hint) on every view but sender.
    void UpdateAllViews(CViewBase* sender, uint32_t hint);
    /// OnInitialUpdate on every view, in the order they were added.
    void SendInitialUpdate();

private:
    std::vector<CViewBase*> m_views;
};
