// The text-services side of the IME: the engine's UI-element sink, which the
// thread manager tells about candidate lists so that the engine can draw
// them itself, and the candidate-list element interface it reads them from.
// Made and released by InitializeTextInput and TerminateTextInput
// (QnInputStringWin.cpp).
#pragma once

#include <windows.h>

#include <msctf.h>

namespace Quarn {

// The candidate-list UI element (not declared by the system headers here).
struct D_ITfCandidateListUIElement : ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD *flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr **manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT *index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR *text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT *index, UINT size, UINT *pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT *index, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT *page) = 0;
};

extern const IID IID_D_ITfUIElementSink;
extern const IID IID_D_ITfCandidateListUIElement;

class QN_UIElementSink : public ITfUIElementSink {
public:
    QN_UIElementSink() = default;
    virtual ~QN_UIElementSink() = default;
    QN_UIElementSink(const QN_UIElementSink &) = delete;
    QN_UIElementSink &operator=(const QN_UIElementSink &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD elementId, BOOL *show) override;
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD elementId) override;
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD elementId) override;

private:
    LONG references_ = 1;
};

// Replaces the candidate block with the candidates of a list element: a
// header with count 0 when its count or selection cannot be read.
int ReadCandidateListElement(D_ITfCandidateListUIElement *element);

} // namespace Quarn
