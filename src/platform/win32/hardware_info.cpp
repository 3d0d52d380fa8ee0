#include "platform/hardware_info.h"

#include <windows.h>
// windows.h first: the COM and WMI headers build on its types.
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::Wide;

// Holds one reference to a COM interface and releases it once.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }

  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  Interface** Out() { return &pointer_; }
  void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// A BSTR of ours, freed once.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (text_ == nullptr) throw OsError("Out of memory (SysAllocStringLen)");
  }
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  BSTR* Out() { return &text_; }

 private:
  BSTR text_ = nullptr;
};

// A VARIANT cleared once, whatever it came to hold.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  const VARIANT& get() const { return value_; }
  VARIANT* Out() { return &value_; }

 private:
  VARIANT value_;
};

std::string HresultCode(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return code;
}

// WMI's own codes (0x8004xxxx) are unknown to the system's message table; WMI describes them
// itself. The code is always part of the message, so that a log names it exactly.
[[noreturn]] void ThrowComError(HRESULT result, const std::string& what) {
  std::string message;
  ComPtr<IWbemStatusCodeText> codes;
  Bstr text;
  if (HRESULT_FACILITY(result) == FACILITY_ITF &&
      SUCCEEDED(CoCreateInstance(CLSID_WbemStatusCodeText, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWbemStatusCodeText, codes.OutVoid())) &&
      SUCCEEDED(codes->GetErrorCodeText(result, 0, 0, text.Out())) && text.get() != nullptr) {
    message = Narrow(std::wstring_view(text.get(), SysStringLen(text.get())));
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
  }
  if (message.empty()) message = win32::SystemMessage(static_cast<DWORD>(result));
  const std::string code = HresultCode(result);
  if (message.find(code) != std::string::npos) throw OsError(message + " (" + what + ")");
  throw OsError(message + " (" + what + ", " + code + ")");
}

void Check(HRESULT result, const std::string& what) {
  if (FAILED(result)) ThrowComError(result, what);
}

std::string BstrText(BSTR text) {
  return Narrow(std::wstring_view(text, text == nullptr ? 0 : SysStringLen(text)));
}

ManagementValue ValueOf(const VARIANT& value, const std::string& what);

// One dimension, from its lower to its upper bound.
ManagementValue ArrayValue(const VARIANT& value, const std::string& what) {
  SAFEARRAY* array = V_ARRAY(&value);
  if (array == nullptr) return ManagementValue::Array({});
  if (SafeArrayGetDim(array) != 1)
    throw OsError("An array of more than one dimension (" + what + ")");
  const VARTYPE type = V_VT(&value) & VT_TYPEMASK;
  if (type == VT_RECORD) throw OsError("An array of records (" + what + ")");
  LONG lower = 0;
  LONG upper = -1;
  Check(SafeArrayGetLBound(array, 1, &lower), what);
  Check(SafeArrayGetUBound(array, 1, &upper), what);
  std::vector<ManagementValue> elements;
  for (LONG index = lower; index <= upper; ++index) {
    Variant element;
    if (type == VT_VARIANT) {
      Check(SafeArrayGetElement(array, &index, element.Out()), what);
      elements.push_back(ValueOf(element.get(), what));
      continue;
    }
    // The element lands in the union; its type is set afterwards, so that the clear frees what
    // the copy allocated (a string, an interface).
    void* slot = type == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(element.Out()))
                                    : static_cast<void*>(&V_UI1(element.Out()));
    Check(SafeArrayGetElement(array, &index, slot), what);
    V_VT(element.Out()) = type;
    // A byte of an array stands for the character of its code; any other element is written
    // as a value of its own would be.
    if (type == VT_UI1) {
      const std::wstring character(1, static_cast<wchar_t>(V_UI1(&element.get())));
      elements.push_back(ManagementValue::Text(Narrow(character)));
    } else {
      elements.push_back(ValueOf(element.get(), what));
    }
  }
  return ManagementValue::Array(std::move(elements));
}

ManagementValue ValueOf(const VARIANT& value, const std::string& what) {
  const VARTYPE type = V_VT(&value);
  if (type & VT_ARRAY) return ArrayValue(value, what);
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
      return ManagementValue::Null();
    case VT_BSTR:
      return ManagementValue::Text(BstrText(V_BSTR(&value)));
    case VT_I1:
      return ManagementValue::Text(std::to_string(V_I1(&value)));
    case VT_UI1:
      return ManagementValue::Text(std::to_string(V_UI1(&value)));
    case VT_I2:
      return ManagementValue::Text(std::to_string(V_I2(&value)));
    case VT_UI2:
      return ManagementValue::Text(std::to_string(V_UI2(&value)));
    case VT_I4:
      return ManagementValue::Text(std::to_string(V_I4(&value)));
    case VT_UI4:
      return ManagementValue::Text(std::to_string(V_UI4(&value)));
    case VT_INT:
      return ManagementValue::Text(std::to_string(V_INT(&value)));
    case VT_UINT:
      return ManagementValue::Text(std::to_string(V_UINT(&value)));
    case VT_I8:
      return ManagementValue::Text(std::to_string(V_I8(&value)));
    case VT_UI8:
      return ManagementValue::Text(std::to_string(V_UI8(&value)));
    case VT_R4:
      return ManagementValue::Number(V_R4(&value));
    case VT_R8:
      return ManagementValue::Number(V_R8(&value));
    case VT_CY:
      return ManagementValue::Number(static_cast<double>(V_CY(&value).int64) / 10000.0);
    default:
      break;
  }
  // Dates, booleans ("True", "False") and the rest: the text Windows' own conversion gives.
  // The conversion only reads its source, though its signature does not say so.
  Variant text;
  Check(VariantChangeTypeEx(text.Out(), const_cast<VARIANT*>(&value), LOCALE_USER_DEFAULT,
                            VARIANT_ALPHABOOL, VT_BSTR),
        what);
  return ManagementValue::Text(BstrText(V_BSTR(&text.get())));
}

class WmiHardwareInfo final : public HardwareInfo {
 public:
  void ReadInstances(const std::string& className, const std::vector<std::string>& properties,
                     const std::function<void(const ManagementValue&)>& take) override {
    // COM stays initialised on this thread: other parts of the program may hold objects of
    // the apartment, and a thread that already chose the free-threaded model keeps it.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
      ThrowComError(initialised, "CoInitializeEx");
    }
    ComPtr<IWbemLocator> locator;
    Check(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                           locator.OutVoid()),
          "WbemLocator");
    ComPtr<IWbemServices> services;
    const Bstr space(L"root\\cimv2");
    Check(locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                 services.Out()),
          "root\\cimv2");
    // The calls go out as the user. A provider loaded into this process has no proxy to set
    // this on, which is fine.
    CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

    const Bstr language(L"WQL");
    const Bstr query(Wide("SELECT * FROM " + className));
    ComPtr<IEnumWbemClassObject> instances;
    Check(services->ExecQuery(language.get(), query.get(), 0, nullptr, instances.Out()), className);
    for (;;) {
      ComPtr<IWbemClassObject> instance;
      ULONG returned = 0;
      Check(instances->Next(static_cast<LONG>(WBEM_INFINITE), 1, instance.Out(), &returned),
            className);
      if (returned == 0) break;
      for (const std::string& property : properties) {
        const std::string what = className + "." + property;
        Variant value;
        Check(instance->Get(Wide(property).c_str(), 0, value.Out(), nullptr, nullptr), what);
        take(ValueOf(value.get(), what));
      }
    }
  }

  std::optional<std::uint32_t> VolumeSerialNumber(const std::string& rootPath) override {
    DWORD serial = 0;
    if (!GetVolumeInformationW(Wide(rootPath).c_str(), nullptr, 0, &serial, nullptr, nullptr,
                               nullptr, 0)) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(serial);
  }
};

}  // namespace

std::unique_ptr<HardwareInfo> SystemHardwareInfo() { return std::make_unique<WmiHardwareInfo>(); }

}  // namespace rz::platform
