/*
 * Keeps the link between a document and its views valid whichever is destroyed first: a view
 * removes itself from the list, and a document clears its views' back pointers.
 */
#include "views/document/DocumentBase.h"

#include <algorithm>

#include "views/document/ViewBase.h"

CViewBase::~CViewBase() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

CDocumentBase::~CDocumentBase() {
    for (CViewBase* view : m_views) view->m_pDocument = nullptr;
}

void CDocumentBase::AddView(CViewBase* view) {
    // A view has one document at a time; adding it again to the same one moves it to the end of
    // the update order.
    if (view->m_pDocument) view->m_pDocument->RemoveView(view);
    view->m_pDocument = this;
    m_views.push_back(view);
}

void CDocumentBase::RemoveView(CViewBase* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    view->m_pDocument = nullptr;
}

void CDocumentBase::UpdateAllViews(CViewBase* sender, uint32_t hint) {
    // A copy: a view may not add or remove views while it is updated, but be safe.
    const std::vector<CViewBase*> views = m_views;
    for (CViewBase* view : views)
        if (view != sender) view->OnUpdate(sender, hint);
}

void CDocumentBase::SendInitialUpdate() {
    const std::vector<CViewBase*> views = m_views;
    for (CViewBase* view : views) view->OnInitialUpdate();
}
