#pragma once
// The WebView2 SDK's interfaces as the Windows window shell and its test stand-in use them, with the
// little help its header needs under mingw-w64 (sdk_shim/ on the include path), and the COM plumbing
// both sides share: an owning pointer, event handlers made from lambdas, and task-memory strings.
#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace velto::platform::windows {

// Owns one reference of a COM object.
template <typename T>
class Com {
public:
    Com() = default;
    Com(std::nullptr_t) {}
    // Takes over a reference that the caller already holds.
    static Com adopt(T* raw) {
        Com out;
        out.ptr_ = raw;
        return out;
    }
    // Adds a reference of its own.
    static Com share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }
    Com(const Com& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    Com(Com&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Com() {
        if (ptr_) ptr_->Release();
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        *this = nullptr;
        return &ptr_;
    }

    // The same object seen through another interface, or nothing.
    template <typename U>
    Com<U> query(REFIID iid) const {
        Com<U> out;
        if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* ptr_ = nullptr;
};

// Reference counting and QueryInterface for an object that implements `Interfaces`, each named with
// its IID by the derived class's constructor through `iids_`.
template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    virtual ~ComObject() = default;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) *out = static_cast<IUnknown*>(static_cast<first*>(this));
        find<0, Interfaces...>(iid, out);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

protected:
    explicit ComObject(const std::array<IID, sizeof...(Interfaces)>& iids) : iids_(iids) {}

private:
    using first = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <std::size_t I, typename Head, typename... Rest>
    void find(REFIID iid, void** out) {
        if (!*out && IsEqualIID(iid, iids_[I])) *out = static_cast<Head*>(this);
        if constexpr (sizeof...(Rest) > 0) find<I + 1, Rest...>(iid, out);
    }

    std::array<IID, sizeof...(Interfaces)> iids_;
    std::atomic<ULONG> refs_{1};
};

// One event or completion handler of the SDK (an interface whose one method is Invoke) made from a
// lambda: make_handler<ICoreWebView2NavigationStartingEventHandler>(IID_..., [](auto* sender, auto*
// args) { ...; return S_OK; }).
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public ComObject<Interface> {
public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> body) : ComObject<Interface>({iid}), body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    std::function<HRESULT(Args...)> body_;
};

template <typename Interface, typename Body>
Com<Interface> make_handler(REFIID iid, Body body) {
    return Com<Interface>::adopt(new Handler<Interface>(iid, std::move(body)));
}

// A copy of `text` in task memory, as the SDK's string out-parameters are handed over.
inline HRESULT task_string(std::wstring_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Takes over a string the SDK handed out in task memory.
inline std::wstring take_task_string(LPWSTR text) {
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

}  // namespace velto::platform::windows
