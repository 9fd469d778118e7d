#pragma once

#include <cstdint>

class CDocumentBase;

/// The tree view's selection changed.
inline constexpr uint32_t HINT_MODULE_SELECTED = 0x5A000010;
/// The document's whole graph is built (the module list fills in).
inline constexpr uint32_t HINT_GRAPH_READY = 0x5A000011;
/// A search found rows: the panes select the document's m_nFoundImportRow
/// and m_nFoundExportRow.
inline constexpr uint32_t HINT_ROW_FOUND = 0x5A000012;
/// The document is analysed again (other search folders): what a view shows
/// of it is gone until the tree's new selection and HINT_GRAPH_READY.
inline constexpr uint32_t HINT_DOCUMENT_RESET = 0x5A000014;
/// The tree selects the first place of the document's m_nRevealModule.
inline constexpr uint32_t HINT_REVEAL_MODULE = 0x5A000013;

/// A view of a document. The document tells its views about changes through
/// OnUpdate; each view keeps its own view state.
class CViewBase {
public:
    virtual ~CViewBase();

    /// Once, after the document opened successfully.
    virtual void OnInitialUpdate() {}
    /// A change announced by sender (another view of the same document).
    virtual void OnUpdate(CViewBase* sender, uint32_t hint) {
        (void)sender;
        (void)hint;
    }

    CDocumentBase* GetDocumentBase() const { return m_pDocument; }

private:
    friend class CDocumentBase;
    CDocumentBase* m_pDocument = nullptr;
};
