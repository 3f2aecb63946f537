// Drops on a window: an OLE drop target that takes dragged URLs, hypertext and text and hands
// them to the window's drop object.
#include <ole2.h>
#include <shlobj.h>

#include <atomic>

#include "host/win32/gbk936.h"
#include "host/win32/win32_window.h"

namespace quarvel::win32 {
namespace {

// The text of one clipboard format of the data object, or nothing.
std::optional<std::wstring> WideData(IDataObject* data, CLIPFORMAT format) {
  // Reads the format as wide text from a global-memory block. The length stops at the first null
  // or at the block's end, whichever comes first, so text with no terminator is still bounded: a
  // 20-byte block gives at most 10 characters.
  FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&wanted, &medium))) return std::nullopt;
  std::optional<std::wstring> text;
  if (const auto* p = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal))) {
    const std::size_t max = GlobalSize(medium.hGlobal) / sizeof(wchar_t);
    std::size_t n = 0;
    while (n < max && p[n]) ++n;
    text.emplace(p, n);
    GlobalUnlock(medium.hGlobal);
  }
  // The medium is released even when locking failed and the result stays empty.
  ReleaseStgMedium(&medium);
  return text;
}

bool Has(IDataObject* data, CLIPFORMAT format) {
  FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // Only S_OK counts as having the format; any other answer, S_FALSE included, means no.
  return data->QueryGetData(&wanted) == S_OK;
}

// The system returns the same number for the same registered name throughout the session, so
// asking on every call is harmless.
CLIPFORMAT UrlFormat() {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_INETURLW));
}
CLIPFORMAT HtmlFormat() {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"HTML Format"));
}

class DropTarget : public IDropTarget {
 public:
  explicit DropTarget(FormWindow& window) : window_(window) {}
  virtual ~DropTarget() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1, the reference MakeDropTarget hands out. The object deletes itself when
  // Release brings the count to zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // The window's drop object may be cleared while a drag is under way. DragOver therefore checks
    // it again rather than relying only on the answer given here.
    canTake_ = window_.dropTarget() && (Has(data, UrlFormat()) || Has(data, HtmlFormat()) ||
                                        Has(data, CF_UNICODETEXT) || Has(data, CF_TEXT));
    *effect = canTake_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = canTake_ && window_.dropTarget() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    Control* target = window_.dropTarget();
    *effect = DROPEFFECT_NONE;
    if (!target) return S_OK;
    // The formats are tried in a fixed order: URL first, then HTML, then plain text. Hypertext is
    // delivered as the drop's Unicode text, or as an empty text when there is none. A copy effect
    // is reported even when the control has no handler for the format.
    const std::optional<std::wstring> text = WideData(data, CF_UNICODETEXT);
    if (const auto url = WideData(data, UrlFormat())) {
      *effect = DROPEFFECT_COPY;
      if (target->onGotUrl) target->onGotUrl(FromWide(*url));
    } else if (Has(data, HtmlFormat())) {
      *effect = DROPEFFECT_COPY;
      if (target->onGotHypertext) target->onGotHypertext(FromWide(text.value_or(L"")));
    } else if (text) {
      *effect = DROPEFFECT_COPY;
      if (target->onGotText) target->onGotText(FromWide(*text));
    }
    return S_OK;
  }

 private:
  FormWindow& window_;
  std::atomic<ULONG> references_{1};
  bool canTake_ = false;
};

}  // namespace

// The caller owns the single starting reference and gives it back through ReleaseDropTarget.
void* MakeDropTarget(FormWindow& window) {
  return static_cast<IDropTarget*>(new DropTarget(window));
}

void ReleaseDropTarget(void* target) {
  static_cast<IDropTarget*>(target)->Release();
}

}  // namespace quarvel::win32
